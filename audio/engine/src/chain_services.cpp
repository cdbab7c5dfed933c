/*
 * Runs the chain of audio drivers as one engine: it starts the enabled families, gives them a
 * common sample rate, polls them for errors and meters, and switches standby, recording and
 * streaming. Calls that concern several drivers walk the chain with ForEachActive and often gather
 * family bits into a mask as their answer. Launch masks, stored sync modes and meter state live in
 * g_chain, while g_hooks reaches the rest of the program, and a hook that is not set is skipped or
 * replaced by a default. AudioEnginesStart comes first, because it resets the slots and sets up
 * the segment pools before it starts a driver.
 */
#include "audio/engine/chain_services.h"

#include <algorithm>
#include <string>

#include "app/platform/alert.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/tempo_map.h"
#include "platform/core/clock.h"

namespace mizar::audio {

namespace {

AudioChainHooks g_hooks;
AudioChainState g_chain;

constexpr const char* kAlertSelectDriver =
    "[1][Please select an audio driver|in the following preference dialog.][Continue]";
constexpr const char* kAlertLaunch = "[2][Launch the \"&\"|driver?][Yes|No]";
constexpr const char* kAlertRateRefused = "[1][&:|Sample Rate %|not allowed.][Ok]";
constexpr const char* kAlertPreFader = "[1][Please note:|Pre-Fader Metering is not|available with &.][Ok]";
constexpr const char* kAlertReboot = "[1][Please reboot ^P|to launch &.][Ok]";
constexpr const char* kAlertRelaunch = "[1][Please reboot &|to launch &.][Ok|Try (Re)Launch]";
constexpr const char* kAlertQuitReWire = "[1][Please quit ReWire applications first.][Ok|Quit anyway]";
constexpr int kAltAlone = 16;
constexpr uint32_t kPollIntervalMs = 480;

uint32_t Now() {
    return g_hooks.tick_count ? g_hooks.tick_count() : platform::TickCount();
}

// Slots without a driver are left out, so callbacks may use s.driver unchecked. The next link is
// read after the callback returns, so a callback must not free its slot.
template <typename F> void ForEachActive(F&& f) {
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr) f(*s);
}

// Query(19) supplies the number of entries SampleRateAt can be asked for. At most 64 are read, and
// a negative count reads none.
bool ListsRate(AudioDriver& d, int32_t rate) {
    const int32_t n = d.Query(19);
    for (int16_t i = 0; i < n && i < 64; ++i)
        if (d.SampleRateAt(i) == rate) return true;
    return false;
}

} // namespace

AudioChainHooks& AudioChainHooksOf() {
    return g_hooks;
}

AudioChainState& AudioChain() {
    return g_chain;
}

// Answers the family's bit in place, not 0 or 1, so test it against zero. Families not listed, and
// any which other than 0, give 0.
uint32_t AudioFamilyEnabledBit(int family, int which) {
    if (which != 0) return 0;
    switch (family) {
    case kFamilyPcAv:
    case kFamilyVs:
    case kFamilyKlangdeck:
    case kFamilyDs2416:
    case kFamilyDirectIo:
    case kFamilyAsio:
        return g_chain.families_enabled & (1u << family);
    default:
        return 0;
    }
}

// Turns the stored wish into a mode the slot can carry out. The cases fall from the most demanding
// mode to the plainest: stored 1 on a slot that has only kSlotAnyRate fails the first test and
// gives 2, and with neither flag it ends at 3, or at 4 for kFamilyVs.
int AudioSlotSyncMode(const AudioDriverSlot* slot) {
    if (slot == nullptr) return 3;
    const int family = slot->family;
    const int stored = family >= 0 && family < kFamilyCount ? g_chain.sync_modes[family] : 0;
    const uint32_t flags = slot->slot_flags;
    switch (stored) {
    case 0:
        if (g_chain.free_sync_default && family == 0) return 4;
        [[fallthrough]];
    case 1:
        if (flags & kSlotRateOffsets) return 1;
        [[fallthrough]];
    case 2:
        if (flags & (kSlotAnyRate | kSlotRateOffsets)) return 2;
        [[fallthrough]];
    default:
        return family == kFamilyVs ? 4 : 3;
    case 4:
        return 4;
    case 5:
        // These four families get mode 4 in place of a stored 5.
        return family == 1 || family == 2 || family == 3 || family == 6 ? 4 : 5;
    }
}

void AudioSyncModesNormalize() {
    ForEachActive([&](AudioDriverSlot& s) {
        int8_t& stored = g_chain.sync_modes[s.family];
        // Only values outside 1 to 6 are replaced. A stored mode the slot cannot meet is kept and
        // resolved again at each AudioSlotSyncMode call.
        if (stored < 1 || stored > 6) stored = int8_t(AudioSlotSyncMode(&s));
    });
}

void AudioSelectDriverPrompt() {
    app::ShowAlert(1, kAlertSelectDriver);
    if (g_hooks.open_preferences_page) g_hooks.open_preferences_page("Audio Driver");
}

int32_t AudioEnginesStart() {
    const int modifiers = g_hooks.modifiers ? g_hooks.modifiers() : 0;
    // The masks as they were before the start, compared at the end to decide whether the
    // preferences need saving.
    const uint32_t masks[3] = {g_chain.families_launched, g_chain.families_enabled, g_chain.families_third};
    AudioDriverSlotsReset();
    AudioWavePlayerStartHook();
    AudioSegmentRoutinesInstall();
    int32_t result = 0;
    const bool pools = SegmentPoolsInit(kSegmentsPerFamily);
    if (!pools) {
        app::ShowAlert(1, "[1][Not enough memory|for the audio engine.][Cancel]");
        // The loop over the families is skipped, but the wave player and sampler setup further
        // down still runs and the error is returned at the end.
        result = -108;
    } else {
        // A counter rather than a flag, so nested operations such as a rate change can raise it
        // too.
        ++g_chain.busy;
        g_chain.first_started_family = -1;
        for (int family : kFamilyLaunchOrder) {
            if (AudioDriverSlotByFamily(family) == nullptr) continue;
            // With nothing enabled and nothing launched, the first family that has a slot is
            // marked as launched but not started, and the user is asked to choose. The mark keeps
            // this branch from being taken at the next start.
            if (g_chain.families_enabled == 0 && g_chain.families_launched == 0) {
                g_chain.families_launched |= 1u << family;
                if (g_hooks.queue_driver_prompt) g_hooks.queue_driver_prompt();
                break;
            }
            if (AudioFamilyEnabledBit(family, 0) == 0) continue;
            // Answer 2 is the No button, which skips the family for this start and leaves its
            // enabled bit set.
            if (modifiers == kAltAlone &&
                app::ShowAlertFormatted(1, kAlertLaunch, {AudioDriverFamilyName(family)}) == 2)
                continue;
            const int32_t err = AudioFamilyStart(family);
            // Records the first family that was tried, even if its start failed.
            if (g_chain.first_started_family < 0) g_chain.first_started_family = family;
            // The first error is the one returned. Later families are still tried after it.
            if (result == 0) result = err;
            if (g_hooks.close_progress) g_hooks.close_progress();
            if (err != 0) {
                AudioDriverReportError(family, err);
                continue;
            }
            if (g_hooks.load_io_labels) g_hooks.load_io_labels(family);
            // A DS2416 runs on the ASIO engine: the primary family is ASIO's.
            if (g_chain.primary_family_bit == 0)
                g_chain.primary_family_bit = family == kFamilyDs2416 ? 1u << kFamilyAsio : 1u << family;
            g_chain.families_enabled |= 1u << family;
            g_chain.families_launched |= 1u << family;
        }
        --g_chain.busy;
        if (g_chain.families_launched != masks[0] || g_chain.families_enabled != masks[1] ||
            g_chain.families_third != masks[2])
            g_chain.preferences_changed = true;
    }
    if (g_hooks.audio_files_install) g_hooks.audio_files_install();
    // Has to follow the driver starts, since the modes are resolved from the flags of slots that
    // have a driver.
    AudioSyncModesNormalize();
    if (g_hooks.startup_line) g_hooks.startup_line("Init Wave Player");
    if (g_hooks.wave_player_prefs_init) g_hooks.wave_player_prefs_init();
    if (g_hooks.sampler_present && g_hooks.sampler_present()) {
        if (g_hooks.startup_line) g_hooks.startup_line("Scanning KVQ36 Instruments");
        if (g_hooks.sampler_scan) g_hooks.sampler_scan();
    }
    if (g_hooks.startup_line) g_hooks.startup_line("");
    return result;
}

// Answers 1 when there is nothing to do, the mask of families when every active driver took the
// rate, and 0 otherwise.
int32_t AudioSetSampleRate(int32_t rate) {
    const int32_t current = AudioDriversCommonRate();
    if (current == rate && AudioDrivers().disagreeing_rates == 0) return 1;
    ++g_chain.busy;
    const uint32_t paused = AudioEnginePause();
    uint32_t accepted = 0, active = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        // The bit is set before the rate is checked, so a driver that refuses counts against the
        // result. The wanted rate is recorded for it as well.
        active |= s.family_bit;
        s.wanted_rate = rate;
        s.rate_set = rate;
        if (!ListsRate(*s.driver, rate) && !(s.slot_flags & kSlotAnyRate)) {
            app::ShowAlertFormatted(1, kAlertRateRefused, {AudioDriverFamilyName(s.family), rate});
            return;
        }
        if (s.driver->SetSampleRate(rate) == 0) accepted |= s.family_bit;
    });
    // One driver that accepts is enough to move the engine rate and the tick scale.
    if (accepted != 0) {
        AudioDrivers().sample_rate = rate;
        SampleTickScaleSetRate(rate);
    }
    AudioEngineResume(paused);
    --g_chain.busy;
    // If families 0x5 are active and only 0x1 accepted, the answer is 0 although the engine
    // already runs at the new rate.
    return accepted == active ? int32_t(accepted) : 0;
}

int32_t AudioLowestSupportedRate() {
    int32_t lowest = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        const int32_t n = s.driver->Query(19);
        for (int16_t i = 0; i < n && i < 64; ++i) {
            const int32_t r = s.driver->SampleRateAt(i);
            // Rates below kDefaultSampleRate are passed over. Here 0 means that no rate was found
            // yet, which is why it is tested before the comparison.
            if (r >= kDefaultSampleRate && (lowest == 0 || r < lowest)) lowest = r;
        }
    });
    return lowest != 0 ? lowest : kDefaultSampleRate;
}

// The -1 for no driver has every bit set, so callers must test for it before using the answer as a
// mask.
int32_t AudioDriversQueryMask(int16_t) {
    if (AudioDrivers().active_count == 0) return -1;
    return int32_t(AudioDriversActiveMask());
}

void AudioPreFaderMeteringNote() {
    ForEachActive([&](AudioDriverSlot& s) {
        if (!(s.slot_flags & kSlotPreFaderMeters))
            app::ShowAlertFormatted(1, kAlertPreFader, {AudioDriverFamilyName(s.family)});
    });
}

uint32_t AudioDriversPoll() {
    const uint32_t now = Now();
    // The signed difference survives the wrap of the 32-bit clock: with the stamp at 0xFFFFFFF0
    // and now at 0x10 it is 32, so the poll is due.
    if (int32_t(now - g_chain.poll_stamp) >= 0) {
        g_chain.poll_stamp = now + kPollIntervalMs;
        ForEachActive([&](AudioDriverSlot& s) {
            const int32_t code = s.driver->Idle();
            if (code == 0) return;
            if (code == kErrOverload || code == kErrDiskOverload) {
                // Read before the transport is stopped, because the message below is shown only if
                // it was running when the overload came.
                const bool running = g_hooks.transport_running && g_hooks.transport_running();
                if (running && g_hooks.transport_stop) g_hooks.transport_stop();
                if (running && g_chain.overload_message) AudioDriverReportError(s.family, code);
                return;
            }
            AudioDriverReportError(s.family, code);
        });
    }
    // From here on the work is done at each call, not only when the poll interval has passed.
    if (g_hooks.pending_scan) g_hooks.pending_scan();
    // Without a tempo hook the last tempo is compared with itself, so no change is seen.
    const int32_t tempo = g_hooks.song_tempo ? g_hooks.song_tempo() : g_chain.last_tempo;
    const bool tempo_changed = tempo != g_chain.last_tempo;
    if (tempo_changed) g_chain.last_tempo = tempo;
    const bool playing = g_hooks.engine_playing && g_hooks.engine_playing();
    uint32_t refreshed = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        if (AudioFamilyIsNative(s.family) && (s.flags16 & 1)) {
            if (g_hooks.flush_parameters)
                g_hooks.flush_parameters(&s);
            else
                AudioSlotFlushParameters(&s);
        }
        if (playing) {
            // The slot is published only for the length of UpdateMeters and cleared again right
            // after it.
            g_chain.refreshing = &s;
            const int32_t pre = g_chain.prefader_metering && (s.slot_flags & kSlotPreFaderMeters) ? 1 : 0;
            if (s.driver->UpdateMeters(pre) == 0) refreshed |= s.family_bit;
            g_chain.refreshing = nullptr;
        }
        if (tempo_changed) {
            // The tempo is in ten-thousandths of a beat per minute: 1,200,000 becomes about 120.
            // The driver call takes an integer, so the float travels as its bit pattern and must
            // not be converted by a cast.
            const float bpm = float(tempo) * 0.0001f;
            int32_t bits;
            static_assert(sizeof bits == sizeof bpm);
            __builtin_memcpy(&bits, &bpm, sizeof bits);
            s.driver->RebuildRouting(bits);
        }
    });
    // The masks change only while the engine plays. AudioSlotMeterLevel reads a meter only if its
    // family's bit is set here.
    if (playing) g_chain.meter_mask = AudioDrivers().meter_refreshed_mask = refreshed;
    return refreshed;
}

// Unlike the poll, this reads the meters whether or not the engine plays, and it always replaces
// both masks.
uint32_t AudioDriversRefreshMeters() {
    uint32_t refreshed = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        g_chain.refreshing = &s;
        const int32_t pre = g_chain.prefader_metering && (s.slot_flags & kSlotPreFaderMeters) ? 1 : 0;
        if (s.driver->UpdateMeters(pre) == 0) refreshed |= s.family_bit;
        g_chain.refreshing = nullptr;
    });
    g_chain.meter_mask = AudioDrivers().meter_refreshed_mask = refreshed;
    return refreshed;
}

// A negative family addresses all active drivers. The answer holds the families that succeeded.
uint32_t AudioDriversSetStandby(int family, bool begin) {
    g_chain.standby_hard_disk = false;
    uint32_t ok = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        if (family >= 0 && s.family != family) return;
        int32_t answer = begin ? s.driver->BeginStandby() : s.driver->EndStandby();
        // This answer counts as success and is passed on through standby_hard_disk, which was
        // cleared at the start of the call.
        if (!begin && answer == kEndStandbyHardDisk) {
            g_chain.standby_hard_disk = true;
            answer = 0;
        }
        if (answer == 0) ok |= s.family_bit;
    });
    return ok;
}

// The range is kept even if no driver matches, for AudioStandbyRangeHolds to test later. With
// several drivers the last one's answer is returned, with none -1.
int32_t AudioDriversSetStandbyRange(int family, int32_t start, int32_t end) {
    g_chain.standby_start = start;
    g_chain.standby_end = end;
    int32_t last = -1;
    ForEachActive([&](AudioDriverSlot& s) {
        if (family < 0 || s.family == family) last = s.driver->SetStandbyRange(start, end);
    });
    return last;
}

bool AudioStandbyRangeHolds() {
    if (g_chain.standby_flag <= 0 || AudioDriversRunningMask() == 0) return false;
    AudioDriver* d = AudioDriverOfFamily(g_chain.standby_family);
    if (d == nullptr) return false;
    const int32_t p = d->Position();
    // Both ends belong to the range.
    return g_chain.standby_start <= p && p <= g_chain.standby_end;
}

int32_t AudioDriverRecordFileCall(int family, StreamFile* file, bool start) {
    AudioDriver* d = AudioDriverOfFamily(family);
    if (d == nullptr) return -1;
    return start ? d->StartRecordFile(file) : d->EndRecordFile(file);
}

// Access 1 clears the pending word and so always answers false. Access 2 clears it only while the
// channel records, and other values only read it.
bool AudioChannelStandbyPending(AudioChannelState* channel, int access) {
    if (channel == nullptr) return false;
    if (access == 1 || (access == 2 && channel->recording > 0)) channel->standby_word = 0;
    return access != 1 && channel->standby_word != 0;
}

namespace {
constexpr uint32_t kChannelCanRecord = 0x200, kChannelPaired = 0x80;
constexpr int16_t kParamRecordMonitor = 7;

// 128 tracks are spread over 32-bit words: track 37 is bit 5 of word 1. An index outside the range
// is ignored.
void RecordMaskSet(AudioDriverSlot* slot, int index, bool on) {
    if (index < 0 || index >= 128) return;
    const uint32_t bit = 1u << (index & 31);
    if (on)
        slot->recording_mask[index >> 5] |= bit;
    else
        slot->recording_mask[index >> 5] &= ~bit;
}
} // namespace

// Links the input, matches the pair format and arms the track, stopping at the first step that
// fails. The answer is the recording state, so a channel that is already open returns its positive
// value and nothing is sent again.
int8_t AudioChannelRecordOpen(AudioChannelState* c) {
    if (c == nullptr || c->recording > 0) return c ? c->recording : 0;
    AudioDriverSlot* slot = c->slot;
    if (!(c->flags & kChannelCanRecord) || c->track_channel == nullptr || c->track_channel_b == nullptr ||
        slot == nullptr || slot->driver == nullptr)
        return c->recording;
    // Set ahead of the driver calls and taken back below if one of them fails.
    c->recording = 1;
    int32_t err = c->track_channel->LinkInput(c->input);
    if (err == 0 && (c->flags & kChannelPaired)) {
        // A pair records in one format: the partner's value wins.
        AudioChannelState* partner = AudioDriverChannelState(slot, kTypeTrack, c->index ^ 1);
        if (partner != nullptr && partner->pair != c->pair) {
            c->pair = partner->pair;
            err = c->track_channel->SetPairValue(c->pair);
        }
    }
    if (err == 0) err = c->track_channel_b->RecordArm(1);
    if (err != 0) c->recording = 0;
    // Also clears the bit after a failure, so the mask agrees with the recording field.
    RecordMaskSet(slot, c->index, err == 0);
    if (g_hooks.config_record_recording) g_hooks.config_record_recording(c, c->recording > 0);
    AudioDriverReportError(slot->family, err);
    c->state_byte = -1; // 255: the sends are pushed again
    AudioDrivers().config_changed |= 1;
    return c->recording;
}

int AudioChannelRecordClose(AudioChannelState* c) {
    if (c == nullptr || c->recording <= 0 || c->track_channel == nullptr || c->track_channel_b == nullptr ||
        c->slot == nullptr || c->slot->driver == nullptr)
        return 0;
    c->state_byte = -1;
    // Runs while recording is still positive; the field drops only after the driver was told to
    // disarm.
    if (c->update) c->update(c, kParamRecordMonitor, 0, 0);
    const int32_t err = c->track_channel_b->RecordArm(0);
    // The channel counts as closed even if disarming failed; the error is only reported.
    c->recording = 0;
    RecordMaskSet(c->slot, c->index, false);
    if (g_hooks.config_record_recording) g_hooks.config_record_recording(c, false);
    AudioDriverReportError(c->slot->family, err);
    AudioDrivers().config_changed |= 1;
    if (g_hooks.transport_display_refresh) g_hooks.transport_display_refresh();
    return 1;
}

// Asks driver2 of each slot, unlike AudioDriversUpdateStreaming, which switches the driver member.
uint32_t AudioEngineObjectsStreaming() {
    uint32_t mask = 0;
    ForEachActive([&](AudioDriverSlot& s) {
        if (s.driver2 != nullptr && s.driver2->Query(61) != 0) mask |= s.family_bit;
    });
    return mask;
}

// Gathers the reasons to stream: busy engine objects, recording tracks and the live input. Every
// active driver is then told on or off, so a family without a reason is switched off.
void AudioDriversUpdateStreaming(int except_family) {
    uint32_t need = AudioEngineObjectsStreaming();
    ForEachActive([&](AudioDriverSlot& s) {
        for (AudioChannelState* c = s.lists[kListTrack]; c != nullptr; c = c->next)
            if (c->recording > 0) need |= s.family_bit;
    });
    const int live = g_hooks.live_input_family ? g_hooks.live_input_family() : -1;
    if (live >= 0 && live < kFamilyCount) need |= 1u << live;
    // Taken out last, so the exception wins over a recording track or a live input of that family.
    if (except_family >= 0 && except_family < kFamilyCount) need &= ~(1u << except_family);
    ForEachActive([&](AudioDriverSlot& s) { s.driver->SetStreaming((need & s.family_bit) ? 1 : 0); });
}

// Answers true when the caller may go on. The question appears only if the hook reports an
// installation and connected applications, and button 2 means quit anyway.
bool AudioReWireQuitCheck(int) {
    bool installed = false;
    const bool none_connected = g_hooks.rewire_quit_check ? g_hooks.rewire_quit_check(&installed) : true;
    if (!installed || none_connected) return true;
    return app::ShowAlert(1, kAlertQuitReWire) == 2;
}

// Mode 0 only shows the reboot notice. Otherwise the answer is the button pressed, so 2 says that
// a relaunch was tried, not that it worked; 0 means the ReWire question stopped it.
int AudioDriverRelaunchQuery(int family, int mode) {
    const char* name = AudioDriverFamilyName(family);
    if (mode == 0) {
        app::ShowAlertFormatted(1, kAlertReboot, {name});
        return 0;
    }
    const int answer = app::ShowAlertFormatted(1, kAlertRelaunch, {"Mizar Obsidian", name});
    if (answer != 2) return answer;
    if (!AudioReWireQuitCheck(family)) return 0;
    const int32_t err = AudioFamilyRestart(family);
    if (err == -108) app::ShowAlertFormatted(1, kAlertReboot, {name});
    return answer;
}

int32_t AudioDriverOpenControlPanel(AudioDriverSlot* slot) {
    if (slot == nullptr || slot->driver == nullptr) return 0;
    if (g_hooks.transport_running && g_hooks.transport_running() && g_hooks.transport_stop)
        g_hooks.transport_stop();
    // Streaming is switched off for this family before its panel opens, while other families keep
    // what they need.
    AudioDriversUpdateStreaming(slot->family);
    const int32_t changed = slot->driver->OpenControlPanel();
    // Changed settings leave the family out of streaming until it is launched again.
    if (changed == 0) AudioDriversUpdateStreaming(-1);
    return changed;
}

// A nonzero answer from the panel means settings changed, and the user is then offered a relaunch
// of that family.
int32_t AudioControlPanelButton(AudioDriverSlot* slot) {
    const int32_t changed = AudioDriverOpenControlPanel(slot);
    if (changed != 0 && slot != nullptr) AudioDriverRelaunchQuery(slot->family, 1);
    return changed;
}

} // namespace mizar::audio
