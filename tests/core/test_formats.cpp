// The result formats byte for byte, colour texts, and error numbers: the core on its own.

#include "core/ColorText.h"
#include "core/HtmlPage.h"
#include "core/RowFormats.h"
#include "core/RuntimeError.h"
#include "tests/support/ReferenceSquare.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryFile>
#include <QTest>
#include <cerrno>
#include <functional>
#include <new>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// What write puts into a fresh file.
QByteArray written(const std::function<void(int fd)>& write)
{
    QTemporaryFile file;
    if (!file.open())
        qFatal("cannot make a temporary file");
    write(file.handle());
    file.seek(0);
    return file.readAll();
}

QByteArray csv(const core::Grid& grid)
{
    return written([&](int fd) { core::writeCsv(fd, grid, grid.order()); });
}

QByteArray html(const core::Grid& grid, const std::string& background = "#FFFFFF", const std::string& text = "#000000")
{
    const std::string head = core::htmlHead(grid.order(), background, text);
    return written([&](int fd) { core::writeHtml(fd, grid, grid.order(), head); });
}

}  // namespace

Q_DECLARE_METATYPE(std::exception_ptr)

class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void largeSquare();
    void anyCellValue();
    void colorTexts_data();
    void colorTexts();
    void pageColours_data();
    void pageColours();
    void errorNumbers_data();
    void errorNumbers();
    void caughtFailures_data();
    void caughtFailures();
};

void TestFormats::fixtures_data()
{
    QTest::addColumn<int>("n");
    for (const int n : {1, 3, 5, 7})
        QTest::addRow("%d", n) << n;
}

void TestFormats::fixtures()
{
    QFETCH(int, n);
    const core::Grid grid = reference::grid(reference::walk(n));
    QCOMPARE(csv(grid), testsupport::fixture(u"square%1.csv"_s.arg(n)));
    QCOMPARE(html(grid), testsupport::fixture(u"square%1.htm"_s.arg(n)));
}

// Large enough for many batches of rows on several threads, and for numbers of more than four
// digits.
void TestFormats::largeSquare()
{
    const reference::Square square = reference::walk(1001);
    const core::Grid grid = reference::grid(square);
    QVERIFY(csv(grid) == reference::csv(square));
    QVERIFY(html(grid) == reference::html(square));
}

// Row 3 stays 0, as cells that no walk reached; the others hold what no walk writes.
void TestFormats::anyCellValue()
{
    core::Grid grid = core::Grid::allocate(3);
    const std::int32_t values[2][3] = {{0, 100'000'000, -7}, {2'147'483'647, -2'147'483'647 - 1, 99'999'999}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            grid.row(r + 1)[c + 1] = values[r][c];
    QCOMPARE(csv(grid), QByteArray("0 , 100000000 , -7 \r\n"
                                   "2147483647 , -2147483648 ,  99999999 \r\n"
                                   "0 , 0 ,  0 \r\n"));
}

void TestFormats::colorTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");  // -1: no colour
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("page");
    QTest::newRow("black") << "0" << qint64(0) << "0" << "#000000";
    QTest::newRow("seven zeros") << "0000000" << qint64(0) << "0" << "#000000";
    QTest::newRow("red") << "FF" << qint64(0xFF) << "FF" << "#FF0000";
    QTest::newRow("green") << "FF00" << qint64(0xFF00) << "FF00" << "#00FF00";
    QTest::newRow("blue, lower case") << "ff0000" << qint64(0xFF0000) << "FF0000" << "#0000FF";
    QTest::newRow("orange in BGR") << "FF8000" << qint64(0xFF8000) << "FF8000" << "#0080FF";
    QTest::newRow("white") << "FFFFFF" << qint64(0xFFFFFF) << "FFFFFF" << "#FFFFFF";
    QTest::newRow("leading zeros") << "0000000000000000C0C0C0" << qint64(0xC0C0C0) << "C0C0C0" << "#C0C0C0";
    QTest::newRow("above FFFFFF") << "1000000" << qint64(-1) << "" << "";
    QTest::newRow("far above") << "FFFFFFFFFFFFFFFFFFFF" << qint64(-1) << "" << "";
    QTest::newRow("empty") << "" << qint64(-1) << "" << "";
    QTest::newRow("not hexadecimal") << "FFFFFG" << qint64(-1) << "" << "";
    QTest::newRow("space inside") << "FF 00" << qint64(-1) << "" << "";
    QTest::newRow("space around") << " FF" << qint64(-1) << "" << "";
    QTest::newRow("0x prefix") << "0xFF" << qint64(-1) << "" << "";
    QTest::newRow("sign") << "-1" << qint64(-1) << "" << "";
    QTest::newRow("full-width digits") << "ＦＦ" << qint64(-1) << "" << "";
}

// One rule for the hex boxes and for set.ini, read from either kind of text.
void TestFormats::colorTexts()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(QString, shown);
    QFETCH(QString, page);
    const std::optional<core::ColorValue> fromQt = core::parseColorText(QStringView(text));
    const QByteArray utf8 = text.toUtf8();
    const std::optional<core::ColorValue> fromBytes = core::parseColorText(std::string_view(utf8.constData(), utf8.size()));
    QCOMPARE(fromQt, fromBytes);
    QCOMPARE(fromQt ? qint64(*fromQt) : qint64(-1), value);
    if (fromQt) {
        QCOMPARE(core::colorText(*fromQt), shown);
        QCOMPARE(QString::fromStdString(core::htmlColor(*fromQt)), page);
    }
}

void TestFormats::pageColours_data()
{
    QTest::addColumn<quint32>("background");
    QTest::addColumn<quint32>("text");
    QTest::addColumn<QByteArray>("line10");
    QTest::newRow("black on white") << 0xFFFFFFu << 0u << QByteArray(R"(<body bgcolor="#FFFFFF" text="#000000">)");
    QTest::newRow("red on black") << 0u << 0xFFu << QByteArray(R"(<body bgcolor="#000000" text="#FF0000">)");
    QTest::newRow("orange on red") << 0xFFu << 0xFF8000u << QByteArray(R"(<body bgcolor="#FF0000" text="#0080FF">)");
}

// The background comes first in the page's colour line.
void TestFormats::pageColours()
{
    QFETCH(quint32, background);
    QFETCH(quint32, text);
    QFETCH(QByteArray, line10);
    const QByteArray page = html(reference::grid(reference::walk(1)), core::htmlColor(background), core::htmlColor(text));
    QCOMPARE(page.split('\n').value(9), line10 + '\r');
}

void TestFormats::errorNumbers_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    QTest::newRow("ENOSPC") << ENOSPC << 61;
    QTest::newRow("EDQUOT") << EDQUOT << 61;
    QTest::newRow("ENOMEM") << ENOMEM << 7;
    QTest::newRow("ENOENT") << ENOENT << 76;
    QTest::newRow("ENOTDIR") << ENOTDIR << 76;
    QTest::newRow("EACCES") << EACCES << 70;
    QTest::newRow("EROFS") << EROFS << 70;
    QTest::newRow("EIO") << EIO << 57;
    QTest::newRow("EISDIR") << EISDIR << 75;
    QTest::newRow("EPIPE") << EPIPE << 75;
}

void TestFormats::errorNumbers()
{
    QFETCH(int, err);
    QFETCH(int, number);
    QCOMPARE(core::errorNumberFromErrno(err), number);
}

void TestFormats::caughtFailures_data()
{
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<int>("number");
    QTest::newRow("run-time error") << std::make_exception_ptr(core::RuntimeError(61)) << 61;
    QTest::newRow("no memory") << std::make_exception_ptr(std::bad_alloc()) << 7;
    QTest::newRow("array too long") << std::make_exception_ptr(std::bad_array_new_length()) << 7;
    QTest::newRow("system call") << std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())) << 61;
    QTest::newRow("thread") << std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))) << 75;
    QTest::newRow("other") << std::make_exception_ptr(std::length_error("too long")) << 75;
}

// The start command and Save As map what they catch alike.
void TestFormats::caughtFailures()
{
    QFETCH(std::exception_ptr, failure);
    QFETCH(int, number);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        QCOMPARE(core::errorNumberOf(caught), number);
    }
}

QTEST_APPLESS_MAIN(TestFormats)
#include "test_formats.moc"
