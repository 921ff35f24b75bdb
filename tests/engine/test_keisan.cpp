// Module Keisan through the window's controls: the progress captions, what a calculation leaves
// behind after success and after a failure, and the failure messages.

#include "tests/support/FormFixture.h"
#include "tests/support/ReferenceSquare.h"

#include <QAction>
#include <algorithm>

using namespace Qt::StringLiterals;

// Each test that calculates builds its own FormFixture and calls the form's Keisan directly, so no
// data row sees the size, square or captions of another.
class TestKeisan : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row, failed ones too. The test's local
    // FormFixture is already destroyed by then.
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void progressCaptions_data();
    void progressCaptions();
    void calculationWritesAndEnablesSaveAs_data();
    void calculationWritesAndEnablesSaveAs();
    void writerFailureIsReportedAndTheSquareStays();
    void failureMessages_data();
    void failureMessages();
};

void TestKeisan::progressCaptions_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("check");
    QTest::addColumn<QStringList>("captions");
    const QString calc = u"計算中"_s;
    const QString save = u"保存中"_s;
    QStringList five{calc};
    // 25 cells at 4 percent each, so one caption per cell from 4 to 100.
    for (int p = 4; p <= 100; p += 4)
        five << QString::number(p);
    five << save;
    QTest::newRow("1 on") << 1 << 1 << QStringList{calc, u"100"_s, save};
    // Percentages are cut down, not rounded: the fifth of nine cells is 55.5 and shows 55.
    QTest::newRow("3 on") << 3 << 1 << QStringList{calc, "11", "22", "33", "44", "55", "66", "77", "88", "100", save};
    QTest::newRow("5 on") << 5 << 1 << five;
    QTest::newRow("5 greyed counts as on") << 5 << 2 << five;
    QTest::newRow("5 off") << 5 << 0 << QStringList{calc, save};
}

void TestKeisan::progressCaptions()
{
    QFETCH(int, n);
    QFETCH(int, check);
    QFETCH(QStringList, captions);
    FormFixture f;
    f.ctl().Check1->setValue(check);
    f.ctl().CommonDialog1->FileName = f.path(u"square.csv"_s);
    // Captions set while the form was being built and prepared do not count; only those of the
    // call below do.
    f.captions.clear();
    f.form->keisan().KeisanHoujin(QString::number(n));
    QCOMPARE(f.captions, captions);
    QCOMPARE(f.form->keisan().KeikaHyouji, check != 0);
}

// The size is the text as typed, n the number it must be read as. n also picks the expected file,
// so "0005" is compared with square5.csv.
void TestKeisan::calculationWritesAndEnablesSaveAs_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("n");
    QTest::newRow("3") << u"3"_s << 3;
    QTest::newRow("leading zeros") << u"0005"_s << 5;
}

void TestKeisan::calculationWritesAndEnablesSaveAs()
{
    QFETCH(QString, size);
    QFETCH(int, n);
    FormFixture f;
    // Belongs to the form inside f, so it must not be used after f is gone.
    Keisan& keisan = f.form->keisan();
    QCOMPARE(keisan.HoujinSize, std::int16_t(0));
    QVERIFY(keisan.Houjin.empty());
    f.ctl().CommonDialog1->FileName = f.path(u"square.csv"_s);

    keisan.KeisanHoujin(size);

    QCOMPARE(keisan.HoujinSize, std::int16_t(n));
    QCOMPARE(keisan.Houjin.order(), n);
    // Checked together with the file and the empty message list: a success enables the action and
    // says nothing.
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QVERIFY(!keisan.walking());
    QCOMPARE(testsupport::readFile(f.path(u"square.csv"_s)), testsupport::fixture(u"square%1.csv"_s.arg(n)));
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestKeisan::writerFailureIsReportedAndTheSquareStays()
{
    FormFixture f;
    // The missing folder makes the write fail, while the calculation before it succeeds.
    f.ctl().CommonDialog1->FileName = f.path(u"no-such-folder/square.csv"_s);
    Keisan& keisan = f.form->keisan();
    keisan.KeisanHoujin(u"7"_s);

    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Undetermined});
    QCOMPARE(keisan.HoujinSize, std::int16_t(7));
    QVERIFY(f.ctl().M_F_A->isEnabled());
    const std::vector<std::int32_t> walk = reference::walk(7).cells;
    // Runs through memory from row 0, so the unused row and column are compared too. The walk sets
    // the length.
    QVERIFY(std::equal(walk.begin(), walk.end(), keisan.Houjin.row(0)));
}

void TestKeisan::failureMessages_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<Message>("message");
    QTest::newRow("7 out of memory") << 7 << expected::OutOfMemory;
    QTest::newRow("61 disk full") << 61 << expected::DiskFull;
    QTest::newRow("70 permission") << 70 << expected::Undetermined;
    QTest::newRow("76 path") << 76 << expected::Undetermined;
}

void TestKeisan::failureMessages()
{
    QFETCH(int, number);
    QFETCH(Message, message);
    // With no FormFixture here, the test has to turn the seam on itself. The reset keeps the
    // message of the previous row out of the comparison.
    forms::DialogSeam::activate();
    forms::DialogSeam::reset();
    Keisan::ReportFailure(number);
    // A list of one: a second message would fail the test as well.
    QCOMPARE(forms::DialogSeam::messages(), Messages{message});
}

QTEST_MAIN(TestKeisan)
#include "test_keisan.moc"
