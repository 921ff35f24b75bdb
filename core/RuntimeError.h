#pragma once

#include <exception>
#include <stdexcept>

namespace core {

// Error numbers that the program tells apart or raises itself.
namespace ErrorNumber {
inline constexpr int OutOfMemory = 7;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int TypeMismatch = 13;
inline constexpr int DeviceIO = 57;
inline constexpr int DiskFull = 61;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int DialogCancelled = 32755;
}  // namespace ErrorNumber

// A run-time failure that carries its error number, raised by the platform layer and the modules
// and caught where a handler is armed. Where a system call failed, it also keeps the errno, so a
// report can give the system's own reason.
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(int number, int systemError = 0);
    int number() const noexcept { return number_; }
    // The errno behind the failure, or 0 when no system call gave one.
    int systemError() const noexcept { return systemError_; }

private:
    int number_;
    int systemError_;
};

// The error number for a failed system call's errno.
int errorNumberFromErrno(int err) noexcept;

// The error number a handler reports for a caught failure: a RuntimeError's own, 7 for memory
// that could not be had, the errno's for a failed system call, and 75 for anything else.
int errorNumberOf(const std::exception& failure) noexcept;

[[noreturn]] void throwErrno();

}  // namespace core
