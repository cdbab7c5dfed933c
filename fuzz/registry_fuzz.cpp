// The registry hive reader takes files any program or person may have edited: it must pass over
// damage, and what it writes back must read back the same.
#include "platform/store/registry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string once = mizar::platform::detail::NormaliseHiveText(text);
    std::string twice = mizar::platform::detail::NormaliseHiveText(once);
    if (once != twice) std::abort();
    return 0;
}
