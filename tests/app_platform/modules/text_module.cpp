// A module with texts of its own, as a control-surface module carries them.
#include "resources/resources.h"

namespace {
const unsigned char kTexts[] = "m1:Module text\r\nm2:\x0bone\x0btwo\r\n";
const mizar::resources::ResourceEntry kTable[] = {
    {mizar::resources::kTypeText, 328, kTexts, sizeof kTexts - 1},
    {0, 0, nullptr, 0},
};
} // namespace

extern "C" const mizar::resources::ResourceEntry* MizarResourceTable() { return kTable; }
