#pragma once

#include "core/RuntimeError.h"

#include <QByteArray>

// Saving that never loses a file: a new file is written beside the old one and takes its name
// only once it is whole. What the name is decides whether it may be replaced at all.
namespace core {

enum class NameKind {
    Missing,
    RegularFile,
    Link,  // replaced by the new file; what it points at is never touched
};

// What the name is, and whether this process may replace what it names. Throws RuntimeError:
// PathFileAccess for a folder, FIFO, socket or device, which are never replaced and never opened;
// PermissionDenied for a regular file the user cannot write, or that has no write permission bit
// at all (root passes every permission check, so for root the bits are the user's say).
NameKind replaceableName(const QByteArray& path);

// Thrown where the folder takes no new file (no write permission, a read-only or immutable folder),
// so no replacement can be made there.
class FolderRefusesNewFiles : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// A new file for the name, unnamed until commit(): in the same folder, so that commit() is one
// rename. Dropped without a trace if commit() is never reached (a failure, an exception), and on
// a signal that ends the program and can be caught (SIGINT, SIGTERM, SIGHUP, ...): the program
// then removes it before it ends with that signal. After a SIGKILL, the name holds the old file or,
// once commit() has run, the whole new one; beside it may remain a file under a hidden name of its
// own, .NAME.new-PID-HEX with exactly 16 lower-case hexadecimal digits HEX (NAME cut short where
// the whole would be longer than the folder takes): where the file system makes no unnamed files,
// the new file cut off where the kill found it; elsewhere, only after a kill in the moment between
// naming the new file and the rename, the whole new file. The file is locked while it is written,
// and the next replacement of the same name removes such files of exactly that form that no one
// holds locked and that belong to the user; it leaves every other file alone.
class FileReplacement {
public:
    // Throws RuntimeError as replaceableName() does, or with the error of making the new file.
    explicit FileReplacement(QByteArray path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    int fd() const { return fd_; }

    // Closes the new file, reporting a failure that the system tells only at the close, and puts
    // it in place of the name. Throws RuntimeError; the old file is then as it was.
    void commit();

private:
    void name(const QByteArray& temporary);
    void forgetName();

    QByteArray path_;
    QByteArray namedTemporary_;  // the hidden name the new file has meanwhile, if any
    int signalSlot_ = -1;        // where a signal's handler finds that name
    int fd_ = -1;
};

}  // namespace core
