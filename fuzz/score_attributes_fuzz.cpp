// Attribute units, pedal units and score meta events come from song files: the score parameter
// edit must walk and change any event list without reading or writing outside the song.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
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
    if (!s || size < 2) return 0;
    // The first byte counts the operations at the input's end (4 bytes each); the units before
    // them form the list, closed by an end unit.
    const size_t ops = std::min<size_t>(data[0], (size - 1) / 4);
    const size_t unit_bytes = (size - 1 - ops * 4) / 6 * 6;
    std::vector<uint8_t> units(data + 1, data + 1 + std::min<size_t>(unit_bytes, 6 * 400));
    // An end word inside would cut the list short of its object: such words become positions.
    for (size_t u = 0; u + 6 <= units.size(); u += 6)
        if (song::IsEndWord(platform::le32(units.data() + u))) units[u + 3] &= 0x3F;
    const uint8_t end[6] = {0xF1, 0xFF, 0xFF, 0x7F, 0, 0};
    units.insert(units.end(), end, end + 6);
    const int32_t n = song::AllocSequenceNumber();
    if (n < 0 || !song::ReplaceEventUnits(song::kTableSequences, n, units)) return 0;
    if (!song::VerifySongArena(s).empty()) {
        song::ResetSongModel();
        return 0; // a list the song itself does not take as it stands
    }
    score::ScoreParameters().graphic_shift = true;
    const uint8_t* op = data + size - ops * 4;
    for (size_t k = 0; k < ops; ++k, op += 4) {
        song::EventEditState& st = song::SongModel().edit;
        st.absolute = op[0] & 1;
        st.clip = op[0] & 2;
        score::ScoreParameters().handle_selection = (op[0] & 4) ? uint32_t(op[3]) << 6 : 0;
        const int parameter = 64 + op[1] % 33;
        const int32_t value = int8_t(op[2]) * ((op[0] & 8) ? 100 : 1);
        // Every event of the list, found again by its index since an edit moves what follows.
        for (int index = 0; index < 64; ++index) {
            song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, n));
            for (int i = 0; i < index && !song::EventListEndsAt(e); ++i)
                e = song::NextEvent(e);
            if (song::EventListEndsAt(e)) break;
            score::ApplyScoreParameter(e, value, parameter);
        }
    }
    if (const std::string bad = song::VerifySongArena(s); !bad.empty()) {
        std::fprintf(stderr, "%s\n", bad.c_str());
        std::abort();
    }
    song::ResetSongModel();
    return 0;
}
