// Two hundred calculations of mixed sizes and formats in one process, each followed by Save As:
// every file byte for byte as worked out here apart from the program, and the memory back to the
// grid's size after each.

#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ReferenceSquare.h"

#include <random>

namespace {

constexpr int Runs = 200;
constexpr int Largest = 301;
// What the heap may hold beyond the grid after a run, over what it held after the first one:
// less than three grids of the largest size, where one grid lost per run would add up to tens of
// megabytes.
constexpr std::size_t Margin = std::size_t(1) << 20;

// Colours other than the defaults, so that every page's colour line is checked too.
constexpr core::ColorValue TextColour = 0x0080FF;
constexpr core::ColorValue BackgroundColour = 0x563412;

}  // namespace

class TestManyRuns : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void referenceAgreesWithFixtures_data();
    void referenceAgreesWithFixtures();
    void twoHundredCalculations();

private:
    void calculateAndSaveAgain(FormFixture& f, int n, bool csv, bool progress);
};

void TestManyRuns::referenceAgreesWithFixtures_data()
{
    QTest::addColumn<int>("n");
    for (int n : {1, 3, 5, 7})
        QTest::addRow("%d", n) << n;
}

void TestManyRuns::referenceAgreesWithFixtures()
{
    QFETCH(int, n);
    const reference::Square square = reference::walk(n);
    QCOMPARE(reference::csv(square), testsupport::fixture(QStringLiteral("square%1.csv").arg(n)));
    QCOMPARE(reference::html(square), testsupport::fixture(QStringLiteral("square%1.htm").arg(n)));
}

void TestManyRuns::calculateAndSaveAgain(FormFixture& f, int n, bool csv, bool progress)
{
    // The format follows the name alone; the option only presets the dialog, so it stays as it is.
    f.ctl().Check1->setValue(progress ? 1 : 0);
    forms::DialogSeam::reset();
    f.captions.clear();

    const reference::Square square = reference::walk(n);
    const QByteArray csvBytes = reference::csv(square);
    const QByteArray htmlBytes = reference::html(square, BackgroundColour, TextColour);
    const QString first = f.path(csv ? QStringLiteral("run.csv") : QStringLiteral("run.htm"));
    const QString again = f.path(csv ? QStringLiteral("again.htm") : QStringLiteral("again.csv"));

    f.start(QString::number(n), first);
    f.saveAs(again);

    QCOMPARE(forms::DialogSeam::messages(),
             (Messages{expected::Completion, expected::confirmation(n), expected::Completion}));
    QVERIFY(testsupport::readFile(first) == (csv ? csvBytes : htmlBytes));
    QVERIFY(testsupport::readFile(again) == (csv ? htmlBytes : csvBytes));
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(n));
    QCOMPARE(f.form->keisan().Houjin.bytes(), std::size_t(4) * (n + 1) * (n + 1));
    QVERIFY(QFile::remove(first) && QFile::remove(again));
}

void TestManyRuns::twoHundredCalculations()
{
    FormFixture f;
    forms::DialogSeam::queueColor(TextColour);
    f.form->ColorMo_Click();
    forms::DialogSeam::queueColor(BackgroundColour);
    f.form->ColorHa_Click();

    std::minstd_rand random(61);
    std::size_t baseline = 0;
    std::size_t most = 0;
    int mostAt = 0;
    for (int run = 0; run < Runs; ++run) {
        // The largest comes first, so that the baseline has every buffer at its largest.
        const int n = run == 0 ? Largest : run == 1 ? 1 : 2 * static_cast<int>(random() % (Largest / 2 + 1)) + 1;
        const bool csv = random() % 2 == 0;
        // In blocks: each change of the setting rewrites "set.ini", and that waits for the disk.
        const bool progress = run / 50 % 2 == 1;
        calculateAndSaveAgain(f, n, csv, progress);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("in run %1: N = %2, %3, progress %4")
                                 .arg(run)
                                 .arg(n)
                                 .arg(csv ? "csv then html" : "html then csv")
                                 .arg(progress ? "on" : "off")));

        const std::size_t besidesGrid = faults::liveHeapBytes() - f.form->keisan().Houjin.bytes();
        if (run == 0)
            baseline = besidesGrid;
        if (besidesGrid > most) {
            most = besidesGrid;
            mostAt = run;
        }
    }
    const QString growth =
        QStringLiteral("the heap grew by %1 bytes besides the grid, by run %2").arg(most - baseline).arg(mostAt);
    QVERIFY2(most < baseline + Margin, qPrintable(growth));
}

QTEST_MAIN(TestManyRuns)
#include "test_many_runs.moc"
