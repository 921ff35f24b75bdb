#include "core/FileReplacement.h"

#include "core/EndingSignals.h"
#include "core/RuntimeError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace core {
namespace {

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The hidden name of a file on its way in to the name is '.', the name, ".new-", the process id,
// '-' and exactly 16 lower-case hexadecimal digits, a form no one writes by chance. Where that
// would be longer than the folder takes, the name in it is cut so that the whole is as long as the
// folder takes, so that every name the folder takes can be written.
constexpr qsizetype RandomDigits = 16;
constexpr std::string_view Marker = ".new-";

QByteArray baseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The longest name the path's folder takes, in bytes.
qsizetype longestName(const QByteArray& path)
{
    const long most = ::pathconf(folderOf(path).constData(), _PC_NAME_MAX);
    return most > 0 ? static_cast<qsizetype>(most) : NAME_MAX;
}

// A name in the folder that nothing else uses: the process id, and a random number, which keeps
// it apart from the names of processes of the same id in other PID namespaces.
QByteArray temporaryName(const QByteArray& path)
{
    std::uint64_t number = 0;
    if (::getrandom(&number, sizeof number, 0) != sizeof number) {
        static std::atomic<std::uint64_t> counter = 0;
        number = counter++;
    }
    const QByteArray tail = QByteArray(Marker.data(), Marker.size()) + QByteArray::number(::getpid()) + '-' +
                            QByteArray::number(static_cast<qulonglong>(number), 16).rightJustified(RandomDigits, '0');
    const QByteArray base = baseName(path);
    const qsizetype kept = std::clamp(longestName(path) - 1 - tail.size(), qsizetype(0), base.size());
    return path.left(path.lastIndexOf('/') + 1) + '.' + base.left(kept) + tail;
}

// Exactly a name temporaryName() gives for a path whose name is base, in a folder that takes
// names of up to longest bytes.
bool isTemporaryName(const QByteArray& name, const QByteArray& base, qsizetype longest)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    qsizetype at = name.size() - RandomDigits;
    if (at < 1 || !std::all_of(name.begin() + at, name.end(), hex) || name[--at] != '-')
        return false;
    const qsizetype digitsEnd = at;
    while (at > 0 && digit(name[at - 1]))
        --at;
    // The process id as QByteArray::number() writes a pid_t: no leading zero, no more digits than one holds.
    if (at == digitsEnd || name[at] == '0' || digitsEnd - at > std::numeric_limits<pid_t>::digits10 + 1 ||
        !name.left(at).endsWith(QByteArrayView(Marker.data(), qsizetype(Marker.size()))))
        return false;
    const QByteArray kept = name.mid(1, at - qsizetype(Marker.size()) - 1);
    return name.startsWith('.') && at - qsizetype(Marker.size()) >= 1 &&
           (kept == base || (name.size() == longest && kept.size() < base.size() && base.startsWith(kept)));
}

// A process killed while it wrote, or between naming its new file and renaming it over the old
// one, leaves the new file under its temporary name. A writer holds its file locked until it is
// done, so a file of that exact form that belongs to this user and that no one holds locked was
// left by a writer that is gone, whatever PID namespace it ran in.
void removeLeftovers(const QByteArray& path)
{
    DIR* folder = ::opendir(folderOf(path).constData());
    if (!folder)
        return;
    const QByteArray base = baseName(path);
    const qsizetype longest = longestName(path);
    while (const dirent* entry = ::readdir(folder)) {
        if (!isTemporaryName(QByteArray(entry->d_name), base, longest))
            continue;
        const int fd = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            // Still the file that was found unlocked.
            ::fstatat(::dirfd(folder), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(folder);
}

// The failure to make a new file in the folder.
[[noreturn]] void throwCannotCreate()
{
    const int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS)
        throw FolderRefusesNewFiles(errorNumberFromErrno(err), err);
    throw RuntimeError(errorNumberFromErrno(err), err);
}

}  // namespace

NameKind replaceableName(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return NameKind::Missing;
        throwErrno();
    }
    if (S_ISLNK(st.st_mode))
        return NameKind::Link;
    if (!S_ISREG(st.st_mode))
        throw RuntimeError(ErrorNumber::PathFileAccess);
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        throw RuntimeError(ErrorNumber::PermissionDenied, errno);
    if ((st.st_mode & 0222) == 0)
        throw RuntimeError(ErrorNumber::PermissionDenied, EACCES);
    return NameKind::RegularFile;
}

FileReplacement::FileReplacement(QByteArray path) : path_(std::move(path))
{
    replaceableName(path_);
    removeLeftovers(path_);
    fd_ = ::open(folderOf(path_).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        // Held before the file has a name, so that no one ever sees it named and unlocked.
        ::flock(fd_, LOCK_EX);
        return;
    }
    // EISDIR or EOPNOTSUPP: this system or file system makes no unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR)
        throwCannotCreate();
    for (;;) {
        name(temporaryName(path_));
        fd_ = ::open(namedTemporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const int err = errno;
            forgetName();
            if (err == EEXIST)
                continue;
            errno = err;
            throwCannotCreate();
        }
        // Another replacement may have found the file in the moment before it was locked, and
        // removed it: then it starts again under another name.
        struct stat held {};
        struct stat named {};
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &held) == 0 &&
            ::lstat(namedTemporary_.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return;
        ::close(std::exchange(fd_, -1));
        forgetName();
    }
}

FileReplacement::~FileReplacement()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!namedTemporary_.isEmpty())
        ::unlink(namedTemporary_.constData());
    forgetName();
}

void FileReplacement::name(const QByteArray& temporary)
{
    namedTemporary_ = temporary;
    signalSlot_ = EndingSignals::removeAtEnd(temporary);
}

void FileReplacement::forgetName()
{
    if (signalSlot_ >= 0)
        EndingSignals::release(signalSlot_);
    signalSlot_ = -1;
    namedTemporary_.clear();
}

void FileReplacement::commit()
{
    if (namedTemporary_.isEmpty()) {
        // Give the unnamed file a name of its own first: a file can be linked into place only where
        // no name is, and a rename is what replaces an old file in one step.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (;;) {
            name(temporaryName(path_));
            int linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, namedTemporary_.constData(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT)  // no /proc: root may link the descriptor itself
                linked = ::linkat(fd_, "", AT_FDCWD, namedTemporary_.constData(), AT_EMPTY_PATH);
            if (linked == 0)
                break;
            const int err = errno;
            forgetName();
            if (err != EEXIST) {
                errno = err;
                throwErrno();
            }
        }
    }
    // The lock stays held through a second descriptor of the same open file until the rename is
    // done; closing the first still reports what file systems that defer errors report at a close.
    struct Keeper {
        int fd;
        ~Keeper()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } keeper{::dup(fd_)};
    if (keeper.fd < 0)
        throwErrno();
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
        throwErrno();
    // The name may have become something else while the file was written.
    replaceableName(path_);
    if (::rename(namedTemporary_.constData(), path_.constData()) != 0)
        throwErrno();
    forgetName();
}

}  // namespace core
