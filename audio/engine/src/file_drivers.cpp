/*
 * Forwards each file driver query to a hook in one shared table and falls back to a neutral answer
 * when that hook is not set, so callers need no check of their own.
 */
#include "audio/engine/file_drivers.h"

namespace mizar::audio {

FileDriverHooks& FileDrivers() {
    static FileDriverHooks hooks;
    return hooks;
}

void FileDriversReset() {
    FileDrivers() = FileDriverHooks{};
}

int32_t AudioDriveFamilyMask(const std::string& folder) {
    const auto& h = FileDrivers();
    return h.drive_family_mask ? h.drive_family_mask(folder) : kAllFamiliesMask;
}

int32_t AudioDriversInterleavedMask(int32_t* others) {
    const auto& h = FileDrivers();
    if (h.interleaved_mask) return h.interleaved_mask(others);
    // Without a hook every family is reported in the result, so none is left for others.
    if (others) *others = 0;
    return kAllFamiliesMask;
}

int32_t AudioDriversRegisterFile(uint8_t* entry, const std::string& path) {
    const auto& h = FileDrivers();
    return h.register_file ? h.register_file(entry, path) : 0;
}

void AudioFileRangeChanged(uint8_t* entry, int32_t first, int32_t count) {
    const auto& h = FileDrivers();
    if (h.range_changed) h.range_changed(entry, first, count);
}

uint16_t AudioPreferenceWord() {
    return FileDrivers().preference_word;
}

} // namespace mizar::audio
