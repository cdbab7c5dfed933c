#pragma once
// The engine's failures are exceptions; each derives from a standard exception so callers may
// catch either the engine class or the standard base.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

namespace mizar::graphics {

// A resource (an image by name) that does not exist.
class GResException : public std::runtime_error {
public:
    explicit GResException(const std::string& what) : std::runtime_error(what) {}
};

// A failed system call; the message is the system's text for `code`.
class GSystemException : public std::runtime_error {
public:
    GSystemException(const std::string& what, uint32_t code) : std::runtime_error(what), code_(code) {}
    uint32_t code() const { return code_; }

private:
    uint32_t code_;
};

// A failed allocation.
class GSysMemoryException : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

constexpr uint32_t kGfxErrorOutOfMemory = 8;
constexpr uint32_t kGfxErrorOutOfMemory2 = 14;
constexpr uint32_t kGfxErrorFail = 0x80004005u;

// Raises GSysMemoryException for codes 8 and 14, else GSystemException with the code.
[[noreturn]] void GfxThrowSystemError(uint32_t code);
// After a failed system call or check: the thread's last error, or 0x80004005 when it is 0.
[[noreturn]] void GfxThrowLastError();
// After a failed allocation: the thread's last error, or 8 when it is 0.
[[noreturn]] void GfxThrowAllocationError();

} // namespace mizar::graphics
