/*
 * Maps failures of several kinds to one set of error numbers: throwErrno turns errno into a
 * RuntimeError, and errorNumberOf goes the other way, from a caught exception to its number.
 */
#include "core/RuntimeError.h"

#include <cerrno>
#include <new>
#include <string>
#include <system_error>

namespace core {

RuntimeError::RuntimeError(int number, int systemError)
    : std::runtime_error("run-time error " + std::to_string(number)), number_(number), systemError_(systemError)
{
}

int errorNumberFromErrno(int err) noexcept
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return ErrorNumber::DiskFull;
    case ENOMEM:
        return ErrorNumber::OutOfMemory;
    case ENOENT:
    case ENOTDIR:
        return ErrorNumber::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorNumber::PermissionDenied;
    case EIO:
        return ErrorNumber::DeviceIO;
    default:
        return ErrorNumber::PathFileAccess;
    }
}

int errorNumberOf(const std::exception& failure) noexcept
{
    if (const auto* error = dynamic_cast<const RuntimeError*>(&failure))
        return error->number();
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return ErrorNumber::OutOfMemory;
    // A code's value is an errno only in these two categories; one from another, such as the
    // iostream category, falls through to the general number.
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure);
        system && (system->code().category() == std::generic_category() ||
                   system->code().category() == std::system_category()))
        return errorNumberFromErrno(system->code().value());
    return ErrorNumber::PathFileAccess;
}

void throwErrno()
{
    // Copied first, because building the exception may make calls that change errno.
    const int err = errno;
    throw RuntimeError(errorNumberFromErrno(err), err);
}

}  // namespace core
