#pragma once

// Files and folders for the tests: reading and writing whole files, the byte-exact fixtures, a
// temporary current folder, and one listing of what a folder holds.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <thread>

namespace testsupport {

// The bytes of a file, or an empty array when it cannot be read.
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// The bytes of tests/fixtures/<name>; fails the test when missing.
QByteArray fixture(const QString& name);

// Every entry under a folder, by relative path: "file " and a file's bytes (or its size and time of
// change, for one of more than 64 MiB), "link to " and a link's target, "folder", or "special "
// and the mode of anything else. A FIFO is never opened.
QMap<QString, QByteArray> snapshot(const QString& folder);
// The names in a folder, hidden ones included.
QStringList entries(const QString& folder);

// Waits, for a few seconds at most, until the folder holds an entry whose name starts with prefix
// (a file another process is writing, say); false if none comes.
bool waitForEntry(const QString& folder, const QString& prefix);
// Waits, for a few seconds at most, until the folder holds exactly these names: a file system in
// user space (FUSE) may keep a file unlinked while open under a hidden name of its own until the
// process that held it open is gone and the release has reached it.
bool waitForEntries(const QString& folder, const QStringList& names);

// A folder made the current folder for the object's lifetime: a fresh temporary one, or the one
// given.
class CurrentDir {
public:
    CurrentDir();
    explicit CurrentDir(const QString& folder);
    ~CurrentDir();
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

    QString path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + u'/' + name; }

private:
    std::optional<QTemporaryDir> temporary_;  // when no folder was given
    QString path_;
    QString previous_;
};

// A pipe that a thread of its own fills with the bytes and then closes, so that a reader on this
// thread meets them as it would a program's output. The read end is closed, and the writer joined,
// with the object.
class FedPipe {
public:
    explicit FedPipe(QByteArray bytes);
    ~FedPipe();
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;

    int readEnd() const { return readEnd_; }

private:
    QByteArray bytes_;
    int readEnd_ = -1;
    std::thread writer_;
};

}  // namespace testsupport
