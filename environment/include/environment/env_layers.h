#pragma once
// The layer table of the environment: record 8 of the song's environment globals, an array of
// 32-byte entries (entry n at byte 32 n; entry 0's first two bytes are the record's size word),
// each naming its layer at byte 16 within 16 bytes. Layer 0 is "All Objects", layer 1 "Global
// Objects" (shown on every layer); both are reserved. GUI thread only.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::environment {

namespace layer {
constexpr int32_t kRecord = 8;
constexpr uint32_t kEntry = 32, kName = 16, kNameBytes = 16, kUserNameChars = 14;
constexpr int kFirstFree = 2;
constexpr int kMostAppended = 50;
} // namespace layer

// The layer table of the current song (its address), 0 when the song has none; also refreshes
// the layer count.
song::Addr EnvLayerTable();
int EnvLayerCount();
// Entry n, null when n is negative or not below the count.
uint8_t* EnvLayerEntry(int n);
// The name of layer n read within its 16 bytes, leading blank included; empty when none.
std::string EnvLayerName(int n);
// Inserts a zeroed entry named "(unnamed)" before the entry at `position` (at the end when it is
// negative or not below the count; never before entry 2). Answers the new layer's number, -1
// when the table is missing or cannot grow.
int EnvCreateLayer(int position);
// A name the user entered: a blank, then up to 14 characters of `name`.
void EnvSetLayerName(int n, const char* name);
// The highest layer any object of the current song is on (0 when none).
int EnvHighestUsedLayer();
// Appends entries, at most 50, until the table has more entries than the highest used layer.
int EnvEnsureLayerExists();
// With at least 21 entries and more than the highest used layer + 10, cuts the table to that
// many entries. Answers the entries removed.
int EnvTrimLayerTable();
// Deletes layer n: layers 0 and 1 are refused with an alert; the table is trimmed; objects left on
// the layer are deleted after a question (the Clear command, one undo step) or the command
// stops; the entry goes and objects on higher layers move down by one. 0 done, -1 refused.
int EnvDeleteLayer(int n);
// Makes room for a layer at n (at least 2): a new entry there, objects on it and above move up.
int EnvInsertLayer(int n);

} // namespace mizar::environment
