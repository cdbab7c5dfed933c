/*
 * Keeps one error code per thread in the manner of the Windows last error, and translates errno
 * values into such codes and codes into text. The code stays until it is set again, so it has
 * meaning only after a call that reported failure.
 */
#include "platform/core/last_error.h"

#include <cerrno>

namespace mizar::platform {
namespace {
thread_local uint32_t t_last_error = kErrorSuccess;

struct ErrorText {
    uint32_t code;
    const char* text;
};

// Searched from the top by code, so the order of rows is free. A code without a row has no text.
// The texts carry their own line ends.
constexpr ErrorText kErrorTexts[] = {
    {kErrorSuccess, "The operation completed successfully.\r\n"},
    {kErrorFileNotFound, "The system cannot find the file specified.\r\n"},
    {kErrorPathNotFound, "The system cannot find the path specified.\r\n"},
    {kErrorAccessDenied, "Access is denied.\r\n"},
    {kErrorInvalidHandle, "The handle is invalid.\r\n"},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command.\r\n"},
    {kErrorOutOfMemory, "Not enough memory resources are available to complete this operation.\r\n"},
    {kErrorWriteFault, "The system cannot write to the specified device.\r\n"},
    {kErrorReadFault, "The system cannot read from the specified device.\r\n"},
    {kErrorHandleEof, "Reached the end of the file.\r\n"},
    {kErrorFileExists, "The file exists.\r\n"},
    {kErrorInvalidParameter, "The parameter is incorrect.\r\n"},
    {kErrorDiskFull, "There is not enough space on the disk.\r\n"},
    {kErrorAlreadyExists, "Cannot create a file when that file already exists.\r\n"},
    {kErrorGenericFailure, "Unspecified error\r\n"},
};
} // namespace

uint32_t GetLastSystemError() {
    return t_last_error;
}
void SetLastSystemError(uint32_t code) {
    t_last_error = code;
}

// Several errno values may share a code, so the result cannot be turned back into errno.
uint32_t SystemErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return kErrorSuccess;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
        return kErrorAccessDenied;
    case EBADF:
        return kErrorInvalidHandle;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EEXIST:
        return kErrorAlreadyExists;
    case EINVAL:
        return kErrorInvalidParameter;
    case ENOSPC:
        return kErrorDiskFull;
    // EIO does not say which direction failed, so a failed write gets this code too.
    case EIO:
        return kErrorReadFault;
    // Values without a case end here, for example EISDIR, which OpenRegularFile sets for a folder.
    default:
        return kErrorGenericFailure;
    }
}

// Call it directly after the failing call, before anything else can change errno.
uint32_t SetLastSystemErrorFromErrno() {
    const uint32_t code = SystemErrorFromErrno(errno);
    t_last_error = code;
    return code;
}

std::string SystemErrorText(uint32_t code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return {};
}

} // namespace mizar::platform
