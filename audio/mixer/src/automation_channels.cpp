// Track automation's view of the audio configuration.
#include "audio/mixer/automation_channels.h"

#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/strip_texts.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mizar::audio::config {

namespace {

// Resolves an audio object of the song to its channel record in the family's configuration block
// and answers track automation's questions from that record. A controller event goes through
// AutomationAudioParameter, which sends plug-in parameters to the running insert and handles the
// strip's faders itself, filling the fields that the flags ask for. The install function puts that
// entry point into the song's event-text hooks. Records are looked up again on each call and no
// pointer is kept, because the song's bytes can move.
constexpr uint32_t kObjChannel = 142, kObjFamily = 147;
// The name field runs up to the source field and may fill it without a terminator, so its readers
// bound it with strnlen.
constexpr size_t kPluginNameSize = ins::kSource - ins::kName;

int16_t i16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// The channel record of an audio object in a song, or null.
const uint8_t* channel_record(song::SongArena* s, const uint8_t* object) {
    if (!s || !object || object[environment::envobj::kType] != environment::kEnvTypeAudio) return nullptr;
    uint8_t* block = AudioConfigBlockOfFamilyInSong(s, object[kObjFamily]);
    // Objects number their channels from 1, table slots count from 0; a number below 1 names no
    // channel.
    const int number = i16(object + kObjChannel);
    if (!block || number < 1) return nullptr;
    const uint8_t* r = AudioConfigRecordAtSlot(block, number - 1);
    if (!r || !IsChannelType(i16(r + rec::kType))) return nullptr;
    return r;
}

} // namespace

bool AutomationAudioChannel(song::SongArena* s, int32_t, const uint8_t* object, int* kind, int* index) {
    const uint8_t* r = channel_record(s, object);
    // The use byte is read as signed, so 0 and 128 to 255 both refuse, leaving the outputs
    // untouched.
    if (!r || int8_t(r[chn::kUse]) <= 0) return false;
    *kind = (i16(r + rec::kType) - 64) & 0x0F;
    *index = i16(r + rec::kIndex);
    return true;
}

std::string AutomationSlotPluginName(int32_t object, int slot) {
    song::SongArena* s = song::CurrentSong();
    if (!s || object <= 0 || slot < 1) return {};
    const song::Addr a = song::EnvObjectByNumber(object);
    // The family byte is the furthest field channel_record reads here, so it must lie inside the
    // song.
    if (!a || a == song::NullObject(s) || !s->contains(a + kObjFamily)) return {};
    uint8_t* r = const_cast<uint8_t*>(channel_record(s, s->ptr(a)));
    const uint8_t* ins = r ? AudioConfigSubItem(r, kTypeInsert, slot - 1) : nullptr;
    if (!ins || i16(ins + ins::kPlugin) < 0) return {};
    const char* name = reinterpret_cast<const char*>(ins + ins::kName);
    return std::string(name, strnlen(name, kPluginNameSize));
}

namespace {

bool fader_switch(int c) {
    return c == 3 || c == 9 || c == 19 || c == 23 || c == 51 || c == 55 || (c >= 56 && c <= 63);
}

// The channel's own value of a fader number (7-bit), -1 for none kept in the record.
int channel_value(uint8_t* channel, int c) {
    switch (c) {
    case 3:
        // Solo set for another reason than the user's own switch reads as 0; mute below works the
        // same way.
        return (channel[chn::kSolo] & kSoloUser) ? 1 : 0;
    case 9:
        return (channel[chn::kMute] & kMuteUser) ? 1 : 0;
    case 7:
        return channel[chn::kVolume] & 0x7F;
    case 8:
    case 10:
        return channel[chn::kPan] & 0x7F;
    default:
        break;
    }
    // Numbers 28 to 35 are sends 0 to 7, so 30 reads send 2; a send the channel lacks falls
    // through to -1.
    if (c >= 28 && c <= 35)
        if (const uint8_t* send = AudioConfigSubItem(channel, kTypeSend, c - 28)) return send[17] & 0x7F;
    return -1;
}

std::string pad14(std::string s) {
    // Cuts as well as pads: the result is exactly 14 characters long.
    s.resize(14, ' ');
    return s;
}

// Parameter `index` of the plug-in in insert `slot` (0-based) of the channel.
bool plugin_parameter(uint32_t flags, uint8_t* channel, int slot, int index, song::EventTextRecord* r) {
    uint8_t* ins = AudioConfigSubItem(channel, kTypeInsert, slot);
    if (!ins || i16(ins + ins::kPlugin) < 0) return false;
    // The record can name a plug-in that is not running; name and text then fall back to the
    // stored name and the bare number.
    InsertRecord* running = ChannelSlotInsert(channel, slot);
    PluginInterface* plugin = running ? running->instance : nullptr;
    const uint32_t steps =
        running && size_t(index) < running->params.size() ? running->params[size_t(index)].steps : 0;
    if (flags & song::kEventFieldName) {
        char name[40] = {};
        if (plugin) plugin->ParameterName(int16_t(index + 1), 32, name);
        // Ends a name that used all 32 characters.
        name[32] = 0;
        if (!*name) {
            const char* plug = reinterpret_cast<const char*>(ins + ins::kName);
            // Without a name from the plug-in, index 2 of "Reverb" reads "Reverb#3".
            std::snprintf(name, sizeof name, "%.*s#%d", int(strnlen(plug, kPluginNameSize)), plug, index + 1);
        }
        const std::string padded = pad14(std::string(" ") + name);
        std::memcpy(r->name, padded.data(), padded.size());
        r->name[padded.size()] = 0;
    }
    // The value must already be in r, as this path does not read one from the record.
    if ((flags & song::kEventFieldText) && r->value != song::kNoValue) {
        const int32_t v7 = (flags & song::kEventField24Bit) ? (r->value >> 24) & 0x7F : r->value & 0x7F;
        char text[40] = {}, unit[40] = {};
        if (plugin && steps) {
            // Scales 0..127 to the parameter's steps: 64 with 100 steps gives 6400 / 127 = 50. The
            // 64-bit product cannot overflow.
            plugin->ParameterText(int16_t(index + 1), int32_t(int64_t(v7) * steps / 127), 33, text);
            plugin->ParameterUnit(int16_t(index + 1), 33, unit);
        }
        text[33] = unit[33] = 0;
        std::string shown = *text ? text : std::to_string(v7);
        if (*text && *unit) shown += std::string(" ") + unit;
        std::snprintf(r->text, sizeof r->text, "%s", shown.c_str());
    }
    return true;
}

} // namespace

bool AutomationAudioParameter(uint32_t flags, song::Addr object, const uint8_t* event,
                              song::EventTextRecord* r) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !object || !event || !r || !s->contains(object + kObjFamily)) return false;
    uint8_t* channel = const_cast<uint8_t*>(channel_record(s, s->ptr(object)));
    uint8_t* header = channel ? AudioConfigBlockOfFamilyInSong(s, s->ptr(object)[kObjFamily]) : nullptr;
    if (!channel || !header) return false;
    const uint8_t kind = event[0] & 0xF0, number = event[5] & 0x7F;
    if (kind != 0xB0 && kind != 0x50) return false;
    const bool wide = flags & song::kEventField24Bit;
    // A nonzero low nibble is the insert slot from 1, so 0x52 means slot 1 from 0; plain 0x50 goes
    // on as a strip fader.
    if (kind == 0x50 && (event[0] & 0x0F))
        return plugin_parameter(flags, channel, (event[0] & 0x0F) - 1, number, r);
    const int c = AudioFaderCanonical(channel, number);
    const std::string name = AudioStripAutomationName(header, channel, number);
    // A blank name means the channel has no such fader; r is still unchanged here.
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    if (flags & song::kEventFieldName) {
        std::memcpy(r->name, name.data(), std::min(name.size(), sizeof r->name - 1));
        r->name[std::min(name.size(), sizeof r->name - 1)] = 0;
    }
    if (flags & song::kEventFieldRange & ~song::kEventFieldDisplay) {
        const int shift = wide ? 24 : 0;
        r->minimum = 0;
        r->maximum = fader_switch(c) ? 1 : 127;
        r->zero_point = (c == 8 || c == 10) ? 64 : 0;
        r->default_value = c == 7 || (c >= 28 && c <= 35) ? 90 : (c == 8 || c == 10) ? 64 : song::kNoValue;
        r->named_values = fader_switch(c) ? 1 : 0;
        // The 24-bit form keeps the 7-bit value in the top byte: 127 becomes 0x7F000000, which
        // still fits in 32 signed bits.
        r->maximum <<= shift;
        r->zero_point <<= shift;
        // Shifting kNoValue would turn it into an ordinary number.
        if (r->default_value != song::kNoValue) r->default_value <<= shift;
    }
    // Must come before the text, which describes the value stored here.
    if (flags & song::kEventFieldObjectState) {
        const int v = channel_value(channel, c);
        r->value = v < 0 ? song::kNoValue : wide ? int32_t(v) << 24 : v;
    }
    if ((flags & song::kEventFieldText) && r->value != song::kNoValue) {
        const int family = i16(header + hdr::kFamily);
        // Levels read in dB from their fader values; the others by their 7-bit value.
        const bool level = c == 7 || (c >= 28 && c <= 35);
        // A wide level keeps its full precision for the dB text; the other faders are reduced to 7
        // bits.
        const int32_t v = level  ? (wide ? r->value : r->value & 0x7F)
                          : wide ? (r->value >> 24) & 0x7F
                                 : r->value & 0x7F;
        std::snprintf(r->text, sizeof r->text, "%s", mixer::AudioFaderValueText(family, c, v, true).c_str());
    }
    return true;
}

void AutomationAudioTextsInstall() {
    song::EventTexts().audio_parameter = AutomationAudioParameter;
}

} // namespace mizar::audio::config
