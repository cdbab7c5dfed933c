#pragma once
// What the audio file side asks of the running driver families about files: which families may
// play from a drive, which play interleaved stereo files, which opened a file, and the notice that
// a range of a file changed. Each answer comes from the hooks the drivers install; without them a
// drive serves every family, every family plays interleaved files and no driver holds a file.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace mizar::audio {

// Every family's bit (families 0 .. 12).
constexpr int32_t kAllFamiliesMask = 0x1FFF;

struct FileDriverHooks {
    // (folder) -> the families that may use the drive holding it; 0 none, -1 no driver list.
    std::function<int32_t(const std::string& folder)> drive_family_mask;
    // (others out) -> the active families that play interleaved stereo files.
    std::function<int32_t(int32_t* others)> interleaved_mask;
    // (entry, path) -> the families whose drivers opened the file.
    std::function<int32_t(uint8_t* entry, const std::string& path)> register_file;
    // (entry, first frame, frames) -> a range of the file changed.
    std::function<void(uint8_t* entry, int32_t first, int32_t count)> range_changed;
    // The audio preference word: files are located, searched and pre-listened only at 0x41.
    uint16_t preference_word = 0x41;
};
FileDriverHooks& FileDrivers();
void FileDriversReset();

int32_t AudioDriveFamilyMask(const std::string& folder);
int32_t AudioDriversInterleavedMask(int32_t* others);
int32_t AudioDriversRegisterFile(uint8_t* entry, const std::string& path);
void AudioFileRangeChanged(uint8_t* entry, int32_t first, int32_t count);
uint16_t AudioPreferenceWord();

} // namespace mizar::audio
