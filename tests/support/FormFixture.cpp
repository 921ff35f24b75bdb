#include "tests/support/FormFixture.h"

#include "forms/DialogSeam.h"

#include <QPushButton>
#include <QTimer>
#include <utility>

FormFixture::FormFixture(const std::optional<QByteArray>& settings, const QString& folder)
    : dir(folder.isEmpty() ? testsupport::CurrentDir() : testsupport::CurrentDir(folder))
{
    forms::DialogSeam::activate();
    forms::DialogSeam::reset();
    if (settings)
        testsupport::writeFile(settingsPath(), *settings);
    form = std::make_unique<Form1>();
    form->show();
    QApplication::setActiveWindow(form.get());
    QObject::connect(ctl().Label3, &forms::StatusLabel::captionChanged, form.get(),
                     [this](const QString& caption) { captions << caption; });
}

FormFixture::~FormFixture()
{
    form.reset();
    forms::DialogSeam::reset();
}

void FormFixture::start(const QString& size, const std::optional<QString>& path)
{
    ctl().Text1->setText(size);
    forms::DialogSeam::queueSave(path);
    QTest::mouseClick(child<QPushButton>("Command1"), Qt::LeftButton);
}

void FormFixture::saveAs(const std::optional<QString>& path, int button)
{
    forms::DialogSeam::queueAnswer(button);
    forms::DialogSeam::queueSave(path);
    ctl().M_F_A->trigger();
}

void FormFixture::atCaption(const QString& caption, std::function<void()> action)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    QObject::connect(ctl().Label3, &forms::StatusLabel::captionChanged, form.get(),
                     [this, caption, pending](const QString& shown) {
                         if (shown != caption || !*pending)
                             return;
                         QTimer::singleShot(0, form.get(), std::exchange(*pending, nullptr));
                     });
}
