// The forms layer: message box styles, the dialogs' cancel contract, the real dialogs, twips and
// the small controls the modules rely on.

#include "core/RuntimeError.h"
#include "forms/CommonDialog.h"
#include "forms/Controls.h"
#include "forms/DialogSeam.h"
#include "forms/Interaction.h"
#include "forms/Twips.h"
#include "tests/support/Windows.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using core::RuntimeError;
namespace Style = forms::MsgBoxStyle;
namespace Result = forms::MsgBoxResult;
namespace DialogSeam = forms::DialogSeam;

namespace {

// Answers the next modal dialog of its kind once it is up, as a user would.
template <typename Dialog>
void answerNextDialog(std::function<void(Dialog*)> answer)
{
    // The timer has no parent and outlives this call, which returns before the dialog opens. It is
    // deleted by its own handler once a dialog of the right kind is up.
    auto* waiting = new QTimer;
    // A modal dialog runs its own event loop inside the call that shows it, and the timer fires
    // there. So the answer has to be set up before that call, which otherwise would not return.
    QObject::connect(waiting, &QTimer::timeout, [waiting, answer = std::move(answer)] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Deletion is deferred because this lambda, with the answer it holds, lives in the
            // timer's connection. A plain delete would destroy both while they are still running.
            waiting->deleteLater();
            answer(dialog);
        }
    });
    waiting->start(10);
}

}  // namespace

// Most cases script the dialogs through the seam: answers are queued first, the code under test
// takes them, and the seam's records are then compared. init() empties it so that no case sees
// another's queue or records.
class TestForms : public QObject {
    Q_OBJECT

private slots:
    // The Yes and No captions expected in messageBoxStyles are Japanese, so the translation has to
    // be in place before the first case.
    void initTestCase() { QVERIFY(forms::installJapaneseTranslation()); }
    void init()
    {
        // Needed before each case and not just once, since realDialogsLeaveNoRecord turns the seam
        // off and does not turn it on again.
        DialogSeam::activate();
        DialogSeam::reset();
    }
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void messageBoxStyles_data();
    void messageBoxStyles();
    void messageBoxAnswers();
    void saveDialogCancel_data();
    void saveDialogCancel();
    void colourDialog();
    void realDialogsLeaveNoRecord();
    void twips();
    void checkBoxValues();
    void statusCaptionChanges();
};

void TestForms::messageBoxStyles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    const QString ok = QStringLiteral("OK");
    QTest::newRow("OK only") << Style::OkOnly << int(QMessageBox::NoIcon) << QStringList{ok};
    QTest::newRow("Yes and No") << Style::YesNo << int(QMessageBox::NoIcon) << QStringList{"はい(&Y)", "いいえ(&N)"};
    QTest::newRow("critical") << Style::Critical << int(QMessageBox::Critical) << QStringList{ok};
    QTest::newRow("information") << Style::Information << int(QMessageBox::Information) << QStringList{ok};
}

void TestForms::messageBoxStyles()
{
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    // The box is built but not shown, so nothing blocks and no answer is needed.
    const auto box = forms::makeMessageBox(QStringLiteral("本文"), style, QStringLiteral("題"));
    QCOMPARE(box->text(), QStringLiteral("本文"));
    QCOMPARE(box->windowTitle(), QStringLiteral("題"));
    QCOMPARE(int(box->icon()), icon);
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    // Both lists are sorted because the order of the buttons is not part of what is checked.
    texts.sort();
    buttons.sort();
    QCOMPARE(texts, buttons);
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()),
             box->button(style == Style::YesNo ? QMessageBox::Yes : QMessageBox::Ok));
}

void TestForms::messageBoxAnswers()
{
    // One answer for three boxes: the first takes No, and the other two fall back to their default
    // buttons.
    DialogSeam::queueAnswer(Result::No);
    QCOMPARE(forms::MsgBox(QStringLiteral("a"), Style::YesNo, QStringLiteral("t")), Result::No);
    // Unanswered: the default button, Yes.
    QCOMPARE(forms::MsgBox(QStringLiteral("b"), Style::YesNo, QStringLiteral("t")), Result::Yes);
    QCOMPARE(forms::MsgBox(QStringLiteral("c"), Style::Information, QStringLiteral("t")), Result::Ok);
    const std::vector<DialogSeam::Message> expected{
        {"a", Style::YesNo, "t"}, {"b", Style::YesNo, "t"}, {"c", Style::Information, "t"}};
    QCOMPARE(DialogSeam::messages(), expected);
}

void TestForms::saveDialogCancel_data()
{
    QTest::addColumn<bool>("cancelError");
    QTest::newRow("cancel is a failure") << true;
    QTest::newRow("cancel is quiet") << false;
}

void TestForms::saveDialogCancel()
{
    QFETCH(bool, cancelError);
    forms::CommonDialog dialog(nullptr);
    dialog.CancelError = cancelError;
    dialog.FileName = QStringLiteral("before");
    // An empty optional stands for the user cancelling the dialog.
    DialogSeam::queueSave(std::nullopt);
    // 0 means nothing was thrown, so one comparison serves both rows.
    int number = 0;
    try {
        dialog.ShowSave();
    } catch (const RuntimeError& e) {
        number = e.number();
    }
    QCOMPARE(number, cancelError ? core::ErrorNumber::DialogCancelled : 0);
    QCOMPARE(dialog.FileName, QStringLiteral("before"));

    // The same object is used again after the cancel, to show that a later choice still replaces
    // the name.
    DialogSeam::queueSave(QStringLiteral("/tmp/chosen.csv"));
    dialog.ShowSave();
    QCOMPARE(dialog.FileName, QStringLiteral("/tmp/chosen.csv"));
}

void TestForms::colourDialog()
{
    forms::CommonDialog dialog(nullptr);
    dialog.CancelError = true;
    dialog.Color = 0x00FF00;
    DialogSeam::queueColor(0x123456);
    dialog.ShowColor();
    QCOMPARE(dialog.Color, 0x123456u);
    // The record holds the colour the dialog was opened with, 0x00FF00, and not the one chosen in
    // it, 0x123456.
    QCOMPARE(DialogSeam::dialogs().back().color, 0x00FF00u);
    DialogSeam::queueColor(std::nullopt);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, dialog.ShowColor());
    QCOMPARE(dialog.Color, 0x123456u);
}

// With the seam off, the real dialogs come up, answer as the user does, and nothing is recorded.
void TestForms::realDialogsLeaveNoRecord()
{
    DialogSeam::deactivate();
    forms::CommonDialog dialog(nullptr);
    dialog.Filter = QStringLiteral("ホームページ(*.HTM)|*.htm;*.html|カンマ付き(*.CSV)|*.csv");
    // The filter is a list of description and pattern pairs, counted from 1. 2 therefore selects
    // the CSV pair, shown below as the description followed by its pattern in brackets.
    dialog.FilterIndex = 2;
    dialog.CancelError = true;
    QString filterShown;
    answerNextDialog<QFileDialog>([&](QFileDialog* save) {
        filterShown = save->selectedNameFilter();
        save->reject();
    });
    QVERIFY_THROWS_EXCEPTION(RuntimeError, dialog.ShowSave());
    QCOMPARE(filterShown, QStringLiteral("カンマ付き(*.CSV) (*.csv)"));

    answerNextDialog<QColorDialog>([](QColorDialog* colour) {
        colour->setCurrentColor(QColor(255, 0, 0));
        colour->accept();
    });
    dialog.ShowColor();
    // Red is in the low byte: QColor(255, 0, 0) comes back as 0x0000FF, the reverse of the usual
    // RGB order.
    QCOMPARE(dialog.Color, 0x0000FFu);

    // No is not the default button, so this result can only come from the click.
    answerNextDialog<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    QCOMPARE(forms::MsgBox(QStringLiteral("保存しますか？"), Style::YesNo, QStringLiteral("保存確認")), Result::No);

    forms::Beep();
    QVERIFY(DialogSeam::dialogs().empty());
    QVERIFY(DialogSeam::messages().empty());
    QCOMPARE(DialogSeam::beeps(), 0);
}

void TestForms::twips()
{
    // There are 1440 twips to an inch, so at 96 DPI a pixel is 15 twips.
    QCOMPARE(forms::twipsToPixels(1440, 96), 96);
    QCOMPARE(forms::twipsToPixels(1440, 144), 144);
    QCOMPARE(forms::twipsToPixels(15, 96), 1);
    // Neighbours share their edge whatever the rounding.
    const QRect left = forms::twipsRect(240, 240, 615, 270, 120);
    // 855 is 240 + 615, where the first rectangle ends: 71.25 pixels at 120 DPI, so rounding is
    // involved. QRect::right() is the last column inside, hence the + 1 below.
    const QRect right = forms::twipsRect(855, 240, 615, 270, 120);
    QCOMPARE(left.right() + 1, right.left());
}

void TestForms::checkBoxValues()
{
    forms::ValueCheckBox box;
    QSignalSpy changes(&box, &QCheckBox::stateChanged);
    box.setValue(2);
    QCOMPARE(box.value(), 2);
    box.click();  // greyed goes to ticked
    QCOMPARE(box.value(), 1);
    box.click();
    QCOMPARE(box.value(), 0);
    box.click();
    QCOMPARE(box.value(), 1);
    // One change for setValue and one for each of the three clicks. A click that passed through a
    // state in between would add another.
    QCOMPARE(changes.count(), 4);
}

void TestForms::statusCaptionChanges()
{
    forms::StatusLabel label(QStringLiteral("－"));
    QSignalSpy changes(&label, &forms::StatusLabel::captionChanged);
    label.setCaption(QStringLiteral("－"));
    label.setCaption(QStringLiteral("計算中"));
    label.setCaption(QStringLiteral("計算中"));
    // Only the step from － to 計算中 counts. Setting the caption it already has, whether from the
    // constructor or from an earlier call, emits nothing.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(label.caption(), QStringLiteral("計算中"));
}

QTEST_MAIN(TestForms)
#include "test_forms.moc"
