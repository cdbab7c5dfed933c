#pragma once
// The preset headers of a SoundFont 2 file (RIFF "sfbk", its "pdta" list, the "phdr" records):
// every chunk size is bounded by its parent and the file, and every record by its chunk.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::sfman {

struct Sf2Preset {
    std::string name;
    uint16_t preset = 0, bank = 0;
};

// Reads `count` bytes at `offset` of the file into `out`; false when they are not all there.
using Sf2ReadAt = std::function<bool(uint64_t offset, size_t count, uint8_t* out)>;

// The presets in file order (the terminal record left out); false for a file that is no SoundFont
// or is damaged. `file_size` bounds every chunk.
bool ReadSf2Presets(uint64_t file_size, const Sf2ReadAt& read, std::vector<Sf2Preset>* presets);
bool ReadSf2PresetsFromMemory(const uint8_t* data, size_t size, std::vector<Sf2Preset>* presets);
bool ReadSf2PresetsFromFile(const std::string& path, std::vector<Sf2Preset>* presets, uint64_t* file_size);

} // namespace mizar::sfman
