// The OMF Toolkit stand-in's container reader over damaged files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vendor/omf/omf_toolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string listing;
    mizar::omf::omfTestParseImage(data, size, &listing);
    return 0;
}
