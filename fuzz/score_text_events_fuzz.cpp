// Text events come from song files and the clipboard: reading any units (heads cut short, counts
// that lie, escapes at the end) and writing texts back must stay inside the event and the song.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/text/text_events.h"
#include "song/arena.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    if (!s || size < 1) return 0;
    // The input's units form the list; the first unit of each event is made a symbol event.
    const size_t unit_bytes = std::min<size_t>((size - 1) / 6 * 6, 6 * 300);
    std::vector<uint8_t> units(data + 1, data + 1 + unit_bytes);
    for (size_t u = 0; u + 6 <= units.size(); u += 6) {
        uint8_t* p = units.data() + u;
        if (song::IsEndWord(platform::le32(p))) p[3] &= 0x3F;
        if (!(p[3] & 0x80)) {
            p[0] = uint8_t(0x70 | (p[0] & 0x0F));
            p[3] &= 0x7F;
            p[5] = uint8_t(58 + p[5] % 20); // kinds 58..77
        }
    }
    const uint8_t end[6] = {0xF1, 0xFF, 0xFF, 0x7F, 0, 0};
    units.insert(units.end(), end, end + 6);
    const int32_t n = song::AllocSequenceNumber();
    if (n < 0 || !song::ReplaceEventUnits(song::kTableSequences, n, units)) return 0;
    if (!song::VerifySongArena(s).empty()) {
        song::ResetSongModel();
        return 0;
    }
    const std::string typed(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
    for (int index = 0; index < 32; ++index) {
        song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, n));
        for (int i = 0; i < index && !song::EventListEndsAt(e); ++i)
            e = song::NextEvent(e);
        if (song::EventListEndsAt(e)) break;
        std::string text;
        score::TextFontRef font;
        (void)score::ReadTextEvent(e, &text, &font);
        if (data[0] & 1)
            score::WriteTextEvent(nullptr, song::kTableSequences, n, e, typed.substr(0, data[0]), false,
                                  false);
    }
    if (const std::string bad = song::VerifySongArena(s); !bad.empty()) {
        std::fprintf(stderr, "%s\n", bad.c_str());
        std::abort();
    }
    song::ResetSongModel();
    return 0;
}
