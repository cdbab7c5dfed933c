// Chord symbols are typed and come from songs and the clipboard: any text in any note-name system
// parses without reading or writing outside its buffer, and the stored form stays terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "score/settings/score_settings.h"
#include "score/text/chord_symbols.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    score::SetNoteNameSystem(data[0] % 5);
    const size_t room = 1 + data[1] % 64;
    std::vector<char> buffer(room, 0);
    const size_t n = std::min(size - 2, room - 1);
    std::memcpy(buffer.data(), data + 2, n);
    score::ParseChordSymbolInto(0, buffer.data(), buffer.size(), 0, data[0] % 15);
    if (std::memchr(buffer.data(), 0, buffer.size()) == nullptr) std::abort();
    const score::ChordSymbol c =
        score::ParseChordSymbol(0, 7, std::string(reinterpret_cast<const char*>(data), size));
    if (c.root) (void)score::SpellNote(0, 7, c.root & 0x0F, (c.root >> 4) & 7, true);
    return 0;
}
