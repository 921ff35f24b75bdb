// The main window and the start command, driven through the real Form1.

#include "forms/Interaction.h"
#include "forms/Twips.h"
#include "tests/support/FormFixture.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>

// Checks a live window by its effects: keys, clicks, menu commands and input method events go in,
// and captions, geometry, focus, written files and what DialogSeam recorded of beeps, messages and
// dialogs come out. Tests that need a window build their own, through FormFixture or, where the
// DPI must vary, directly. A run of the start command ends before the call returns, so the answer
// to its save dialog is queued beforehand, and whatever must be seen halfway is read in a callback
// tied to a status caption. Slots ending in _data supply the rows for the slot of the same name.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. If it fails, QtTest runs none of them, which is right here
    // because dialogsSpeakJapanese reads texts that exist only once the translation is installed.
    void initTestCase() { QVERIFY(forms::installJapaneseTranslation()); }
    // QtTest calls this after each test and each data row, even a failed one, so a window left
    // open counts against the test that left it.
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void controlsAndMenus();
    void dialogsSpeakJapanese();
    void startUp();
    void views_data();
    void views();
    void viewsNeverShrink();
    void tabOrder();
    void keyFilter_data();
    void keyFilter();
    void atMostFourCharacters();
    void inputMethodIsFiltered();
    void pasteIsNotFiltered();
    void mirror();
    void exitClosesWithoutSaving();

    void wholeRoad_data();
    void wholeRoad();
    void inputChecks_data();
    void inputChecks();
    void failedCheckKeepsStatusWithProgressOn();
    void cancelEnablesAgain();
    void saveDialogPreset();
    void statusSequence_data();
    void statusSequence();
    void refusedNameStillCompletes();
    void saveAsHeldBackDuringWalk();
    void closeDuringCalculationWaitsForItsEnd();
};

void TestMainWindow::controlsAndMenus()
{
    FormFixture f;
    QCOMPARE(f.form->windowTitle(), QStringLiteral("Kelvane"));
    const Qt::WindowFlags flags = f.form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(f.form->minimumSize(), f.form->maximumSize());

    QCOMPARE(f.child<QPushButton>("Command1")->text(), QStringLiteral("計算開始"));
    QCOMPARE(f.child<QLabel>("Label1")->text(), QStringLiteral("×"));
    QCOMPARE(f.child<QLabel>("Label3")->text(), QStringLiteral("－"));
    QCOMPARE(f.child<QLabel>("Label7")->text(), QStringLiteral("実行状態"));
    QCOMPARE(f.child<QGroupBox>("Frame1")->title(), QStringLiteral("HTMLの設定"));
    QCOMPARE(f.child<QGroupBox>("Frame2")->title(), QStringLiteral("基本設定"));
    QCOMPARE(f.child<QRadioButton>("Option2")->text(), QStringLiteral("HTML形式"));
    QVERIFY(f.child<QRadioButton>("Option2")->isChecked());
    QCOMPARE(f.child<QRadioButton>("Option1")->text(), QStringLiteral("ＣＳＶ形式"));
    QCOMPARE(f.child<QCheckBox>("Check1")->text(), QStringLiteral("計算の経過を表示する"));
    QCOMPARE(f.child<QCheckBox>("Check1")->toolTip(), QStringLiteral("チェックを入れると実行スピードが落ちます。"));
    QCOMPARE(f.child<QLabel>("ColorMo")->toolTip(), QStringLiteral("クリックすると色を変更できます"));
    QCOMPARE(f.child<QLabel>("ColorHa")->toolTip(), QStringLiteral("クリックすると色を変更できます"));
    QCOMPARE(f.child<QLabel>("Label4")->text(), QStringLiteral("文字色"));
    QCOMPARE(f.child<QLabel>("Label5")->text(), QStringLiteral("背景色"));
    QCOMPARE(f.ctl().ColorMo2->text(), QStringLiteral("0000000"));
    QCOMPARE(f.ctl().ColorHa2->text(), QStringLiteral("FFFFFF"));
    QVERIFY(f.ctl().ColorMo2->isReadOnly() && f.ctl().ColorHa2->isReadOnly());
    QCOMPARE(f.ctl().ColorMo2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(f.ctl().Text1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QVERIFY(!f.child<QLineEdit>("Text4")->isEnabled());
    QCOMPARE(f.ctl().ColorMo->backColor(), 0x000000u);
    QCOMPARE(f.ctl().ColorHa->backColor(), 0xFFFFFFu);

    // Positions are twips at the window's logical DPI.
    const qreal dpi = f.form->logicalDpi();
    // A twip is 1/1440 inch, so at 96 dpi 15 twips make a pixel: the button's left edge at 2040
    // lies at pixel 136, and its width of 1095 is 73 pixels.
    QCOMPARE(f.child("Command1")->geometry(), forms::twipsRect(2040, 240, 1095, 375, dpi));
    QCOMPARE(f.child("ColorHa2")->geometry(), forms::twipsRect(1680, 720, 735, 270, dpi));
    QCOMPARE(f.child("Check1")->geometry(), forms::twipsRect(120, 600, 2415, 255, dpi));

    // Each menu is flattened to one string, "title: item|item", with "-" for a separator and
    // "+key" after an item that has a shortcut. The expected strings hold no "+key", so a shortcut
    // added to any item fails the comparison, as does a change of order. Every action on the bar
    // must own a menu, since its pointer is used unchecked.
    QStringList menus;
    for (QAction* a : f.form->menuBar()->actions()) {
        QStringList items;
        for (QAction* i : a->menu()->actions())
            items << (i->isSeparator() ? QStringLiteral("-") : i->text()) + (i->shortcut().isEmpty() ? "" : "+key");
        menus << a->text() + ": " + items.join(u'|');
    }
    QCOMPARE(menus, (QStringList{QStringLiteral("ﾌｧｲﾙ(&F): 名前を付けて保存(&A)...|-|終了(&E)"),
                                 QStringLiteral("オプション(&O): HTML出力の設定(&H)|基本設定(&P)"),
                                 QStringLiteral("ﾍﾙﾌﾟ(&H): 使用方法(&M)|-|ﾊﾞｰｼﾞｮﾝ情報(&A)")}));
    // Nothing has been calculated yet, so Save As has nothing to write; wholeRoad sees it enabled
    // after a run.
    QVERIFY(!f.ctl().M_F_A->isEnabled());
    // The lookup is for plain QObject because the names may belong to menus as well as to actions.
    // The name doubles as the failure message.
    for (const char* name : {"M_F", "M_F_A", "M_F_2", "M_F_E", "M_", "M_O_H", "M_O_P", "M_H", "M_H_M", "M_H_1", "M_H_A"})
        QVERIFY2(f.form->findChild<QObject*>(QLatin1String(name)), name);
}

void TestMainWindow::dialogsSpeakJapanese()
{
    // QPlatformTheme is the context in which Qt looks up the texts of its standard dialog buttons,
    // so these two lookups stand for what a message box would show.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("はい(&Y)"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("いいえ(&N)"));
}

void TestMainWindow::startUp()
{
    FormFixture f;
    QCOMPARE(f.form->outerSizeTwips(), QSize(3420, 1860));
    // Focus arrives through the event loop after the window is shown, so it has to be waited for.
    QTRY_COMPARE(QApplication::focusWidget(), f.ctl().Text1);
    // The preset 5 is selected, so the first key typed replaces it: 7 gives "7", not "57".
    QCOMPARE(f.ctl().Text1->selectedText(), QStringLiteral("5"));
    QTest::keyClick(f.ctl().Text1, Qt::Key_7);
    QCOMPARE(f.ctl().Text1->text(), QStringLiteral("7"));
    // Opening the window must not create the settings file; in cancelEnablesAgain, ticking Check1
    // does.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("set.ini"))));
}

void TestMainWindow::views_data()
{
    QTest::addColumn<qreal>("dpi");
    for (qreal dpi : {96.0, 120.0, 144.0, 192.0})
        QTest::addRow("%d dpi", int(dpi)) << dpi;
}

// The window opens at 3420 by 1860 twips with both frames outside the visible area. M_O_H_Click
// widens it to 6300 and uncovers Frame1; M_O_P_Click heightens it to 3000 and uncovers Frame2. The
// frames' positions are read once, before any click, because the views change the window and leave
// the controls where they are.
void TestMainWindow::views()
{
    QFETCH(qreal, dpi);
    const testsupport::CurrentDir dir;
    Form1 form(dpi);
    const QRect frame1 = form.findChild<QWidget*>(QStringLiteral("Frame1"))->geometry();
    const QRect frame2 = form.findChild<QWidget*>(QStringLiteral("Frame2"))->geometry();
    const QRect command = form.findChild<QWidget*>(QStringLiteral("Command1"))->geometry();
    const QRect status = form.findChild<QWidget*>(QStringLiteral("Label3"))->geometry();

    QVERIFY(form.visibleClientArea().contains(command));
    QVERIFY(form.visibleClientArea().contains(status));
    QVERIFY(!form.visibleClientArea().intersects(frame1));
    QVERIFY(!form.visibleClientArea().intersects(frame2));

    form.M_O_H_Click();
    QCOMPARE(form.outerSizeTwips(), QSize(6300, 1860));
    QVERIFY(form.visibleClientArea().contains(frame1));
    QVERIFY(!form.visibleClientArea().intersects(frame2));

    form.M_O_P_Click();
    QCOMPARE(form.outerSizeTwips(), QSize(6300, 3000));
    QVERIFY(form.visibleClientArea().contains(frame1));
    QVERIFY(form.visibleClientArea().contains(frame2));

    // A second window takes the other command first, to show that height grows without width and
    // Frame1 stays hidden.
    Form1 tall(dpi);
    tall.M_O_P_Click();
    QCOMPARE(tall.outerSizeTwips(), QSize(3420, 3000));
    QVERIFY(tall.visibleClientArea().contains(frame2));
    QVERIFY(!tall.visibleClientArea().intersects(frame1));
}

// The view commands are not toggles: giving each a second time, in the opposite order, leaves the
// full 6300 by 3000 twips and the same size in pixels.
void TestMainWindow::viewsNeverShrink()
{
    FormFixture f;
    f.form->M_O_P_Click();
    f.form->M_O_H_Click();
    const QSize size = f.form->size();
    f.form->M_O_H_Click();
    f.form->M_O_P_Click();
    QCOMPARE(f.form->outerSizeTwips(), QSize(6300, 3000));
    QCOMPARE(f.form->size(), size);
}

void TestMainWindow::tabOrder()
{
    FormFixture f;
    QTRY_COMPARE(QApplication::focusWidget(), f.ctl().Text1);
    // Six presses go once round the stops and end on Text1 again, so the second call starts where
    // the first did. The disabled Text4 is passed over, while the read-only colour boxes still
    // take focus.
    auto tabs = [&] {
        QStringList order;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        return order;
    };
    QCOMPARE(tabs(), (QStringList{"Command1", "Option2", "ColorHa2", "ColorMo2", "Check1", "Text1"}));
    // Tab enters a group of option buttons at the checked one, so checking Option1 puts it in
    // Option2's place and changes nothing else in the order.
    f.ctl().Option1->setChecked(true);
    QCOMPARE(tabs(), (QStringList{"Command1", "Option1", "ColorHa2", "ColorMo2", "Check1", "Text1"}));
}

// Each row gives a key, the text it must leave and the number of beeps. A refused key leaves "12"
// and beeps once; a key that is let through is silent, even when, like the left arrow, it changes
// no text.
void TestMainWindow::keyFilter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("beeps");
    const int none = Qt::NoModifier;
    // Text1 holds "12" with the cursor at the end.
    QTest::newRow("digit") << int(Qt::Key_3) << none << "123" << 0;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "1" << 0;
    QTest::newRow("ctrl+backspace deletes no word") << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << "12" << 1;
    QTest::newRow("letter") << int(Qt::Key_A) << none << "12" << 1;
    QTest::newRow("minus") << int(Qt::Key_Minus) << none << "12" << 1;
    QTest::newRow("full stop") << int(Qt::Key_Period) << none << "12" << 1;
    QTest::newRow("space") << int(Qt::Key_Space) << none << "12" << 1;
    QTest::newRow("enter") << int(Qt::Key_Return) << none << "12" << 1;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "12" << 1;
    QTest::newRow("ctrl+c") << int(Qt::Key_C) << int(Qt::ControlModifier) << "12" << 1;
    QTest::newRow("ctrl+x") << int(Qt::Key_X) << int(Qt::ControlModifier) << "12" << 1;
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier) << "12" << 1;
    QTest::newRow("left arrow passes") << int(Qt::Key_Left) << none << "12" << 0;
    // Home puts the cursor before the 1, and the Delete that keyFilter adds for this row removes
    // it, leaving "2".
    QTest::newRow("home then delete") << int(Qt::Key_Home) << none << "2" << 0;
}

void TestMainWindow::keyFilter()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    QFETCH(int, beeps);
    FormFixture f;
    QLineEdit* text1 = f.ctl().Text1;
    text1->setFocus();
    // Set after the focus, because setText clears any selection and puts the cursor at the end.
    // With "12" still selected, a digit would replace it instead of giving "123".
    text1->setText(QStringLiteral("12"));
    // Gives Ctrl+V something to insert: if the filter let it through, the text would become "1299"
    // rather than pass unnoticed.
    QApplication::clipboard()->setText(QStringLiteral("99"));
    QTest::keyClick(text1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (key == Qt::Key_Home)
        QTest::keyClick(text1, Qt::Key_Delete);
    QCOMPARE(text1->text(), after);
    QCOMPARE(forms::DialogSeam::beeps(), beeps);
}

void TestMainWindow::atMostFourCharacters()
{
    FormFixture f;
    f.ctl().Text1->clear();
    QTest::keyClicks(f.ctl().Text1, QStringLiteral("12345"));
    QCOMPARE(f.ctl().Text1->text(), QStringLiteral("1234"));
}

// Committed text arrives without key events, so it needs filtering of its own. Each character is
// judged separately: of "3あ7" the digits stay and one beep is added.
void TestMainWindow::inputMethodIsFiltered()
{
    FormFixture f;
    QLineEdit* text1 = f.ctl().Text1;
    text1->clear();
    auto commit = [&](const QString& s) {
        QInputMethodEvent event;
        event.setCommitString(s);
        QApplication::sendEvent(text1, &event);
    };
    commit(QStringLiteral("１２"));  // full-width digits are not digits here
    QCOMPARE(text1->text(), QString());
    // One beep for each refused character. The count runs on through the test, so the next commit
    // brings it to 3.
    QCOMPARE(forms::DialogSeam::beeps(), 2);
    commit(QStringLiteral("3あ7"));
    QCOMPARE(text1->text(), QStringLiteral("37"));
    QCOMPARE(forms::DialogSeam::beeps(), 3);
}

// paste() sends no key press, so letters can reach Text1 this way. The rows marked "pasted" in
// inputChecks_data cover what the start command then does with such text.
void TestMainWindow::pasteIsNotFiltered()
{
    FormFixture f;
    f.ctl().Text1->clear();
    QApplication::clipboard()->setText(QStringLiteral("ab"));
    f.ctl().Text1->paste();  // what the context menu's paste does
    QCOMPARE(f.ctl().Text1->text(), QStringLiteral("ab"));
    QCOMPARE(forms::DialogSeam::beeps(), 0);
}

// Text4 follows Text1 when the focus leaves it, not at each key. Typing 13 over the selected 5
// leaves Text4 at "5" until Tab moves on; an emptied Text1 is copied just the same.
void TestMainWindow::mirror()
{
    FormFixture f;
    auto* text4 = f.child<QLineEdit>("Text4");
    QLineEdit* text1 = f.ctl().Text1;
    QTRY_COMPARE(QApplication::focusWidget(), text1);
    QTest::keyClicks(text1, QStringLiteral("13"));
    QCOMPARE(text4->text(), QStringLiteral("5"));
    QTest::keyClick(text1, Qt::Key_Tab);
    QCOMPARE(text4->text(), QStringLiteral("13"));

    text1->setFocus();
    text1->clear();
    f.child("Command1")->setFocus(Qt::MouseFocusReason);
    QCOMPARE(text4->text(), QString());
}

void TestMainWindow::exitClosesWithoutSaving()
{
    FormFixture f;
    f.form->findChild<QAction*>(QStringLiteral("M_F_E"))->trigger();
    QVERIFY(!f.form->isVisible());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("set.ini"))));
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestMainWindow::wholeRoad_data()
{
    QTest::addColumn<bool>("csvOption");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("filterIndex");
    QTest::newRow("html") << false << "square.htm" << "square3.htm" << 1;
    QTest::newRow("csv") << true << "square.csv" << "square3.csv" << 2;
}

void TestMainWindow::wholeRoad()
{
    QFETCH(bool, csvOption);
    QFETCH(QString, name);
    QFETCH(QString, fixture);
    QFETCH(int, filterIndex);
    FormFixture f;
    f.ctl().Option1->setChecked(csvOption);
    if (!csvOption)
        f.form->findChild<QRadioButton*>(QStringLiteral("Option2"))->setChecked(true);
    // Drops what the setup recorded, so the counts below belong to this one run.
    forms::DialogSeam::reset();

    f.ctl().Text1->clear();
    QTest::keyClicks(f.ctl().Text1, QStringLiteral("3"));
    // Must come before the click, since the click returns only after calculation, dialog and
    // saving are done.
    forms::DialogSeam::queueSave(f.path(name));
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);

    QCOMPARE(testsupport::readFile(f.path(name)), testsupport::fixture(fixture));
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});
    QCOMPARE(forms::DialogSeam::dialogs().size(), size_t(1));
    QCOMPARE(forms::DialogSeam::dialogs()[0].filterIndex, filterIndex);
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.child("Frame1")->isEnabled());
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QCOMPARE(f.child<QLineEdit>("Text4")->text(), QStringLiteral("3"));
}

// The rows also fix the order of the checks. 0.5 gets the message for numbers that are not
// positive and 2.5 the one for fractions, so the positive check comes first and 0.5 does not pass
// it. Text such as "1e3" is not read as a number and gets the same message as an empty box.
void TestMainWindow::inputChecks_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("message");
    const QString empty = QStringLiteral("数値を入力してください。");
    const QString positive = QStringLiteral("正数を入力してください。");
    const QString fraction = QStringLiteral("小数を入力しないでください。");
    const QString odd = QStringLiteral("奇数を入力してください。");
    QTest::newRow("empty") << "" << empty;
    QTest::newRow("0") << "0" << positive;
    QTest::newRow("0000") << "0000" << positive;
    QTest::newRow("pasted -3") << "-3" << positive;
    QTest::newRow("2") << "2" << odd;
    QTest::newRow("10") << "10" << odd;
    QTest::newRow("9998") << "9998" << odd;
    QTest::newRow("pasted 2.5") << "2.5" << fraction;
    QTest::newRow("pasted 0.5") << "0.5" << positive;
    QTest::newRow("pasted abc") << "abc" << empty;
    QTest::newRow("pasted 1e3") << "1e3" << empty;
    QTest::newRow("pasted spaces") << "  " << empty;
}

void TestMainWindow::inputChecks()
{
    QFETCH(QString, size);
    QFETCH(QString, message);
    FormFixture f;
    f.start(size, f.path(QStringLiteral("never.csv")));
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::inputError(message)});
    // A refused size must stop the command before the save dialog, so the name passed to start
    // goes unused.
    QVERIFY(forms::DialogSeam::dialogs().empty());
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("－"));
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("never.csv"))));
}

// With Check1 off, the start command sets the status back to "－" before it checks the size; with
// Check1 on, it leaves the status alone. Size 3 ends in "完了", an even 4 with progress on keeps
// that, and the same 4 with progress off shows "－".
void TestMainWindow::failedCheckKeepsStatusWithProgressOn()
{
    FormFixture f;
    f.start(QStringLiteral("3"), f.path(QStringLiteral("a.csv")));
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    f.ctl().Check1->setValue(1);
    f.start(QStringLiteral("4"), f.path(QStringLiteral("b.csv")));
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    f.ctl().Check1->setValue(0);
    f.start(QStringLiteral("4"), f.path(QStringLiteral("b.csv")));
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("－"));
}

void TestMainWindow::cancelEnablesAgain()
{
    FormFixture f;
    // With progress on, the start command does not reset the status, so a cancelled run must leave
    // the "完了" set here untouched.
    f.ctl().Check1->setValue(1);
    f.ctl().Label3->setCaption(QStringLiteral("完了"));
    forms::DialogSeam::reset();
    // No name means that the save dialog is cancelled. The calculation must not have begun:
    // HoujinSize stays 0 and Save As stays disabled.
    f.start(QStringLiteral("5"), std::nullopt);
    QCOMPARE(forms::DialogSeam::dialogs().size(), size_t(1));
    QVERIFY(forms::DialogSeam::messages().empty());
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.child("Frame1")->isEnabled());
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(0));
    QVERIFY(!f.ctl().M_F_A->isEnabled());
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"set.ini"});  // from ticking Check1
}

void TestMainWindow::saveDialogPreset()
{
    FormFixture f;
    // A name left from earlier must not be offered again, so each dialog below has to open with an
    // empty one.
    f.ctl().CommonDialog1->FileName = QStringLiteral("left over");
    f.start(QStringLiteral("5"), std::nullopt);
    f.ctl().Option1->setChecked(true);
    f.start(QStringLiteral("5"), std::nullopt);
    const auto& shown = forms::DialogSeam::dialogs();
    QCOMPARE(shown.size(), size_t(2));
    // The filter index counts from 1 in the order of the name filters checked below: 1 is the HTML
    // filter, for Option2, and 2 the CSV filter, for Option1.
    QCOMPARE(shown[0].filterIndex, 1);
    QCOMPARE(shown[1].filterIndex, 2);
    for (const auto& d : shown) {
        QVERIFY(d.cancelError);
        QVERIFY(d.fileName.isEmpty());
        QVERIFY(d.kind == forms::DialogSeam::DialogKind::Save);
    }
    QCOMPARE(f.ctl().CommonDialog1->nameFilters(),
             (QStringList{QStringLiteral("ホームページ(*.HTM) (*.htm *.html)"), QStringLiteral("カンマ付き(*.CSV) (*.csv)")}));
}

// Size 3 has nine cells, and the status shows the finished share as a percentage cut to a whole
// number: after five cells 500 / 9 = 55.6 shows as 55, and after the ninth it is 100. With
// progress off the run begins by resetting the status to "－"; with progress on that step is
// missing.
void TestMainWindow::statusSequence_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("off") << 0 << QStringList{"－", "計算中", "保存中", "完了"};
    QTest::newRow("on") << 1
                        << QStringList{"計算中", "11", "22", "33", "44", "55", "66", "77", "88", "100", "保存中", "完了"};
}

void TestMainWindow::statusSequence()
{
    QFETCH(int, progress);
    QFETCH(QStringList, captions);
    FormFixture f;
    // The status already reads "－" at the start, so another text is put there to make the reset in
    // the "off" row a real change of caption.
    f.ctl().Label3->setCaption(QStringLiteral("x"));
    f.ctl().Check1->setValue(progress);
    // Comes after the setup, so that the "x" is not part of the compared sequence.
    f.captions.clear();
    // Starts false so that the test also fails if the callback is never run. While calculating,
    // only the button and Frame1 are locked; Frame2 and Text1 stay usable.
    bool busyWhileCalculating = false;
    f.atCaption(QStringLiteral("計算中"), [&] {
        busyWhileCalculating = !f.child("Command1")->isEnabled() && !f.child("Frame1")->isEnabled() &&
                               f.child("Frame2")->isEnabled() && f.ctl().Text1->isEnabled();
    });
    f.start(QStringLiteral("3"), f.path(QStringLiteral("s.csv")));
    QCOMPARE(f.captions, captions);
    QVERIFY(busyWhileCalculating);
}

// The ending .txt is refused with a message, yet the run goes on to its completion message and
// "完了". Save As is then enabled, so the result can still be written under another name.
void TestMainWindow::refusedNameStillCompletes()
{
    FormFixture f;
    f.start(QStringLiteral("3"), f.path(QStringLiteral("square.txt")));
    QCOMPARE(forms::DialogSeam::messages(), (Messages{expected::RefusedName, expected::Completion}));
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    QVERIFY(f.ctl().M_F_A->isEnabled());
}

void TestMainWindow::saveAsHeldBackDuringWalk()
{
    FormFixture f;
    f.start(QStringLiteral("3"), f.path(QStringLiteral("first.csv")));
    QVERIFY(f.ctl().M_F_A->isEnabled());
    forms::DialogSeam::reset();

    // While the walk lets events through, Save As is offered nothing to write.
    f.ctl().Check1->setValue(1);
    bool heldBack = false;
    // The queued answers would let Save As write half.csv if it went ahead, so the missing file
    // shows that it refused. The callback needs a size at which 50 comes up: 301 has 90601 cells,
    // about 906 to each percent, whereas size 3 jumps from 44 to 55.
    f.atCaption(QStringLiteral("50"), [&] {
        heldBack = !f.ctl().M_F_A->isEnabled();
        forms::DialogSeam::queueAnswer(forms::MsgBoxResult::Yes);
        forms::DialogSeam::queueSave(f.path(QStringLiteral("half.csv")));
        f.form->M_F_A_Click();  // past the disabled menu item: the command refuses on its own
    });
    f.start(QStringLiteral("301"), f.path(QStringLiteral("second.csv")));
    QVERIFY(heldBack);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("half.csv"))));
    QVERIFY(f.ctl().M_F_A->isEnabled());
    // Only the run's own completion message is recorded: the held-back Save As shows none.
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});
}

// Closing in mid-calculation is put off, not dropped: the window is still visible right after
// close(), the run goes on to save and report completion, and then the window is gone without a
// second request.
void TestMainWindow::closeDuringCalculationWaitsForItsEnd()
{
    FormFixture f;
    f.ctl().Check1->setValue(1);
    bool visibleAfterClose = false;
    f.atCaption(QStringLiteral("40"), [&] {
        f.form->close();
        visibleAfterClose = f.form->isVisible();
    });
    f.start(QStringLiteral("301"), f.path(QStringLiteral("closing.csv")));
    QVERIFY(visibleAfterClose);
    QVERIFY(!f.form->isVisible());
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});
    // One line break for each of the 301 rows shows that the file was written to its end.
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("closing.csv"))).count('\n'), 301);
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
