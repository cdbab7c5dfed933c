// The right-hand partner of an audio object on a stereo Track: the object on the mono Track
// that carries the pair's right channel; and the question before such halves are deleted.
#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::config {

namespace {

// Finds the object on the mono Track that carries the right channel of a stereo Track, and settles
// what happens when a deletion would take such a mono half. Stereo index n stands for the mono
// indexes 2n and 2n + 1. The question works in passes: mark the records of the selected objects,
// look for stereo Tracks that stay while a half goes, ask, then adjust the selection. Nothing is
// deleted here; only work marks and selection bytes change.
constexpr uint32_t kObjChannel = 142, kObjFamily = 147;
constexpr int kEnvTypeAudio = 17;

int16_t i16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// n is a byte offset into the object table. Offsets of 0 and below give null, which lets
// AudioObjectRightPartnerObject use 0 for no partner.
uint8_t* ObjectOf(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    song::Addr a = s && n > 0 ? environment::EnvObjectOfSong(s, n) : 0;
    return a && uint64_t(a) + kObjFamily + 1 <= s->end() ? s->ptr(a) : nullptr;
}

} // namespace

// Without bit 0x20 in the slot flags the family is not skipped. With it, either the preference
// being off or the family's mono-pair flag is enough; a null header leaves the decision to the
// preference. This AudioConfigSlotOf fills in slot information, unlike the one that gives a
// record's slot number.
bool AudioFamilySkippedForPairs(int family, const uint8_t* header) {
    AudioConfigSlotInfo info;
    AudioConfigSlotOf(family, &info);
    const uint8_t flag_byte = uint8_t(info.slot_flags);
    if (!(flag_byte & 0x20)) return false;
    return !AudioConfig().pair_preference || (header && (platform::le32(header + hdr::kFlags) & (1u << 22)));
}

// -1 means left is not an audio object on a stereo Track, 0 that there is no partner to report,
// and a positive value is the partner's table offset.
int32_t AudioObjectRightPartnerObject(int32_t left, int32_t other) {
    const uint8_t* o = ObjectOf(left);
    if (o == nullptr || o[environment::envobj::kType] != kEnvTypeAudio) return -1;
    uint8_t* channel = AudioConfigRecordOfObject(o);
    uint8_t* header = AudioConfigLastBlock();
    if (channel == nullptr || header == nullptr || i16(channel + rec::kType) != kTypeTrack + kStereo) return -1;
    const int family = o[kObjFamily];
    AudioConfigSlotInfo info;
    AudioConfigSlotOf(family, &info);
    // Slot flag 0x10 makes the pair conditional: the family must not be skipped and the channel
    // needs flag bit 9. Without 0x10 neither is asked.
    if ((uint8_t(info.slot_flags) & 0x10) &&
        (AudioFamilySkippedForPairs(family, header) || !(platform::le32(channel + chn::kFlags) & (1u << 9))))
        return 0;
    uint8_t* right = AudioConfigFind(header, nullptr, kTypeTrack, 2 * i16(channel + rec::kIndex) + 1);
    if (right == nullptr) return 0;
    struct Find {
        int family, number;
        int32_t found;
    } f{family, AudioConfigSlotOf(header, right) + 1, 0};
    // The first object in table order.
    const uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 0; n < bytes && f.found == 0; n += 4) {
        const uint8_t* x = ObjectOf(int32_t(n));
        if (x && x[environment::envobj::kType] == kEnvTypeAudio && x[kObjFamily] == f.family &&
            i16(x + kObjChannel) == f.number)
            f.found = int32_t(n);
    }
    // Only the first match is considered: if it is other, the answer is 0 even when a later object
    // shows the same channel.
    return f.found == other ? 0 : f.found;
}

} // namespace mizar::audio::config

namespace mizar::audio::config {

namespace {

constexpr uint32_t kObjSelection = 80, kObjLayer = 90;
constexpr const char* kAlertStereoPair =
    "[2][The right channel of stereo|tracks is needed in the|Arrange.|Do you want to delete both|left & right "
    "channel?][No|Yes|Cancel]";

// A half that does not exist counts as unmarked.
bool Marked(const uint8_t* r) {
    return r != nullptr && platform::le16(r + rec::kWork) != 0;
}

// The stereo Track a mono Track belongs to, and the other way round: the mono halves 2n, 2n + 1.
uint8_t* StereoOfMono(uint8_t* header, const uint8_t* mono) {
    // Mono indexes 6 and 7 both lead to stereo index 3.
    return AudioConfigFind(header, nullptr, kTypeTrack + kStereo, i16(mono + rec::kIndex) / 2);
}

// Stereo Tracks that audio objects still show while one of their mono halves is going away.
bool PairAtRisk(int family, uint8_t* header, const uint8_t* stereo) {
    // A stereo Track that is itself marked goes away too, so its halves need no protection.
    if (int8_t(stereo[chn::kUse]) <= 0 || Marked(stereo)) return false;
    AudioConfigSlotInfo info;
    AudioConfigSlotOf(family, &info);
    if (AudioFamilySkippedForPairs(family, header)) return false;
    if ((uint8_t(info.slot_flags) & 0x10) && !(platform::le32(stereo + chn::kFlags) & (1u << 9))) return false;
    const int n = i16(stereo + rec::kIndex);
    return Marked(AudioConfigFind(header, nullptr, kTypeTrack, 2 * n)) ||
           Marked(AudioConfigFind(header, nullptr, kTypeTrack, 2 * n + 1));
}

// The family bound lets callbacks use the family as an index. Offset 0 is visited here, unlike in
// ObjectOf.
template <typename F> void ForEachAudioObject(F&& f) {
    song::SongArena* s = song::CurrentSong();
    if (s == nullptr) return;
    const uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 0; n < bytes; n += 4) {
        const song::Addr a = environment::EnvObjectOfSong(s, int32_t(n));
        if (!a || uint64_t(a) + kObjFamily + 1 > s->end()) continue;
        uint8_t* o = s->ptr(a);
        if (o[environment::envobj::kType] == kEnvTypeAudio && o[kObjFamily] < kFamilies) f(o);
    }
}

} // namespace

// Only Cancel returns -1. No and Yes both return 0, as does having nothing to ask, and their
// effect is left in the selection bytes.
int AudioAskDeleteStereoPair(int layer, void (*post_message)(int code)) {
    AudioConfigClearMarks();
    bool any = false;
    auto on_layer = [&](const uint8_t* o) {
        const int l = i16(o + kObjLayer);
        return l == layer || l == 1;
    };
    ForEachAudioObject([&](uint8_t* o) {
        if (int8_t(o[kObjSelection]) <= 0 || !on_layer(o)) return;
        if (uint8_t* r = AudioConfigRecordOfObject(o)) {
            platform::put_le16(r + rec::kWork, 1);
            any = true;
        }
    });
    if (!any) return 0;
    int at_risk = 0;
    for (int f = 0; f < kFamilies; ++f) {
        uint8_t* h = AudioConfigBlockOfFamily(f);
        for (uint8_t* r = AudioConfigNextRecord(h, h); r && i16(r + rec::kType) >= 0; r = AudioConfigNextRecord(h, r))
            if (i16(r + rec::kType) == kTypeTrack + kStereo && PairAtRisk(f, h, r)) ++at_risk;
    }
    if (at_risk == 0) return 0;
    const int answer = app::ShowAlert(2, kAlertStereoPair);
    if (answer == 3) return -1;
    bool deselected = false;
    // The marks stay as they are during this pass, so changing one object's selection does not
    // alter what is found for the next.
    ForEachAudioObject([&](uint8_t* o) {
        uint8_t* r = AudioConfigRecordOfObject(o);
        uint8_t* h = AudioConfigLastBlock();
        if (r == nullptr || h == nullptr) return;
        const int type = i16(r + rec::kType);
        if (answer == 2 && type == kTypeTrack + kStereo && int8_t(o[kObjSelection]) <= 0 &&
            PairAtRisk(o[kObjFamily], h, r)) {
            o[kObjSelection] = 1; // both halves go
        } else if (answer == 1 && type == kTypeTrack && int8_t(o[kObjSelection]) > 0) {
            const uint8_t* stereo = StereoOfMono(h, r);
            if (stereo != nullptr && int8_t(stereo[chn::kUse]) > 0 && !Marked(stereo)) {
                o[kObjSelection] = 0; // the mono half stays for the stereo Track
                deselected = true;
            }
        }
    });
    if (deselected && post_message) post_message(520);
    return 0;
}

} // namespace mizar::audio::config
