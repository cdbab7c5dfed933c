// Text resources also come from the files of control-surface modules: whatever their bytes, the
// normalised block must answer every key with a string that ends inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/texts.h"
#include "resources/resources.h"

using namespace mizar::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextsTestReset();
    AlertTestReset();
    TextsTestSetResource(mizar::resources::kTypeText, 275, std::string(reinterpret_cast<const char*>(data), size));
    // Keys taken from the input itself hit its lines; a few fixed ones miss.
    for (size_t i = 0; i + 1 < size && i < 64; i += 7) {
        const char* text = LookupText(MakeTextId('K', char(data[i]), char(data[i + 1])));
        if (!text) std::abort();
        (void)std::strlen(text);
    }
    (void)std::strlen(LookupText(MakeTextId('K', '\x01', '\x02')));
    return 0;
}
