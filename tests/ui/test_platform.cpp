// The layer that stands in for the forms platform: message box styles, the dialogs' cancel
// contract, error numbers, twips and the small controls the modules rely on.

#include "ui/platform/CommonDialog.h"
#include "ui/platform/Controls.h"
#include "ui/platform/DialogSeam.h"
#include "ui/platform/Interaction.h"
#include "ui/platform/RuntimeError.h"
#include "ui/platform/Twips.h"

#include <QPushButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>

using platform::RuntimeError;

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(platform::installJapaneseTranslation());
        platform::DialogSeam::activate();
    }
    void init() { platform::DialogSeam::reset(); }

    void messageBoxStyles_data();
    void messageBoxStyles();
    void messageBoxAnswers();
    void saveDialogCancel_data();
    void saveDialogCancel();
    void colourDialog();
    void errorNumbers_data();
    void errorNumbers();
    void twips();
    void hexText();
    void checkBoxValues();
    void statusCaptionChanges();
};

void TestPlatform::messageBoxStyles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    const QString ok = QStringLiteral("OK");
    QTest::newRow("0") << 0 << int(QMessageBox::NoIcon) << QStringList{ok};
    QTest::newRow("4") << 4 << int(QMessageBox::NoIcon) << QStringList{"はい(&Y)", "いいえ(&N)"};
    QTest::newRow("16") << 16 << int(QMessageBox::Critical) << QStringList{ok};
    QTest::newRow("64") << 64 << int(QMessageBox::Information) << QStringList{ok};
}

void TestPlatform::messageBoxStyles()
{
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    const auto box = platform::makeMessageBox(QStringLiteral("本文"), style, QStringLiteral("題"));
    QCOMPARE(box->text(), QStringLiteral("本文"));
    QCOMPARE(box->windowTitle(), QStringLiteral("題"));
    QCOMPARE(int(box->icon()), icon);
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    texts.sort();
    buttons.sort();
    QCOMPARE(texts, buttons);
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(style == 4 ? QMessageBox::Yes : QMessageBox::Ok));
}

void TestPlatform::messageBoxAnswers()
{
    platform::DialogSeam::queueAnswer(7);
    QCOMPARE(platform::MsgBox(QStringLiteral("a"), 4, QStringLiteral("t")), 7);
    QCOMPARE(platform::MsgBox(QStringLiteral("b"), 4, QStringLiteral("t")), 6);  // unanswered: the default, Yes
    QCOMPARE(platform::MsgBox(QStringLiteral("c"), 64, QStringLiteral("t")), 1);
    const std::vector<platform::DialogSeam::Message> expected{{"a", 4, "t"}, {"b", 4, "t"}, {"c", 64, "t"}};
    QCOMPARE(platform::DialogSeam::messages(), expected);
}

void TestPlatform::saveDialogCancel_data()
{
    QTest::addColumn<bool>("cancelError");
    QTest::newRow("cancel is a failure") << true;
    QTest::newRow("cancel is quiet") << false;
}

void TestPlatform::saveDialogCancel()
{
    QFETCH(bool, cancelError);
    platform::CommonDialog dialog(nullptr);
    dialog.CancelError = cancelError;
    dialog.FileName = QStringLiteral("before");
    platform::DialogSeam::queueSave(std::nullopt);
    int number = 0;
    try {
        dialog.ShowSave();
    } catch (const RuntimeError& e) {
        number = e.number();
    }
    QCOMPARE(number, cancelError ? platform::ErrorNumber::DialogCancelled : 0);
    QCOMPARE(dialog.FileName, QStringLiteral("before"));

    platform::DialogSeam::queueSave(QStringLiteral("/tmp/chosen.csv"));
    dialog.ShowSave();
    QCOMPARE(dialog.FileName, QStringLiteral("/tmp/chosen.csv"));
}

void TestPlatform::colourDialog()
{
    platform::CommonDialog dialog(nullptr);
    dialog.CancelError = true;
    dialog.Color = 0x00FF00;
    platform::DialogSeam::queueColor(0x123456);
    dialog.ShowColor();
    QCOMPARE(dialog.Color, 0x123456u);
    QCOMPARE(platform::DialogSeam::dialogs().back().color, 0x00FF00u);
    platform::DialogSeam::queueColor(std::nullopt);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, dialog.ShowColor());
    QCOMPARE(dialog.Color, 0x123456u);
}

void TestPlatform::errorNumbers_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    QTest::newRow("ENOSPC") << ENOSPC << 61;
    QTest::newRow("EDQUOT") << EDQUOT << 61;
    QTest::newRow("ENOMEM") << ENOMEM << 7;
    QTest::newRow("ENOENT") << ENOENT << 76;
    QTest::newRow("EACCES") << EACCES << 70;
    QTest::newRow("EISDIR") << EISDIR << 75;
}

void TestPlatform::errorNumbers()
{
    QFETCH(int, err);
    QFETCH(int, number);
    QCOMPARE(platform::errorNumberFromErrno(err), number);
}

void TestPlatform::twips()
{
    QCOMPARE(platform::twipsToPixels(1440, 96), 96);
    QCOMPARE(platform::twipsToPixels(1440, 144), 144);
    QCOMPARE(platform::twipsToPixels(15, 96), 1);
    // Neighbours share their edge whatever the rounding.
    const QRect left = platform::twipsRect(240, 240, 615, 270, 120);
    const QRect right = platform::twipsRect(855, 240, 615, 270, 120);
    QCOMPARE(left.right() + 1, right.left());
}

void TestPlatform::hexText()
{
    QCOMPARE(platform::hexText(0), QStringLiteral("0"));
    QCOMPARE(platform::hexText(0xFF), QStringLiteral("FF"));
    QCOMPARE(platform::hexText(0xFF0000), QStringLiteral("FF0000"));
    QCOMPARE(platform::hexText(0xC0C0C0), QStringLiteral("C0C0C0"));
    QCOMPARE(platform::fromQColor(platform::toQColor(0x8040FF)), 0x8040FFu);
    QCOMPARE(platform::toQColor(0x0000FF), QColor(255, 0, 0));
}

void TestPlatform::checkBoxValues()
{
    platform::ValueCheckBox box;
    QSignalSpy changes(&box, &QCheckBox::stateChanged);
    box.setValue(2);
    QCOMPARE(box.value(), 2);
    box.click();  // greyed goes to ticked
    QCOMPARE(box.value(), 1);
    box.click();
    QCOMPARE(box.value(), 0);
    box.click();
    QCOMPARE(box.value(), 1);
    QCOMPARE(changes.count(), 4);
}

void TestPlatform::statusCaptionChanges()
{
    platform::StatusLabel label(QStringLiteral("－"));
    QSignalSpy changes(&label, &platform::StatusLabel::captionChanged);
    label.setCaption(QStringLiteral("－"));
    label.setCaption(QStringLiteral("計算中"));
    label.setCaption(QStringLiteral("計算中"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(label.caption(), QStringLiteral("計算中"));
}

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
