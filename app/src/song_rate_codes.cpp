/*
 * Gives the audio rate code a small static record standing for the current song's rate fields, and
 * copies it back into the song header on request. Each fetch refills the record from the header,
 * so a change made in it is lost at the next fetch unless StoreAudioRateCodes has written it out.
 */
#include "app/song_rate_codes.h"

#include "audio/engine/audio_rates.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::app {

namespace {

constexpr uint8_t kRateFlagBits = audio::kRateHalf | audio::kRateQuarter;

// A copy of the current song's fields: the rate routines read and set it, StoreAudioRateCodes
// writes it back.
audio::SongRateRecord g_record;

audio::SongRateRecord* CurrentSongRates() {
    song::SongArena* s = song::CurrentSong();
    if (s == nullptr || s->data() == nullptr || s->block_size() < song::hdr::kSize) return nullptr;
    g_record.engine_code = song::HeaderU16(s, kSongEngineRateCode);
    g_record.measured_code = song::HeaderU16(s, kSongMeasuredRateCode);
    g_record.flags = uint8_t(s->data()[kSongRateFlags] & kRateFlagBits);
    return &g_record;
}

} // namespace

void InstallSongRateCodes() {
    audio::AudioRateHooksOf().current_song = CurrentSongRates;
}

void StoreAudioRateCodes() {
    song::SongArena* s = song::CurrentSong();
    if (s == nullptr || s->data() == nullptr || s->block_size() < song::hdr::kSize) return;
    audio::AudioRateHooks& h = audio::AudioRateHooksOf();
    auto* kept = h.current_song;
    // The store routine gets its record through this hook, so the hook points here for the call
    // and whatever was installed before is put back.
    h.current_song = CurrentSongRates;
    audio::SongAudioRateStore();
    h.current_song = kept;
    song::SetHeaderU16(s, kSongEngineRateCode, g_record.engine_code);
    song::SetHeaderU16(s, kSongMeasuredRateCode, g_record.measured_code);
    // Only the rate bits are replaced; the byte's other bits keep their values.
    uint8_t* flags = s->data() + kSongRateFlags;
    *flags = uint8_t((*flags & ~kRateFlagBits) | (g_record.flags & kRateFlagBits));
}

} // namespace mizar::app
