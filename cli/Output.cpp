#include "cli/Output.h"

#include "core/RuntimeError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cli {
namespace {

using core::ErrorNumber::PathFileAccess;
using core::RuntimeError;

// As the system follows links when it opens a name: at most 40 of them.
constexpr int MostLinks = 40;

// The number of this process's descriptor that the path names as a shell's redirections name
// them, /dev/stdout, /dev/fd/N, /proc/self/fd/N: a number in the process's own folder of
// descriptors. The system's link there reads as a text ("pipe:[123]", "del.csv (deleted)") that
// names no file to be written.
std::optional<int> descriptorNamed(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray number = path.mid(slash + 1);
    if (number.isEmpty() || number.size() > 9 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    struct stat named {};
    if (::stat(folder.constData(), &named) != 0)
        return std::nullopt;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat st {};
        if (::stat(own, &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino)
            return number.toInt();
    }
    return std::nullopt;
}

struct Destination {
    QByteArray path;                // the name the path leads to through symbolic links, which need not exist
    std::optional<int> descriptor;  // or the descriptor of this process it names
    bool systemLink = false;        // path is a link of /proc's that leads to what it is, not by its text
};

// Whether the link is one of /proc's (another process's descriptor, its folder), which leads to
// what it is when it is opened, whatever its text says.
bool onProc(const struct stat& link)
{
    struct stat proc {};
    return ::lstat("/proc", &proc) == 0 && proc.st_dev == link.st_dev;
}

Destination followLinks(QByteArray path)
{
    for (int links = 0;; ++links) {
        if (const std::optional<int> descriptor = descriptorNamed(path))
            return {path, descriptor};
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno == ENOENT)
                return {path, std::nullopt};
            core::throwErrno();
        }
        if (!S_ISLNK(st.st_mode))
            return {path, std::nullopt};
        if (onProc(st))
            return {path, std::nullopt, true};
        if (links == MostLinks)
            throw RuntimeError(PathFileAccess, ELOOP);
        QByteArray target(static_cast<qsizetype>(st.st_size) + 1, '\0');
        const ssize_t size = ::readlink(path.constData(), target.data(), static_cast<std::size_t>(target.size()));
        if (size < 0)
            core::throwErrno();
        target.truncate(size);
        const qsizetype slash = path.lastIndexOf('/');
        path = target.startsWith('/') || slash < 0 ? target : path.left(slash + 1) + target;
    }
}

// What a descriptor of the process's is, it is written to, at its own offset, as standard output is.
int writableCopy(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        throw RuntimeError(PathFileAccess, EBADF);
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        core::throwErrno();
    return fd;
}

}  // namespace

Output::Output(const QByteArray& path, std::uint64_t bytes)
{
    if (path.isEmpty()) {
        fd_ = STDOUT_FILENO;
        return;
    }
    const Destination destination = followLinks(path);
    if (destination.descriptor) {
        fd_ = writableCopy(*destination.descriptor);
        opened_ = true;
        return;
    }
    const QByteArray& target = destination.path;
    struct stat st {};
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        core::throwErrno();
    if (exists && S_ISDIR(st.st_mode))
        throw RuntimeError(PathFileAccess, EISDIR);
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        fd_ = ::open(target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            core::throwErrno();
        // Whatever has taken the name since is not written into blindly.
        if (::fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            ::close(fd_);
            throw OutputRefused("changed while it was opened");
        }
        opened_ = true;
        return;
    }
    if (exists && !S_ISREG(st.st_mode))
        throw OutputRefused("not a regular file, FIFO or character device");
    if (destination.systemLink)
        throw OutputRefused("a file another process holds open: give the file's own name");

    replacement_.emplace(target);
    fd_ = replacement_->fd();
    if (exists) {
        // What a user set on the file stays, as far as the system lets it; the file is written
        // either way.
        [[maybe_unused]] const int owned = ::fchown(fd_, st.st_uid, st.st_gid);
        ::fchmod(fd_, st.st_mode & 07777);
    }
    // Only a help: where no room can be set aside, the writes find out for themselves.
    if (bytes > 0)
        ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

Output::~Output()
{
    if (opened_)
        ::close(fd_);
}

void Output::finish()
{
    if (replacement_) {
        replacement_->commit();
        return;
    }
    opened_ = false;
    if (::close(fd_) != 0 && errno != EINTR)
        core::throwErrno();
}

}  // namespace cli
