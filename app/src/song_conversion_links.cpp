/*
 * Links the song file layer's service table to the environment and score code, and supplies the
 * routine that changes the score settings record between its old and current size. The new layout
 * is built in a separate buffer, then room is added or removed at the record's end and the result
 * copied over it.
 */
#include "app/song_conversion_links.h"

#include <cstring>
#include <vector>

#include "environment/macro_inner.h"
#include "score/settings/old_score_data.h"
#include "score/settings/score_settings.h"
#include "song/arena.h"
#include "song/file/object_conversion.h"
#include "song/file/services.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::app {

namespace {

// The score settings record between its two sizes, in place in the song.
int convert_score_settings(int mode) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const uint32_t table = song::kTableScoreObjects;
    const int32_t n = score::kScoreSettingsObject;
    const int32_t size = song::ObjectSizeInSong(s, table, n);
    const size_t from =
        mode == song::file::kGrowToCurrent ? score::kOldScoreSettingsSize : score::kScoreSettingsSize;
    // The table's size, the record's own leading size word and the arena bounds must all agree
    // with the size converted from; otherwise the song stays untouched and the result is 0, not an
    // error.
    song::Addr record = song::SongTablePointerOrNull(s, table, n);
    if (!record || size != int32_t(from) || !s->contains(record + uint32_t(size)) ||
        song::ReadI16(s, record) != int16_t(from))
        return 0;
    std::vector<uint8_t> converted;
    if (score::ConvertScoreSettingsLayout(s->ptr(record), size_t(size), mode, &converted) != 0) return 0;
    const int32_t delta = int32_t(converted.size()) - size;
    song::SongChange lock;
    if (delta > 0 && song::Failed(song::ArenaInsertZeroed(record + uint32_t(size), delta))) return 1;
    if (delta < 0 && song::Failed(song::SongDeleteSpace(record + uint32_t(converted.size()), -delta)))
        return 1;
    // The insert or delete may leave the earlier address stale, so the record is looked up again
    // before the copy.
    record = song::SongTablePointerOrNull(song::CurrentSong(), table, n);
    if (!record) return 1;
    std::memcpy(song::CurrentSong()->ptr(record), converted.data(), converted.size());
    return 0;
}

} // namespace

void InstallSongConversionLinks() {
    song::file::SongFileServices& sv = song::file::FileServices();
    sv.macro_inner_at = environment::MacroInnerAt;
    sv.macro_inner_ordinal = environment::MacroInnerOrdinal;
    sv.convert_score_settings = convert_score_settings;
    song::file::InstallSongObjectConversion();
}

} // namespace mizar::app
