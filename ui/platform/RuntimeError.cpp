/*
 * Carries a numbered run-time error as an exception and maps errno values to such numbers, with
 * related causes sharing one.
 */
#include "ui/platform/RuntimeError.h"

#include <cerrno>
#include <string>

namespace platform {

RuntimeError::RuntimeError(int number)
    : std::runtime_error("run-time error " + std::to_string(number)), number_(number)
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
    // Every errno value not listed above, 0 included, ends here, so the result means something
    // only after a failed call.
    default:
        return ErrorNumber::PathFileAccess;
    }
}

}  // namespace platform
