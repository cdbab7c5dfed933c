/*
 * Carries out what follows from a change in the audio preferences, which live as raw bytes in the
 * shared preferences block. A caller edits a byte first and then reports it through
 * AudioPrefsChanged or a more specific function, which may question the user, undo the edit, call
 * a hook, flag the configuration as changed or ask about a relaunch. Sync modes and the family
 * mask exist twice, in the block and in the AudioChain state, so code that writes one has to write
 * the other. Hooks are optional and are tested before use.
 */
#include "audio/engine/audio_prefs.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/kapi_driver.h"
#include "audio/engine/prefs_check.h"

namespace mizar::audio {

using namespace prefs;

// One row per preset, one column per speaker in the order of kSpeakerShortNames. Values are
// zero-based outputs and -1 means none: in the second row C, column 7, holds 2, which the output
// popup shows as Out 3.
const int8_t kSurroundPresetTable[3][kSpeakerCount] = {
    {0, 1, 6, 7, 2, 3, 2, 4, 5},
    {0, 1, 6, 7, 4, 5, -1, 2, 3},
    {0, 1, -1, -1, 2, 3, -1, 4, 5},
};
const char* const kSpeakerShortNames[kSpeakerCount] = {"L", "R", "ML", "MR", "RL", "RR", "RM", "C", "LFE"};

namespace {

constexpr const char* kAlertSyncMode = "[1][This Sync Mode can't be|used with &.][Ok]";
// Button order matters here: the caller subtracts 1 from the answer, so Cancel becomes 0 and
// Digital becomes 1.
constexpr const char* kAlertKlangdeckDigital = "[1][This sync mode requires|to change the input source|of "
                                               "Klangdeck from \"Analog\"|to \"Digital\".][Cancel|Digital]";
constexpr const char* kAlertCardDigital = "[1][This sync mode requires|to change the clock source|of DS2416 "
                                          "from \"Internal\"|to \"Digital\".][Cancel|Digital]";
constexpr const char* kAlertNo24Bit =
    "[1][Please note that the current|& driver or hardware does|not provide 20 "
    "or 24 bit data.|It does not make sense to|record into 24 bit audiofiles.][Ok]";
constexpr const char* kAlertSplitStereo =
    "[1][Please note:|recording into split stereo files|does work when the trackmodes of a|track pair are "
    "set "
    "to \"L\" and \"R\"|or|the \"Universal Trackmode\" is disabled.][Ok]";
constexpr uint8_t kBit24 = 0x08;
constexpr uint32_t kCapUniversalTrackmode = 0x400000;
// Width of a device cell: one leading blank, at most 46 characters of the name, and at least one
// trailing blank.
constexpr int kWaveCell = 48;
constexpr int kMessageObjectsStyle = 558;

uint8_t* B() {
    return app::Preferences().bytes;
}

AudioPrefsHooks g_hooks;
AudioPrefsCounters g_counters;
AudioPrefsPopups g_popups;
AudioPrefsCheckHooks g_check_hooks;
WavePlayerDevices g_wave;
// Separate from g_wave.any, so that a search that found no device also counts as done and isn't
// repeated.
bool g_wave_built = false;

// ORs in bit 0 only, leaving other bits of the shared word as they were.
void ConfigChanged() {
    AudioDrivers().config_changed |= 1;
    ++g_counters.config_changed;
}

// The relaunch question is asked only when the family's driver object exists.
void Relaunch(int family, bool even_without_driver = false) {
    // even_without_driver is for families that have just been enabled or given another driver,
    // where no driver object may exist yet and the question is still wanted.
    if (!even_without_driver && AudioDriverOfFamily(family) == nullptr) return;
    ++g_counters.relaunch_questions;
    g_counters.last_relaunch_family = family;
    AudioDriverRelaunchQuery(family, 2);
}

void PauseResume() {
    ++g_counters.engine_pauses;
    AudioEngineResume(AudioEnginePause());
}

void Redraw() {
    if (g_hooks.redraw) g_hooks.redraw();
}

// An installed hook overrides the slot's own flag completely.
bool Slot24Bit(const AudioDriverSlot* slot) {
    if (g_hooks.slot_has_24bit) return g_hooks.slot_has_24bit(slot);
    return (slot->slot_flags & kSlot24BitFiles) != 0;
}

void ForEachActive(auto&& f) {
    // The next pointer is read after f returns, so f must leave the slot it is given in place.
    for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next)
        f(*s);
}

} // namespace

// p points at the last, least significant byte, not the first: for the bytes 00 00 01 02 it must
// point at 02, and the result is 0x102. This is why callers add 3 to the offset of a field.
uint32_t ReadBE32At(const uint8_t* p) {
    return uint32_t(p[-3]) << 24 | uint32_t(p[-2]) << 16 | uint32_t(p[-1]) << 8 | p[0];
}
void WriteBE32At(uint8_t* p, uint32_t v) {
    p[-3] = uint8_t(v >> 24);
    p[-2] = uint8_t(v >> 16);
    p[-1] = uint8_t(v >> 8);
    p[0] = uint8_t(v);
}
void OrBE32At(uint8_t* p, uint32_t v) {
    WriteBE32At(p, ReadBE32At(p) | v);
}

// 0 stands for "no record", as for kFamilyVs and kFamilyDs2416. Callers have to test for it before
// indexing, or they would read the first byte of the block.
uint32_t AudioDriverPrefsRecordOffset(int family) {
    switch (family) {
    case kFamilyPcAv:
        return kPcAvRecord;
    case kFamilyKlangdeck:
        return kKlangdeckRecord;
    case kFamilyDirectIo:
        return kDirectIoRecord;
    case kFamilyAsio:
        return kAsioRecord;
    default:
        return 0;
    }
}

bool AudioFamilyUniversalTrackmode(int family) {
    const uint32_t at = AudioDriverPrefsRecordOffset(family);
    return at != 0 && (B()[at] & 0x40) != 0;
}

void AudioPrefsToChain() {
    const uint8_t* p = B();
    AudioChainState& c = AudioChain();
    // Modes are taken over as signed bytes, the same type AudioSyncModeChanged stores in the
    // chain.
    for (int f = 0; f < kFamilyCount; ++f)
        c.sync_modes[f] = int8_t(p[kSyncModes + uint32_t(f)]);
    c.free_sync_default = (p[kAudioFlags385] & 0x04) != 0;
}

AudioPrefsHooks& AudioPrefsHooksOf() {
    return g_hooks;
}
AudioSharedWords& AudioShared() {
    static AudioSharedWords w;
    return w;
}
AudioPrefsCounters& AudioPrefsCountersOf() {
    return g_counters;
}
AudioPrefsPopups& AudioPrefsPopupsOf() {
    return g_popups;
}
AudioPrefsCheckHooks& AudioPrefsCheckHooksOf() {
    return g_check_hooks;
}

// ---- surround

void SurroundPresetApply(int preset) {
    // The copy below uses the preset as a row index, so anything outside the three rows is ignored
    // and the current mapping stays.
    if (preset < 0 || preset > 2) return;
    std::memcpy(B() + kSurroundOutputTable, kSurroundPresetTable[preset], kSpeakerCount);
    SurroundMappingChanged();
}

void SurroundMappingChanged() {
    ForEachActive([](AudioDriverSlot& s) {
        // Only the head of the track list is marked, and a slot with an empty track list is passed
        // over.
        if (AudioChannelState* first = s.lists[kListTrack]) first->word = 0xFFFD;
    });
    ConfigChanged();
}

// ---- sync modes

int AudioSyncModeEffective(const AudioDriverSlot* slot, int stored) {
    // Without a slot the answer is MTC Trigger whatever was stored, so AudioSyncModeClick then
    // offers a range of just that one mode.
    if (slot == nullptr) return 3;
    AudioChainState& c = AudioChain();
    const int family = slot->family;
    const int8_t kept = c.sync_modes[family];
    const bool free_default = c.free_sync_default;
    // AudioSlotSyncMode reads the mode from the chain, so the candidate is put there for the
    // length of the call and the old values are put back after it. A return between these steps
    // would leave a mode in force that nobody chose.
    c.sync_modes[family] = int8_t(stored);
    c.free_sync_default = (B()[kAudioFlags385] & 0x04) != 0;
    const int mode = AudioSlotSyncMode(slot);
    c.sync_modes[family] = kept;
    c.free_sync_default = free_default;
    return mode;
}

const char* AudioSyncModeName(int value, int family, bool in_popup) {
    switch (value) {
    case 1:
        return "MTC Continuous";
    case 2:
        return in_popup ? "MTC Trigger + Auto Speed Detection" : "MTC Trigger + ASD";
    case 3:
        return "MTC Trigger";
    case 4:
        return "External or Free";
    case 5:
        return family == kFamilyKlangdeck ? "Digital (S/P DIF)" : "Digital";
    default:
        return "Unknown";
    }
}

SyncModeRange AudioSyncModeClick(int family) {
    SyncModeRange r;
    const AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    // The limits come from probing with the lowest and highest modes and seeing what the slot
    // makes of them. If 1 turns into 3 and 5 stays 5, the popup runs from 3 to 5. Below 3 the long
    // Auto Speed Detection text is in the list, hence the larger width.
    r.minimum = AudioSyncModeEffective(slot, 1);
    r.maximum = AudioSyncModeEffective(slot, 5);
    if (r.minimum < 3) r.width = 240;
    return r;
}

// Returns 1 when digital sync may go ahead and 0 when the user cancels. Slots without a driver and
// families with no such source setting pass without a question.
int AudioDigitalSyncSourceCheck(AudioDriverSlot* slot) {
    if (slot == nullptr || slot->driver == nullptr) return 1;
    uint8_t* p = B();
    if (slot->family == kFamilyKlangdeck && p[kKlangdeckInput] == 0) {
        const int answer = app::ShowAlert(1, kAlertKlangdeckDigital) - 1;
        if (answer == 1) {
            p[kKlangdeckInput] = 1;
            // Setting the byte alone doesn't reach the hardware; this call runs the Klangdeck
            // input hook.
            AudioPrefsChanged(AudioPrefObject::KlangdeckInput, kFamilyKlangdeck);
        }
        return answer;
    }
    if (slot->family == kFamilyDs2416 && (p[kCardClock] & 0x01) == 0) {
        const int answer = app::ShowAlert(1, kAlertCardDigital) - 1;
        if (answer == 1) p[kCardClock] |= 0x01;
        return answer;
    }
    return 1;
}

int AudioSyncModeChanged(int family, int value, int previous) {
    if (family < 0 || family >= kFamilyCount) return previous;
    uint8_t* p = B();
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    // Writes both copies of the mode together, so that block and chain can't drift apart.
    auto store = [&](int v) {
        p[kSyncModes + uint32_t(family)] = uint8_t(v);
        AudioChain().sync_modes[family] = int8_t(v);
    };
    if (slot == nullptr || slot->driver == nullptr) {
        store(previous);
        return previous;
    }
    const int effective = AudioSyncModeEffective(slot, value);
    // The slot can't run the wanted mode, so the user is told and the mode it would really use is
    // kept instead.
    if (effective != value) {
        app::ShowAlertFormatted(1, kAlertSyncMode, {AudioDriverFamilyName(family)});
        value = effective;
    }
    store(value);
    if (value != previous) app::MarkPreferencesChanged();
    // The mode is stored before the question, so hooks run from it already see mode 5. On Cancel
    // both copies go back: from 3 to 5 and then Cancel stores and returns 3.
    if (value == 5 && AudioDigitalSyncSourceCheck(slot) <= 0) {
        store(previous);
        value = previous;
    }
    Redraw();
    return value;
}

// ---- family switches

int AudioFamilyToggled(int family) {
    uint8_t* mask = B() + kFamiliesEnabled + 3;
    const uint32_t bit = 1u << family;
    if (!AudioReWireQuitCheck(family)) {
        // The ReWire check refused, so a second XOR undoes the flip the switch made.
        WriteBE32At(mask, ReadBE32At(mask) ^ bit);
        AudioChain().families_enabled = ReadBE32At(mask);
        Redraw();
        return 0;
    }
    uint32_t m = ReadBE32At(mask);
    int result = 0;
    if (m & bit) {
        // DS2416 and ASIO exclude each other: enabling one clears the other's bit and ends that
        // family.
        const int other = family == kFamilyDs2416 ? kFamilyAsio : family == kFamilyAsio ? kFamilyDs2416 : -1;
        if (other >= 0 && (m & (1u << other))) {
            m &= ~(1u << other);
            AudioFamilyEnd(other);
        }
        result = 1;
    } else {
        AudioFamilyEnd(family);
    }
    WriteBE32At(mask, m);
    AudioChain().families_enabled = m;
    app::MarkPreferencesChanged();
    Redraw();
    if (result == 1) Relaunch(family, true);
    return result;
}

// ---- reactions

void AudioPrefsChanged(AudioPrefObject object, int family, int index) {
    uint8_t* p = B();
    switch (object) {
    case AudioPrefObject::DelayCompensation:
        ConfigChanged();
        break;
    case AudioPrefObject::ForceSplitStereo: {
        const bool busy = g_hooks.recording_or_bounce && g_hooks.recording_or_bounce();
        // The recording setup is left alone while a recording or bounce is running.
        if (!busy && g_hooks.recording_setup_update) g_hooks.recording_setup_update();
        if (p[kAudio8820] & 0x10) {
            bool universal = false;
            ForEachActive([&](AudioDriverSlot& s) {
                universal = universal || (s.channel_caps & kCapUniversalTrackmode);
            });
            if (universal) app::ShowAlert(1, kAlertSplitStereo);
        }
        break;
    }
    case AudioPrefObject::NewStyleObjects:
    case AudioPrefObject::ColoredObjects:
        if (g_hooks.post_message) g_hooks.post_message(kMessageObjectsStyle);
        break;
    case AudioPrefObject::UniversalTrackmode:
    case AudioPrefObject::LargerDiskBuffer:
    case AudioPrefObject::Busses64:
        Relaunch(family);
        break;
    case AudioPrefObject::AsioDelayOut:
        if (AudioDriverOfFamily(kFamilyAsio) != nullptr) PauseResume();
        break;
    case AudioPrefObject::AsioDelayIn:
        break;
    case AudioPrefObject::MaxStreams:
        // With neither driver present this falls to DS2416, and Relaunch then returns without
        // asking.
        Relaunch(AudioDriverOfFamily(kFamilyAsio) != nullptr ? kFamilyAsio : kFamilyDs2416);
        break;
    case AudioPrefObject::AsioDriver:
        // The delays belong to the previous driver's choice, so both start again from 0. A
        // negative index still resets them but brings no relaunch question.
        p[kAsioDelayIn] = p[kAsioDelayOut] = 0;
        Redraw();
        if ((AudioDriverOfFamily(kFamilyAsio) != nullptr || AudioFamilyEnabledBit(kFamilyAsio, 0)) &&
            index >= 0)
            Relaunch(kFamilyAsio, true);
        break;
    case AudioPrefObject::AsioClockSource:
        if (g_hooks.apply_clock_source) {
            AudioDriverSlot* s = AudioDriverOfFamily(kFamilyDs2416) != nullptr
                                     ? AudioDriverSlotByFamily(kFamilyDs2416)
                                     : AudioDriverSlotByFamily(kFamilyAsio);
            g_hooks.apply_clock_source(s);
        }
        break;
    case AudioPrefObject::PcAvDriver:
        if ((AudioDriverOfFamily(kFamilyPcAv) != nullptr || AudioFamilyEnabledBit(kFamilyPcAv, 0)) &&
            index >= 0)
            Relaunch(kFamilyPcAv, true);
        break;
    case AudioPrefObject::Bits24: {
        const uint32_t at = AudioDriverPrefsRecordOffset(family);
        AudioDriverSlot* s = AudioDriverSlotByFamily(family);
        // Takes the switch back when the running driver has no 24-bit files. Without a driver
        // there is nothing to test against and the setting stays.
        if (at != 0 && s != nullptr && s->driver != nullptr && (p[at] & kBit24) && !Slot24Bit(s)) {
            app::ShowAlertFormatted(1, kAlertNo24Bit, {AudioDriverFamilyName(family)});
            p[at] &= uint8_t(~kBit24);
            Redraw();
        }
        break;
    }
    case AudioPrefObject::SoftwareMonitoring:
        ForEachActive([](AudioDriverSlot& s) {
            for (AudioChannelState* c = s.lists[kListInput]; c != nullptr; c = c->next)
                if (c->state_byte > 0) c->state_byte = int8_t(-1); // 255: send its state again
        });
        ConfigChanged();
        break;
    case AudioPrefObject::ProcessBufferRange:
        ForEachActive([](AudioDriverSlot& s) {
            if (AudioFamilyHasNativeEngine(s.family)) Relaunch(s.family);
        });
        break;
    case AudioPrefObject::DirectIoBufferSize:
    case AudioPrefObject::DirectIo16:
        Relaunch(kFamilyDirectIo);
        break;
    case AudioPrefObject::KlangdeckBufferSize:
        Relaunch(kFamilyKlangdeck);
        break;
    case AudioPrefObject::KlangdeckInput:
        // Playback has to stop before the input source is switched under a running recording or
        // bounce.
        if (g_hooks.recording_or_bounce && g_hooks.recording_or_bounce() && g_hooks.stop_playback)
            g_hooks.stop_playback();
        if (g_hooks.apply_klangdeck_input) g_hooks.apply_klangdeck_input();
        break;
    case AudioPrefObject::WavePlayer:
        // The switch and the device take effect at once: the player opens, changes device or ends.
        WavePlayerPrefsApply();
        break;
    case AudioPrefObject::Other:
        break;
    }
}

void VsTypeChanged() {
    if (AudioFamilyEnabledBit(kFamilyVs, 0)) Relaunch(kFamilyVs, true);
}

// ---- wave player

void WavePlayerDevicesReset() {
    g_wave = {};
    g_wave_built = false;
}

const WavePlayerDevices& WavePlayerDeviceList() {
    if (g_wave_built) return g_wave;
    g_wave_built = true;
    std::string name;
    // The stored device number is read as a signed byte, so the 127 entries, 0 to 126, all fit.
    // The search ends at the first index the hook rejects.
    for (int i = 0; g_hooks.wave_device_name && i < 127 && g_hooks.wave_device_name(i, &name); ++i) {
        std::string cell(kWaveCell, ' ');
        // Replaces as many blanks as it inserts characters, so the cell stays 48 wide: "Abc" gives
        // one blank, the name and 44 blanks.
        cell.replace(1, std::min<size_t>(name.size(), kWaveCell - 2), name.substr(0, kWaveCell - 2));
        g_wave.cells.push_back(cell);
    }
    g_wave.any = !g_wave.cells.empty();
    // The popup needs an entry to show even with no device; any stays false, which keeps
    // WavePlayerPrefsApply from opening it.
    if (!g_wave.any) g_wave.cells = {"No Driver"};
    g_wave.maximum = g_wave.any ? int(g_wave.cells.size()) - 1 : 0;
    return g_wave;
}

void WavePlayerPrefsInit() {
    const WavePlayerDevices& list = WavePlayerDeviceList();
    uint8_t* p = B();
    // A device may have gone since the value was saved: with three devices a stored 5 becomes 2.
    // Negative values stay and mean no device.
    if (int8_t(p[kWavePlayerDevice]) > list.maximum) p[kWavePlayerDevice] = uint8_t(list.maximum);
    WavePlayerPrefsApply();
}

void WavePlayerPrefsApply() {
    uint8_t* p = B();
    const int device = int8_t(p[kWavePlayerDevice]);
    if ((p[kWavePlayerOn] & 0x01) && device >= 0 && WavePlayerDeviceList().any) {
        // The playing state is raised around the open call and lowered afterwards only if it was 0
        // before, so playback already under way keeps its state.
        const int32_t was = AudioPcAvSetPlaying(1);
        const int32_t err = g_hooks.wave_player_open ? g_hooks.wave_player_open(device) : 0;
        if (err != 0 && g_hooks.wave_player_close) g_hooks.wave_player_close();
        if (was == 0) AudioPcAvSetPlaying(0);
    } else if (g_hooks.wave_player_close) {
        g_hooks.wave_player_close();
    }
}

} // namespace mizar::audio
