#pragma once
// The recently used folders of each kind of file selector, kept in the registry under the
// program's key: up to five slots lettered 'A' to 'E' ("Recent<Kind>DirA" ...) and an order
// string of their letters, the most recent first ("Recent<Kind>DirOrder"). GUI thread only.
#include <string>
#include <vector>

namespace mizar::app {

constexpr size_t kRecentFolderSlots = 5;
constexpr size_t kRecentFolderMaxBytes = 260;
constexpr size_t kRecentFolderShortenFrom = 51;

// The folders of a kind ("Song", "Audio", ...), the most recent first.
std::vector<std::string> RecentFolders(const std::string& kind);
// Puts the folder first: a listed folder moves to the front, a new one takes a free letter or,
// with all five used, the oldest one's.
void RecordRecentFolder(const std::string& kind, const std::string& folder);
void RemoveRecentFolder(const std::string& kind, const std::string& folder);
// The most recent folder, empty when none.
std::string MostRecentFolder(const std::string& kind);
// What the list shows: a folder of 51 characters or more without its first path component.
std::string RecentFolderDisplayName(const std::string& folder);

} // namespace mizar::app
