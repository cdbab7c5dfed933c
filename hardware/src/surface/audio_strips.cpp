// Audio channel strips on the surfaces: the controllers of an audio object's channel record
// (volume, pan, mute, solo, sends, EQ, insert bypass), the mixer's strip numbers, and the
// parameters of the plug-ins in its insert slots, read, set as the mixer window's strip sets them,
// and watched for changes from anywhere (mixer window, automation, another surface).
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "assignment_state.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/strip_surface.h"
#include "audio/mixer/strip_texts.h"
#include "environment/env_objects.h"
#include "environment/mixer_parameter.h"
#include "environment/track_mixer.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song_objects.h"
#include "state.h"

namespace mizar::hardware::surface::detail {

namespace cfg = audio::config;

namespace {

constexpr uint32_t kObjMidiChannel = 145, kObjFamily = 147;
// 0xB0 is the MIDI control change status. The channel is ORed into the low four bits, so channel 3
// turns it into 0xB3.
constexpr int kStatusControl = 0xB0, kStatusFader = 0x50;

// An audio object's channel record and its block; false for other objects.
struct AudioStrip {
    uint8_t* object = nullptr;
    uint8_t* header = nullptr;
    uint8_t* channel = nullptr;
    int32_t number = 0;
    int family = 0;
};

// On true, channel and header are not null and family is below kFamilies, so callers use them
// untested. On false, some members may already be filled in and are not to be relied on.
bool strip_of(int32_t track, AudioStrip* s) {
    s->number = SurfaceTrackObjectNumber(track);
    s->object = SurfaceTrackObject(track);
    if (!s->object || s->object[environment::envobj::kType] != environment::kEnvTypeAudio) return false;
    s->family = s->object[kObjFamily];
    if (s->family >= cfg::kFamilies) return false;
    s->channel = cfg::AudioConfigRecordOfObject(s->object);
    s->header = cfg::AudioConfigBlockOfFamily(s->family);
    return s->channel && s->header;
}

int channel_type(const AudioStrip& s) {
    return platform::le16s(s.channel + cfg::rec::kType);
}

bool surround_out(const AudioStrip& s) {
    return platform::le16s(s.channel + cfg::chn::kOutput) == -2;
}

// Strips spaces alone, no other white space. Text made of nothing but spaces becomes empty, which
// read_controller takes as a missing name.
std::string trimmed(std::string t) {
    const size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    const size_t b = t.find_last_not_of(' ');
    return t.substr(a, b - a + 1);
}

int32_t volume_reference(int family) {
    return family == 2 || family == 7 ? 127 : 90;
}

// A band has four codes in a row: 21 is band 1, field 1, and 50 is band 2, field 2. On false, band
// and field are left alone.
bool eq_field(int32_t c, int* band, int* field) {
    static constexpr int kFirst[4] = {16, 20, 48, 52};
    for (int b = 0; b < 4; ++b)
        if (c >= kFirst[b] && c < kFirst[b] + 4) {
            *band = b;
            *field = c - kFirst[b];
            return true;
        }
    return false;
}

// The running insert of a plug-in code's slot, null when its driver runs none there.
audio::InsertRecord* insert_of(const AudioStrip& s, int slot) {
    return slot >= 0 && slot < 16 ? cfg::ChannelSlotInsert(s.channel, slot) : nullptr;
}

// A plug-in code holds the slot plus one in its upper half and the parameter index in its lower:
// 0x20003 is slot 1, index 3. The plug-in counts from 1, so it is asked for parameter 4. In
// `what`, 0x10 asks for the name, 0x20 the value's text, 0x40 the unit and 0x200 shorter texts.
bool read_plugin(const AudioStrip& s, int32_t code, uint32_t what, SurfaceParamInfo* info) {
    const int slot = (code >> 16) - 1, index = code & 0xFFFF;
    audio::InsertRecord* r = insert_of(s, slot);
    if (!r || !r->instance || index >= r->param_count || size_t(index) >= r->params.size()) return false;
    const audio::InsertParam& p = r->params[size_t(index)];
    info->value = int32_t(std::min<uint32_t>(p.value, 0x7FFFFFFF));
    info->min = 0;
    info->max = int32_t(std::min<uint32_t>(p.steps, 0x7FFFFFFF));
    info->step = 1;
    info->two_state = info->max == 1;
    char text[64] = {};
    if (what & 0x10) {
        r->instance->ParameterName(int16_t(index + 1), (what & 0x200) ? 8 : 31, text);
        text[sizeof text - 1] = 0;
        info->name = text;
    }
    if (what & 0x20) {
        std::memset(text, 0, sizeof text);
        r->instance->ParameterText(int16_t(index + 1), info->value, (what & 0x200) ? 7 : 31, text);
        text[sizeof text - 1] = 0;
        info->text = trimmed(text);
    }
    // The unit goes into the same field as the value's text, so it replaces that text when both
    // are asked for.
    if (what & 0x40) {
        std::memset(text, 0, sizeof text);
        r->instance->ParameterUnit(int16_t(index + 1), 15, text);
        text[sizeof text - 1] = 0;
        info->text = trimmed(text);
    }
    return true;
}

// Controllers below 128 as the channel record keeps them.
bool read_controller(const AudioStrip& s, int32_t c, uint32_t what, SurfaceParamInfo* info) {
    uint8_t* ch = s.channel;
    info->min = 0;
    info->max = 127;
    info->step = 1;
    int band = 0, field = 0;
    // These three exist just on a channel that has a surround output and is not itself of the
    // output type; elsewhere the read fails.
    if (c == 25 || c == 26 || c == 27) {
        if (!surround_out(s) || (channel_type(s) & ~cfg::kStereo) == cfg::kTypeOutput) return false;
        info->value = ch[c == 25 ? 126 : c == 26 ? 124 : 121] & 127;
        info->name = c == 25 ? "Angle" : c == 26 ? "Diversity" : "LFE";
    } else {
        // The name decides whether the strip has this controller at all: an empty one ends the
        // read before a value is taken.
        const std::string name = trimmed(cfg::AudioStripAutomationName(s.header, ch, int(c)));
        if (name.empty()) return false;
        info->name = name;
        if (c == 7) {
            info->value = ch[cfg::chn::kVolume] & 127;
            info->reference = volume_reference(s.family);
        } else if (c == 8 || c == 10) {
            info->value = ch[cfg::chn::kPan] & 127;
            info->reference = 64;
        } else if (c == 9) {
            // Other bits of the mute byte are ignored, so the value follows the user's own mute;
            // solo below is read the same way.
            info->value = (ch[cfg::chn::kMute] & cfg::kMuteUser) ? 1 : 0;
            info->max = 1;
        } else if (c == 3) {
            info->value = (ch[cfg::chn::kSolo] & cfg::kSoloUser) ? 1 : 0;
            info->max = 1;
        } else if (eq_field(c, &band, &field)) {
            static constexpr uint32_t kField[4] = {19, 21, 23, 25};
            const uint8_t* b = cfg::AudioConfigSubItem(ch, cfg::kTypeEq, band);
            if (!b) return false;
            info->value = b[kField[field]] & 127;
            if (field == 2) info->reference = 64;
            if (field == 3) info->max = 1;
        } else if (c >= 28 && c <= 35) {
            const uint8_t* send = cfg::AudioConfigSubItem(ch, cfg::kTypeSend, c - 28);
            if (!send) return false;
            info->value = send[17] & 127;
            info->reference = volume_reference(s.family);
        } else if (c >= 56 && c <= 63) {
            const uint8_t* slot = cfg::AudioConfigSubItem(ch, cfg::kTypeInsert, c - 56);
            if (!slot) return false;
            info->value = platform::le16s(slot + cfg::ins::kBypass) ? 1 : 0;
            info->max = 1;
        } else {
            return false;
        }
    }
    // Derived from the range, so a branch above makes its parameter a switch just by setting max
    // to 1.
    info->two_state = info->max == 1;
    if (what & 0x20)
        info->text = trimmed(audio::mixer::AudioFaderValueText(s.family, int(c), info->value, true));
    return true;
}

const char* const kAutomationTexts[6] = {"off", "Read", "Touch", "Latch", "Write", "MIDI"};

// The last value each watched parameter showed, and each object's name.
struct Watched {
    int32_t value = kNoValue;
    std::string text;
};
// Keyed by object number and parameter code; code -1 holds the object's name. There is no lock, so
// it belongs to the GUI side: SendAudioTrackEvent posts its changes instead of calling
// SetAudioTrackParameter directly.
std::map<std::pair<int32_t, int32_t>, Watched>& watched() {
    static std::map<std::pair<int32_t, int32_t>, Watched> w;
    return w;
}

std::string object_name(const uint8_t* o) {
    const char* n = reinterpret_cast<const char*>(o + environment::envobj::kName + 1);
    return std::string(n, strnlen(n, 31));
}

// GUI side of a parameter event the matcher sent from the real-time thread.
void apply_event_call(intptr_t track, intptr_t code, intptr_t value) {
    if (SetAudioTrackParameter(int32_t(track), int32_t(code), int32_t(value)))
        NotifyTrackInGroups(int32_t(track), int32_t(code), int32_t(code), 0);
}

void touch_call(intptr_t track, intptr_t code, intptr_t state) {
    AudioStrip s;
    if (!strip_of(int32_t(track), &s) || code >= 128) return;
    const int status = code == 7 || code == 8 || code == 10 ? kStatusControl : kStatusFader;
    const int midi = int8_t(s.object[kObjMidiChannel]) > 0 ? s.object[kObjMidiChannel] & 15 : 0;
    environment::MixerSetParameterNow(s.number, status | midi, int(code), 0,
                                      environment::kMixerTouchFlag | (state ? 1 : 0));
}

} // namespace

bool SurfaceTrackIsAudio(int32_t track) {
    const uint8_t* o = SurfaceTrackObject(track);
    return o && o[environment::envobj::kType] == environment::kEnvTypeAudio;
}

bool SurfaceTrackIsInstrumentChannel(int32_t track) {
    AudioStrip s;
    return strip_of(track, &s) && (channel_type(s) & ~cfg::kStereo) == cfg::kTypeInstrument;
}

bool SurfaceTrackIsSurround(int32_t track) {
    AudioStrip s;
    return strip_of(track, &s) && surround_out(s);
}

// The code picks the source: 65536 and up a plug-in parameter, 0 to 127 a controller in the
// channel record, 264 the object's automation mode, and the rest the mixer's strip parameters. 265
// needs the mixer just for its text, since its value is the track number.
bool ReadAudioTrackParameter(int32_t track, int32_t code, uint32_t what, SurfaceParamInfo* info) {
    AudioStrip s;
    if (!strip_of(track, &s)) return false;
    if (code >= 65536) return read_plugin(s, code, what, info);
    if (code >= 0 && code < 128) return read_controller(s, code, what, info);
    if (code == 264) {
        const int mode = s.object[environment::objparam::kAutomationMode];
        info->value = mode;
        info->max = 5;
        info->name = "Automation";
        if (what & 0x20) info->text = mode >= 0 && mode <= 5 ? kAutomationTexts[mode] : "?????";
        return true;
    }
    if (code == 265 && !(what & 0x20)) {
        info->value = track & 0xFFFF;
        info->max = 0x7FFF0000;
        return true;
    }
    cfg::AudioStripInfo strip;
    if (!cfg::AudioStripParamInfo(int(what), s.number, &strip, int(code)) || !strip.available) return false;
    info->value = strip.value;
    info->min = strip.minimum;
    info->max = strip.maximum;
    info->name = strip.name;
    info->text = strip.text;
    // These lines replace what the mixer answered and so must follow the copies above: selection
    // and track number are the surface's own values.
    if (code == 259) info->value = SurfaceTrackSelected(track) ? 1 : 0;
    if (code == 259 && (what & 0x20)) info->text = object_name(s.object);
    if (code == 260 && (what & 0x20)) info->text = strip.value ? "RECORD" : "--";
    if (code == 265) info->value = track & 0xFFFF;
    info->two_state = strip.has_range && strip.maximum - strip.minimum == 1;
    return true;
}

// Nothing is read or changed here. The strip is looked up when the posted call runs, so a track
// that is no longer an audio object by then is dropped by strip_of. For a touch, `value` carries
// the touched state.
void SendAudioTrackEvent(int32_t track, int32_t code, int32_t value, bool touch) {
    if (touch)
        PostSurfaceCall(touch_call, track, code, value, kCallReplaceC);
    else
        PostSurfaceCall(apply_event_call, track, code, value, kCallReplaceC);
}

namespace {
bool set_audio_parameter(int32_t track, int32_t code, int32_t value);
}

bool SetAudioTrackParameter(int32_t track, int32_t code, int32_t value) {
    if (!set_audio_parameter(track, code, value)) return false;
    // The surfaces are told of this change at once: the refresh pass need not send it again.
    SurfaceParamInfo info;
    const int32_t number = SurfaceTrackObjectNumber(track);
    // The value is read back because the setter may have clamped it: 200 for code 7 is stored as
    // 127. AudioTrackChanges reads with the same 0x2000 request, so the two values can be
    // compared.
    watched()[{number, code}].value =
        ReadAudioTrackParameter(track, code, 0x2000, &info) ? info.value : kNoValue;
    return true;
}

namespace {
// False stands both for a value that could not be set and for one that was there already.
// apply_event_call relies on this to pass nothing on to the groups when nothing changed.
bool set_audio_parameter(int32_t track, int32_t code, int32_t value) {
    AudioStrip s;
    if (!strip_of(track, &s)) return false;
    if (code >= 65536) {
        const int index = code & 0xFFFF;
        audio::InsertRecord* r = insert_of(s, (code >> 16) - 1);
        if (!r || !r->instance || index >= r->param_count || size_t(index) >= r->params.size()) return false;
        audio::InsertParam& p = r->params[size_t(index)];
        // Clamped in 64 bits, since the unsigned step count may be larger than an int32_t holds.
        // Negative values become 0.
        const uint32_t v = uint32_t(std::clamp<int64_t>(value, 0, p.steps));
        if (v == p.value) return false;
        p.value = v;
        audio::InsertParameterSetFromView(r, index + 1, 0);
        return true;
    }
    if (code >= 0 && code < 128) {
        SurfaceParamInfo now;
        // Serves as the test that the strip has this controller and gives the range and present
        // value. With `what` 0 no value text is made.
        if (!read_controller(s, code, 0, &now)) return false;
        const int32_t v = std::clamp(value, now.min, now.max);
        if (v == now.value) return false;
        // Bypass can only be toggled here, so the comparison above is what keeps a repeated value
        // from flipping it back. The range is 0 to 1, so a button's 127 has been clamped to 1.
        if (code >= 56 && code <= 63) {
            cfg::InsertToggleBypass(s.channel, int(code - 56));
        } else {
            audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(s.family);
            // When the driver's path answers 0, the value is written to the channel record
            // directly.
            if (cfg::AudioFaderEventApply(slot, s.header, s.channel, int(code), int(v)) == 0)
                cfg::AudioFaderApplyToRecord(s.header, s.channel, int(code), int(v));
            if (code == 3) {
                // A solo mutes the family's other channels, as the strip's solo button does.
                cfg::AudioSoloRecompute(s.header, nullptr, true);
                cfg::AudioConfigPushFamily(s.family, true);
            }
        }
        // Out through the object as the mixer window's strip sends it: automation and thru follow.
        const int status = code == 7 || code == 8 || code == 10 ? kStatusControl : kStatusFader;
        const int midi = int8_t(s.object[kObjMidiChannel]) > 0 ? s.object[kObjMidiChannel] & 15 : 0;
        environment::MixerSetParameterNow(s.number, status | midi, int(code), int(v), 0);
        return true;
    }
    if (code == 264) {
        // A mode outside 0 to 5 is refused, not clamped; the same range indexes kAutomationTexts
        // when the mode is read.
        if (value < 0 || value > 5 || s.object[environment::objparam::kAutomationMode] == value) return false;
        s.object[environment::objparam::kAutomationMode] = uint8_t(value);
        return true;
    }
    return cfg::AudioStripParamSet(s.number, value, int(code)) != 0;
}
} // namespace

uint32_t AudioTrackChanges(int32_t track, int32_t code, bool due) {
    // Nothing is compared or stored when the check is not due, so a change made meanwhile is still
    // reported by the next due call. In the answer, 1 means the value changed and 32 the name.
    if (!due) return 0;
    AudioStrip s;
    if (!strip_of(track, &s)) return 0;
    uint32_t flags = 0;
    // A renamed object rewrites the labels of its strip.
    Watched& name = watched()[{s.number, -1}];
    const std::string now_name = object_name(s.object);
    if (name.text != now_name) {
        // The first look at an object just records its name and sets no flag. The value 0 stored
        // below serves as the mark that the name has been seen.
        const bool first = name.value == kNoValue;
        name.text = now_name;
        name.value = 0;
        if (!first) flags |= 32;
    }
    SurfaceParamInfo info;
    // A parameter that cannot be read counts as kNoValue, so its vanishing or coming back is a
    // change. A new entry starts at kNoValue too: the first successful read is reported, unlike
    // the first name.
    const int32_t value = ReadAudioTrackParameter(track, code, 0x2000, &info) ? info.value : kNoValue;
    Watched& w = watched()[{s.number, code}];
    if (w.value != value) {
        w.value = value;
        flags |= 1;
    }
    return flags;
}

int32_t AudioTrackPluginParameterCount(int32_t track, int slot) {
    AudioStrip s;
    if (!strip_of(track, &s)) return 0;
    audio::InsertRecord* r = insert_of(s, slot);
    return r && r->instance ? r->param_count : 0;
}

std::string AudioTrackPluginName(int32_t track, int slot) {
    AudioStrip s;
    if (!strip_of(track, &s) || slot < 0) return {};
    const cfg::InsertFieldLook look = cfg::InsertFieldDescribe(s.channel, slot);
    return look.empty ? std::string() : look.name;
}

// With the entries gone, the next due check reports readable parameters as changed, so they are
// sent again; names are merely recorded anew.
void ForgetAudioTrackValues() {
    watched().clear();
}

// ---- Insert slot windows.

void ShowInsertSlotWindow(int32_t slot, int32_t previous) {
    if (slot == previous) return;
    SurfaceProgram& p = SurfaceProgramServices();
    const int32_t track = p.selected_track ? p.selected_track() : 0;
    AudioStrip s;
    if (track <= 0 || !strip_of(track, &s)) return;
    if (slot >= 0 && slot < 15) {
        cfg::AudioStripInfo plugin;
        // For slot 2, code 338 tells which plug-in is there and code 402 opens or closes its
        // window. The window is opened when the mixer reports a plug-in and the channel has an
        // insert item for the slot.
        if (cfg::AudioStripParamInfo(cfg::kStripValue, s.number, &plugin, int(336 + slot)) &&
            plugin.available && plugin.value >= 0 &&
            cfg::AudioConfigSubItem(s.channel, cfg::kTypeInsert, int(slot))) {
            cfg::AudioStripParamSet(s.number, 1, int(400 + slot));
            return;
        }
    }
    // Reached when there was nothing to open. The previous slot's window is closed or, without a
    // previous one, that of the slot asked for; with slot -1 and previous 3, code 403 is set to 0.
    const int32_t close = previous >= 0 ? previous : slot;
    if (close >= 0 && close < 15) cfg::AudioStripParamSet(s.number, 0, int(400 + close));
}

namespace {
// The strip slot a plug-in parameter record names, -1 for none, -2 for a record of another kind.
int32_t record_slot(const uint8_t* r) {
    if (AsgClass(r) != kClassTrack || uint16_t(AsgObject(r)) != 4096) return -2;
    const int32_t m = AsgMemoryOffset(r);
    // Offsets in these ranges go through SurfaceParameterCode, and a code below 65536 is no
    // plug-in parameter and gives -2. The range further down names no slot itself: it means slot 0
    // on an instrument channel and no slot elsewhere.
    if ((m >= 1040 && m <= 6143) || (m >= 8704 && m <= 8959)) {
        const int32_t code = SurfaceParameterCode(r, nullptr);
        return code >= 65536 ? (code >> 16) - 1 : -2;
    }
    if (m >= 8960 && m <= 9215) {
        const int32_t track = AssignmentTrackRef(r);
        return track > 0 && SurfaceTrackIsInstrumentChannel(track) ? 0 : -1;
    }
    return -2;
}
} // namespace

// Looks at the records between the title of mode `mode`, counted from 0 over the whole list, and
// the next mode title or zone. Records of other kinds are passed over. The answer is a slot only
// if the plug-in records agree on one; a record without a slot or a second slot gives -1.
int32_t ModeInsertSlot(int32_t mode) {
    int32_t found = -1;
    bool any = false;
    const int32_t count = AssignmentListCount();
    int32_t seen = -1;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* r = R(AssignmentAt(k));
        const uint32_t c = AsgClass(r);
        if (c == kClassModeTitle) {
            ++seen;
            if (seen > mode) break;
            continue;
        }
        if (c == kClassZone && seen >= mode) break;
        if (seen != mode) continue;
        const int32_t slot = record_slot(r);
        if (slot == -2) continue;
        if (slot < 0 || (any && slot != found)) return -1;
        found = slot;
        any = true;
    }
    return any ? found : -1;
}

void SyncGroupInsertWindows() {
    // Runs at least once, so records of group 0 are handled even when the group count is 0.
    for (int g = 0; g < std::max<int32_t>(1, SurfaceGroupCount()); ++g) {
        int32_t found = -1;
        bool any = false, mixed = false;
        for (int32_t k = 0; k < AssignmentIndexCount(kFeedbackIndex) && !mixed; ++k) {
            const uint8_t* r = R(AssignmentIndexEntry(kFeedbackIndex, k));
            // Records whose device is not live are left out, so they cannot make a group look
            // mixed.
            if (!AssignmentDevice(r) || RecordGroup(r) != g) continue;
            const int32_t slot = record_slot(r);
            if (slot == -2) continue;
            // One record without a slot, or two that disagree, leaves the group's windows as they
            // are and ends its search.
            if (slot < 0 || (any && slot != found)) mixed = true;
            found = slot;
            any = true;
        }
        // With previous -1, a slot that has no plug-in to show gets its own window closed instead.
        if (any && !mixed) ShowInsertSlotWindow(found, -1);
    }
}

} // namespace mizar::hardware::surface::detail
