#pragma once
// The objects of a song between the 4.8 layout and the version-5 layout. Sequence-like objects
// (sequences, global track lists, signature, tempo and score-format lists, entries 16 and 76 of
// the environment globals) have a 148-byte head with 14-byte track records in the 4.8 layout
// and a 178-byte head with 20-byte records now; environment objects are 78 bytes longer now
// (inserted at byte 2). Each converted object carries a mark, so nothing is converted twice.
// Current song; GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::song::file {

// Modes of every conversion.
constexpr int kMarkCurrent = 1, kGrowToCurrent = 2, kShrinkToOld = 3, kClearMarks = 4;
// Results of the pass and of a sequence-like object: 0 done (or nothing to do), 1 the song could
// not make room, 2 an object's bytes do not hold what its fields say (nothing of it changed).
constexpr int kConvertNoRoom = 1, kConvertDamaged = 2;
// Results of an environment object below 1: -1 no room, -2 damaged, -99 a macro too large.
constexpr int32_t kEnvNoRoom = -1, kEnvDamaged = -2, kEnvMacroTooLarge = -99;
constexpr int32_t kMacroMostBytes = 32700;
constexpr int kMacroMostLevels = 100;
constexpr int32_t kEnvGrowth = 78, kSequenceGrowth = 30, kTrackRecordGrowth = 6;
constexpr uint16_t kEnvMark = 0x4040;
constexpr uint32_t kEnvUnsetField = 34536; // the two 32-bit fields at 64 and 72 of a grown object

constexpr const char* kAlertMacroTooLarge =
    "[1][This environment macro object cannot be converted because it is too large.][Continue]";

// The pass over the current song: 0, or the first non-zero result of an object.
int ConvertSongObjects(int mode);
// One sequence-like object at `object`: a result of the pass.
int ConvertSequenceObject(Addr object, int mode);
// One environment object, a macro with its inner objects: in modes 2 and 3 the bytes added or
// removed (0 when it already had the layout), else 0; below 0 a failure (above).
int32_t ConvertEnvObject(Addr object, int mode);
// The converter of an object table's environment objects: -99 shows its alert and deletes the
// object from `table` (the pass goes on); other failures answer 1 or 2.
int32_t ConvertEnvTableObject(uint32_t table, Addr object, int mode, int32_t number);

// Installs the pass into the song file's services (the reader's and the 4.8 save's conversions).
void InstallSongObjectConversion();

} // namespace mizar::song::file
