/*
 * Keeps a short list of recently used folders for each kind in the user's registry. Folder paths
 * sit in lettered slots that stay put, and a separate order string lists the letters from newest
 * to oldest. Recording or removing a folder therefore rewrites at most one slot and the order.
 */
#include "app/platform/recent_folders.h"

#include "app/platform/error_reports.h"
#include "platform/store/registry.h"

namespace mizar::app {
namespace {

using platform::Hive;
using platform::Registry;

std::string order_name(const std::string& kind) { return "Recent" + kind + "DirOrder"; }
std::string slot_name(const std::string& kind, char letter) { return "Recent" + kind + "Dir" + letter; }

// The order string as stored, cut to valid, distinct letters so a damaged value cannot index
// beyond the five slots.
std::string read_order(const std::string& kind) {
    const std::string raw = Registry::GetString(Hive::CurrentUser, ProgramRegistryKey(), order_name(kind)).value_or("");
    std::string order;
    // A stored "BxAB" becomes "BA": the unknown letter and the repeat are dropped.
    for (char c : raw)
        if (c >= 'A' && c < char('A' + kRecentFolderSlots) && order.find(c) == std::string::npos) order += c;
    return order.substr(0, kRecentFolderSlots);
}

std::string read_slot(const std::string& kind, char letter) {
    return Registry::GetString(Hive::CurrentUser, ProgramRegistryKey(), slot_name(kind, letter)).value_or("");
}

} // namespace

std::vector<std::string> RecentFolders(const std::string& kind) {
    std::vector<std::string> folders;
    for (char letter : read_order(kind)) folders.push_back(read_slot(kind, letter));
    return folders;
}

std::string MostRecentFolder(const std::string& kind) {
    const std::string order = read_order(kind);
    return order.empty() ? std::string() : read_slot(kind, order[0]);
}

// Puts the folder at the front, reusing its slot if it has one. Empty and overlong paths are
// ignored.
void RecordRecentFolder(const std::string& kind, const std::string& folder) {
    if (folder.empty() || folder.size() > kRecentFolderMaxBytes) return;
    std::string order = read_order(kind);
    char letter = 0;
    for (char c : order)
        if (read_slot(kind, c) == folder) letter = c;
    if (!letter) {
        if (order.size() < kRecentFolderSlots) {
            // The first letter no slot of the order uses.
            for (char c = 'A'; c < char('A' + kRecentFolderSlots) && !letter; ++c)
                if (order.find(c) == std::string::npos) letter = c;
        } else {
            // All slots are taken, so the oldest folder is overwritten: order "CABDE" gives up
            // slot E and becomes "ECABD".
            letter = order.back();
        }
        Registry::SetString(Hive::CurrentUser, ProgramRegistryKey(), slot_name(kind, letter), folder);
    }
    // For a letter new to the order the position is the string's end, where erase removes nothing.
    // A known one moves: "BCA" with A recorded becomes "ABC".
    order.erase(order.find(letter) == std::string::npos ? order.size() : order.find(letter), 1);
    order.insert(order.begin(), letter);
    Registry::SetString(Hive::CurrentUser, ProgramRegistryKey(), order_name(kind), order.substr(0, kRecentFolderSlots));
}

// Removes the first match only. The freed letter leaves a gap that the next new folder can fill:
// "BCA" without C is "BA", and C is then the first unused letter.
void RemoveRecentFolder(const std::string& kind, const std::string& folder) {
    std::string order = read_order(kind);
    for (size_t i = 0; i < order.size(); ++i) {
        if (read_slot(kind, order[i]) != folder) continue;
        Registry::DeleteValue(Hive::CurrentUser, ProgramRegistryKey(), slot_name(kind, order[i]));
        order.erase(i, 1);
        Registry::SetString(Hive::CurrentUser, ProgramRegistryKey(), order_name(kind), order);
        return;
    }
}

std::string RecentFolderDisplayName(const std::string& folder) {
    if (folder.size() < kRecentFolderShortenFrom) return folder;
    // "/home/user/..." shows as "user/...": the first component goes, as a drive letter did.
    const size_t start = folder.find_first_not_of('/');
    const size_t next = start == std::string::npos ? std::string::npos : folder.find('/', start);
    // A path with a single component, such as "/music", has no second slash and is returned whole.
    return next == std::string::npos ? folder : folder.substr(next + 1);
}

} // namespace mizar::app
