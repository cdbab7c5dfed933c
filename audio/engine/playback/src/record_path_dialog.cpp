/*
 * Supplies the contents and actions of the record path dialog: one row for a global path or one
 * per 16 tracks, with free space and a popup of parent folders. Settings live in the shared
 * preferences bytes, and the setters mark these as changed after writing. Opening the dialog
 * closes the record files and confirming it recreates them, both skipped while a recording is
 * active. Window, redraw and folder selection go through hooks that may be unset.
 */
#include "audio/engine/playback/record_path_dialog.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/record_files.h"
#include "audio/engine/playback/recording.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

using namespace prefs;

namespace {

constexpr int kGroup = 16;
constexpr int kFamilyWithoutPaths = 3;
constexpr const char* kNoRecordPath = "No Record path";
constexpr const char* kAlertPathTooLong = "[1][Path too long!][Cancel]";

RecordPathDialogHooks g_hooks;

uint8_t* P() {
    return app::Preferences().bytes;
}

// Any nonzero state counts, so the -1 that PunchStandbyStart sets blocks path changes just as a
// running recording does.
bool Recording_() {
    return Recording().record_state != 0;
}

void Redraw() {
    if (g_hooks.redraw) g_hooks.redraw();
}

RecordPathRow RowOf(const std::string& title, int family, int channel, bool have, const RecordPath& path) {
    RecordPathRow row;
    row.title = title;
    row.family = family;
    row.first_channel = channel;
    row.valid = have && (path.flags & kPathNamed) && !path.name.empty();
    row.name = row.valid ? path.name : kNoRecordPath;
    // A row without a usable path keeps its title, family and channel, so a click on it can still
    // choose one; popup and free space stay empty.
    if (!row.valid) return row;
    row.popup = RecordPathPopupEntries(path.folder);
    const int64_t free = RecordFolderFreeBytes(path.folder);
    if (free >= 0) row.free_text = DriveFreeText(free);
    return row;
}

} // namespace

RecordPathDialogHooks& RecordPathDialogHooksOf() {
    return g_hooks;
}

std::vector<RecordPathRow> RecordPathDialogRows() {
    std::vector<RecordPathRow> rows;
    // The global row carries family -1, which RecordPathRowClick uses to tell it from a track
    // group.
    if (RecordPathMode() != 1) {
        const RecordPath g = RecordPathGlobal();
        rows.push_back(RowOf("Global", -1, -1, true, g));
        return rows;
    }
    for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next) {
        if (s->family == kFamilyWithoutPaths) continue;
        const int tracks = s->counts[kListTrack];
        if (tracks <= 0) continue;
        for (int first = 0; first < tracks; first += kGroup) {
            // The last group may be short: 24 tracks give "Track 1 to 16" and "Track 17 to 24".
            const int last = std::min(tracks, first + kGroup);
            const std::string title = std::string(AudioDriverFamilyName(s->family)) + " (Track " +
                                      std::to_string(first + 1) + " to " + std::to_string(last) + ")";
            RecordPath path;
            const bool have = RecordPathOfTrack(s->family, first, &path);
            rows.push_back(RowOf(title, s->family, first, have, path));
        }
    }
    return rows;
}

// Lists the folder and its parents from the top down, each with its closing separator:
// "/Audio/Takes/" gives "/", "/Audio/" and "/Audio/Takes/". The backslash is tested before the
// colon because "D:\Audio\" contains both.
std::vector<std::string> RecordPathPopupEntries(const std::string& folder) {
    std::vector<std::string> out;
    if (folder.empty()) return out;
    char sep = '/';
    size_t from = 0;
    if (folder[0] == '/') {
        out.push_back("/");
        from = 1;
    } else if (folder.find('\\') != std::string::npos) {
        sep = '\\';
    } else if (folder.find(':') != std::string::npos) {
        // The volume name leads; the elements follow it.
        sep = ':';
        const size_t colon = folder.find(':');
        out.push_back(folder.substr(0, colon + 1));
        from = colon + 1;
    }
    while (from < folder.size()) {
        size_t end = folder.find(sep, from);
        // A last element without a closing separator runs to the end of the text. The next test
        // skips empty elements left by doubled separators but keeps a final element of one
        // character.
        if (end == std::string::npos) end = folder.size() - 1;
        if (end >= from && !(end == from && folder[end] == sep)) out.push_back(folder.substr(0, end + 1));
        from = end + 1;
    }
    return out;
}

std::string RecordPathCutText(const std::string& text, int width, int (*measure)(const std::string&)) {
    if (!measure || measure(text) <= width) return text;
    // The dots are paid for in advance. If not even one character fits, the result is "..." alone,
    // whatever its width.
    const int available = width - measure("...");
    std::string cut = text;
    while (!cut.empty() && measure(cut) > available)
        cut.pop_back();
    return cut + "...";
}

// Reports the plain free space, without the reserve that RecordDriveFreePerFile holds back, so the
// dialog can show more than a recording may use. Gives -1 if the folder cannot be measured.
int64_t RecordFolderFreeBytes(const std::string& folder) {
    uint64_t clusters = 0, bytes = 0;
    if (RecordDiskHooksOf().disk_free) {
        if (!RecordDiskHooksOf().disk_free(folder, &clusters, &bytes)) return -1;
    } else {
        struct statvfs st {};
        if (::statvfs(folder.c_str(), &st) != 0) return -1;
        clusters = st.f_bavail;
        bytes = st.f_frsize;
    }
    if (bytes == 0) return -1;
    const uint64_t total = clusters * bytes;
    return total > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(total);
}

bool RecordOptionOn(uint8_t bit) {
    return (P()[kRecordOptions] & bit) != 0;
}

void RecordOptionSet(uint8_t bit, bool on) {
    // `~bit` is computed as an int, hence the cast back to a byte. Other bits keep their value;
    // PunchOnTheFlyEnabled reads one from this same byte.
    P()[kRecordOptions] = on ? uint8_t(P()[kRecordOptions] | bit) : uint8_t(P()[kRecordOptions] & ~bit);
    app::MarkPreferencesChanged();
}

int RecordMinutes() {
    return platform::le16(P() + kRecordMinutes);
}

void RecordMinutesSet(int minutes) {
    // The field has 16 bits. Without the clamp 70000 would wrap round to 4464; with it, 65535 is
    // stored.
    platform::put_le16(P() + kRecordMinutes, uint16_t(std::clamp(minutes, 0, 65535)));
    app::MarkPreferencesChanged();
    Redraw();
}

int RecordPathMode() {
    // Any stored value other than 1 reads as the global mode, so an unexpected byte still gives a
    // valid choice.
    return P()[kRecordPathMode] == 1 ? 1 : 0;
}

void RecordPathModeSet(int mode) {
    P()[kRecordPathMode] = mode == 1 ? 1 : 0;
    app::MarkPreferencesChanged();
    Redraw();
}

bool ReCycleInSongFolder() {
    return (P()[kReCycleOptions] & kReCycleInSongFolder) != 0;
}

void ReCycleInSongFolderSet(bool on) {
    P()
    [kReCycleOptions] = on ? uint8_t(P()[kReCycleOptions] | kReCycleInSongFolder)
                           : uint8_t(P()[kReCycleOptions] & ~kReCycleInSongFolder);
    app::MarkPreferencesChanged();
    Redraw();
}

std::string ReCycleFolder() {
    const char* f = reinterpret_cast<const char*>(P() + kReCycleFolder);
    // The length is bounded, so a field filled up without a terminator is not read past its end.
    return std::string(f, strnlen(f, kReCycleFolderMax));
}

std::string ReCycleLineText() {
    const std::string folder = ReCycleFolder();
    if (ReCycleInSongFolder() && !folder.empty()) return "Using song path for ReCycle Audio data";
    return folder.empty() ? "No global ReCycle path" : folder;
}

void RecordPathDialogOpen() {
    if (!Recording_()) RecordFilesCloseAll();
    if (g_hooks.open_window) g_hooks.open_window();
}

void RecordPathDialogOk() {
    if (!Recording_()) RecordFilesRecreate();
}

// Returns the result of RecordFileChoose, or 0 when recording is active or the row's family is not
// present. In the latter case the dialog is still redrawn.
int RecordPathRowClick(const RecordPathRow& row) {
    if (Recording_()) return 0;
    int result = 0;
    if (row.family < 0)
        result = RecordFileChoose(-1, -1, true, true, true);
    else if (AudioFamilyPresentOrAlert(row.family))
        result = RecordFileChoose(row.family, row.first_channel, true, true, true);
    Redraw();
    return result;
}

int ReCycleFolderChoose() {
    std::string folder;
    // An unset hook and a cancelled choice both leave the stored folder as it was.
    if (!g_hooks.choose_folder ||
        !g_hooks.choose_folder("Destination folder for ReCycle audio:", "(Name will be ignored)", &folder))
        return 0;
    if (folder.size() > kReCycleFolderMax) {
        app::ShowAlert(1, kAlertPathTooLong);
        Redraw();
        return 0;
    }
    uint8_t* f = P() + kReCycleFolder;
    // The whole field is cleared first, so a shorter path leaves no tail of the old one. The extra
    // byte holds the terminator for a path of exactly kReCycleFolderMax characters.
    std::memset(f, 0, kReCycleFolderMax + 1);
    std::memcpy(f, folder.data(), folder.size());
    Redraw();
    app::MarkPreferencesChanged();
    return 1;
}

} // namespace mizar::audio
