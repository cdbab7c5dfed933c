/*
 * Runs the audio drivers in the slot chain as one group: it starts, stops, pauses and resumes them
 * and keeps the shared transport state in step. The start, stop and pause calls collect the
 * affected families in a bit mask and return it. A full pause first halts streaming, then stops
 * playback, and packs both masks into one word; the full resume reads that word to decide how much
 * to bring back. The song, MIDI and mixer sides are reached through optional hooks. Apart from
 * this, a small atomic handshake hands the heard time of a start to one taker.
 */
#include "audio/engine/driver_transport.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <thread>

#include "audio/engine/audio_rates.h"
#include "audio/engine/tempo_map.h"

namespace mizar::audio {

namespace {

// A hook may be empty, so the code here tests it before the call; a new call site has to do the
// same.
AudioTransportHooks g_hooks;
AudioTransportState g_state;
// Starts out as the thread that runs this file's static initialisation; AudioMainThreadSet rebinds
// it when the main thread is another one.
std::thread::id g_main = std::this_thread::get_id();

// 0 none, 1 offered, 2 taken by the song clock.
std::atomic<int> g_start_wait{0};
std::atomic<uint64_t> g_start_heard_us{0};

// Serialises the pause/resume pair between threads; the owner thread's nested calls see the
// re-entry marks instead of blocking.
std::recursive_mutex g_pair_lock;
bool g_pausing = false;
bool g_resuming = false;
bool g_engine_pausing = false;

// AudioDriversResumeStreaming walks this list instead of the chain, so a family that is not named
// here is not resumed.
constexpr int kResumeOrder[5] = {kFamilyAsio, kFamilyPcAv, kFamilyDs2416, kFamilyDirectIo, kFamilyKlangdeck};

// Reads s->next after the callback returns, so the callback must not free the slot it is given.
// Slots without a driver are skipped.
template <typename F> void ForEachActive(F&& f) {
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr) f(*s);
}

bool InMask(const AudioDriverSlot& s, uint32_t mask) {
    return (mask & s.family_bit) != 0;
}

int32_t CurrentSongPosition() {
    return g_hooks.song_position ? g_hooks.song_position() : kBar1Position;
}

} // namespace

AudioTransportHooks& AudioTransport() {
    return g_hooks;
}

AudioTransportState& AudioTransportStateOf() {
    return g_state;
}

bool AudioOnMainThread() {
    return std::this_thread::get_id() == g_main;
}

void AudioMainThreadSet() {
    g_main = std::this_thread::get_id();
}

// Asks the drivers afresh instead of trusting the stored mask, then stores the answer in
// playing_mask as a side effect.
uint32_t AudioDriversPlayingMask() {
    uint32_t mask = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        if (s.driver->IsPlaying() != 0) mask |= s.family_bit;
    });
    g_state.playing_mask = mask;
    return mask;
}

uint32_t AudioDriversRunningMask() {
    uint32_t mask = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        if (s.driver->IsStreaming() != 0) mask |= s.family_bit;
    });
    g_state.streaming_mask = mask;
    return mask;
}

// Returns the families that were playing, or 0 with no hook called when none was. While
// stop_nesting is raised, AudioDriversResumeStreaming refuses to run, so a hook called from here
// cannot bring streaming back halfway through the stop.
uint32_t AudioDriversStop() {
    const uint32_t mask = AudioDriversPlayingMask();
    if (mask == 0) return 0;
    ++g_state.stop_nesting;
    ForEachActive([&](AudioDriverSlot& s) {
        if (!InMask(s, mask)) return;
        AudioDriverReportError(s.family, s.driver->Stop());
        g_state.engine_state = 6;
    });
    if (g_hooks.rate_follow_source) g_hooks.rate_follow_source();
    AudioChannelStatesResetTrackState();
    if (g_hooks.midi_stopped) g_hooks.midi_stopped();
    g_state.update_word = -1;
    if (g_hooks.song_stopped) g_hooks.song_stopped();
    g_state.start_position = 0;
    g_state.engine_position_at_start = 0;
    g_state.position_valid = false;
    --g_state.stop_nesting;
    return mask;
}

// Off the main thread the pending work is left alone and stays for a later call.
void AudioOrganizeBeforePlay() {
    if (g_hooks.organize_pending && AudioOnMainThread()) g_hooks.organize_pending();
}

// Returns only the families that this call starts: a driver already playing is not in the mask and
// is not started twice. Position, tempo and MIDI time base are brought up to date even when that
// mask is empty.
uint32_t AudioDriversStart() {
    AudioOrganizeBeforePlay();
    const bool one_shot = g_state.one_shot_start;
    const bool preview = g_hooks.preview_active && g_hooks.preview_active();
    const int preview_family = preview && g_hooks.preview_family ? g_hooks.preview_family() : -1;
    uint32_t mask = 0;
    bool shot_used = false;
    ForEachActive([&](AudioDriverSlot& s) {
        bool candidate = (s.state_word != 0 && !preview) || (preview && s.family == preview_family);
        // A one-shot start lets in the first active slot although its state_word is 0 or the
        // preview belongs to another family. The first slot accepted uses the request up, so later
        // slots need to qualify by themselves.
        if (!candidate && one_shot && !shot_used) candidate = true;
        if (!candidate) return;
        if (!shot_used) {
            shot_used = true;
            g_state.one_shot_start = false;
        }
        if (s.driver->IsPlaying() == 0) mask |= s.family_bit;
    });

    g_state.update_word = -1;
    // Family -1 matches any slot, so this is the position of the first active driver; the others
    // are aligned to it before they start.
    g_state.engine_position_at_start = AudioFamilyPosition(-1);
    if (!g_state.locate_running) {
        g_state.start_position = g_state.pending_locate >= 0 ? g_state.pending_locate : CurrentSongPosition();
        g_state.pending_locate = -1; // a locate request is carried out once
    }
    g_state.start_sample = SongSamplesBetween(0, g_state.start_position);
    g_state.tempo_value = TempoAtPosition(g_state.start_position);
    ForEachActive([&](AudioDriverSlot& s) {
        s.sync_offset = 0;
        s.start_cleared = 0;
    });

    // The MIDI time base follows the audio rate unless locked.
    const bool song = g_hooks.has_song ? g_hooks.has_song() : false;
    if (song && !g_state.time_base_locked) {
        int32_t scale;
        const int32_t rate = AudioDrivers().sample_rate;
        // With equal word and rate the scale is 0xffffff, that is 16777215. A word of 48000 at a
        // rate of 44100 gives 18260914. The product is formed in 64 bits and capped at INT32_MAX,
        // and a rate of 0 takes a fixed scale because it cannot be divided by.
        if (mask == 0 && g_hooks.song_time_base_flag && g_hooks.song_time_base_flag())
            scale = 0xffffff;
        else if (rate == 0)
            scale = 0x7fff0000;
        else
            scale = int32_t(std::min<int64_t>(
                INT32_MAX,
                int64_t(g_hooks.song_time_word ? g_hooks.song_time_word() : rate) * 0xffffff / rate));
        if (scale != g_state.time_scale) {
            g_state.time_scale = scale;
            if (g_hooks.set_midi_time_base) g_hooks.set_midi_time_base(scale);
        }
    }

    if (mask == 0) {
        g_state.prepared = false;
        return 0;
    }
    if (g_state.varispeed_mask != 0) mask &= g_state.varispeed_mask;
    ++g_state.start_nesting;
    if (g_hooks.audio_files_starting) g_hooks.audio_files_starting();
    if (g_hooks.rate_follow_source) g_hooks.rate_follow_source();
    int32_t& changed = reinterpret_cast<int32_t&>(AudioDrivers().config_changed);
    if (changed != 0) {
        if (changed < 0) changed = 1;
        if (g_hooks.apply_config) g_hooks.apply_config(changed);
    }
    ForEachActive([&](AudioDriverSlot& s) {
        if (!InMask(s, mask)) return;
        if (g_state.start_check && s.start_check) s.start_check(&s, 0);
        if (s.driver->Position() != g_state.engine_position_at_start)
            AudioDriverReportError(s.family, s.driver->SetPositionBase(g_state.engine_position_at_start));
        AudioDriverReportError(s.family, s.driver->Start());
    });
    if (g_state.start_check && g_hooks.mixer_start_checked) g_hooks.mixer_start_checked();
    --g_state.start_nesting;
    g_state.prepared = false;
    return mask;
}

// Puts every driver's base at 0 and starts with keep_position raised. The old flag is restored
// rather than cleared, so a caller that had already set it finds it unchanged.
uint32_t AudioDriversStartKeepPosition() {
    const bool kept = g_state.keep_position;
    g_state.keep_position = true;
    AudioDriversSetPositionBase(0);
    const uint32_t mask = AudioDriversStart();
    g_state.keep_position = kept;
    return mask;
}

// Pauses the streaming drivers and returns their mask. A nested call on the same thread gets
// through the recursive lock, so g_pausing is what turns it away with 0.
uint32_t AudioDriversPauseStreaming() {
    std::lock_guard<std::recursive_mutex> lock(g_pair_lock);
    if (g_pausing) return 0;
    g_pausing = true;
    CalibrationReset(); // a measurement across a pause would count the samples that never came
    g_state.pending_level = kTempoMapEnd;
    uint32_t mask = AudioDriversRunningMask();
    if (mask != 0) {
        if (g_state.recording_state != 0) {
            if (g_hooks.recording_stop) g_hooks.recording_stop();
            // The -1 marks a recording cut off by the pause; the resume turns any value other than
            // 0 into 1.
            g_state.recording_state = -1;
        }
        const int16_t main = AudioOnMainThread() ? 1 : 0;
        ForEachActive([&](AudioDriverSlot& s) {
            if (InMask(s, mask)) s.driver->Pause(main);
        });
        if (g_state.monitoring != 0) g_state.monitoring = -1;
        g_state.update_word = -1;
        g_state.streaming_mask = 0;
    }
    g_pausing = false;
    return mask;
}

// Resumes drivers that play but do not stream, so playback has to be started first. Returns the
// song position, or 0 when the call is refused because a resume or a stop is under way.
int32_t AudioDriversResumeStreaming() {
    std::lock_guard<std::recursive_mutex> lock(g_pair_lock);
    if (g_resuming || g_state.stop_nesting != 0) return 0;
    g_resuming = true;
    g_state.pending_level = kTempoMapEnd;
    const bool main = AudioOnMainThread();
    uint32_t mask = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        if (s.driver->IsStreaming() == 0 && s.driver->IsPlaying() != 0) mask |= s.family_bit;
    });
    if (g_state.varispeed_mask != 0) mask &= g_state.varispeed_mask;
    if (!main) AudioDriversPrepare(mask);
    const int32_t position = CurrentSongPosition();
    // A start position of 0 counts as not set and is filled from the song; any other value is left
    // as the start made it.
    if (g_state.start_position == 0) {
        g_state.start_position = position;
        g_state.start_sample = SongSamplesBetween(0, position);
    }
    g_state.recording_pending = 0;
    if (mask != 0) {
        for (int family : kResumeOrder) {
            AudioDriverSlot* s = AudioDriverSlotByFamily(family);
            if (s == nullptr || s->driver == nullptr || !InMask(*s, mask)) continue;
            const int32_t err = s->driver->Resume(main ? 1 : 0);
            if (err != 0 && !main) AudioDriverReportError(family, err);
        }
        if (g_state.recording_state != 0) g_state.recording_state = 1;
        AudioDrivers().last_routing = 0;
        g_state.update_word = -1;
        g_state.streaming_mask = mask;
    }
    g_resuming = false;
    return position;
}

// Runs once per start: the mark set here makes further calls return until AudioDriversStart clears
// it. It is set before the hooks run, so a hook that leads back here does not prepare twice.
void AudioDriversPrepare(uint32_t mask) {
    if (g_state.prepared) return;
    g_state.prepared = true;
    AudioOrganizeBeforePlay();
    if (g_hooks.mixer_prepare) g_hooks.mixer_prepare();
    AudioDriversLatency();
    // An empty mask stands for the drivers that play but do not stream yet. The kFamilyVs bit is
    // added in either case.
    if (mask == 0) mask = ~g_state.streaming_mask & AudioDriversPlayingMask();
    mask |= 1u << kFamilyVs;
    g_state.prepared_mask = mask;
    ForEachActive([&](AudioDriverSlot& s) {
        if (!InMask(s, mask)) return;
        g_state.preparing_family = s.family;
        s.driver->Prepare();
        g_state.preparing_family = -1;
    });
}

void AudioDriversSetPositionBase(int32_t value) {
    g_state.position_base = value;
    ForEachActive([&](AudioDriverSlot& s) {
        s.position_base = value;
        AudioDriverReportError(s.family, s.driver->SetPositionBase(value));
    });
}

void AudioDriversSetPositionMode(int32_t mode) {
    g_state.position_mode = mode;
    ForEachActive([&](AudioDriverSlot& s) { s.position_mode = mode; });
}

int32_t AudioDriversPositionMode() {
    return g_state.position_mode;
}

// Gives the first matching driver's position, with any negative family matching all. The 0 for no
// match looks the same as a real position 0.
int32_t AudioFamilyPosition(int family) {
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr && (family < 0 || s->family == family)) return s->driver->Position();
    return 0;
}

int32_t AudioFamilyPosition2(int family) {
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver2 != nullptr && (family < 0 || s->family == family)) return s->driver2->Position();
    return 0;
}

// The time is written before the state, and the release store publishes it: whoever sees state 1
// through Take also sees this time.
void AudioStartWaitOffer(uint64_t heard_us) {
    g_start_heard_us.store(heard_us, std::memory_order_relaxed);
    g_start_wait.store(1, std::memory_order_release);
}

// The exchange from 1 to 2 succeeds for one caller per offer; on false, heard_us is left
// untouched.
bool AudioStartWaitTake(uint64_t* heard_us) {
    int offered = 1;
    if (!g_start_wait.compare_exchange_strong(offered, 2, std::memory_order_acq_rel)) return false;
    *heard_us = g_start_heard_us.load(std::memory_order_relaxed);
    return true;
}

// Always resets the state to 0, so a taken offer is reported once and an offer not yet taken is
// withdrawn by asking.
bool AudioStartWaitTaken() {
    return g_start_wait.exchange(0, std::memory_order_acq_rel) == 2;
}

void AudioStartWaitCancel() {
    g_start_wait.store(0, std::memory_order_release);
}

// The floor is 10 ms of samples, 441 at 44100. A driver whose Query(59) gives 512 and whose lowest
// instrument delay is -100 raises it to 612; positive delays do not lower it, since the search
// begins at 0.
int32_t AudioDriversLatency() {
    int32_t latency = int32_t(int64_t(AudioDrivers().sample_rate) * 10 / 1000);
    ForEachActive([&](AudioDriverSlot& s) {
        int32_t smallest = 0;
        for (AudioChannelState* r = s.lists[kListInstrument]; r != nullptr; r = r->next)
            smallest = std::min(smallest, r->delay);
        latency = std::max(latency, s.driver->Query(59) - smallest);
    });
    g_state.latency = latency;
    return latency;
}

// Holds the lock over both steps, so a resume from another thread cannot slip in between them.
uint32_t AudioEnginePause() {
    std::lock_guard<std::recursive_mutex> lock(g_pair_lock);
    // A pause inside a pause takes nothing down.
    if (g_pausing || g_engine_pausing) return 0;
    g_engine_pausing = true;
    const uint32_t paused = AudioDriversPauseStreaming();
    const uint32_t stopped = AudioDriversStop();
    g_engine_pausing = false;
    // Paused families 0x20 and stopped families 0x20 give 0x00200020. Each mask has 16 bits here,
    // so a family bit above 15 would be lost.
    return paused << 16 | (stopped & 0xffff);
}

// Takes the word from AudioEnginePause. Only whether each half is zero matters; the single family
// bits do not select what is started.
void AudioEngineResume(uint32_t state) {
    if (state == 0) return;
    std::lock_guard<std::recursive_mutex> lock(g_pair_lock);
    if (state >> 16 != 0) {
        // The start comes first because the streaming resume picks up only drivers that already
        // report playing.
        AudioDriversStartKeepPosition();
        AudioDriversResumeStreaming();
    } else if ((state & 0xffff) != 0) {
        AudioDriversSetPositionBase(0);
        AudioDriversStart();
    }
}

} // namespace mizar::audio
