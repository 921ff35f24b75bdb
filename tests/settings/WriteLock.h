#pragma once

#include <QFile>
#include <QString>

#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace settingstest {

enum class Lock {
    WriteBits,  // every write permission bit cleared: stops an ordinary user, not root
    Immutable,  // the file system's immutable flag: stops root too; setting it needs root
};

// The lock that keeps this process from creating files in a folder.
inline Lock folderLock() { return ::geteuid() == 0 ? Lock::Immutable : Lock::WriteBits; }

// Keeps a file or folder read-only while it lives, then lifts the lock so the temporary folder
// can be removed.
class WriteLock {
public:
    WriteLock(QString path, Lock how) : path_(std::move(path)), how_(how), permissions_(QFile::permissions(path_))
    {
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther;
        held_ = how_ == Lock::Immutable ? setImmutable(true) : QFile::setPermissions(path_, permissions_ & ~anyWrite);
    }
    ~WriteLock() { release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return held_; }

    void release()
    {
        if (!held_)
            return;
        held_ = false;
        if (how_ == Lock::Immutable)
            setImmutable(false);
        else
            QFile::setPermissions(path_, permissions_);
    }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString path_;
    Lock how_;
    QFile::Permissions permissions_;
    bool held_ = false;
};

}  // namespace settingstest

// Skips the test where this system cannot lock (the immutable flag needs root and a file system
// that has it).
#define LOCK_OR_SKIP(lock)                                                                           \
    do {                                                                                             \
        if (!(lock).held())                                                                          \
            QSKIP("cannot make the file read-only here: the immutable flag needs root and ext4");   \
    } while (false)
