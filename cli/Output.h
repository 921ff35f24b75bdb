#pragma once

#include "core/FileReplacement.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace cli {

// A name the square is never written to, and why, in a few words.
class OutputRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the square goes. Standard output, and a FIFO or character device named for it, are written
// straight: there is no file there to lose, and that is how a shell's redirection writes. A name
// of one of the process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written
// through that descriptor, whatever it is: a pipe, a socket, a terminal, a file (deleted or not),
// as standard output is. Another process's descriptor there is what it leads to, never the name
// its link reads as: a FIFO or a character device is written straight, a file is refused. A
// regular file, or a name where nothing is, gets a new file that takes
// the name only once it is whole (core::FileReplacement), with the old file's permissions and
// owner; a symbolic link has the file it leads to replaced that way. A folder, a socket or a
// block device is refused.
class Output {
public:
    // An empty path is standard output. bytes is the size about to be written, where it is known
    // (0 where it is not): room for it is set aside in a new file, which makes writing it cheaper.
    // Throws core::RuntimeError or OutputRefused, and then nothing has been made.
    Output(const QByteArray& path, std::uint64_t bytes);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    int fd() const { return fd_; }
    // Whether a new file takes the name at finish(), once the system has the data written.
    bool replacesAFile() const { return replacement_.has_value(); }

    // Puts a new file in place of the name, or closes what was written straight, reporting a
    // failure that the system tells only then. Throws core::RuntimeError.
    void finish();

private:
    std::optional<core::FileReplacement> replacement_;
    int fd_ = -1;
    bool opened_ = false;  // a FIFO, a device or a copy of a descriptor opened here, to be closed here
};

}  // namespace cli
