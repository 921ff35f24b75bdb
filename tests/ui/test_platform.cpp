// The layer that stands in for the forms platform: message box styles, the dialogs' cancel
// contract, error numbers, twips and the small controls the modules rely on.

#include "forms/CommonDialog.h"
#include "forms/Controls.h"
#include "forms/DialogSeam.h"
#include "forms/Interaction.h"
#include "core/RuntimeError.h"
#include "forms/Twips.h"

#include <QPushButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>

using core::RuntimeError;

// Checks the dialog, control and conversion helpers by calling them directly and comparing the
// results with fixed values. No dialog waits for a user: DialogSeam is activated once before the
// first test, tests queue answers in it, and it records what was shown. That state is static and
// shared, so it is reset before each test. A slot ending in _data fills a table, and the slot of
// the same name runs once per row.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the tests if the QVERIFY fails. The translation has to be
    // in place because messageBoxStyles expects Japanese button captions.
    void initTestCase()
    {
        QVERIFY(forms::installJapaneseTranslation());
        forms::DialogSeam::activate();
    }
    // Runs before each data row too, so messageBoxAnswers can compare the whole message record.
    void init() { forms::DialogSeam::reset(); }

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
    const auto box = forms::makeMessageBox(QStringLiteral("本文"), style, QStringLiteral("題"));
    QCOMPARE(box->text(), QStringLiteral("本文"));
    QCOMPARE(box->windowTitle(), QStringLiteral("題"));
    QCOMPARE(int(box->icon()), icon);
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    // Both lists are sorted because the order of the buttons is not part of the check, only their
    // captions.
    texts.sort();
    buttons.sort();
    QCOMPARE(texts, buttons);
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(style == 4 ? QMessageBox::Yes : QMessageBox::Ok));
}

void TestPlatform::messageBoxAnswers()
{
    // One answer serves three boxes: the first call uses up the 7, and the later two fall back to
    // their default button, 6 for style 4 and 1 for style 64.
    forms::DialogSeam::queueAnswer(7);
    QCOMPARE(forms::MsgBox(QStringLiteral("a"), 4, QStringLiteral("t")), 7);
    QCOMPARE(forms::MsgBox(QStringLiteral("b"), 4, QStringLiteral("t")), 6);  // unanswered: the default, Yes
    QCOMPARE(forms::MsgBox(QStringLiteral("c"), 64, QStringLiteral("t")), 1);
    const std::vector<forms::DialogSeam::Message> expected{{"a", 4, "t"}, {"b", 4, "t"}, {"c", 64, "t"}};
    QCOMPARE(forms::DialogSeam::messages(), expected);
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
    forms::CommonDialog dialog(nullptr);
    dialog.CancelError = cancelError;
    dialog.FileName = QStringLiteral("before");
    // An empty optional plays the user's cancel.
    forms::DialogSeam::queueSave(std::nullopt);
    // Stays 0 when ShowSave returns without throwing, which is what the quiet row expects.
    int number = 0;
    try {
        dialog.ShowSave();
    } catch (const RuntimeError& e) {
        number = e.number();
    }
    QCOMPARE(number, cancelError ? core::ErrorNumber::DialogCancelled : 0);
    // A cancel keeps the old name in both modes, so with CancelError off a caller cannot tell it
    // from a choice unless it clears FileName first.
    QCOMPARE(dialog.FileName, QStringLiteral("before"));

    forms::DialogSeam::queueSave(QStringLiteral("/tmp/chosen.csv"));
    dialog.ShowSave();
    QCOMPARE(dialog.FileName, QStringLiteral("/tmp/chosen.csv"));
}

void TestPlatform::colourDialog()
{
    forms::CommonDialog dialog(nullptr);
    dialog.CancelError = true;
    dialog.Color = 0x00FF00;
    forms::DialogSeam::queueColor(0x123456);
    dialog.ShowColor();
    QCOMPARE(dialog.Color, 0x123456u);
    // The record holds the colour the dialog was opened with, not the one picked.
    QCOMPARE(forms::DialogSeam::dialogs().back().color, 0x00FF00u);
    forms::DialogSeam::queueColor(std::nullopt);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, dialog.ShowColor());
    QCOMPARE(dialog.Color, 0x123456u);
}

void TestPlatform::errorNumbers_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    QTest::newRow("ENOSPC") << ENOSPC << 61;
    // A used-up quota gives the same number as a full disk.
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
    QCOMPARE(core::errorNumberFromErrno(err), number);
}

void TestPlatform::twips()
{
    // An inch is 1440 twips, so the result equals the dpi; at 96 dpi one pixel is 15 twips.
    QCOMPARE(forms::twipsToPixels(1440, 96), 96);
    QCOMPARE(forms::twipsToPixels(1440, 144), 144);
    QCOMPARE(forms::twipsToPixels(15, 96), 1);
    // Neighbours share their edge whatever the rounding.
    const QRect left = forms::twipsRect(240, 240, 615, 270, 120);
    // 855 is 240 + 615, the left box's far edge. At 120 dpi that is 71.25 pixels, so the edge
    // really is rounded.
    const QRect right = forms::twipsRect(855, 240, 615, 270, 120);
    // QRect::right() is the last pixel inside, hence the + 1.
    QCOMPARE(left.right() + 1, right.left());
}

void TestPlatform::hexText()
{
    // The text is upper-case hex without leading zeros.
    QCOMPARE(core::colorText(0), QStringLiteral("0"));
    QCOMPARE(core::colorText(0xFF), QStringLiteral("FF"));
    QCOMPARE(core::colorText(0xFF0000), QStringLiteral("FF0000"));
    QCOMPARE(core::colorText(0xC0C0C0), QStringLiteral("C0C0C0"));
    QCOMPARE(forms::fromQColor(forms::toQColor(0x8040FF)), 0x8040FFu);
    // Red sits in the low byte. The round trip above would still pass if both conversions swapped
    // red and blue; this line would not.
    QCOMPARE(forms::toQColor(0x0000FF), QColor(255, 0, 0));
}

void TestPlatform::checkBoxValues()
{
    forms::ValueCheckBox box;
    QSignalSpy changes(&box, &QCheckBox::stateChanged);
    box.setValue(2);
    QCOMPARE(box.value(), 2);
    box.click();  // greyed goes to ticked
    QCOMPARE(box.value(), 1);
    box.click();
    QCOMPARE(box.value(), 0);
    // Clicks only swap 0 and 1 from here; the greyed state 2 came from setValue.
    box.click();
    QCOMPARE(box.value(), 1);
    // One signal for setValue and one for each of the three clicks.
    QCOMPARE(changes.count(), 4);
}

void TestPlatform::statusCaptionChanges()
{
    forms::StatusLabel label(QStringLiteral("－"));
    QSignalSpy changes(&label, &forms::StatusLabel::captionChanged);
    label.setCaption(QStringLiteral("－"));
    label.setCaption(QStringLiteral("計算中"));
    label.setCaption(QStringLiteral("計算中"));
    // Only the middle call alters the caption; setting the text already shown emits nothing.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(label.caption(), QStringLiteral("計算中"));
}

// Supplies main() with the application object that widgets need. The moc include follows because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
