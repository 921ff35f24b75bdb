/*
 * Reads, writes and lists files for the tests, and sets up a current folder or a pipe for an
 * object's lifetime. snapshot() turns a folder tree into a map that can be compared before and
 * after an action, while the waiting functions poll entries() until a change shows or the tries
 * run out. Set-up that fails ends the program through qFatal, but readFile() just returns nothing.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

// Larger files, such as sparse ones of many gigabytes, are told apart by size and time of change.
constexpr qint64 LargestRead = qint64(64) << 20;

}  // namespace

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces what the file held; a short write counts as a failure too.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray fixture(const QString& name)
{
    const QString path = QStringLiteral(KELVANE_FIXTURES "/") + name;
    // Tested beforehand, because readFile() gives an empty array for a missing file and a
    // comparison could then pass by mistake.
    if (!QFile::exists(path))
        qFatal("missing fixture %s", qPrintable(path));
    return readFile(path);
}

QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> found;
    // QDir::System brings in FIFOs, sockets and broken links. Links to folders are listed but not
    // entered, as FollowSymlinks is not set.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // lstat, not QFileInfo: a FIFO must never be opened for reading here, it would block.
        struct stat st {};
        // Stays so when the entry vanishes between the listing and lstat.
        QByteArray content = "missing";
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                content = "link to " + QFile::encodeName(info.symLinkTarget());
            else if (S_ISDIR(st.st_mode))
                content = "folder";
            else if (S_ISREG(st.st_mode) && st.st_size <= LargestRead)
                content = "file " + readFile(info.filePath());
            else if (S_ISREG(st.st_mode))
                content = "large file of " + QByteArray::number(qint64(st.st_size)) + " bytes, changed at " +
                          QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                          QByteArray::number(qint64(st.st_mtim.tv_nsec));
            else
                content = "special " + QByteArray::number(st.st_mode, 8);
        }
        // Cuts the folder and one slash: under "/tmp/a", "/tmp/a/b.txt" becomes "b.txt". The
        // folder must therefore be given without a slash at its end.
        found.insert(info.filePath().mid(folder.size() + 1), content);
    }
    return found;
}

QStringList entries(const QString& folder)
{
    // The list comes in QDir's default order, by name without regard to case.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool waitForEntries(const QString& folder, const QStringList& names)
{
    for (int tries = 0; tries < 1000; ++tries) {
        // Lists are compared in order, so names must be given in the order entries() returns. The
        // sleeps add up to 5 seconds.
        if (entries(folder) == names)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool waitForEntry(const QString& folder, const QString& prefix)
{
    // 2000 tries of 5 ms, about 10 seconds of sleep.
    for (int tries = 0; tries < 2000; ++tries) {
        for (const QString& entry : entries(folder))
            if (entry.startsWith(prefix))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The members are set in the order they are declared: the temporary folder exists before its path
// is read, and the previous folder is noted before the body changes it.
CurrentDir::CurrentDir() : temporary_(std::in_place), path_(temporary_->path()), previous_(QDir::currentPath())
{
    if (!temporary_->isValid() || !QDir::setCurrent(path_))
        qFatal("cannot enter a temporary folder");
}

CurrentDir::CurrentDir(const QString& folder) : path_(folder), previous_(QDir::currentPath())
{
    if (!QDir::setCurrent(path_))
        qFatal("cannot enter the folder %s", qPrintable(path_));
}

CurrentDir::~CurrentDir()
{
    // This runs before the members are destroyed, so the program has left the temporary folder by
    // the time QTemporaryDir removes it.
    QDir::setCurrent(previous_);
}

// A pipe holds only so much, so writing many bytes on the reader's own thread could block for
// good; hence the thread.
FedPipe::FedPipe(QByteArray bytes) : bytes_(std::move(bytes))
{
    int ends[2];
    // With O_CLOEXEC a program started by the test does not keep the write end open, which would
    // hold back the end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        qFatal("no pipe");
    readEnd_ = ends[0];
    writer_ = std::thread([this, writeEnd = ends[1]] {
        // The reader may stop at the first fault and close its end: the write then fails, and the
        // SIGPIPE it raises stays pending on this thread, which ends with it, not the test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        for (qsizetype done = 0; done < bytes_.size();) {
            const ssize_t wrote =
                ::write(writeEnd, bytes_.constData() + done, static_cast<std::size_t>(bytes_.size() - done));
            // write may take only part of the bytes, so the loop goes on from done; an error ends
            // it.
            if (wrote <= 0)
                break;
            done += wrote;
        }
        ::close(writeEnd);
    });
}

// The read end is closed first: a writer stuck on a full pipe then fails and stops, where joining
// first could wait forever. The object owns this end, so a reader must not close it.
FedPipe::~FedPipe()
{
    ::close(readEnd_);
    writer_.join();
}

}  // namespace testsupport
