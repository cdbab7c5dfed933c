#pragma once
// The ZORV 14 family's common ground: one numbering of parameters for all three members (1 .. 143,
// each member creating its own subset), one table of factory defaults, and a 600-byte settings
// chunk that every member writes and reads in the same layout, so a member ignores the numbers it
// lacks. The panel-bearing base (plugins/instruments/vocoder_plugin_base.h) runs these.
//
// Threads: defaults and chunks run where settings are loaded and saved, never on the audio thread.
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter.h"

#include <cstddef>
#include <cstdint>

namespace mizar::plugins::instruments {

constexpr int32_t kVocoderFamilyNumbers = 144; // entry 0 always empty
constexpr uint32_t kVocoderChunkSize = 600;
constexpr int32_t kVocoderSynthId = 220;
constexpr int32_t kVocoderFilterbankId = 221;
constexpr int32_t kVocoderTrackOscillatorId = 188;

// Offsets of the chunk's head and of value n (24 + 4n).
constexpr size_t kVocChunkSizeAt = 0;
constexpr size_t kVocChunkVersionAt = 4;
constexpr size_t kVocChunkSwapAt = 6;
constexpr size_t kVocChunkZeroAt = 7;
constexpr size_t kVocChunkCountAt = 8;
constexpr size_t kVocChunkMakerAt = 12;
constexpr size_t kVocChunkTagAt = 16;
constexpr size_t kVocChunkIdAt = 20;
constexpr size_t kVocChunkValuesAt = 24;
constexpr size_t VocoderChunkValueAt(int32_t n) {
    return kVocChunkValuesAt + 4u * size_t(n);
}

// The parameters a member holds, by family number.
struct VocoderFamilyTable {
    PluginParameter* entries[kVocoderFamilyNumbers] = {};
};

// The "Filter" list of 144 factory values, value n for number n. Owned by the caller.
ValueList* VocoderFactoryDefaults();
// Gives every held parameter its factory value as its own default (its current value untouched),
// keeps no list, then resets every parameter to its own default.
void VocoderApplyFactoryDefaultsTo(BuiltinPlugin& plugin, const VocoderFamilyTable& table);
// 600 with no buffer; else writes the record into buffer[0 .. 599] and answers 600.
uint32_t VocoderWriteSettingsChunk(const VocoderFamilyTable& table, int32_t plugin_id, uint8_t* buffer);
// Reads a record of `held` bytes; false, with nothing changed, for a damaged or foreign one (size
// other than 600, count 0 or above 144, a shorter buffer, version, byte 7, maker, tag or id).
// Numbers at or above the record's count are reset to their defaults; a value that is not a
// number is skipped.
bool VocoderReadSettingsChunk(BuiltinPlugin& plugin, const VocoderFamilyTable& table, int32_t plugin_id,
                              const uint8_t* chunk, size_t held);

} // namespace mizar::plugins::instruments
