#pragma once
// Transform: selects a sequence's events by the conditions of a transform set and changes them by
// its operations, one sequence or a folder's launches at a time. The sets themselves are in
// transform_sets.h; the evaluators of each condition and operation code are the MIDI engine's.
// Current song, GUI thread. The undo step is the caller's.
#include <array>
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::midi {

namespace transform {
// Record offsets: seven blocks of {condition, operation, condition A, B, operation A, B}.
constexpr uint32_t kPosition = 142, kSubposition = 160, kStatus = 178, kChannel = 196, kData1 = 214,
                   kData2 = 232, kLength = 250;
constexpr uint32_t kBlocks[7] = {kPosition, kSubposition, kStatus, kChannel, kData1, kData2, kLength};
constexpr uint32_t kMode = 280, kSources = 282, kSysexLength = 292, kMapIndex = 290, kMap = 302;
constexpr int kMapSize = 128;
// The quantize code the Quantize and Qua&Min position operations hand to the quantizer.
constexpr uint32_t kQuantizeCode = kPosition + 14;
enum Mode { kApply = 0, kApplyDeleteUnselected = 1, kDeleteSelected = 2, kCopyAndApply = 3 };
// RunTransform and TransformSequence flags.
constexpr uint32_t kSelect = 0x01, kSelectToo = 0x02, kClearSelection = 0x04, kOperate = 0x08, kNotify = 0x10,
                   kStatusLine = 0x20, kAllLaunches = 0x40;
// The window's three buttons.
constexpr uint32_t kSelectOnly = kSelect | kClearSelection | kNotify | kStatusLine;
constexpr uint32_t kOperateOnly = kOperate | kNotify | kStatusLine;
constexpr uint32_t kSelectAndOperate = kSelect | kClearSelection | kOperate | kNotify | kStatusLine;
} // namespace transform

// A working copy of a set, with every field the walk reads made safe: a record from an older or
// damaged song may be short or hold a mode, source selector or SysEx length out of range.
using TransformRecord = std::array<uint8_t, 430>;
TransformRecord CheckedTransformRecord(const uint8_t* set, size_t size);

struct TransformCounts {
    int64_t events = 0;    // events found (selected, or operated on without a select phase)
    int32_t visited = 0;   // sequences walked
    int32_t sequences = 0; // sequences with at least one match
    int32_t last_sequence = -1;
    int64_t uncopied = 0; // copies and note ends left out for lack of room
};

// The set for a set number: a protected one (0 to -13) built in set 0, or user set n; 0 when none.
song::Addr LoadTransformSet(int32_t n);
bool TransformSetProtected(int32_t n);
// Both status values of a transformer or set record select notes.
void InitTransformerStatus(uint8_t* record);

// One sequence whose events lie `offset` ticks before their song positions.
void TransformSequence(int32_t sequence, TransformRecord& set, uint32_t flags, int64_t offset,
                       TransformCounts& counts);
// A folder: every launched sequence (the selected launches, or all with kAllLaunches), recursively,
// each once; another sequence: itself.
void TransformFolder(int32_t sequence, TransformRecord& set, uint32_t flags, int64_t offset,
                     TransformCounts& counts);
// The whole run on `sequence` with set `set_number`: the counts, and with kStatusLine the text in
// `status`. False without a set ("No Transformset available").
bool RunTransform(int32_t sequence, int32_t set_number, uint32_t flags, TransformCounts* counts,
                  std::string* status);
std::string TransformStatusText(const TransformCounts& counts);

// The map editor's buttons on a 128-byte map. Smooth keeps local peaks and valleys with modifier
// state 8.
void TransformMapInit(uint8_t* map);
void TransformMapReverse(uint8_t* map);
void TransformMapInvert(uint8_t* map);
void TransformMapSmooth(uint8_t* map, int modifiers);
// A drag over the map from (from_index, from_value) to (index, value): every entry between the
// two points takes the straight line through them, so a quick drag leaves no gaps. Indices and
// values are clamped to 0-127.
void TransformMapDraw(uint8_t* map, int from_index, int from_value, int index, int value);
// The second data byte operation over every input 0-127: the window's transfer curve.
std::array<uint8_t, 128> TransformByte2Curve(const uint8_t* set);

constexpr const char* kTransformAlertNoSet = "[1][No Transformset available][Exit]";
constexpr const char* kTransformAlertProtected = "[1][This is a protected|Transform parameter set.|You "
                                                 "should create a user set|to customize parameters][OK]";

} // namespace mizar::midi
