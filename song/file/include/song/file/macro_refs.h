#pragma once
// Environment macro object references across a layout conversion. A macro (environment object of
// type 25) holds inner objects back to back; cables between them (flag bit 1) store the distance
// to their destination in 2-byte units, which breaks when the inner objects change size. Before a
// macro's inner objects are converted, those distances become ordinals (0 the macro, n the n-th
// inner object, -1 none); afterwards the ordinals become distances in the new layout again.
// Also the walk over one object table that the song's object conversion uses. GUI thread only,
// current song.
#include <cstdint>

#include "song/arena.h"

namespace mizar::song::file {

// Calls `converter(object, mode, number)` for every used object of `table` (a boundary slot
// offset) in slot order; free slots (the null object, or the environment placeholder) are skipped.
// The first non-zero answer ends the walk and is returned; 0 when the walk completes.
using ObjectConverter = int32_t (*)(Addr object, int mode, int32_t number);
int32_t SongTableForEachObject(ObjectConverter converter, uint32_t table, int mode);

// The converter of the transform-set table: passes its arguments to the environment's
// MacroConvertOldFormat (through the song file services; 0 when none is installed).
int32_t TransformSetConvert(Addr object, int mode, int32_t number);

// Macro-internal cables of `object` (an inner object of `macro`) from distances to ordinals, and
// back. `old_layout`: the object is (now) in the 4.8 layout.
void MacroCablesToOrdinals(Addr macro, Addr object, bool old_layout);
void MacroCablesToOffsets(Addr macro, Addr object, bool old_layout);

// The inner objects of a macro in the 4.8 layout: the first (previous null) or the next; null at
// the end. The ordinal of the inner object at `address` (0 the macro itself, -1 none; for a null
// address the number of inner objects).
Addr MacroNextInnerOld(Addr macro, Addr previous);
// The same walk with the inner objects in either layout (the macro itself in the version-5 one).
Addr MacroNextInnerOf(Addr macro, Addr previous, bool old_layout);
int32_t MacroInnerOrdinalOld(Addr macro, Addr address);

// Field offsets by layout.
namespace macro {
constexpr uint8_t kMacroType = 25;
constexpr uint32_t kTypeByte = 81;
constexpr uint32_t kInnerCount = 146; // u32: inner area starts at 190 + 4 x this
constexpr uint32_t kInnerEnd = 142;   // u32: inner area ends at 190 + this
constexpr uint32_t kInnerBase = 190;
constexpr uint32_t kCableOffsetOld = 20, kCableOffset = 98;
constexpr uint32_t kFlagsOld = 60, kFlags = 138;
constexpr uint8_t kEventListFlag = 0x40;
constexpr uint8_t kInternalCable = 0x02;
} // namespace macro

} // namespace mizar::song::file
