#include "app/audio_sync_link.h"

#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/recording.h"
#include "audio/engine/sync_check.h"
#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "song/model_state.h"

namespace mizar::app {

namespace {

song::SongArena* Engine() {
    return song::SongModel().engine.load(std::memory_order_acquire);
}

} // namespace

bool AudioDevicesHaveOwnClock() {
    for (audio::AudioDriverSlot* s = audio::AudioDriverChainHead(); s != nullptr; s = s->next) {
        auto* a = dynamic_cast<audio::AsioDriver*>(s->driver);
        if (a == nullptr) continue;
        if (a->asio.driver_name == "Null" || a->asio.driver_name == "Wave File") return false;
    }
    return true;
}

void InstallAudioSyncLink() {
    audio::SyncCheckHooks& h = audio::SyncCheckHooksOf();
    h.engine_song_current = [] { return Engine() != nullptr && Engine() == song::CurrentSong(); };
    h.playing = [] {
        song::SongArena* e = Engine();
        return e != nullptr && midi::SongByte(e, midi::songhdr::kPlaying) != 0;
    };
    h.recording_prepared = [] { return audio::Recording().record_state != 0; };
    h.advance_song_clock = [] {
        song::SongArena* e = Engine();
        if (e == nullptr) return int32_t(0);
        midi::SongClockAdvance(e);
        return midi::SongWord(e, midi::songhdr::kSongPosition);
    };
    h.nudge = [](int32_t delta) { midi::SongClockNudge(Engine(), delta); };
    h.time_base_step = [] { return midi::Clock().position_step; };
    // Any sync source but the internal clock counts as external sync.
    h.sync_flags = [] {
        song::SongArena* e = Engine();
        return uint8_t(e != nullptr && midi::SongByte(e, midi::songhdr::kSyncSource) != 0 ? 0x01 : 0);
    };
    h.transport_stop = [] { midi::TransportStop(0); };
    // "Null" is a timer thread and "Wave File" waits for the engine: neither is a clock to follow.
    h.device_clock = AudioDevicesHaveOwnClock;
    // The nominal rate of the engine song's frame-rate type and the one its received time code
    // gives (the measured interval is 160 units at the nominal rate), frames per second x 10,000.
    h.mtc_rate_pair = [](audio::MtcRatePair* pair) {
        song::SongArena* e = Engine();
        if (e == nullptr || !midi::Clock().clock_mode) return false;
        pair->nominal = midi::FrameRateValue(midi::SongByte(e, midi::songhdr::kFrameRate)) * 25 / 2;
        const int32_t interval = midi::Clock().timecode_interval.load();
        pair->current = interval > 0 ? int32_t(int64_t(pair->nominal) * 160 / interval) : pair->nominal;
        return true;
    };
    h.time_base_set = [] {
        song::SongArena* e = Engine();
        if (e != nullptr)
            midi::SetEngineTimeBase(
                midi::TempoValue(uint32_t(midi::SongWord(e, midi::songhdr::kTempo)) & 0x7fffffffu), e);
    };
}

} // namespace mizar::app
