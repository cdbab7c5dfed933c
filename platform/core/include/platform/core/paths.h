#pragma once
// Where the program's files live: its own folder, the "Windows directory" (settings, registry
// hives, the profile file) and the per-user cache folder.
#include <string>

namespace mizar::platform {

// The folder of the running executable, ending in '/'.
std::string ProgramDirectory();
// $MIZAR_HOME, else $XDG_CONFIG_HOME/mizar-obsidian, else ~/.config/mizar-obsidian; created
// (mode 0700) when missing; ends in '/'.
std::string WindowsDirectory();
// $XDG_CACHE_HOME/mizar-obsidian, else ~/.cache/mizar-obsidian (under $MIZAR_HOME/cache when that
// is set, so tests stay in their folder); created when missing; ends in '/'.
std::string CacheDirectory();
// $XDG_DATA_HOME/mizar-obsidian, else ~/.local/share/mizar-obsidian (under $MIZAR_HOME/data when
// that is set); the user's own instruments and the like; created when missing; ends in '/'.
std::string DataDirectory();
// The folder for the settings files and folders the program keeps for the user (I/O labels,
// plug-in settings, the VST folder): the per-user settings folder, so the program's own folder is
// only ever read.
std::string WritableProgramDirectory();

// Creates a folder and its parents (mode 0700 for new ones); true when it exists afterwards.
bool MakeDirectories(const std::string& path);
bool IsWritableDirectory(const std::string& path);
// "a/b/c.txt" -> "a/b/", "c.txt"
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);
// Joins a folder and a name with exactly one '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace mizar::platform
