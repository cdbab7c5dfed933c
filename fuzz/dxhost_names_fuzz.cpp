// CLSID texts from registry key names and short names from friendly names: any bytes must give a
// well-formed result that stays within its buffers, and a text that reads as a CLSID must write
// back as the same CLSID.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dxhost/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    mizar::ds::GUID g;
    if (mizar::ds::GuidFromText(text, &g)) {
        mizar::ds::GUID back;
        if (!mizar::ds::GuidFromText(mizar::ds::GuidToText(g), &back) || !(back == g)) std::abort();
    }
    char out[10];
    size_t n = mizar::dxhost::BuildShortName(text, out);
    if (n > 9 || out[n] != 0) std::abort();
    return 0;
}
