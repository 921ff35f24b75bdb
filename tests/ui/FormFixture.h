#pragma once

// The real main window in a fresh temporary current folder, with the dialog layer's seam active.

#include "tests/support/TestSupport.h"
#include "ui/Form1.h"
#include "forms/DialogSeam.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>

using Message = forms::DialogSeam::Message;
using Messages = std::vector<Message>;

inline const Message CompletionMessage{QStringLiteral("計算が終了しました。"), 64, QStringLiteral("計算終了")};

struct FormFixture {
    testsupport::TempCurrentDir dir;
    std::unique_ptr<Form1> form;
    QStringList captions;

    FormFixture()
    {
        forms::DialogSeam::reset();
        form = std::make_unique<Form1>();
        form->show();
        QApplication::setActiveWindow(form.get());
        QObject::connect(ctl().Label3, &forms::StatusLabel::captionChanged, [this](const QString& c) { captions << c; });
    }

    Form1Controls& ctl() { return form->controls(); }
    template <typename T = QWidget>
    T* child(const char* name) const
    {
        T* widget = form->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs action once, as the status first shows caption: in the middle of whatever shows it.
    void atCaption(const QString& caption, std::function<void()> action)
    {
        auto pending = std::make_shared<bool>(true);
        QObject::connect(ctl().Label3, &forms::StatusLabel::captionChanged, form.get(),
                         [caption, action = std::move(action), pending](const QString& c) {
                             if (c == caption && std::exchange(*pending, false))
                                 action();
                         });
    }

    // Types a size, answers the save dialog with path and clicks the start button.
    void start(const QString& size, const std::optional<QString>& path)
    {
        ctl().Text1->setText(size);
        forms::DialogSeam::queueSave(path);
        QTest::mouseClick(child<QPushButton>("Command1"), Qt::LeftButton);
    }
};

inline bool anyWindowVisible()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](QWidget* w) { return w->isVisible(); });
}

inline void closeAllWindows()
{
    QApplication::closeAllWindows();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
}
