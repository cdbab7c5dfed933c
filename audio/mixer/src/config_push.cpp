/*
 * Sends a channel's mixer values to sinks as numbered parameters and changes the volumes stored in
 * channel records. A push works out pan, volume and secondary level from a record, from live
 * levels or from defaults, then can go on to the sends and equalizer bands; each value leaves
 * through AudioObjectSendParam, which counts nesting per thread. The two functions that change
 * volumes do no pushing themselves: they edit the record and hand it to AudioConfigRecordCommit.
 */
#include "audio/mixer/config_push.h"

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/solo.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;

int& AudioParamNesting() {
    // Per thread: the audio block sends played values beside the GUI's own sends.
    thread_local int nesting = 0;
    return nesting;
}

// Parameter 7 keeps eight bits because a volume may carry a solo mark of 128; others keep seven.
// The last argument holds the low seven bits in its top byte, so volume 228 goes out as 228 and
// 100 << 24.
void AudioObjectSendParam(const AudioParamSink& sink, int parameter, int32_t value) {
    if (!sink.send) return;
    int32_t v = parameter == 7 ? (value & 255) : (value & 127);
    ++AudioParamNesting();
    sink.send(sink.state, parameter, v, (value & 127) << 24);
    --AudioParamNesting();
}

namespace {

bool IsOutputOrBus(int type) {
    int kind = (type & ~kStereo) - 64;
    return kind == 4 || kind == 5;
}

// With a null record the targets are still written, so nothing from an earlier channel lingers:
// sends get 0 and bands their defaults.
void PushSubStates(const uint8_t* header, const uint8_t* record, const AudioPushTargets& t) {
    for (int i = 0; i < t.send_count; ++i) {
        const uint8_t* s = record ? AudioConfigSubItem(const_cast<uint8_t*>(record), kTypeSend, i) : nullptr;
        AudioObjectSendParam(t.sends[i], 7, (s && !s[19]) ? s[17] : 0);
    }
    for (int i = 0; i < t.eq_count; ++i) {
        const uint8_t* band = record ? AudioConfigSubItem(const_cast<uint8_t*>(record), kTypeEq, i) : nullptr;
        uint8_t defaults[44] = {};
        if (!band) {
            // A missing band plays its defaults, bypassed.
            AudioConfigRecordInit(header, defaults, kTypeEq, i);
            // Set after the record init, which could otherwise overwrite it.
            defaults[25] = 1;
            band = defaults;
        }
        AudioObjectSendParam(t.eq[i], 0, band[19]);
        AudioObjectSendParam(t.eq[i], 1, band[21]);
        AudioObjectSendParam(t.eq[i], 2, band[23]);
        AudioObjectSendParam(t.eq[i], 3, band[25]);
    }
}

} // namespace

void AudioChannelPushValues(const AudioParamSink& sink, const uint8_t* header, const uint8_t* record,
                            int type, int side, bool with_sends, int volume_override,
                            const AudioPushTargets& targets, int mode, const AudioLevelBytes* levels) {
    int volume, pan, secondary;
    if (record) {
        volume = levels ? levels->volume : record[chn::kVolume];
        pan = levels ? levels->pan : record[chn::kPan];
        // A negative secondary in the live levels means none is given, and the record's byte is
        // used.
        secondary = levels && levels->secondary >= 0 ? levels->secondary : record[chn::kSecondary];
        bool stereo = int16_t(le16(record + rec::kType)) & kStereo;
        bool surround = int16_t(le16(record + chn::kOutput)) == -2;
        // A stereo strip plays as two hard-panned sides, so its pan acts as a balance that lowers
        // the far side. Volume 100 at pan 32 gives the right side 100 * 32 / 64 = 50, while the
        // left stays at 100. Output -2 keeps the record's own pan.
        if (stereo && !surround && side == kPushRight) {
            if (pan < 64) {
                volume = volume * pan / 64;
                secondary = secondary * pan / 64;
            }
            pan = 127;
        } else if (stereo && !surround && side == kPushLeft) {
            if (pan >= 65) {
                volume = volume * (127 - pan) / 64;
                secondary = secondary * (127 - pan) / 64;
            }
            pan = 0;
        }
        // The order matters: the override replaces the balanced volume unscaled, mute still
        // silences an override, and the solo mark comes last so that a muted channel keeps it (0
        // becomes 128).
        if (volume_override >= 0) volume = volume_override;
        if (levels ? levels->mute : record[chn::kMute]) volume = 0;
        if ((levels ? levels->solo : record[chn::kSolo]) == kSoloSendOnly) volume += 128;
    } else if (IsOutputOrBus(type)) {
        volume = 90;
        secondary = 0;
        // Modes 2 and 3 force left and right, other modes from 0 up centre; only a negative mode
        // lets the side decide.
        pan = mode == 2            ? 0
              : mode == 3          ? 127
              : mode >= 0          ? 64
              : side == kPushRight ? 127
              : side == kPushLeft  ? 0
                                   : 64;
    } else {
        volume = 0;
        secondary = 0;
        pan = side == kPushRight ? 127 : 0;
    }
    AudioObjectSendParam(sink, 10, pan);
    AudioObjectSendParam(sink, 7, volume);
    if (!with_sends) return;
    AudioObjectSendParam(sink, 24, secondary);
    PushSubStates(header, record, targets);
}

} // namespace mizar::audio::config

#include "audio/mixer/strip_params.h"

namespace mizar::audio::config {

// Sets a state rather than flipping blindly: it returns false when the alternate level is already
// in or out as asked. Flag 2 says the alternate is in use, flag 1 that it has been given a first
// value. From volume 100, the first use yields volume 90 with 100 kept aside; leaving swaps them
// back.
bool AudioAlternateLevelToggle(uint8_t* header, uint8_t* channel, bool used) {
    if (!header || !channel) return false;
    uint8_t& flags = channel[chn::kLevelFlags];
    if (!(flags & 2)) {
        if (!used) return false;
        if (!(flags & 1)) {
            channel[chn::kAltVolume] = int16_t(le16(header + hdr::kFamily)) == 7 ? 127 : 90;
            flags |= 1;
        }
    } else if (used) {
        return false;
    }
    flags ^= 2;
    uint8_t v = channel[chn::kVolume];
    channel[chn::kVolume] = channel[chn::kAltVolume];
    channel[chn::kAltVolume] = v;
    AudioConfigRecordCommit(nullptr, header, channel, 1);
    return true;
}

// A negative family, number or type matches everything; number is the slot plus one, and the
// stereo bit of the type is ignored. The result counts matching records, even those whose volume
// stays the same.
int AudioVolumeCommand(int family, int number, int type, int value) {
    int changed = 0;
    for (int f = 0; f < kFamilies; ++f) {
        if (family >= 0 && f != family) continue;
        uint8_t* h = AudioConfigBlockOfFamily(f);
        if (!h) continue;
        int n = int16_t(le16(h + hdr::kCount));
        for (int s = 0; s < n; ++s) {
            uint8_t* c = AudioConfigRecordAtSlot(h, s);
            if (!c || (number >= 0 && s + 1 != number)) continue;
            int t = int16_t(le16(c + rec::kType));
            if (type >= 0 && (t & ~kStereo) != (type & ~kStereo)) continue;
            int v = value;
            if (value == -2) {
                // Value -2 exchanges current and stored volume: with 80 current and 100 stored,
                // 100 is applied and 80 stored. The current one must be saved before the fader
                // call.
                v = c[chn::kStoredVolume];
                c[chn::kStoredVolume] = c[chn::kVolume];
            }
            AudioFaderApplyToRecord(h, c, 7, v & 127);
            AudioConfigRecordCommit(nullptr, h, c, 1);
            ++changed;
        }
    }
    return changed;
}

} // namespace mizar::audio::config
