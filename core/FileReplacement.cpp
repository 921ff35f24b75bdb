#include "core/FileReplacement.h"

#include "core/RuntimeError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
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

// The start of the names of files on their way in to the name: hidden, and unlike any name the
// program itself is asked to write.
QByteArray temporaryPrefix(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return '.' + path.mid(slash + 1) + ".new-";
}

// A name in the folder that nothing else uses, with the process id in it.
QByteArray temporaryName(const QByteArray& path)
{
    static std::atomic<unsigned> counter = 0;
    return path.left(path.lastIndexOf('/') + 1) + temporaryPrefix(path) + QByteArray::number(::getpid()) + '-' +
           QByteArray::number(counter++);
}

// A process killed between naming its new file and renaming it over the old one leaves the new
// file under its temporary name. The next save of the same name removes what processes that are
// gone left there.
void removeLeftovers(const QByteArray& path)
{
    DIR* folder = ::opendir(folderOf(path).constData());
    if (!folder)
        return;
    const QByteArray prefix = temporaryPrefix(path);
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        const QByteArray rest = name.mid(prefix.size());
        bool isNumber = false;
        const qint64 pid = rest.left(rest.indexOf('-')).toLongLong(&isNumber);
        if (isNumber && pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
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
    if (fd_ >= 0)
        return;
    // EISDIR or EOPNOTSUPP: this system or file system makes no unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR)
        throwCannotCreate();
    for (;;) {
        namedTemporary_ = temporaryName(path_);
        fd_ = ::open(namedTemporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        if (errno != EEXIST) {
            namedTemporary_.clear();
            throwCannotCreate();
        }
    }
}

FileReplacement::~FileReplacement()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!namedTemporary_.isEmpty())
        ::unlink(namedTemporary_.constData());
}

void FileReplacement::commit()
{
    if (namedTemporary_.isEmpty()) {
        // Give the unnamed file a name of its own first: a file can be linked into place only where
        // no name is, and a rename is what replaces an old file in one step.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (;;) {
            const QByteArray name = temporaryName(path_);
            int linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT)  // no /proc: root may link the descriptor itself
                linked = ::linkat(fd_, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
            if (linked == 0) {
                namedTemporary_ = name;
                break;
            }
            if (errno != EEXIST)
                throwErrno();
        }
    }
    // Filesystems that defer errors report a failed write at the latest here.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
        throwErrno();
    // The name may have become something else while the file was written.
    replaceableName(path_);
    if (::rename(namedTemporary_.constData(), path_.constData()) != 0)
        throwErrno();
    namedTemporary_.clear();
}

}  // namespace core
