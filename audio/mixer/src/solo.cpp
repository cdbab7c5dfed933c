// Solo recompute with path marking. Destinations are numbered over stereo Outputs, then stereo
// Buses, then (when the family says so) mono Buses; a channel's input numbers of buses follow its
// Input channels. Every marking routine carries a depth guard, and a channel already on the path
// is not walked again, so a routing loop ends at once instead of fanning out.
#include "audio/mixer/solo.h"

#include <vector>

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_choices.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;

// One state serves all driver families: active holds one bit per family number from 0 to 31, while
// deepest is overwritten by each recompute.
AudioSoloState& AudioSolo() {
    static AudioSoloState s;
    return s;
}

namespace {

constexpr uint32_t kFlagInputSelect = 1u << 1, kFlagOutputSelect = 1u << 5, kFlagSolo = 1u << 13;
constexpr uint32_t kFamilySendMarking = 1u << 10, kFamilyMonoBusDest = 1u << 23;
constexpr uint32_t kFlagSends = 1u << 25;

struct Walk {
    uint8_t* header;
    int family;
    uint32_t family_flags;
    int deepest = 0;
};

int Type(const uint8_t* r) { return int16_t(le16(r + rec::kType)); }
int Index(const uint8_t* r) { return int16_t(le16(r + rec::kIndex)); }
uint32_t Flags(const uint8_t* r) { return le32(r + chn::kFlags); }
// The use byte is read as signed, so 0 and values from 0x80 up count as not in use.
bool InUse(const uint8_t* r) { return int8_t(r[chn::kUse]) > 0; }
int Kind(const uint8_t* r) { return Type(r) & 7; }
bool IsOutput(const uint8_t* r) { return Kind(r) == (kTypeOutput & 7); }
bool IsBus(const uint8_t* r) { return Kind(r) == (kTypeBus & 7); }
bool IsMaster(const uint8_t* r) { return Type(r) == kTypeMaster; }
// The counts are 16-bit words, one per channel type from 64 up: type 66 is read 4 bytes into the
// table.
int Count(const uint8_t* header, int type) { return int16_t(le16(header + hdr::kKindCounts + 2 * (type - 64))); }

template <typename F> void ForEachChannel(uint8_t* header, F f) {
    int n = int16_t(le16(header + hdr::kCount));
    for (int s = 0; s < n; ++s)
        if (uint8_t* r = AudioConfigRecordAtSlot(header, s)) f(r);
}

// The records a destination number reaches: the stereo record when it exists and is in use, else
// its mono halves.
void Resolve(const Walk& w, const uint8_t* from, int d, std::vector<uint8_t*>& out) {
    out.clear();
    if (d < 0) return;
    // Only the stereo record is tested for use; the halves are taken whenever they exist. Stereo
    // number 3, when absent or out of use, gives mono 6 and 7.
    auto pair = [&](int stereo_type, int i) {
        uint8_t* s = AudioConfigFind(w.header, nullptr, stereo_type, i);
        if (s && InUse(s)) {
            out.push_back(s);
            return;
        }
        for (int k = 0; k < 2; ++k)
            if (uint8_t* m = AudioConfigFind(w.header, nullptr, stereo_type & ~kStereo, 2 * i + k)) out.push_back(m);
    };
    if (w.family == 7 && from && (Type(from) & ~kStereo) == kTypeInstrument) {
        if (uint8_t* t = AudioConfigFind(w.header, nullptr, kTypeTrack | kStereo, d)) out.push_back(t);
        return;
    }
    // With 4 stereo Outputs and 8 stereo Buses, destination 2 is Output 2, 6 is Bus 2, and 13 is
    // mono Bus 1, which is reached only if the family flag allows it.
    int outputs = Count(w.header, kTypeOutput | kStereo);
    if (d < outputs) return pair(kTypeOutput | kStereo, d);
    d -= outputs;
    int buses = Count(w.header, kTypeBus | kStereo);
    if (d < buses) return pair(kTypeBus | kStereo, d);
    d -= buses;
    if (w.family_flags & kFamilyMonoBusDest)
        if (uint8_t* m = AudioConfigFind(w.header, nullptr, kTypeBus, d)) out.push_back(m);
}

// The records a channel's output reaches (none for an ended path).
void OutputTargets(const Walk& w, const uint8_t* c, std::vector<uint8_t*>& out) {
    out.clear();
    // Without the output-select flag the channel counts as feeding destination 0; with it, -2
    // means surround and other negative numbers end the path.
    int d = 0;
    if (Flags(c) & kFlagOutputSelect) {
        d = int16_t(le16(c + chn::kOutput));
        if (d == -2) {
            // Surround reaches the family's Outputs in use.
            ForEachChannel(w.header, [&](uint8_t* r) {
                if (IsOutput(r) && InUse(r)) out.push_back(r);
            });
            return;
        }
        if (d < 0) return;
    }
    Resolve(w, c, d, out);
}

// The bus a channel's input selects, null for none.
uint8_t* InputBus(const Walk& w, const uint8_t* c) {
    if (!(Flags(c) & kFlagInputSelect)) return nullptr;
    int n = int16_t(le16(c + chn::kInput));
    // The Inputs counted are mono or stereo to match the channel itself. A mono channel with 8
    // mono Inputs and 4 stereo Buses reads 10 as stereo Bus 2 and 13 as mono Bus 1.
    int inputs = Count(w.header, (Type(c) & kStereo) ? (kTypeInput | kStereo) : kTypeInput);
    if (n < inputs) return nullptr;
    n -= inputs;
    int buses = Count(w.header, kTypeBus | kStereo);
    if (n < buses) return AudioConfigFind(w.header, nullptr, kTypeBus | kStereo, n);
    n -= buses;
    return AudioConfigFind(w.header, nullptr, kTypeBus, n);
}

bool Same(const uint8_t* a, const uint8_t* b) {
    // A stereo bus and its mono halves count as one destination.
    if (a == b) return true;
    if ((Type(a) & ~kStereo) != (Type(b) & ~kStereo)) return false;
    if ((Type(a) & kStereo) && !(Type(b) & kStereo)) return Index(b) / 2 == Index(a);
    if (!(Type(a) & kStereo) && (Type(b) & kStereo)) return Index(a) / 2 == Index(b);
    return false;
}

template <typename F> void ForEachSendTarget(const Walk& w, uint8_t* c, F f) {
    if (!(Flags(c) & kFlagSends)) return;
    int sends = int16_t(le16(c + chn::kSlotsPerKind));
    std::vector<uint8_t*> t;
    for (int i = 0; i < sends; ++i) {
        uint8_t* s = AudioConfigSubItem(c, kTypeSend, i);
        if (!s) continue;
        // A send's destination is numbered as its menu numbers it (a mono channel's from its mono
        // Outputs and Buses), which is where the engine routes it.
        const AudioChoiceTarget d = SendDestinationRecord(w.header, c, int16_t(le16(s + 20)));
        if (d.type == 0) continue;
        t.clear();
        uint8_t* r = AudioConfigFind(w.header, nullptr, d.type, d.index);
        // A mono destination is taken whether or not it is in use; a stereo one that is missing or
        // unused gives way to whichever of its mono halves exist.
        if (r && (InUse(r) || !(d.type & kStereo))) {
            t.push_back(r);
        } else if (d.type & kStereo) {
            for (int k = 0; k < 2; ++k)
                if (uint8_t* m = AudioConfigFind(w.header, nullptr, d.type & ~kStereo, 2 * d.index + k))
                    t.push_back(m);
        }
        for (uint8_t* x : t)
            f(x);
    }
}

void MarkDownstream(Walk& w, uint8_t* c, int depth);

void MarkAndFollow(Walk& w, uint8_t* r, int depth) {
    if (r[chn::kSolo] & kSoloPath) return;
    // The mark is set before going deeper, so a loop that leads back here finds it and stops.
    r[chn::kSolo] |= kSoloPath;
    MarkDownstream(w, r, depth + 1);
}

void MarkDownstream(Walk& w, uint8_t* c, int depth) {
    if (depth > w.deepest) w.deepest = depth;
    if (depth >= kSoloDepthLimit) return;
    if (IsBus(c)) {
        // Aux returns of the bus.
        ForEachChannel(w.header, [&](uint8_t* r) {
            // A Track whose input is this bus is passed over, so it does not join the path as a
            // return.
            if (!InUse(r) || (Type(r) & ~kStereo) == kTypeTrack) return;
            uint8_t* b = InputBus(w, r);
            if (b && Same(b, c)) MarkAndFollow(w, r, depth);
        });
    }
    if (IsOutput(c)) return;
    // The list must be local to each level, since the recursion below fills its own while this one
    // is still being read.
    std::vector<uint8_t*> t;
    OutputTargets(w, c, t);
    for (uint8_t* r : t) MarkAndFollow(w, r, depth);
}

// Finds feeders by testing the output of each channel in use against the target, then repeats the
// search for each newly marked feeder. Outputs and Masters are not taken as feeders.
void MarkUpstream(Walk& w, uint8_t* target, int depth) {
    if (depth > w.deepest) w.deepest = depth;
    if (depth >= kSoloDepthLimit) return;
    std::vector<uint8_t*> t;
    ForEachChannel(w.header, [&](uint8_t* r) {
        if (r == target || !InUse(r) || IsOutput(r) || IsMaster(r)) return;
        OutputTargets(w, r, t);
        bool reaches = false;
        for (uint8_t* x : t) reaches = reaches || Same(x, target);
        if (reaches) {
            if (!(r[chn::kSolo] & kSoloPath)) {
                r[chn::kSolo] |= kSoloPath;
                MarkUpstream(w, r, depth + 1);
            }
            return;
        }
        // A channel that reaches the target only through a send is flagged but not followed
        // further up. The flag alone keeps kSolo nonzero, which spares the channel the solo mute.
        if ((w.family_flags & kFamilySendMarking) && !(r[chn::kSolo] & kSoloPath))
            ForEachSendTarget(w, r, [&](uint8_t* x) {
                if (Same(x, target)) r[chn::kSolo] |= kSoloSendOnly;
            });
    });
}

// Outputs and Buses also pull in what feeds them. Other channels instead follow their sends
// downstream and pull in whatever feeds the bus chosen as their input.
void MarkSource(Walk& w, uint8_t* c) {
    c[chn::kSolo] |= kSoloPath;
    MarkDownstream(w, c, 0);
    if (IsOutput(c) || IsBus(c)) {
        MarkUpstream(w, c, 0);
        return;
    }
    ForEachSendTarget(w, c, [&](uint8_t* r) { MarkAndFollow(w, r, 0); });
    if (uint8_t* b = InputBus(w, c)) {
        if (!(b[chn::kSolo] & kSoloPath)) {
            b[chn::kSolo] |= kSoloPath;
            MarkUpstream(w, b, 0);
        } else {
            // A bus already on the path may have been reached by a downstream walk, which does not
            // mark its feeders, so they are still looked up here.
            MarkUpstream(w, b, 0);
        }
    }
}

} // namespace

// Rebuilds the marks of a header from the user and safe bits alone. With reset set and a channel
// given, the other channels lose their user solo, which makes the solo exclusive; with a null
// channel those in use keep it. A null header returns at once, without calling mixer_changed.
void AudioSoloRecompute(uint8_t* header, uint8_t* channel, bool reset) {
    if (!header) return;
    Walk w{header, int16_t(le16(header + hdr::kFamily)), le32(header + hdr::kFlags)};
    int family = w.family;
    if (family >= 0 && family < 32) AudioSolo().active &= ~(1u << family);
    int soloed = 0;
    // Old path marks must be gone from the records before the first source is walked, because the
    // walks stop at channels already carrying kSoloPath.
    ForEachChannel(header, [&](uint8_t* r) {
        if (reset) {
            r[chn::kMute] &= kMuteUser;
            if (!InUse(r)) {
                r[chn::kSolo] = 0;
                return;
            }
            uint8_t keep = (!channel || r == channel) ? (kSoloUser | kSoloSafe) : kSoloSafe;
            r[chn::kSolo] &= keep;
        } else {
            r[chn::kMute] &= kMuteUser;
            r[chn::kSolo] &= (kSoloUser | kSoloSafe);
            if (!InUse(r)) r[chn::kSolo] = 0;
        }
        if ((r[chn::kSolo] & kSoloUser) && (Flags(r) & kFlagSolo)) ++soloed;
    });
    header[hdr::kSoloed] = uint8_t(soloed > 255 ? 255 : soloed);
    bool marked = false;
    // Solo-safe channels alone start nothing: at least one user solo is needed before they act as
    // sources.
    if (soloed > 0) {
        ForEachChannel(header, [&](uint8_t* r) {
            if (IsMaster(r)) r[chn::kSolo] |= kSoloPath;
        });
        // Soloed and solo-safe channels are sources: the click stays audible with its path.
        ForEachChannel(header, [&](uint8_t* r) {
            if (InUse(r) && (r[chn::kSolo] & (kSoloUser | kSoloSafe)) && (Flags(r) & kFlagSolo)) {
                MarkSource(w, r);
                marked = true;
            }
        });
    }
    if (marked) {
        ForEachChannel(header, [&](uint8_t* r) {
            if (r[chn::kSolo] == 0) r[chn::kMute] |= kMuteBySolo;
        });
        if (family >= 0 && family < 32) AudioSolo().active |= 1u << family;
    }
    AudioSolo().deepest = w.deepest;
    // Called last, so the listener sees finished marks, and also when no solo is left.
    if (AudioSolo().mixer_changed) AudioSolo().mixer_changed();
}

} // namespace mizar::audio::config
