// The magic square: the grid against a literal step-by-step walk, the progress captions, and what
// a calculation leaves behind after success and after a failure.

#include "engine/Keisan.h"
#include "core/MagicSquare.h"
#include "tests/support/ReferenceSquare.h"
#include "tests/support/TestSupport.h"
#include "forms/DialogSeam.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <vector>

namespace {

// Fills the whole square in one call. matchesLiteralWalk checks the same cells built slice by
// slice.
core::Grid filledGrid(int n)
{
    core::Grid grid = core::Grid::allocate(n);
    core::MagicSquare::fill(grid);
    return grid;
}

// Copies cells 1 to order in both directions, leaving out row 0 and column 0, so the result can be
// compared with a table written as the square is read.
QList<QList<int>> rowsOf(const core::Grid& grid)
{
    QList<QList<int>> rows;
    for (int r = 1; r <= grid.order(); ++r) {
        QList<int> row;
        for (int c = 1; c <= grid.order(); ++c)
            row << grid.at(r, c);
        rows << row;
    }
    return rows;
}

// Standalone controls standing in for the main window's, wired as the modules expect.
struct Window {
    // Must stay the first member: members are destroyed in reverse order, so the controls leave
    // their parent before it goes. Otherwise the frame would delete children that are not on the
    // heap.
    QWidget frame;
    QLineEdit Text1{QStringLiteral("5"), &frame};
    forms::ValueCheckBox Check1{&frame};
    // Not handed to the module in controls. It shares a parent with Option1, which makes the two
    // radio buttons exclusive.
    QRadioButton Option2{&frame};
    QRadioButton Option1{&frame};
    forms::StatusLabel Label3{QStringLiteral("－"), &frame};
    QAction M_F_A{&frame};
    forms::ColorSwatch ColorMo{&frame};
    forms::ColorSwatch ColorHa{&frame};
    QLineEdit ColorMo2{QStringLiteral("0000000"), &frame};
    QLineEdit ColorHa2{QStringLiteral("FFFFFF"), &frame};
    forms::CommonDialog CommonDialog1{&frame};
    // Holds addresses of the members above, so it must come after them and is good only as long as
    // this Window. The arguments go by position: swapping the two swatches or the two colour
    // fields would still compile.
    Form1Controls controls{&Text1, &Check1, &Option1, &Label3, &M_F_A, &ColorMo, &ColorHa, &ColorMo2, &ColorHa2, &CommonDialog1};
    // The captions Label3 has announced, oldest first. Tests clear it just before the call they
    // watch.
    QStringList captions;

    Window()
    {
        // A QAction starts enabled. Only with this off can a test see that a calculation turned it
        // on.
        M_F_A.setEnabled(false);
        QObject::connect(&Label3, &forms::StatusLabel::captionChanged, [this](const QString& c) { captions << c; });
    }
};

}  // namespace

// Qt Test finds the private slots by name: initTestCase runs once, init before each test function
// and each of its data rows, and a slot ending in _data supplies the rows for the slot it is named
// after.
class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { forms::DialogSeam::activate(); }
    // Tests compare the messages as a whole list, so those of one row must not carry over into the
    // next.
    void init() { forms::DialogSeam::reset(); }

    void knownSquares_data();
    void knownSquares();
    void matchesLiteralWalk();
    void everyLineHasTheMagicSum();
    void rowZeroAndColumnZeroStayZero();

    void progressCaptions_data();
    void progressCaptions();
    void calculationWritesAndEnablesSaveAs();
    void leadingZerosBuildTheSameSquare();
    void writerFailureIsReportedAndTheSquareStays();
    void failureMessages_data();
    void failureMessages();
};

// The rows can be followed by hand. 1 stands in the middle of the bottom row, and each next number
// goes one down and one right, wrapping at the edges. Where that cell is taken, it goes directly
// above the last number instead. In the square of 3, 3 is at row 2, column 1; the cell below right
// holds 1, so 4 goes to row 1, column 1.
void TestEngine::knownSquares_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<QList<int>>>("rows");
    QTest::newRow("1") << 1 << QList<QList<int>>{{1}};
    QTest::newRow("3") << 3 << QList<QList<int>>{{4, 9, 2}, {3, 5, 7}, {8, 1, 6}};
    QTest::newRow("5") << 5
                       << QList<QList<int>>{{11, 18, 25, 2, 9},
                                            {10, 12, 19, 21, 3},
                                            {4, 6, 13, 20, 22},
                                            {23, 5, 7, 14, 16},
                                            {17, 24, 1, 8, 15}};
    QTest::newRow("7") << 7
                       << QList<QList<int>>{{22, 31, 40, 49, 2, 11, 20},
                                            {21, 23, 32, 41, 43, 3, 12},
                                            {13, 15, 24, 33, 42, 44, 4},
                                            {5, 14, 16, 25, 34, 36, 45},
                                            {46, 6, 8, 17, 26, 35, 37},
                                            {38, 47, 7, 9, 18, 27, 29},
                                            {30, 39, 48, 1, 10, 19, 28}};
}

void TestEngine::knownSquares()
{
    QFETCH(int, n);
    QFETCH(QList<QList<int>>, rows);
    QCOMPARE(rowsOf(filledGrid(n)), rows);
}

void TestEngine::matchesLiteralWalk()
{
    // Every odd order up to 201, then a few large ones. The largest, 4001, has 16,008,001 cells.
    std::vector<int> sizes;
    for (int n = 1; n <= 201; n += 2)
        sizes.push_back(n);
    for (int n : {499, 1001, 2047, 4001})
        sizes.push_back(n);
    for (int n : sizes) {
        const core::Grid grid = filledGrid(n);
        const std::vector<std::int32_t> walk = reference::walk(n).cells;
        // Compares straight through memory from row 0, so it relies on the grid keeping its rows
        // back to back in the same layout as the walk, index zero included. The length comes from
        // the walk alone; the grid must hold at least as many cells.
        QVERIFY2(std::equal(walk.begin(), walk.end(), grid.row(0)), qPrintable(QStringLiteral("N = %1").arg(n)));
    }
    // Filling in slices, as the progress display does, gives the same cells.
    const int n = 37;
    core::Grid sliced = core::Grid::allocate(n);
    // The end of a slice is exclusive and is the start of the next. For 37 there are 1369 cells:
    // 47 slices of 29 reach 1363, and the minimum cuts the last to 6. Since 29 does not divide 37,
    // slices begin and end at shifting places within the runs of n numbers.
    for (std::int64_t first = 0; first < n * n; first += 29)
        core::MagicSquare::fillCells(sliced, first, std::min<std::int64_t>(n * n, first + 29));
    const std::vector<std::int32_t> walk = reference::walk(n).cells;
    QVERIFY(std::equal(walk.begin(), walk.end(), sliced.row(0)));
}

void TestEngine::everyLineHasTheMagicSum()
{
    for (int n = 1; n <= 201; n += 2) {
        const core::Grid grid = filledGrid(n);
        // The numbers 1 to n² add up to n²(n² + 1) / 2, shared by n rows. For n = 3 that is 3 * 10
        // / 2 = 15. With n odd, n² + 1 is even, so the division is exact.
        const std::int64_t magic = static_cast<std::int64_t>(n) * (static_cast<std::int64_t>(n) * n + 1) / 2;
        std::int64_t diagonal = 0, antiDiagonal = 0;
        for (int i = 1; i <= n; ++i) {
            std::int64_t row = 0, column = 0;
            for (int j = 1; j <= n; ++j) {
                row += grid.at(i, j);
                column += grid.at(j, i);
            }
            QCOMPARE(row, magic);
            QCOMPARE(column, magic);
            diagonal += grid.at(i, i);
            // Runs from the top right corner to the bottom left: for n = 3 the cells (1,3), (2,2)
            // and (3,1).
            antiDiagonal += grid.at(i, n + 1 - i);
        }
        QCOMPARE(diagonal, magic);
        QCOMPARE(antiDiagonal, magic);
    }
}

void TestEngine::rowZeroAndColumnZeroStayZero()
{
    for (int n : {1, 3, 9, 101}) {
        const core::Grid grid = filledGrid(n);
        // Includes both 0 and n, so the corner and the far ends of the two unused lines are
        // checked. rowsOf leaves these cells out and would not show a stray write there.
        for (int k = 0; k <= n; ++k) {
            QCOMPARE(grid.at(0, k), 0);
            QCOMPARE(grid.at(k, 0), 0);
        }
    }
}

// The check column is the value of Check1: 0 off, 1 on, 2 greyed. With it off, only the two
// captions for calculating and saving are expected.
void TestEngine::progressCaptions_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("check");
    QTest::addColumn<QStringList>("captions");
    const QString calc = QStringLiteral("計算中");
    const QString save = QStringLiteral("保存中");
    QStringList five{calc};
    // The square of 5 has 25 cells, so each one adds 4 percent and gives a caption of its own.
    for (int p = 4; p <= 100; p += 4)
        five << QString::number(p);
    five << save;
    QTest::newRow("1 on") << 1 << 1 << QStringList{calc, QStringLiteral("100"), save};
    // Nine cells, with the percentage cut down rather than rounded: the fifth is 500 / 9 = 55.5,
    // shown as 55, and the eighth 88.8, shown as 88.
    QTest::newRow("3 on") << 3 << 1
                          << QStringList{calc, "11", "22", "33", "44", "55", "66", "77", "88", "100", save};
    QTest::newRow("5 on") << 5 << 1 << five;
    QTest::newRow("5 greyed counts as on") << 5 << 2 << five;
    QTest::newRow("5 off") << 5 << 0 << QStringList{calc, save};
}

void TestEngine::progressCaptions()
{
    QFETCH(int, n);
    QFETCH(int, check);
    QFETCH(QStringList, captions);
    const testsupport::TempCurrentDir dir;
    Window window;
    window.Check1.setValue(check);
    // KeisanHoujin also writes the result, so it needs a name in a folder that exists even where
    // only the captions matter.
    window.CommonDialog1.FileName = dir.filePath(QStringLiteral("square.csv"));
    window.Label3.setCaption(QStringLiteral("－"));
    // Drops what the setup recorded, so the comparison covers the calculation alone.
    window.captions.clear();
    Keisan keisan(window.controls);
    keisan.KeisanHoujin(QString::number(n));
    QCOMPARE(window.captions, captions);
    QCOMPARE(keisan.KeikaHyouji, check != 0);
}

void TestEngine::calculationWritesAndEnablesSaveAs()
{
    const testsupport::TempCurrentDir dir;
    Window window;
    window.CommonDialog1.FileName = dir.filePath(QStringLiteral("square.csv"));
    Keisan keisan(window.controls);
    // Pins down the state before the call, so the checks after it show what the calculation
    // changed.
    QCOMPARE(keisan.HoujinSize, std::int16_t(0));
    QVERIFY(keisan.Houjin.empty());

    keisan.KeisanHoujin(QStringLiteral("3"));
    QCOMPARE(keisan.HoujinSize, std::int16_t(3));
    QCOMPARE(keisan.Houjin.order(), 3);
    QVERIFY(window.M_F_A.isEnabled());
    // The walk must be over when KeisanHoujin returns; the file is read straight afterwards, with
    // no waiting.
    QVERIFY(!keisan.walking());
    QCOMPARE(testsupport::readFile(window.CommonDialog1.FileName), testsupport::fixture(QStringLiteral("square3.csv")));
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestEngine::leadingZerosBuildTheSameSquare()
{
    const testsupport::TempCurrentDir dir;
    Window window;
    window.CommonDialog1.FileName = dir.filePath(QStringLiteral("square.htm"));
    Keisan keisan(window.controls);
    // The text is read as a number, so the size becomes 5. The cells are compared with a grid
    // filled directly, without Keisan.
    keisan.KeisanHoujin(QStringLiteral("0005"));
    QCOMPARE(keisan.HoujinSize, std::int16_t(5));
    QCOMPARE(rowsOf(keisan.Houjin), rowsOf(filledGrid(5)));
}

void TestEngine::writerFailureIsReportedAndTheSquareStays()
{
    const testsupport::TempCurrentDir dir;
    Window window;
    // The folder does not exist, so writing fails after the square has been calculated.
    window.CommonDialog1.FileName = dir.filePath(QStringLiteral("no-such-folder/square.csv"));
    Keisan keisan(window.controls);
    keisan.KeisanHoujin(QStringLiteral("7"));

    const std::vector<forms::DialogSeam::Message> expected{
        {QStringLiteral("原因不明のエラーです。"), 0, QStringLiteral("実行エラー")}};
    // Comparing the whole list also proves that the failure is told exactly once.
    QCOMPARE(forms::DialogSeam::messages(), expected);
    // The failed write takes nothing back: the size, the square and the enabled action are as
    // after a success.
    QCOMPARE(keisan.HoujinSize, std::int16_t(7));
    QVERIFY(window.M_F_A.isEnabled());
    QCOMPARE(rowsOf(keisan.Houjin), rowsOf(filledGrid(7)));
}

// Numbers 7 and 61 have texts of their own, and 61 also its own title. Numbers 70 and 76 share the
// general text.
void TestEngine::failureMessages_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("7 out of memory") << 7 << QStringLiteral("メモリが足りません。") << QStringLiteral("実行エラー");
    QTest::newRow("61 disk full") << 61 << QStringLiteral("空き容量が足りません。") << QStringLiteral("保存エラー");
    QTest::newRow("70 permission") << 70 << QStringLiteral("原因不明のエラーです。") << QStringLiteral("実行エラー");
    QTest::newRow("76 path") << 76 << QStringLiteral("原因不明のエラーです。") << QStringLiteral("実行エラー");
}

void TestEngine::failureMessages()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(QString, title);
    // A static call, so neither a Window nor a Keisan is needed.
    Keisan::ReportFailure(number);
    const std::vector<forms::DialogSeam::Message> expected{{text, 0, title}};
    QCOMPARE(forms::DialogSeam::messages(), expected);
}

QTEST_MAIN(TestEngine)
#include "test_engine.moc"
