// --check holds a few blocks of its input on each thread whatever it reads: its peak memory, read
// from the kernel once the program ends, stays within a few MiB of a small check's, for inputs
// that once made it hold a whole line or row as text: sparse files of NUL bytes, a line of 100 MB
// of numbers, a run of 100 MB of blanks inside a square, a long HTML first row, and an endless
// stream through a FIFO.

#include "tests/support/Faults.h"
#include "tests/support/Program.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

// The most a large check may hold beyond a small one's: a few MiB, and on every core it reads with,
// the two blocks of 128 KiB a thread holds and room to read them into.
long mostExtraKiB()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return 4 * 1024 + 512L * cpus;
}

program::Result check(const QString& folder, const QByteArray& file)
{
    program::Run how;
    how.arguments = {"--check", file};
    how.folder = folder;
    return program::run(how);
}

// A file made of `count` copies of `piece` between a head and a tail, written a piece at a time.
void writeRepeated(const QString& path, const QByteArray& head, const QByteArray& piece, qint64 count,
                   const QByteArray& tail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(head);
    const QByteArray chunk = piece.repeated(static_cast<qsizetype>(std::max<qint64>(1, (1 << 20) / piece.size())));
    const qint64 perChunk = chunk.size() / piece.size();
    for (qint64 left = count; left > 0; left -= perChunk)
        file.write(left >= perChunk ? chunk : piece.repeated(static_cast<qsizetype>(left)));
    file.write(tail);
}

}  // namespace

class TestCheckMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bounded_data();
    void bounded();
    void anEndlessStream();

private:
    QTemporaryDir folder_;
    long smallKiB_ = 0;
};

void TestCheckMemory::initTestCase()
{
    testsupport::writeFile(folder_.filePath(QStringLiteral("small.csv")), "4,9,2\n3,5,7\n8,1,6\n");
    const program::Result small = check(folder_.path(), "small.csv");
    QCOMPARE(small.status, 0);
    smallKiB_ = small.peakKiB;
    qInfo("a small check's peak: %ld KiB", smallKiB_);
}

void TestCheckMemory::bounded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("verdict");
    const QString dir = folder_.path() + u'/';
    const auto sparse = [&](const char* name, qint64 bytes) {
        QFile file(dir + QString::fromUtf8(name));
        if (!file.open(QIODevice::WriteOnly) || ::ftruncate(file.handle(), bytes) != 0)
            qFatal("cannot make a sparse file");
    };
    // Told from its first line, which holds a NUL: no text.
    const QByteArray nulBytes("not a square of numbers: a binary file, not text");
    sparse("1GiB", qint64{1} << 30);
    QTest::newRow("1 GiB of NUL bytes") << QStringLiteral("1GiB") << nulBytes;
    sparse("10GiB", qint64{10} << 30);
    QTest::newRow("10 GiB of NUL bytes") << QStringLiteral("10GiB") << nulBytes;
    writeRepeated(dir + "line.csv", {}, "12345,", 100'000'000 / 6, "1\n");
    QTest::newRow("a line of 100 MB of numbers")
        << QStringLiteral("line.csv") << QByteArray("not a square of numbers: line 1: more than 46340 numbers, the most a square here can have");
    writeRepeated(dir + "blanks.csv", "4,9,2\n3,5", " ", 100'000'000, ",7\n8,1,6\n");
    QTest::newRow("100 MB of blanks inside a square")
        << QStringLiteral("blanks.csv") << QByteArray("magic square of order 3, sum 15 (normal, associative)");
    writeRepeated(dir + "row.htm", "<html><table>\r\n<tr>\r\n", "     <td align=\"right\">1</td>\r\n",
                  95'000'000 / 31, "</tr>\r\n</table>\r\n");
    QTest::newRow("an HTML first row of 95 MB")
        << QStringLiteral("row.htm") << QByteArray("not a square of numbers: line 46343: more than 46340 numbers, the most a square here can have");
}

void TestCheckMemory::bounded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, verdict);
    const program::Result result = check(folder_.path(), QFile::encodeName(name));
    qInfo("%s: peak %ld KiB, %ld KiB beyond a small check's", qPrintable(name), result.peakKiB, result.peakKiB - smallKiB_);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QFile::encodeName(name) + ": " + verdict + '\n');
    QCOMPARE(result.status, verdict.startsWith("magic square") ? 0 : 1);
    QVERIFY2(result.peakKiB - smallKiB_ < mostExtraKiB(), qPrintable(QString::number(result.peakKiB)));
}

void TestCheckMemory::anEndlessStream()
{
    // Blanks without end, as far as the program can tell: a thread feeds a FIFO 2 GiB of them,
    // then one number.
    const QString fifo = folder_.filePath(QStringLiteral("fifo"));
    QVERIFY(faults::makeFifo(fifo));
    std::thread feeder([&] {
        QFile in(fifo);
        if (!in.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray blanks(1 << 20, ' ');
        for (int k = 0; k < 2048 && in.write(blanks) == blanks.size(); ++k) {
        }
        in.write("5\n");
    });
    program::Run how;
    how.arguments = {"--check", "-"};
    how.folder = folder_.path();
    how.inputFile = fifo;
    const program::Result result = program::run(how);
    feeder.join();
    qInfo("an endless stream: peak %ld KiB, %ld KiB beyond a small check's", result.peakKiB, result.peakKiB - smallKiB_);
    QCOMPARE(result.out, QByteArray("standard input: magic square of order 1, sum 5 (associative, pandiagonal, bimagic, trimagic, in standard form)\n"));
    QVERIFY2(result.peakKiB - smallKiB_ < mostExtraKiB(), qPrintable(QString::number(result.peakKiB)));
}

QTEST_APPLESS_MAIN(TestCheckMemory)

#include "test_check_memory.moc"
