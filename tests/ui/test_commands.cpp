// File > Save As and the output options' colours, driven through the real Form1.

#include "tests/support/FormFixture.h"

#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

using expected::confirmation;
namespace Result = forms::MsgBoxResult;

// Each test builds its own form in its own folder, queues the answers to the dialogs before the
// action that opens them, then checks the messages, the dialogs and the files' bytes.
// DialogSeam::reset() is called between a first calculation and the step under test, so that the
// recorded lists hold that step alone.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test and each data row, also when a check has failed and left
    // the test early. The test's local form is gone by then, so a window found here was left
    // behind.
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void saveAsNamesTheLastSquare();
    // Qt Test calls the function ending in _data first and then runs the test once for each row.
    void saveAsNoOrCancelChangesNothing_data();
    void saveAsNoOrCancelChangesNothing();
    void saveAsTwiceGivesTheSameSquare();
    void saveAsRefusedNameThenCompletion();
    void saveAsFailureIsReportedAndTheProgramGoesOn();
    void saveAsAfterAFailedFirstWrite();
    void saveAsNestedInTheWritersPump();

    void colourPick_data();
    void colourPick();
    void colourDialogGetsTheCurrentColour();
    void colourCancelChangesNothing();
    void htmlSettingsRefreshesHexBoxes();
    void swatchesIgnoreClicksDuringCalculation();
    void pickedColoursReachThePage();
    void aboutOutlivesTheMainWindow();
};

void TestCommands::saveAsNamesTheLastSquare()
{
    FormFixture f;
    f.start(QStringLiteral("5"), f.path(QStringLiteral("first.htm")));
    // The size box and the option are changed after the square of 5 is made. Save As must still
    // confirm 5 and write the page of that square, not go by what the controls now show.
    f.ctl().Text1->setText(QStringLiteral("7"));
    f.ctl().Option1->setChecked(true);
    forms::DialogSeam::reset();
    f.saveAs(f.path(QStringLiteral("again.htm")));

    QCOMPARE(forms::DialogSeam::messages(), (Messages{confirmation(5), expected::Completion}));
    QCOMPARE(forms::DialogSeam::dialogs().size(), size_t(1));
    QCOMPARE(forms::DialogSeam::dialogs()[0].filterIndex, 2);
    QVERIFY(forms::DialogSeam::dialogs()[0].fileName.isEmpty());
    QVERIFY(forms::DialogSeam::dialogs()[0].cancelError);
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("again.htm"))), testsupport::fixture(QStringLiteral("square5.htm")));
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
}

// "cancel" says Yes to the confirmation and then cancels the file dialog, so its sayYes is true;
// "no" stops at the confirmation.
void TestCommands::saveAsNoOrCancelChangesNothing_data()
{
    QTest::addColumn<bool>("sayYes");
    QTest::newRow("no") << false;
    QTest::newRow("cancel") << true;
}

void TestCommands::saveAsNoOrCancelChangesNothing()
{
    QFETCH(bool, sayYes);
    FormFixture f;
    f.start(QStringLiteral("3"), f.path(QStringLiteral("first.csv")));
    // A caption the program would not show by itself, so any change of the status is noticed.
    f.ctl().Label3->setCaption(QStringLiteral("x"));
    forms::DialogSeam::reset();
    f.saveAs(sayYes ? std::nullopt : std::optional(f.path(QStringLiteral("no.csv"))), sayYes ? Result::Yes : Result::No);
    QCOMPARE(forms::DialogSeam::messages(), Messages{confirmation(3)});
    // After No the file dialog must not open at all.
    QCOMPARE(forms::DialogSeam::dialogs().size(), size_t(sayYes ? 1 : 0));
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("x"));
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"first.csv"});
}

// Saving must leave the square in memory as it was: the second file has to match the fixture just
// as the first does.
void TestCommands::saveAsTwiceGivesTheSameSquare()
{
    FormFixture f;
    f.start(QStringLiteral("7"), f.path(QStringLiteral("first.csv")));
    for (const char* name : {"a.csv", "b.csv"})
        f.saveAs(f.path(QLatin1String(name)));
    const QByteArray expected = testsupport::fixture(QStringLiteral("square7.csv"));
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("a.csv"))), expected);
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("b.csv"))), expected);
}

void TestCommands::saveAsRefusedNameThenCompletion()
{
    FormFixture f;
    f.start(QStringLiteral("3"), f.path(QStringLiteral("first.csv")));
    forms::DialogSeam::reset();
    f.saveAs(f.path(QStringLiteral("x.html")));
    // The refusal comes between the confirmation and the completion message, which is shown even
    // though no file is made.
    QCOMPARE(forms::DialogSeam::messages(), (Messages{confirmation(3), expected::RefusedName, expected::Completion}));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("x.html"))));
}

void TestCommands::saveAsFailureIsReportedAndTheProgramGoesOn()
{
    FormFixture f;
    f.start(QStringLiteral("3"), f.path(QStringLiteral("first.csv")));
    forms::DialogSeam::reset();
    // The folder "gone" does not exist, so the file cannot be opened.
    f.saveAs(f.path(QStringLiteral("gone/again.csv")));
    QCOMPARE(forms::DialogSeam::messages(), (Messages{confirmation(3), expected::Undetermined, expected::Completion}));
    // After the failure the command is still enabled, the square's size is still held and the
    // window is still open.
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(3));
    QVERIFY(f.form->isVisible());
}

// The first write fails only after the square is worked out, so Save As can still write all of it
// to a folder that exists.
void TestCommands::saveAsAfterAFailedFirstWrite()
{
    FormFixture f;
    f.start(QStringLiteral("5"), f.path(QStringLiteral("gone/first.csv")));
    QCOMPARE(forms::DialogSeam::messages().front(), expected::Undetermined);
    QVERIFY(f.ctl().M_F_A->isEnabled());
    f.saveAs(f.path(QStringLiteral("second.csv")));
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("second.csv"))), testsupport::fixture(QStringLiteral("square5.csv")));
}

void TestCommands::saveAsNestedInTheWritersPump()
{
    FormFixture f;
    f.start(QStringLiteral("3"), f.path(QStringLiteral("old.csv")));
    forms::DialogSeam::reset();
    // Once the new square is complete, its writer lets events through once: Save As chosen then
    // writes the whole new square to its own file before the outer write opens its file.
    bool nested = false;
    // Set after the square of 3 has been saved, so it is the saving of the square of 7 that sets
    // it off.
    f.atCaption(QStringLiteral("保存中"), [&] {
        nested = true;
        f.saveAs(f.path(QStringLiteral("nested.csv")));
    });
    f.start(QStringLiteral("7"), f.path(QStringLiteral("outer.csv")));
    // Without this the test could fail on a missing file and not show that the caption never came.
    QVERIFY(nested);
    const QByteArray seven = testsupport::fixture(QStringLiteral("square7.csv"));
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("nested.csv"))), seven);
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("outer.csv"))), seven);
    // The confirmation already names 7, the new square; one completion belongs to the nested save
    // and one to the outer.
    QCOMPARE(forms::DialogSeam::messages(), (Messages{confirmation(7), expected::Completion, expected::Completion}));
}

// Colours are 0x00BBGGRR, and the box shows them in hexadecimal without leading zeros: red is
// "FF", green "FF00", blue "FF0000" and black "0".
void TestCommands::colourPick_data()
{
    QTest::addColumn<bool>("textColour");
    QTest::addColumn<quint32>("picked");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text red") << true << 0x0000FFu << "FF";
    QTest::newRow("text blue") << true << 0xFF0000u << "FF0000";
    QTest::newRow("text black") << true << 0x000000u << "0";
    QTest::newRow("background white") << false << 0xFFFFFFu << "FFFFFF";
    QTest::newRow("background green") << false << 0x00FF00u << "FF00";
}

void TestCommands::colourPick()
{
    QFETCH(bool, textColour);
    QFETCH(quint32, picked);
    QFETCH(QString, shown);
    FormFixture f;
    // The settings are opened first because the swatch is clicked with the mouse here; the tests
    // that call the click handler directly do without this.
    f.form->M_O_H_Click();
    forms::ColorSwatch* swatch = textColour ? f.ctl().ColorMo : f.ctl().ColorHa;
    QLineEdit* box = textColour ? f.ctl().ColorMo2 : f.ctl().ColorHa2;
    forms::DialogSeam::queueColor(picked);
    QTest::mouseClick(swatch, Qt::LeftButton);
    QCOMPARE(swatch->backColor(), picked);
    QCOMPARE(box->text(), shown);
    const QList<QByteArray> lines = testsupport::readFile(f.path(QStringLiteral("set.ini"))).split('\n');
    // The text colour is on the first line of set.ini and the background on the second. Splitting
    // at LF leaves the CR on each line, and value() gives an empty array if the line is not there.
    QCOMPARE(lines.value(textColour ? 0 : 1), shown.toLatin1() + '\r');
}

// The first dialog starts from black and picks 0x123456; the second is cancelled and serves only
// to show that it was opened with that colour.
void TestCommands::colourDialogGetsTheCurrentColour()
{
    FormFixture f;
    forms::DialogSeam::queueColor(0x123456u);
    f.form->ColorMo_Click();
    forms::DialogSeam::queueColor(std::nullopt);
    f.form->ColorMo_Click();
    const auto& shown = forms::DialogSeam::dialogs();
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown[0].color, 0x000000u);
    QCOMPARE(shown[1].color, 0x123456u);
    QVERIFY(shown[0].cancelError && shown[1].cancelError);
    QVERIFY(shown[0].kind == forms::DialogSeam::DialogKind::Color);
}

void TestCommands::colourCancelChangesNothing()
{
    FormFixture f;
    forms::DialogSeam::queueColor(std::nullopt);
    f.form->ColorHa_Click();
    QCOMPARE(f.ctl().ColorHa->backColor(), 0xFFFFFFu);
    QCOMPARE(f.ctl().ColorHa2->text(), QStringLiteral("FFFFFF"));
    // In a fresh folder set.ini does not exist yet, so its absence shows that a cancelled dialog
    // saves nothing.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("set.ini"))));
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestCommands::htmlSettingsRefreshesHexBoxes()
{
    FormFixture f;
    f.form->findChild<QAction*>(QStringLiteral("M_O_H"))->trigger();
    QCOMPARE(f.ctl().ColorMo2->text(), QStringLiteral("0"));
    QCOMPARE(f.ctl().ColorHa2->text(), QStringLiteral("FFFFFF"));
    // Opening the settings writes the file even when nothing has been changed; the number on the
    // last line has a space on both sides.
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("set.ini"))), QByteArray("0\r\nFFFFFF\r\nFalse\r\n 0 \r\n"));
}

void TestCommands::swatchesIgnoreClicksDuringCalculation()
{
    FormFixture f;
    f.form->M_O_H_Click();
    f.ctl().Check1->setValue(1);
    // Proves that the action ran: if the caption "50" never came, the checks on the swatch would
    // pass without a click.
    bool checked = false;
    f.atCaption(QStringLiteral("50"), [&] {
        checked = true;
        // Red is queued so that a dialog opened by mistake would change the swatch, which must
        // stay black.
        forms::DialogSeam::queueColor(0x0000FFu);
        QTest::mouseClick(f.ctl().ColorMo, Qt::LeftButton);
        // Unlike the swatch, the option still takes a click while the calculation runs.
        f.ctl().Option1->click();
    });
    f.start(QStringLiteral("101"), f.path(QStringLiteral("busy.htm")));
    QVERIFY(checked);
    QCOMPARE(f.ctl().ColorMo->backColor(), 0x000000u);
    QVERIFY(f.ctl().Option1->isChecked());
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("set.ini"))), QByteArray("0\r\nFFFFFF\r\nTrue\r\n 1 \r\n"));
    QCOMPARE(forms::DialogSeam::dialogs().size(), size_t(1));  // the save dialog alone
}

void TestCommands::pickedColoursReachThePage()
{
    FormFixture f;
    forms::DialogSeam::queueColor(0x0000FFu);
    f.form->ColorMo_Click();
    forms::DialogSeam::queueColor(0x8000FFu);
    f.form->ColorHa_Click();
    f.start(QStringLiteral("1"), f.path(QStringLiteral("colours.htm")));
    const QList<QByteArray> lines = testsupport::readFile(f.path(QStringLiteral("colours.htm"))).split('\n');
    // Index 9 is the tenth line of the page. 0x8000FF has red FF, green 00 and blue 80, so it is
    // written as #FF0080.
    QCOMPARE(lines.value(9), QByteArray("<body bgcolor=\"#FF0080\" text=\"#FF0000\">\r"));
}

void TestCommands::aboutOutlivesTheMainWindow()
{
    FormFixture f;
    // Closing the last window ends the program only while this is on.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    f.form->findChild<QAction*>(QStringLiteral("M_H_A"))->trigger();
    QWidget* about = nullptr;
    // The About window has no parent, so it is looked for among the top-level windows by its title
    // and not among the form's children.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("About K.L.V.") && w->isVisible())
            about = w;
    QVERIFY(about);
    QVERIFY(!about->parentWidget());

    f.form->close();
    // The fixture still owns the form, so it can be asked after closing, which only hides it.
    QVERIFY(!f.form->isVisible());
    QVERIFY(about->isVisible());

    // Its button closes the last window left, which ends the program.
    const QPointer<QWidget> closing(about);
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    // The QPointer becomes null once the window is deleted. That may happen only when events are
    // handled, so the check is repeated for a while.
    QTRY_VERIFY(!closing);
    QVERIFY(!anyWindowVisible());
}

// Makes the QApplication and runs the private slots. The moc file is included below because a
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestCommands)
#include "test_commands.moc"
