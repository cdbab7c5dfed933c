#pragma once
// Single preferences that other subsystems read: how many song versions the automatic backup
// keeps and the chosen language. Stored values out of their lists never index past them.
// GUI thread.
#include <cstdint>

namespace mizar::app {

namespace prefbytes {
constexpr uint32_t kAutoBackup = 8846; // signed byte, -1 (off) to 6
constexpr uint32_t kLanguage = 8848;   // signed byte, 1 (default) to 8
} // namespace prefbytes

// Versions kept for the Auto Backup choice: off 0, then 1, 3, 5, 10, 30, 50 and 100. A stored
// choice outside the list counts as off, so a damaged block never removes backups.
int BackupCountSetting();
// The language choice; 0 or below reads as 1 ("Default Language") and is stored back as 1. A
// value beyond the list also reads as 1 but is left as stored.
int LanguageSetting();

} // namespace mizar::app
