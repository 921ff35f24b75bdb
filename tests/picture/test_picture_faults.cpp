// The picture's failures, real ones: a full tmpfs, a pipe whose reader has gone, and a file-size
// and an address-space limit set in a child; and one of libpng's own errors. Each comes out as a
// RuntimeError with its errno, with no thread and no file left open behind it, and, in the
// sanitizer build, with nothing leaked and no crash.

#include "core/FileOutput.h"
#include "core/MagicSquare.h"
#include "core/RuntimeError.h"
#include "picture/SquarePicture.h"
#include "tests/support/Faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

picture::RowFill squareRows(int n)
{
    return [n](int i, std::int32_t* cells) { core::MagicSquare::fillRow(cells, n, i, 0, n); };
}

void writeSquare(int fd, int n)
{
    picture::writeSquarePicture(fd, n, squareRows(n), picture::pictureWidth(n, std::nullopt), "test");
}

int threadCount()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int openFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

constexpr int NoFailure = 200;
constexpr int OtherFailure = 201;

// The errno of the RuntimeError the write threw, or NoFailure, or OtherFailure.
int errnoOf(const std::function<void()>& write)
{
    try {
        write();
        return NoFailure;
    } catch (const core::RuntimeError& error) {
        return error.systemError();
    } catch (...) {
        return OtherFailure;
    }
}

// The exit status of a child process that runs the scenario, or 128 and the signal that ended it.
int inChild(const std::function<int()>& scenario)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(scenario());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Set in the environment of a fresh start of this program: the file it writes the largest
// picture into, with its address space limited.
constexpr char MemoryChild[] = "KELVANE_PICTURE_MEMORY_CHILD";

std::size_t virtualSize()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

// In a program just started, whose heap holds nothing to spare: room for a little more than it
// holds, far less than the largest square's rows and sums take.
int writeWithLittleMemory(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const rlimit limit{virtualSize() + (std::size_t{2} << 20), RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    return errnoOf([&] { writeSquare(fd, 46340); });
}

}  // namespace

class TestPictureFaults : public QObject {
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
    void failuresInAChild_data();
    void failuresInAChild();
    void libpngsOwnError();
};

void TestPictureFaults::fullDisk_data()
{
    QTest::addColumn<bool>("fullFirst");
    QTest::addColumn<int>("n");
    QTest::newRow("no room from the first byte") << true << 1001;
    // The 3001 walk's picture takes several times that.
    QTest::newRow("room for a part") << false << 3001;
}

void TestPictureFaults::fullDisk()
{
    QFETCH(bool, fullFirst);
    QFETCH(int, n);
    faults::Tmpfs disk("size=512k");
    MOUNT_OR_SKIP(disk);
    if (fullFirst)
        QVERIFY(faults::fillUp(disk.filePath(u"filler"_s)));
    const int threads = threadCount();
    const QString path = disk.filePath(u"square.png"_s);
    const int fd = openFile(path);
    QVERIFY(fd >= 0);
    std::size_t written = 0;
    try {
        picture::writeSquarePicture(fd, n, squareRows(n), n, "test", [&](std::size_t bytes) { written += bytes; });
        ::close(fd);
        QFAIL("the whole picture was written");
    } catch (const core::RuntimeError& error) {
        QCOMPARE(error.systemError(), ENOSPC);
        QCOMPARE(error.number(), core::ErrorNumber::DiskFull);
    }
    ::close(fd);
    // What was written before stays.
    if (fullFirst) {
        QCOMPARE(written, std::size_t{0});
    } else {
        QVERIFY(written > 0);
        QVERIFY(std::size_t(QFileInfo(path).size()) >= written);
    }
    QCOMPARE(threadCount(), threads);
    QCOMPARE(faults::openFilesUnder(disk.path()), QStringList());
    QVERIFY(disk.unmount());
}

void TestPictureFaults::failuresInAChild_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("expected");
    QTest::newRow("reader gone") << u"pipe"_s << EPIPE;
    QTest::newRow("file size limit") << u"file size"_s << EFBIG;
    QTest::newRow("address space limit") << u"memory"_s << ENOMEM;
}

void TestPictureFaults::failuresInAChild()
{
    QFETCH(QString, fault);
    QFETCH(int, expected);
    if (fault == u"memory" && faults::AddressSanitizer)
        QSKIP("AddressSanitizer reserves terabytes of address space: no limit on it can be set");
    QTemporaryDir folder;
    const QString path = folder.filePath(u"square.png"_s);
    const int status = inChild([&] {
        if (fault == u"pipe") {
            // As the program does at start: a reader that has gone is an error of the write.
            core::setWriteSignalsAside();
            int ends[2];
            if (::pipe(ends) != 0)
                return OtherFailure;
            ::close(ends[0]);
            return errnoOf([&] { writeSquare(ends[1], 1001); });
        }
        if (fault == u"file size") {
            const int fd = openFile(path);
            // As the program does at start: the limit's signal lets the write fail instead of
            // ending the process.
            core::setWriteSignalsAside();
            const rlimit limit{100000, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return errnoOf([&] { writeSquare(fd, 3001); });
        }
        ::setenv(MemoryChild, QFile::encodeName(path).constData(), 1);
        ::execl("/proc/self/exe", "test_picture_faults", static_cast<char*>(nullptr));
        return OtherFailure;
    });
    QCOMPARE(status, expected);
}

void TestPictureFaults::libpngsOwnError()
{
    // libpng refuses a picture over a million pixels across, in its own error function: that comes
    // back as a RuntimeError with its message, through the jump to the encoder's own frame.
    QTemporaryDir folder;
    const int threads = threadCount();
    const int fd = openFile(folder.filePath(u"square.png"_s));
    QVERIFY(fd >= 0);
    try {
        picture::writeSquarePicture(fd, 1, squareRows(1), 2000000, "test");
        ::close(fd);
        QFAIL("libpng took a picture of two million pixels across");
    } catch (const core::RuntimeError& error) {
        QCOMPARE(error.systemError(), 0);
        QCOMPARE(error.number(), core::ErrorNumber::PathFileAccess);
        QCOMPARE(QString::fromUtf8(error.what()), u"libpng: Invalid IHDR data"_s);
    }
    ::close(fd);
    QCOMPARE(threadCount(), threads);
}

int main(int argc, char** argv)
{
    if (const char* path = std::getenv(MemoryChild))
        return writeWithLittleMemory(path);
    faults::enterPrivateMountNamespace();
    TestPictureFaults tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_picture_faults.moc"
