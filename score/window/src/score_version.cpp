/*
 * Brings the score data of a loaded song up to kScoreVersion. InstallScoreUpgrade hooks loaded
 * into the file services, and loaded runs the earlier hook before UpgradeScoreData. The steps run
 * from old to new, most of them guarded by the version found in the song, and the new version is
 * written to the header last. Conversions from elsewhere are reached through the hook table, where
 * an empty entry is skipped.
 */
#include "score/window/score_version.h"

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "score/settings/score_styles.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::score {

namespace {

using song::Addr;
using song::ev::kUnit;

constexpr uint8_t kMetaStatus = 0x70;
constexpr int kTextKind = 60, kTextKind2 = 61;

song::SongArena* cur() {
    return song::CurrentSong();
}

// Length of an event in bytes: its first unit and the continuation units behind it, ending at the
// latest where the arena does.
uint32_t span_of(Addr e) {
    song::SongArena* s = cur();
    Addr u = e + kUnit;
    while (s->contains(u + kUnit - 1) && song::IsContinuationWord(platform::le32(s->ptr(u))))
        u += kUnit;
    return u - e;
}

// Calls f(event) for every score meta event of the kind in every sequence; f answers the bytes
// it added so the walk goes on behind them.
template <class F> void for_each_meta(int kind, F f) {
    const int32_t end = int32_t(song::TableByteSize(song::kTableSequences));
    for (int32_t n = 0; n < end; n += 4) {
        if (song::SequenceSlotState(n) > 1) continue;
        Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, n));
        // The guard ends the walk after a million events, so a damaged list can't hang the
        // loading.
        for (int guard = 0; !song::EventListEndsAt(e) && guard < 1000000; ++guard) {
            const uint8_t* p = cur()->ptr(e);
            // f answers the event's address, which may have changed, and the walk goes on from
            // there.
            if (p[0] == kMetaStatus && (p[5] & 0x7F) == kind) e = f(e);
            e = song::NextEvent(e);
        }
    }
}

// The text object layout: a unit behind the first one, then the placement fields.
Addr convert_text(Addr e) {
    song::SongModelState& m = song::SongModel();
    const uint32_t before = m.window_delta_total;
    uint32_t r;
    {
        song::SongChange lock;
        if (!lock.ok()) return e;
        // The space keeps the bytes that were there.
        r = song::ArenaShiftData(e + kUnit, int32_t(kUnit));
    }
    if (song::Failed(r)) return e;
    // Making space can shift the addresses, so the event is found again by the growth of the total
    // before any pointer is taken.
    e += m.window_delta_total - before;
    uint8_t* p = cur()->ptr(e);
    // An event of one unit had the next event's bytes copied in: keep it a continuation unit,
    // or the list would gain a stray event.
    p[kUnit + 3] |= 0x80;
    const uint32_t span = span_of(e);
    auto put16 = [&](uint32_t at, uint16_t v) {
        // A field that would reach past the event is left out, as it would overwrite the next
        // event.
        if (at + 2 <= span) platform::put_le16(p + at, v);
    };
    if (span >= 15) p[12] = p[14], p[13] = 0;
    put16(20, 0x8000);
    put16(8, 0x8000);
    put16(18, 0);
    put16(16, 0);
    // The low seven bits less 10, as a signed value: 64 gives 54 and 0 gives -10.
    put16(22, uint16_t(int16_t((p[6] & 127) - 10)));
    return e;
}

} // namespace

ScoreUpgradeHooks& ScoreUpgradeHookTable() {
    static ScoreUpgradeHooks h;
    return h;
}

uint16_t SongScoreVersion() {
    song::SongArena* s = cur();
    // Without a song the current version is answered, as if nothing needed an upgrade.
    return s ? song::HeaderU16(s, song::hdr::kScoreLevel) : kScoreVersion;
}

int UpgradeScoreData() {
    song::SongArena* s = cur();
    if (!s) return 0;
    const uint16_t v = SongScoreVersion();
    if (v > kScoreVersion) {
        app::ShowAlertFormatted(1, "[1][This Song was created with|a newer ^P version.|% -> %][OK]",
                                {int32_t(v), int32_t(kScoreVersion)});
        return 0;
    }
    if (v == kScoreVersion) return 0;
    const ScoreUpgradeHooks& h = ScoreUpgradeHookTable();
    if (v < 2) ResetSignatureList();
    if (v < 3) {
        if (h.create_default_text_styles) h.create_default_text_styles();
        for_each_meta(kTextKind, convert_text);
    }
    if (v < 6)
        for_each_meta(kTextKind2, [](Addr e) {
            if (span_of(e) >= 16) cur()->ptr(e)[15] = 129;
            return e;
        });
    if (v < 7 && h.create_auto_style) h.create_auto_style();
    if (v < 8 && h.update_style_defaults) h.update_style_defaults();
    if (h.verify_styles) h.verify_styles();
    if (v < 9 && h.convert_global_texts) h.convert_global_texts();
    if (v < 11 && h.convert_song_model) h.convert_song_model();
    if (v < 16 && h.convert_instrument_sets) h.convert_instrument_sets();
    if (v < 17 && h.create_default_text_styles) h.create_default_text_styles();
    song::SetHeaderU16(cur(), song::hdr::kScoreLevel, kScoreVersion);
    return 1;
}

namespace {
void (*g_loaded_before)() = nullptr;
void loaded() {
    if (g_loaded_before) g_loaded_before();
    UpgradeScoreData();
}
} // namespace

void InstallScoreUpgrade() {
    ScoreUpgradeHooks& h = ScoreUpgradeHookTable();
    if (!h.verify_styles) h.verify_styles = [] { RepairAllScoreStyles(); };
    song::file::SongFileServices& fs = song::file::FileServices();
    // Installing twice would make loaded its own predecessor, and it would then call itself
    // without end.
    if (fs.score_song_loaded == loaded) return;
    g_loaded_before = fs.score_song_loaded;
    fs.score_song_loaded = loaded;
}

} // namespace mizar::score
