// A staff's events come from song files: the layout pass lays out any event list (unknown kinds,
// odd attribute units, overlapping notes, notes past the end) and the merge walks what it wrote,
// without reading outside the list or the song.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/layout/display_list.h"
#include "score/layout/linear_view.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/arena.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    if (!s) return 0;
    score::ResetSignatureGlobals();
    score::ResetSignatureList();
    score::ResetScoreSettingsState();
    score::BuildScoreLayoutTables();
    score::ResetSpelling();
    // The first eight bytes choose the staff: interpretation word, modes, clef, range, budget.
    score::StaffLayoutInput in;
    in.interpretation = platform::le16(data);
    in.stave[score::stv::kModes] = data[2];
    in.clef = data[3] % 29;
    in.key = data[4] % 15;
    in.last = in.first + (int32_t(data[5]) + 1) * score::kWholeNote;
    in.unit = 8 + data[6] % 120;
    const size_t budget = data[7] < 16 ? size_t(data[7]) * 64 : size_t(64) << 20;
    std::vector<uint8_t> units(data + 8, data + 8 + std::min<size_t>((size - 8) / 6 * 6, 6 * 600));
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
    in.sequence = n;
    score::ScoreDisplayList list;
    list.budget = budget;
    score::LayoutStaffRange(list, in, score::kNoPosition, data[7] & 1 ? 2000 : 0);
    if (list.end + 2 > list.bytes.size() || platform::le16(list.bytes.data() + list.end) != 0) {
        std::fprintf(stderr, "list not closed at %zu\n", list.end);
        std::abort();
    }
    // Every record lies inside the list; the walks stay inside it.
    for (size_t r = 0; r < list.end && score::RecordSize(list, r); r = score::NextRecord(list, r))
        if (r + score::RecordSize(list, r) > list.end) std::abort();
    (void)score::DumpDisplayList(list);
    (void)score::FindStaffStateBefore(list, in.first + score::kWholeNote);
    std::vector<score::MergeStaff> staves(1);
    staves[0].list = &list;
    score::ScoreXMap map;
    score::MergeStaffLists(staves, map, 1 << 30, 16, 16);
    for (size_t i = 1; i < map.points.size(); ++i)
        if (map.points[i].clock <= map.points[i - 1].clock) std::abort();
    song::ResetSongModel();
    return 0;
}
