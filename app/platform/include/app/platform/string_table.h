#pragma once
// The string table: numbered strings of the program (alert texts of the error reports, the menu
// help lines, the preferences file name), in English and in the other languages that have one.
#include <cstdint>
#include <optional>
#include <string>

namespace mizar::app {

// The string of that number in the current language, else in English; nullopt when missing.
std::optional<std::string> LoadResString(uint32_t id);

// Loads string `id` as an alert text whose "^0".."^3" take the four strings. The strings are
// inserted as they are: a name holding '|' or ']' cannot change the alert's lines or groups.
void PrepareStringAlert(uint32_t id, const char* s0 = nullptr, const char* s1 = nullptr,
                        const char* s2 = nullptr, const char* s3 = nullptr);
// Shows the prepared alert when `id` is the one prepared; otherwise answers `default_button`.
int ShowStringAlert(uint32_t id, int default_button);

} // namespace mizar::app
