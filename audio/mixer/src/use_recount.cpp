// The use recount: audio objects of a family count into their channel records, which decides what
// is in use, the name flag of mono halves beside a used stereo channel, and the solo count.
#include <algorithm>

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/solo.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;

namespace {

// Byte offsets into an environment object.
constexpr uint32_t kObjChannel = 142, kObjFamily = 147, kObjChangeFlags = 148, kObjGeometry = 86,
                   kObjLayoutByte = 188;
constexpr uint16_t kChangeMutedBySolo = 0x4000, kChangeSendOnly = 0x2000, kChangeUse = 32;
constexpr uint32_t kFlagSolo = 1u << 13;

int16_t I16(const uint8_t* p) { return int16_t(le16(p)); }

// Handed to the object callbacks through their integer argument; it lives on the stack of
// AudioConfigRecountUse for the length of the pass.
struct Pass {
    uint8_t* header;
    int family;
    int stage;
};

// Null for objects of another type or family. Channel numbers in objects start at 1, so channel 1
// is slot 0 and anything lower means none.
uint8_t* ChannelOf(const Pass& p, uint8_t* o) {
    if (o[environment::envobj::kType] != 17 || o[kObjFamily] != p.family) return nullptr;
    int n = I16(o + kObjChannel);
    return n >= 1 ? AudioConfigRecordAtSlot(p.header, n - 1) : nullptr;
}

// The stereo channel that covers a mono one: mono 6 and 7 both lead to stereo 3. A stereo channel
// has no counterpart.
uint8_t* Counterpart(uint8_t* header, const uint8_t* c) {
    int type = I16(c + rec::kType), index = I16(c + rec::kIndex);
    if (type & kStereo) return nullptr;
    return AudioConfigFind(header, nullptr, type | kStereo, index / 2);
}

void Flag(uint8_t* o, uint16_t f) { put_le16(o + kObjChangeFlags, uint16_t(le16(o + kObjChangeFlags) | f)); }

} // namespace

// Returns how many records changed their use. The use byte is signed: positive is the number of
// objects, 0 is unused, and negative marks a mono half whose stereo channel is in use as well.
int AudioConfigRecountUse(uint8_t* header) {
    if (!header) return 0;
    Pass p{header, I16(header + hdr::kFamily), 0};
    header[hdr::kFilled] = 1;
    header[hdr::kSoloed] = 0;
    int n = I16(header + hdr::kCount);
    for (int s = 0; s < n; ++s)
        if (uint8_t* c = AudioConfigRecordAtSlot(header, s)) {
            c[chn::kPrevUse] = c[chn::kUse];
            c[chn::kUse] = 0;
        }
    // Counting has to finish for all objects before the next pass, which compares the totals of
    // different channels.
    EnvForEachObject(
        [](uint8_t* o, intptr_t a) -> int32_t {
            auto* p = reinterpret_cast<Pass*>(a);
            uint8_t* c = ChannelOf(*p, o);
            if (!c) return 0;
            // Capped at 127, as a higher count would read as negative.
            c[chn::kUse] = uint8_t(std::min(int(int8_t(c[chn::kUse])) + 1, 127));
            // Noted on the object now, because the final sweep reduces mute and solo to the bits
            // that outlast a recount.
            if (c[chn::kMute] == kMuteBySolo) Flag(o, kChangeMutedBySolo);
            else if (c[chn::kSolo] == kSoloSendOnly) Flag(o, kChangeSendOnly);
            return 1;
        },
        reinterpret_cast<intptr_t>(&p));
    EnvForEachObject(
        [](uint8_t* o, intptr_t a) -> int32_t {
            auto* p = reinterpret_cast<Pass*>(a);
            uint8_t* c = ChannelOf(*p, o);
            if (!c) return 0;
            // A solo left on a channel only a small object shows is dropped.
            if ((c[chn::kSolo] & kSoloUser) && int8_t(c[chn::kUse]) == 1 && I16(o + kObjGeometry) <= 25)
                c[chn::kSolo] &= uint8_t(~kSoloUser);
            uint8_t* s = Counterpart(p->header, c);
            // Runs once per object, but a channel with two objects goes from 2 to -2 only once:
            // the second visit finds it negative and leaves it alone.
            if (s && int8_t(s[chn::kUse]) > 0 && int8_t(c[chn::kUse]) > 0) c[chn::kUse] = uint8_t(-int8_t(c[chn::kUse]));
            // Compared after the sign change, so a half that becomes covered by its stereo channel
            // counts as changed too.
            if (c[chn::kUse] != c[chn::kPrevUse]) {
                Flag(o, kChangeUse);
                o[kObjLayoutByte] = 0;
            }
            return 0;
        },
        reinterpret_cast<intptr_t>(&p));
    int changed = 0, soloed = 0;
    for (int s = 0; s < n; ++s) {
        uint8_t* c = AudioConfigRecordAtSlot(header, s);
        if (!c) continue;
        int type = I16(c + rec::kType), index = I16(c + rec::kIndex);
        if (type & 4) put_le16(c + chn::kInput, 0); // outputs and buses
        if (int8_t(c[chn::kUse]) < 1) {
            // A record that does not exist is not reported as unused, so the defaults below apply
            // only where the counterparts exist.
            auto unused = [&](int t, int i) {
                const uint8_t* r = AudioConfigFind(header, nullptr, t, i);
                return r && int8_t(r[chn::kUse]) < 1;
            };
            // Keeps the first stereo output in use when neither of its mono halves is.
            if (type == (kTypeOutput | kStereo) && index == 0 && unused(kTypeOutput, 0) && unused(kTypeOutput, 1))
                c[chn::kUse] = 1;
            // Likewise, buses 0 and 1 stay in use while the first stereo bus is not.
            if (type == kTypeBus && index < 2 && unused(kTypeBus | kStereo, 0)) c[chn::kUse] = 1;
        }
        // Comes after the defaults, so a channel kept in use by them is not reported as changed on
        // every recount.
        if (c[chn::kUse] != c[chn::kPrevUse]) ++changed;
        uint8_t* st = Counterpart(header, c);
        c[chn::kName] = (st && int8_t(st[chn::kUse]) > 0) ? '*' : ' ';
        c[chn::kMute] &= kMuteUser;
        // An unused channel loses its solo bits altogether, kSoloSafe included.
        c[chn::kSolo] = int8_t(c[chn::kUse]) > 0 ? uint8_t(c[chn::kSolo] & (kSoloUser | kSoloSafe)) : 0;
        if ((c[chn::kSolo] & kSoloUser) && int8_t(c[chn::kUse]) > 0 && (le32(c + chn::kFlags) & kFlagSolo)) ++soloed;
    }
    header[hdr::kSoloed] = uint8_t(std::min(soloed, 255));
    // Also runs with no solo left if the family is still marked active, so that the end of the
    // last solo takes effect. The range check keeps the shift valid.
    if (p.family >= 0 && p.family < 32 && (soloed || (AudioSolo().active & (1u << p.family))))
        AudioSoloRecompute(header, nullptr, false);
    return changed;
}

} // namespace mizar::audio::config
