#include "editors/gm_mixer_panel.h"

#include <algorithm>
#include <vector>

#include "app/platform/alert.h"
#include "editors/environment_window.h"
#include "environment/env_objects.h"
#include "midiengine/midi_message.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::editors {

namespace env = mizar::environment;
using namespace env::gm;

namespace {

constexpr const char* kAlertReset = "[1][Reset Mixer?][Cancel|OK]";
constexpr int kResetPauseTicks = 30;
constexpr uint8_t kPortamentoTime = 5, kPortamentoSwitch = 65, kBankMsb = 0, kBankLsb = 32, kVolumeCc = 7;

// Where the song's record sends: the current track's instrument when it has no channel of its
// own or the message's channel, else the MIDI outputs.
uint32_t song_record_target(int channel) {
    const int32_t n = EnvSelectedTrackObject();
    song::SongArena* s = song::CurrentSong();
    if (n > 0 && s) {
        const song::Addr a = env::EnvObjectOfSong(s, n);
        const uint8_t* o = a ? s->ptr(a) : nullptr;
        if (o && o[env::envobj::kType] == env::kEnvTypeInstrument) {
            const int8_t own = int8_t(o[env::envobj::kChannel]);
            if (own < 0 || own > 15 || own == channel) return midi::kTargetObject | uint16_t(n);
        }
    }
    return midi::kTargetDefault;
}

// One message, stamped with the song position; -1 when the engine did not take it in time.
int send(int32_t object, const std::vector<uint8_t>& m) {
    if (m.empty()) return 0;
    song::SongArena* s = song::CurrentSong();
    if (!s) return -1;
    const int32_t position = int32_t(song::HeaderU32(s, song::hdr::kSongPosition));
    const int channel = m[0] >= 0x80 && m[0] < 0xF0 ? (m[0] & 15) : -1;
    const uint32_t target = object > 0 ? midi::kTargetObject | uint16_t(object) : song_record_target(channel);
    return midi::MidiSendBytes(target, int32_t(m.size()), position, m.data()) == midi::kSendFailed ? -1 : 0;
}

int send_all(int32_t object, const std::vector<std::vector<uint8_t>>& series) {
    for (const auto& m : series)
        if (send(object, m) != 0) return -1;
    return 0;
}

uint32_t record_bytes(int32_t object) {
    return object > 0 ? kRecordBytes : kSongRecordBytes;
}

} // namespace

GmMixerSendState& GmMixerSending() {
    static GmMixerSendState s;
    return s;
}

uint8_t* GmMixerRecordOf(int32_t object) {
    return object > 0 ? env::GmMixerObjectRecord(object) : env::GmMixerSongRecord();
}

int GmMixerValueChanged(int32_t object, uint8_t status, uint8_t data1, int value) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r) return -1;
    if (status == 0xF0) return GmMixerSendSysEx(object, data1, value);
    GmMixerSendState& g = GmMixerSending();
    const int v = std::max(0, value);
    const bool control = (status & 0xF0) == 0xB0;
    const int channel = status & 15;
    if (control && data1 == kPortamentoTime) {
        const int state = v ? 127 : 0;
        if (!(g.switch_status == status && g.switch_state == state)) {
            if (send(object, {status, kPortamentoSwitch, uint8_t(state)}) != 0) return -1;
            g.switch_status = status;
            g.switch_state = state;
        }
    } else if (control) {
        g.switch_status = g.switch_state = -1;
    }
    if (control && (data1 == kBankMsb || data1 == kBankLsb) && object > 0) {
        // A bank is only heard with the program after it.
        return send_all(object, {{status, kBankMsb, uint8_t(r[kBank + 2 * uint32_t(channel)] & 127)},
                                 {status, kBankLsb, uint8_t(r[kBank + 2 * uint32_t(channel) + 1] & 127)},
                                 {uint8_t(0xC0 | channel), uint8_t(r[kProgram + uint32_t(channel)] & 127)}});
    }
    if (control && data1 >= kFirstExtended) {
        const env::ExtendedParameter* p = env::ExtendedParameterOf(data1);
        return p ? SendExtendedParameter(object, channel, *p, env::ExtendedValueOfKnob(v)) : 0;
    }
    if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) return send(object, {status, uint8_t(v & 127)});
    return send(object, {status, data1, uint8_t(std::min(v, 127))});
}

int GmMixerSetChannelCell(int32_t object, int channel, uint8_t status, uint8_t data1, int value) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r || channel < 0 || channel >= kChannels) return -1;
    const uint32_t c = uint32_t(channel);
    const uint8_t v = uint8_t(std::clamp(value, 0, 127));
    const uint8_t kind = status & 0xF0;
    if (kind == 0xC0) {
        r[kProgram + c] = v;
    } else if (kind == 0xB0 && data1 == kVolumeCc) {
        r[kVolume + c] = v;
    } else if (kind == 0xB0 && (data1 == kBankMsb || data1 == kBankLsb)) {
        if (object > 0) r[kBank + 2 * c + (data1 == kBankLsb ? 1 : 0)] = v;
    } else if (kind == 0xB0) {
        for (int row = 0; row < kRows; ++row)
            if (r[RowNumberByte(row)] == data1) {
                r[kRowValues + kRowStride * uint32_t(row) + c] = v;
                break;
            }
    }
    return GmMixerValueChanged(object, uint8_t(kind | channel), data1, value);
}

int SendExtendedParameter(int32_t object, int channel, const env::ExtendedParameter& p, int value14) {
    return send_all(object, env::ExtendedParameterMessages(p, channel, value14));
}

int GmMixerSendSysEx(int32_t object, uint32_t field, int value) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r) return -1;
    const uint32_t bytes = record_bytes(object);
    if (field == kMode) return send(object, env::GmMixerEnterMode(r, bytes, std::clamp(value, 0, 2)));
    if (field >= bytes) return -1;
    r[field] = uint8_t(std::clamp(value, 0, 127));
    // A GM sound source has no such settings: nothing goes out.
    return send(object, env::GmMixerGlobalSysEx(r[kMode], field, value));
}

int GmMixerReset(int32_t object) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r) return -1;
    for (int c = 0; c < kChannels; ++c) {
        const uint8_t cc = uint8_t(0xB0 | c);
        int failed = GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(0)], 64);
        failed |= GmMixerSetChannelCell(object, c, cc, kVolumeCc, 100);
        failed |= GmMixerSetChannelCell(object, c, uint8_t(0xC0 | c), 0, 0);
        failed |= GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(1)], 0);
        failed |= GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(2)], 0);
        failed |=
            GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(3)], r[RowNumberByte(3)] == 74 ? 64 : 0);
        if (failed) return -1;
        r = GmMixerRecordOf(object);
        if (!r) return -1;
    }
    platform::put_le16(r + kGlobalRedraw, 0xFFFF);
    return 0;
}

int GmMixerResetButton(int32_t object) {
    if (!GmMixerRecordOf(object)) return -1;
    if (app::ShowAlert(1, kAlertReset) != 2) return 1;
    if (GmMixerReset(object) != 0) return -1;
    if (GmMixerSending().pause)
        GmMixerSending().pause();
    else
        platform::SleepMilliseconds(kResetPauseTicks * 1000 / 60);
    uint8_t* r = GmMixerRecordOf(object);
    return r ? GmMixerSendSysEx(object, kMode, r[kMode]) : -1;
}

} // namespace mizar::editors
