/*
 * Gives tests real file system faults on Linux and the means to see what they leave behind.
 * enterPrivateMountNamespace records its outcome in namespaceProblem(), which every Tmpfs reads
 * before mounting, so it has to run before the first one is built. A test then fills the mounted
 * disk with fillUp or makes it read-only, and looks at the result through openFilesUnder and
 * snapshot. Failures are kept as text for the caller to show, not thrown.
 */
#include "tests/faults/FaultSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef KELVANE_FAULTS_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace faults {
namespace {

// Empty once the process has a private mount namespace.
std::string& namespaceProblem()
{
    // Starts out as a problem, so a Tmpfs also refuses to mount in a program that never entered a
    // namespace.
    static std::string problem = "no private mount namespace was entered";
    return problem;
}

QString systemError(const char* what)
{
    // Reads errno, so it must be called right after the failing call, before another can change
    // it.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

void enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        namespaceProblem() = systemError("cannot enter a mount namespace of its own (needs root)").toStdString();
        return;
    }
    // Without this, mounts would still propagate to a shared root outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        namespaceProblem() = systemError("cannot make the mounts private").toStdString();
        return;
    }
    // Reached only when both steps worked; this is what allows Tmpfs to mount.
    namespaceProblem().clear();
}

Tmpfs::Tmpfs(const char* options)
{
    if (!namespaceProblem().empty()) {
        error_ = QString::fromStdString(namespaceProblem());
        return;
    }
    if (!point_.isValid()) {
        error_ = QStringLiteral("cannot make a mount point");
        return;
    }
    mounted_ = ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                       options) == 0;
    if (!mounted_)
        error_ = systemError("cannot mount a tmpfs");
}

// Runs before point_ is destroyed, so QTemporaryDir finds an ordinary folder to remove. After a
// successful unmount() there is nothing left to detach.
Tmpfs::~Tmpfs()
{
    // A failed test may leave a file open on it: detach it anyway, so the folder can go.
    if (mounted_)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool Tmpfs::remountReadOnly()
{
    // A remount replaces the mount flags, so those of the first mount are repeated; any left out
    // would be lost.
    return ::mount(nullptr, QFile::encodeName(path()).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

bool Tmpfs::unmount(QString* why)
{
    if (!mounted_)
        return false;
    // Without MNT_DETACH the kernel refuses while the mount is in use, so success proves that
    // nothing on it is still open.
    if (::umount2(QFile::encodeName(path()).constData(), 0) != 0) {
        if (why)
            *why = systemError("cannot unmount");
        return false;
    }
    mounted_ = false;
    return true;
}

bool fillUp(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> zeros(4096, 0);
    // Only small file systems are filled: give up on one that takes this much.
    constexpr std::size_t most = std::size_t(64) << 20;
    int err = 0;
    // A short write counts for what it wrote and the loop tries again, so the last bytes are used
    // up before the refusal. At the limit, 16384 full blocks, the loop ends without ENOSPC and the
    // result is false. The file stays and holds the space until the caller removes it.
    for (std::size_t written = 0; written < most;) {
        const ssize_t done = ::write(fd, zeros.data(), zeros.size());
        if (done >= 0) {
            written += static_cast<std::size_t>(done);
            continue;
        }
        err = errno;
        if (err != EINTR)
            break;
    }
    ::close(fd);
    return err == ENOSPC;
}

QStringList openFiles()
{
    QStringList targets;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return {QStringLiteral("cannot list /proc/self/fd")};
    // Listing the folder needs a descriptor too, which would otherwise show up in its own list.
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[4096];
        const ssize_t size = ::readlinkat(own, entry->d_name, target, sizeof target);
        // readlinkat adds no closing zero, so the length must come from its result.
        targets << (size < 0 ? QStringLiteral("?") : QFile::decodeName(QByteArray(target, static_cast<int>(size))));
    }
    ::closedir(fds);
    targets.sort();
    return targets;
}

// The added slash keeps "/tmp/ab/x" from counting as under "/tmp/a". /proc gives absolute,
// resolved paths, so the folder must be given that way, without a slash at its end.
QStringList openFilesUnder(const QString& folder)
{
    QStringList under;
    for (const QString& target : openFiles())
        if (target.startsWith(folder + u'/'))
            under << target;
    return under;
}

QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Cuts off the folder and its slash: "/tmp/x/a/b" under "/tmp/x" becomes "a/b". A folder
        // passed with a slash at its end would lose a letter.
        const QString name = info.filePath().mid(folder.size() + 1);
        // lstat, not QFileInfo: a FIFO must never be opened for reading here, it would block.
        struct stat st;
        // Stays if the entry has gone between the listing and lstat.
        QByteArray content = "missing";
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                content = "link to " + QFile::encodeName(info.symLinkTarget());
            } else if (S_ISDIR(st.st_mode)) {
                content = "folder";
            } else if (S_ISREG(st.st_mode)) {
                QFile file(info.filePath());
                content = file.open(QIODevice::ReadOnly) ? "file " + file.readAll() : "unreadable file";
            } else {
                // The mode in octal holds kind and permissions: a FIFO with 0644 gives "special
                // 10644".
                content = "special " + QByteArray::number(st.st_mode, 8);
            }
        }
        entries.insert(name, content);
    }
    return entries;
}

std::size_t liveHeapBytes()
{
#ifdef KELVANE_FAULTS_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    // glibc counts large blocks mapped on their own apart from the rest of the heap, so both
    // figures are needed.
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace faults
