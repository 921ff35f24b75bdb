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
// rename. Dropped without a trace if commit() is never reached (a failure, an exception); after a
// kill, the name holds the old file or, once commit() has run, the whole new one. A kill in the
// moment between giving the new file a hidden name of its own and the rename leaves it there,
// whole; the next replacement of the same name removes it.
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
    QByteArray path_;
    QByteArray namedTemporary_;  // where the file has no unnamed form, the name it has meanwhile
    int fd_ = -1;
};

}  // namespace core
