#pragma once
// The fields of the program's records the interchange library reads through host pointers, with
// their places taken from the program's own layout headers. Header-only: the library links none
// of the program's code. Every reader takes a null record and answers a neutral value.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/documents.h"
#include "audio/engine/driver_slots.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "song/arena.h"
#include "song/layout.h"

namespace mizar::interchange::rec {

inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void set_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
// A zero-ended text of at most `n` characters.
inline std::string text_at(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

// AudioFileEntry.
namespace entry {
namespace afe = audio::files::afe;
inline std::string name(const uint8_t* e) {
    return e ? text_at(e + afe::kName, afe::kNameEnd - afe::kName) : std::string();
}
inline int32_t channels(const uint8_t* e) {
    return e ? int16_t(le16(e + afe::kChannels)) : 0;
}
// -32 marks 32-bit float.
inline int32_t bits(const uint8_t* e) {
    return e ? int16_t(le16(e + afe::kBits)) : 0;
}
inline int32_t rate(const uint8_t* e) {
    return e ? int32_t(le32(e + afe::kRate)) : 0;
}
inline int32_t frames(const uint8_t* e) {
    return e ? int32_t(le32(e + afe::kFrames)) : 0;
}
// The stereo partner's id, -1 when none (stored as the id plus 4, 0 for none).
inline int32_t partner(const uint8_t* e) {
    const int32_t v = e ? int32_t(le32(e + afe::kPartner)) : 0;
    return v == 0 ? -1 : v - 4;
}
inline bool right_half(const uint8_t* e) {
    return e && e[afe::kSide] != 0;
}
inline uint32_t export_mark(const uint8_t* e) {
    return e ? le32(e + afe::kWorkCounter) : 0;
}
inline void set_export_mark(uint8_t* e, uint32_t v) {
    if (e) set_le32(e + afe::kWorkCounter, v);
}
inline bool fade_file(const uint8_t* e) {
    return e && e[afe::kFadeFile] != 0;
}
} // namespace entry

// The current song's header and its folders' track records.
inline int32_t root_folder(const song::SongArena* s) {
    if (!s || !s->data() || s->block_size() < song::hdr::kRootFolder + 4) return -1;
    return int32_t(le32(s->data() + song::hdr::kRootFolder));
}
// Track records of a SequenceHeader: count bounded by what its 16-bit size claims and by `limit`,
// the bytes the caller knows the sequence has.
inline int32_t track_record_count(const uint8_t* sequence, uint32_t limit) {
    if (!sequence || limit < song::seq::kSize) return 0;
    const uint32_t area = le16(sequence + song::seq::kTrackAreaSize);
    const uint32_t room = limit - song::seq::kSize;
    return int32_t(std::min(area, room) / song::trk::kSize);
}
inline const uint8_t* track_record(const uint8_t* sequence, int32_t i) {
    return sequence + song::seq::kSize + song::trk::kSize * uint32_t(i);
}
inline int32_t track_object(const uint8_t* track) {
    return track ? le16(track + song::trk::kObject) : 0;
}

// EnvObject.
inline std::string object_name(const uint8_t* o) {
    return o ? text_at(o + environment::envobj::kName + 1, 31) : std::string();
}

// AudioChannelRecord: what slot 252 takes.
struct ChannelKey {
    int32_t family = -1, type = 0, index = 0;
};
inline ChannelKey channel_key(const uint8_t* r) {
    if (!r) return {};
    return {int16_t(le16(r + audio::config::chn::kFamily)), int16_t(le16(r + audio::config::rec::kType)),
            int16_t(le16(r + audio::config::rec::kIndex))};
}

// Driver channel state.
namespace channel {
// The state flag a track channel gets when its family holds stereo channels as one record.
constexpr uint32_t kStereoFlag = 0x80;
inline bool stereo(const audio::AudioChannelState* c) {
    return c && (c->flags & kStereoFlag) != 0;
}
// A stereo channel's mode: 1 both sides, 2 the left only, 3 the right only.
inline int32_t stereo_mode(const audio::AudioChannelState* c) {
    return c ? c->pair : 0;
}
// A mono channel's pairing: -1 unpaired, odd the left and even the right of a pair.
inline int32_t pairing(const audio::AudioChannelState* c) {
    if (!c || !c->partner) return -1;
    return c->index < c->partner->index ? 1 : 2;
}
// The pan byte (0..127; an unset pan counts as the centre).
inline int32_t pan(const audio::AudioChannelState* c) {
    return c && c->pan >= 0 ? c->pan & 0x7f : 64;
}
} // namespace channel

// The document's file as a spec.
inline app::FileSpec document_spec(const app::DocumentRecord* d) {
    app::FileSpec s;
    if (d) {
        s.folder = d->folder;
        s.name = d->name;
    }
    return s;
}

} // namespace mizar::interchange::rec
