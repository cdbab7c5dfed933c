#pragma once
// User labels of a family's inputs, outputs and buses, kept in the "IOLabels <family>" file, and
// the names shown for channels and families. A table lives from its driver's start to its stop.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio::config {

constexpr uint32_t kLabelEntrySize = 28, kLabelFileHead = 4;
constexpr uint8_t kLabelDefault = 1, kLabelShowDriver = 2, kLabelShowUser = 4;
namespace lbl {
constexpr uint32_t kKind = 0, kFlags = 1, kIndex = 2, kLong = 4, kLongSize = 16, kShort = 20, kShortSize = 8;
}
constexpr const char* kAlertLabelSave = "[1][Error % while saving I/O Lables.][Continue]";

using IOLabelRecord = std::array<uint8_t, kLabelEntrySize>;
struct IOLabelTable {
    uint32_t count[16] = {}, first[16] = {};
    uint32_t total = 0, unplaced = 0, checksum = 0;
    std::vector<IOLabelRecord> entries;
    // Entries of the file that found no place with the current driver: kept so a save keeps them.
    std::vector<IOLabelRecord> unplaced_entries;
    // The entries as loaded: a sum of words misses swapped labels, so a save compares these.
    std::vector<IOLabelRecord> loaded;
};
struct IOLabelState {
    IOLabelTable* tables[13] = {};
    // The folder of the label files; empty for the program's own (or the per-user one when that
    // cannot be written).
    std::string folder;
    // The driver's channel name for the display rule, false when it gives none; without it the
    // driver slots are asked.
    bool (*driver_name)(int family, int type, int index, char* out, int size) = nullptr;
};
IOLabelState& IOLabels();
void ResetIOLabels();

IOLabelTable* IOLabelTableCreate(int family);
uint8_t* IOLabelEntry(int family, int type, int index);
void IOLabelTableClear(int family, int type);
uint32_t IOLabelChecksum(const IOLabelTable& table);
std::string IOLabelFilePath(int family);
// Reads the family's file into a fresh default table; a missing or foreign file leaves the defaults.
IOLabelTable* IOLabelsLoad(int family);
// Parses a label file image into the table (the fuzzed reader); the entries that found no place.
uint32_t IOLabelsRead(IOLabelTable& table, int family, const uint8_t* data, size_t size);
// Writes the table when it changed since loading (whole, through a temporary file), then frees it.
// 0, or the error code (alerted).
int IOLabelsSave(int family);
void IOLabelTableFree(int family);

// The name shown for a channel: user label, the driver's name, or the configured name.
std::string AudioChannelDisplayName(const uint8_t* header, const uint8_t* channel, bool short_name);
const char* AudioFamilyShortName(int family);

} // namespace mizar::audio::config
