#pragma once
// The thread's last system error code, in the numbering the engines were written against
// (8 and 14 out of memory, 0x80004005 generic failure), with the system's text for a code.
#include <cstdint>
#include <string>

namespace mizar::platform {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorOutOfMemory = 14;
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorHandleEof = 38;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorGenericFailure = 0x80004005u; // E_FAIL

// Per thread, as the system keeps it.
uint32_t GetLastSystemError();
void SetLastSystemError(uint32_t code);

// The code for a failed POSIX call's errno (unknown values map to the generic failure).
uint32_t SystemErrorFromErrno(int err);
// Sets the last error from errno and answers it.
uint32_t SetLastSystemErrorFromErrno();

// The message text of a code, ending in "\r\n" as system texts do; empty for unknown codes.
std::string SystemErrorText(uint32_t code);

} // namespace mizar::platform
