#pragma once
// The transform window's parameter sets, kept as objects of the song's transform-set table (set n
// in slot 4n), and the fourteen built-in presets, which are built in set 0 on demand. GUI thread.
#include "song/arena.h"

#include <cstdint>
#include <string>

namespace mizar::midifunctions {

namespace transformset {
constexpr int32_t kSize = 430;
constexpr uint32_t kKind = 81, kPresetTag = 94, kByteSize = 98, kBlank = 100, kName = 101;
constexpr int32_t kNameSize = 32;
constexpr uint8_t kKindValue = 15;
constexpr uint16_t kUserTag = 4711;
constexpr int kPresets = 14; // 0 down to -13
} // namespace transformset

// Set n of the current song, made with 430 bytes when missing and initialised when its kind byte
// is not a set's; 0 when it cannot be had (no song, no room, or an object too short to grow).
song::Addr GetTransformSet(int32_t n);
// n >= 1: the existing set n, or 0 (nothing is made). n from -13 to 0: preset -n built in set 0
// (rewritten only when set 0 holds another preset); other n below 1 leave set 0 cleared.
song::Addr GetTransformSetOrPreset(int32_t n);
// A preset's name for n below 1, else the stored name of set n, or "** Create User Set! **".
std::string TransformSetName(int32_t n);

} // namespace mizar::midifunctions
