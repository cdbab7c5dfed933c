/*
 * Finds plug-in libraries below a folder, learns what each one is, and answers the calls that
 * loaded plug-ins make to the host. VstPluginsScan opens a record per library with VstPluginOpen,
 * which takes the identity from a cache file or else loads the library once, asks it and unloads
 * it again. To run a plug-in, VstPluginLoad must follow, and VstDispatch then reaches it until
 * VstPluginUnload. The list, its reference count, the shell library and the record being loaded
 * live in one static ScanState.
 */
#include "audio/mixer/vst/vst_plugins.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <list>
#include <system_error>

#include "audio/engine/file_names.h"
#include "app/platform/startup_status.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/plugin_host_services.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "platform/modules/modules.h"
#include "special_ids.h"

namespace mizar::audio::hosting {
namespace {

namespace fs = std::filesystem;

// The cache file: the 13 information words, then the library's size and change time, so that a
// replaced library is read again.
constexpr size_t kInfoBytes = kVstInfoWords * 4;
// 52 bytes of information words and 16 of stamp make 68. Failure files have 24 bytes, and both
// parsers insist on their exact size, so neither takes the other's file.
constexpr size_t kCacheBytes = kInfoBytes + 16;
constexpr int32_t kShellListMagic = vst2::Code("MzSh");
// A library that did not load is remembered as such, never as an identity, and only while it
// stays the same file: tag, size, change time, the error.
constexpr int32_t kFailureMagic = vst2::Code("MzNo");
constexpr size_t kFailureBytes = 24;

// Shared by all functions here. VstPluginsReset clears the scan's results and counters but keeps
// the folder and the category texts.
struct ScanState {
    std::vector<VstListEntry> list;
    bool listBuilt = false;
    // Successful scans not yet released; the list is dropped when this reaches zero.
    int32_t references = 0;
    // The first library named "WaveShell" that was opened; its sub-plug-ins all load from this
    // path.
    VstListEntry shell;
    // The shortest folder among the accepted libraries, from which VstCategoryText measures the
    // others.
    std::string referenceFolder;
    // A list because adding to it does not move the strings whose c_str() VstCategoryText has
    // already handed out.
    std::list<std::string> categories; // interned; never freed while the program runs
    // Set only while a library's entry function runs, when the effect cannot lead back to its
    // record yet.
    VstPluginRecord* loading = nullptr;
    std::string folder;
    VstScanCounters counters;
};
ScanState& S() {
    static ScanState s;
    return s;
}

bool IEquals(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// A leading dot is not taken for the start of a type: "Synth.so" gives "Synth", ".so" stays whole.
std::string StemOf(const std::string& path) {
    std::string name = platform::FileNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Trailing slashes are removed, except for the root itself, so that folders compare equal by text
// and by length.
std::string FolderOf(const std::string& path) {
    std::string d = platform::DirectoryOf(path);
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

struct LibraryStamp {
    uint64_t size = 0;
    int64_t time = 0;
    bool ok = false;
};
LibraryStamp StampOf(const std::string& path) {
    struct stat st{};
    LibraryStamp s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.size = uint64_t(st.st_size);
    // Whole nanoseconds, so that a library replaced within the same second still gets a new stamp
    // where the file system records it: 2 s and 5 ns give 2000000005.
    s.time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ok = true;
    return s;
}

// Beside the library when its folder can be written, else in the per-user cache folder under a
// name made from the library's whole path.
std::string CacheFileFor(const std::string& library, const std::string& stem) {
    const std::string folder = platform::DirectoryOf(library);
    if (platform::IsWritableDirectory(folder)) return platform::JoinPath(folder, stem + ".cfg");
    // With slashes turned into underscores the whole path becomes one file name, which keeps
    // libraries of the same name in different folders apart.
    std::string flat = folder + stem;
    for (char& c : flat)
        if (c == '/') c = '_';
    const std::string cache = platform::JoinPath(platform::CacheDirectory(), "vst");
    platform::MakeDirectories(cache);
    return platform::JoinPath(cache, flat + ".cfg");
}

std::string SafeName(const std::string& name) {
    std::string s = name;
    FileNameSanitize(s, 0);
    return s;
}

// True means that either a remembered failure or a valid identity was found; failure stays 0 in
// the second case. The counter goes up before the file is read, so it counts attempts.
bool ReadCache(const VstPluginRecord& r, int32_t* info, int16_t* failure) {
    const LibraryStamp stamp = StampOf(r.file.path);
    if (!stamp.ok) return false;
    // One byte more than a valid cache: an oversized file then reads as 69 bytes and fails the
    // exact size test instead of passing as 68.
    uint8_t bytes[kCacheBytes + 1];
    S().counters.cacheReads++;
    const long n = platform::ReadFileHead(VstCachePath(r), bytes, sizeof bytes);
    if (n < 0) return false;
    // Shell entries have no failure files, since WriteFailure skips them. For them the cached id
    // must equal the one already placed in the record.
    if (!r.isShellEntry && VstCacheParseFailure(bytes, size_t(n), stamp.size, stamp.time, failure)) return true;
    return VstCacheParse(bytes, size_t(n), stamp.size, stamp.time, r.isShellEntry ? r.info[kInfoUniqueId] : 0,
                         info);
}

void WriteFailure(const VstPluginRecord& r) {
    const LibraryStamp stamp = StampOf(r.file.path);
    if (!stamp.ok || r.isShellEntry) return;
    uint8_t bytes[kFailureBytes] = {};
    platform::put_le32(bytes, uint32_t(kFailureMagic));
    platform::put_le64(bytes + 4, stamp.size);
    platform::put_le64(bytes + 12, uint64_t(stamp.time));
    platform::put_le32(bytes + 20, uint32_t(int32_t(r.error)));
    if (platform::WriteFileAtomically(VstCachePath(r), bytes, sizeof bytes)) S().counters.cacheWrites++;
}

void WriteCache(const VstPluginRecord& r) {
    const LibraryStamp stamp = StampOf(r.file.path);
    // Without the right identify answer nothing is written, because VstCacheParse would refuse the
    // file anyway.
    if (!stamp.ok || r.info[kInfoIdentify] != vst2::kIdentifyAnswer) return;
    uint8_t bytes[kCacheBytes];
    for (int i = 0; i < kVstInfoWords; ++i)
        platform::put_le32(bytes + 4 * i, uint32_t(r.info[i]));
    platform::put_le64(bytes + kInfoBytes, stamp.size);
    platform::put_le64(bytes + kInfoBytes + 8, uint64_t(stamp.time));
    if (platform::WriteFileAtomically(VstCachePath(r), bytes, sizeof bytes)) S().counters.cacheWrites++;
}

// Needs a loaded effect. Words not set below stay zero, so the record's old contents do not shine
// through.
void FillInfo(VstPluginRecord& r, int32_t* info) {
    VstEffect* e = r.effect;
    std::memset(info, 0, kInfoBytes);
    info[kInfoIdentify] = int32_t(VstDispatch(r, vst2::effIdentify));
    info[kInfoUniqueId] = e->uniqueID;
    info[kInfoVersion] = e->version;
    info[kInfoInputs] = e->numInputs;
    info[kInfoOutputs] = e->numOutputs;
    info[kInfoCanMono] = (e->flags & vst2::effFlagsCanMono) ? 1 : 0;
    info[kInfoPrograms] = e->numPrograms;
    info[kInfoParameters] = VstParameterCorrection(e->uniqueID, e->numParams);
    info[kInfoHasEditor] = (e->flags & vst2::effFlagsHasEditor) ? 1 : 0;
    // A synth gets 1; an effect that answers the question about MIDI events with anything but zero
    // gets 2; the rest keep 0.
    if (e->flags & vst2::effFlagsIsSynth)
        info[kInfoMidi] = 1;
    else if (VstDispatch(r, vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")) != 0)
        info[kInfoMidi] = 2;
    info[kInfoCategory] = int32_t(VstDispatch(r, vst2::effGetPlugCategory));
    info[kInfoVstVersion] = int32_t(VstDispatch(r, vst2::effGetVstVersion));
}

// The shell's sub-plug-ins (id, name) are kept beside it like any cache, keyed the same way.
std::string ShellListPath() {
    // The added ".list" keeps this file apart from the cache that the library's own stem would
    // give.
    return CacheFileFor(S().shell.path, StemOf(S().shell.path) + ".list");
}

bool ReadShellList(std::vector<VstListEntry>& out, int32_t limit) {
    const LibraryStamp stamp = StampOf(S().shell.path);
    std::string data;
    S().counters.cacheReads++;
    // Without a stamp the list could not be checked against the library, so it is not used. Files
    // are read up to 1 MiB.
    if (!stamp.ok || !platform::ReadWholeFile(ShellListPath(), data, 1 << 20)) return false;
    std::vector<VstListEntry> entries;
    if (!VstShellListParse(reinterpret_cast<const uint8_t*>(data.data()), data.size(), stamp.size, stamp.time,
                           limit, entries))
        return false;
    // The stored list has no paths; all sub-plug-ins share the shell's.
    for (VstListEntry& e : entries)
        e.path = S().shell.path;
    out.insert(out.end(), entries.begin(), entries.end());
    return true;
}

void WriteShellList(const std::vector<VstListEntry>& subs) {
    const LibraryStamp stamp = StampOf(S().shell.path);
    if (!stamp.ok) return;
    std::string data(24, '\0');
    auto* b = reinterpret_cast<uint8_t*>(data.data());
    platform::put_le32(b, uint32_t(kShellListMagic));
    platform::put_le64(b + 4, stamp.size);
    platform::put_le64(b + 12, uint64_t(stamp.time));
    platform::put_le32(b + 20, uint32_t(subs.size()));
    // An entry is its id, the name's length and the name without an ending zero: "Comp" takes 4 +
    // 4 + 4 = 12 bytes.
    for (const VstListEntry& e : subs) {
        uint8_t head[8];
        platform::put_le32(head, uint32_t(e.subId));
        platform::put_le32(head + 4, uint32_t(e.name.size()));
        data.append(reinterpret_cast<char*>(head), 8);
        data += e.name;
    }
    if (platform::WriteFileAtomically(ShellListPath(), data.data(), data.size())) S().counters.cacheWrites++;
}

// Uses the stored list if it still fits the library. Otherwise the shell is loaded once per
// sub-plug-in, and the first one that fails to load, has an id below 0x10000 or has no name ends
// the search.
void AppendShellEntries(std::vector<VstListEntry>& out, int32_t limit) {
    if (limit <= 0 || ReadShellList(out, limit)) return;
    std::vector<VstListEntry> subs;
    VstPluginRecord r;
    VstPluginOpen(r, S().shell);
    for (int32_t k = 1; k < limit; ++k) {
        // While the library loads, the shell asks for the current id and VstHostCallback answers
        // from this word, which selects sub-plug-in k. It has to be set in each round because
        // VstPluginLoad overwrites it with the effect's real id.
        r.info[kInfoUniqueId] = k;
        if (VstPluginLoad(r) != 0) break;
        if (r.effect->uniqueID < 0x10000) {
            VstPluginUnload(r);
            break;
        }
        char name[256] = {};
        VstDispatch(r, vst2::effGetProgramName, 0, 0, name);
        name[255] = 0;
        VstListEntry e;
        e.path = S().shell.path;
        e.volume = kVstShellEntryMark;
        e.name = name;
        e.subId = r.effect->uniqueID;
        VstDispatch(r, vst2::effClose);
        VstPluginUnload(r);
        if (e.name.empty()) break;
        subs.push_back(std::move(e));
    }
    // An empty list is stored too, which spares the loading next time as long as the library stays
    // the same.
    WriteShellList(subs);
    out.insert(out.end(), subs.begin(), subs.end());
}

// Every ".DLL" (here ".so") below the folder, links to folders followed, in name order.
std::vector<std::string> ListLibraries(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink |
                                                           fs::directory_options::skip_permission_denied,
                                               ec);
    if (ec) return found;
    // An error ends the walk with what has been found so far; the separate fe below makes a file
    // that cannot be examined skip just itself.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it.depth() > 16) { // a link back up would recurse for ever
            it.disable_recursion_pending();
            continue;
        }
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        const std::string name = it->path().filename().string();
        const std::string mapped = platform::MapModuleName(name);
        if (mapped.size() > 3 && IEquals(mapped.substr(mapped.size() - 3), ".so"))
            found.push_back(it->path().string());
        // The limit cuts in folder order, before the sort.
        if (int32_t(found.size()) >= kVstListMax) break;
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The suffix follows the base text; an empty one brings back the plain base.
void Status(const std::string& suffix) {
    const std::string text = VstStartupStatusBase() + suffix;
    app::ShowStartupStatus(text.c_str());
}

} // namespace

std::string& VstStartupStatusBase() {
    static std::string base = "Initializing Sequencer Engine";
    return base;
}

// Checks in turn size, identify answer, library stamp, sub-plug-in id and plausible counts, and
// writes info only if all hold. A refusal makes VstPluginOpen load the library and write a new
// cache.
bool VstCacheParse(const uint8_t* bytes, size_t size, uint64_t library_size, int64_t library_time, int32_t sub_id,
                   int32_t* info) {
    if (bytes == nullptr || size != kCacheBytes) return false;
    int32_t words[kVstInfoWords];
    for (int i = 0; i < kVstInfoWords; ++i)
        words[i] = int32_t(platform::le32(bytes + 4 * i));
    if (words[kInfoIdentify] != vst2::kIdentifyAnswer) return false;
    if (platform::le64(bytes + kInfoBytes) != library_size ||
        int64_t(platform::le64(bytes + kInfoBytes + 8)) != library_time)
        return false;
    // A shell entry's cache must describe the sub-plug-in asked for.
    if (sub_id != 0 && words[kInfoUniqueId] != sub_id) return false;
    // Counts a plug-in could not have are damage, not a plug-in.
    if (words[kInfoInputs] < 0 || words[kInfoOutputs] < 0 || words[kInfoParameters] < 0 ||
        words[kInfoPrograms] < 0 || words[kInfoInputs] > 1024 || words[kInfoOutputs] > 1024)
        return false;
    std::memcpy(info, words, sizeof words);
    return true;
}

bool VstCacheParseFailure(const uint8_t* b, size_t size, uint64_t library_size, int64_t library_time,
                          int16_t* error) {
    // Size and tag identify a failure file; the stamp then ties it to this exact library, so a
    // replaced library is tried again.
    if (b == nullptr || size != kFailureBytes || int32_t(platform::le32(b)) != kFailureMagic) return false;
    if (platform::le64(b + 4) != library_size || int64_t(platform::le64(b + 12)) != library_time) return false;
    const int32_t e = int32_t(platform::le32(b + 20));
    // Zero would mean success to VstPluginOpen, and a value outside 16 bits would change when
    // stored in the record's error.
    if (e == 0 || e < INT16_MIN || e > INT16_MAX) return false;
    *error = int16_t(e);
    return true;
}

// The entries are appended to out only when the whole list is sound, so a damaged file adds none.
// Paths are left empty for the caller to fill in.
bool VstShellListParse(const uint8_t* b, size_t size, uint64_t library_size, int64_t library_time, int32_t limit,
                       std::vector<VstListEntry>& out) {
    if (b == nullptr || size < 24) return false;
    if (int32_t(platform::le32(b)) != kShellListMagic || platform::le64(b + 4) != library_size ||
        int64_t(platform::le64(b + 12)) != library_time)
        return false;
    const uint32_t count = platform::le32(b + 20);
    size_t at = 24;
    std::vector<VstListEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes size, so the subtraction cannot wrap; comparing the remainder also
        // avoids an overflow from a huge length.
        if (size - at < 8) return false;
        VstListEntry e;
        e.subId = int32_t(platform::le32(b + at));
        const uint32_t len = platform::le32(b + at + 4);
        at += 8;
        if (len == 0 || len > 255 || len > size - at) return false;
        e.name.assign(reinterpret_cast<const char*>(b + at), len);
        at += len;
        e.volume = kVstShellEntryMark;
        // Entries beyond the limit are dropped but still checked, because the end test below needs
        // the final position.
        if (int32_t(entries.size()) < limit) entries.push_back(std::move(e));
    }
    if (at != size) return false;
    out.insert(out.end(), entries.begin(), entries.end());
    return true;
}

VstScanCounters& VstCounters() {
    return S().counters;
}

void VstPluginsSetFolder(const std::string& folder) {
    S().folder = folder;
}

std::string VstPluginsFolder() {
    if (!S().folder.empty()) return S().folder;
    return platform::JoinPath(platform::WritableProgramDirectory(), "VstPlugIns");
}

// Both id and reported count must match: the listed plug-in gets 15 for 17, but a version of it
// reporting 16 keeps 16.
int32_t VstParameterCorrection(int32_t uniqueId, int32_t count) {
    for (const ParameterCountFix& f : kParameterCountFixes)
        if (f.uniqueId == uniqueId && f.reported == count) return f.used;
    return count;
}

std::string VstCachePath(const VstPluginRecord& r) {
    // Sub-plug-ins share one library path, so their cache files are told apart by the cleaned
    // display name.
    const std::string stem = r.isShellEntry ? SafeName(r.displayName) : StemOf(r.file.path);
    return CacheFileFor(r.file.path, stem);
}

// While a list exists, another call just adds a reference and returns its length. Each successful
// scan therefore needs one VstPluginsRelease.
int32_t VstPluginsScan() {
    ScanState& s = S();
    if (s.listBuilt) {
        s.references++;
        return int32_t(s.list.size());
    }
    s.references = 1;
    s.list.clear();
    s.shell = {};
    s.referenceFolder.clear();
    const std::string folder = VstPluginsFolder();
    platform::MakeDirectories(folder);
    for (const std::string& path : ListLibraries(folder)) {
        Status(" (Loading VST Plug-In \"" + StemOf(path) + "\")");
        VstListEntry entry;
        entry.path = path;
        VstPluginRecord r;
        VstPluginOpen(r, entry);
        // Libraries with an error, remembered or new, stay out of the list.
        if (r.error != 0) continue;
        const std::string dir = FolderOf(path);
        // A shorter folder replaces the reference; between equal lengths the first one stays.
        if (s.list.empty() || dir.size() < s.referenceFolder.size()) s.referenceFolder = dir.substr(0, 255);
        s.list.push_back(std::move(entry));
    }
    if (!s.shell.path.empty()) {
        Status(" (Loading VST Waves Plug-Ins)");
        // The sub-plug-ins come after all libraries and get just the room left below kVstListMax.
        AppendShellEntries(s.list, kVstListMax - int32_t(s.list.size()));
    }
    Status("");
    // An empty result does not count as built, so the next call searches the folder again and
    // there is nothing to release.
    s.listBuilt = !s.list.empty();
    if (!s.listBuilt) s.references = 0;
    return int32_t(s.list.size());
}

// The last release empties the list but keeps the shell's path, which VstPluginOpen still uses for
// shell entries. A surplus call leaves the count at zero.
void VstPluginsRelease() {
    ScanState& s = S();
    if (--s.references <= 0) {
        s.references = 0;
        s.list.clear();
        s.listBuilt = false;
    }
}

int32_t VstPluginsCount() {
    return int32_t(S().list.size());
}

// Null outside the range. The pointer leads into the list itself and is invalid once that is
// released, reset or scanned anew.
const VstListEntry* VstPluginsEntry(int32_t n) {
    return n >= 0 && n < int32_t(S().list.size()) ? &S().list[size_t(n)] : nullptr;
}

void VstPluginsReset() {
    ScanState& s = S();
    s.list.clear();
    s.listBuilt = false;
    s.references = 0;
    s.shell = {};
    s.referenceFolder.clear();
    s.counters = {};
}

// Fills the record with the plug-in's identity and leaves the library unloaded. The old library is
// released first, since resetting the record would lose its handle; an effect still open in it
// must have been closed by then.
void VstPluginOpen(VstPluginRecord& r, const VstListEntry& file) {
    VstPluginUnload(r);
    r = VstPluginRecord{};
    r.file = file;
    r.displayName = StemOf(file.path);
    // The shell library is not loaded itself. The first one found is noted for AppendShellEntries,
    // and the record keeps an error of 0.
    if (file.volume != kVstShellEntryMark && IEquals(r.displayName, "WaveShell")) {
        if (S().shell.path.empty()) S().shell = file;
        return;
    }
    if (file.volume == kVstShellEntryMark) {
        r.isShellEntry = 1;
        if (!S().shell.path.empty()) r.file.path = S().shell.path;
        r.displayName = file.name.substr(0, 255);
        // Must be set before the next steps: ReadCache compares the cached id with it, and a
        // loading shell asks for it through VstHostCallback.
        r.info[kInfoUniqueId] = file.subId;
    }
    r.directory = FolderOf(r.file.path);
    int32_t cached[kVstInfoWords];
    int16_t failure = 0;
    if (ReadCache(r, cached, &failure)) {
        if (failure != 0)
            r.error = failure;
        else
            std::memcpy(r.info, cached, sizeof cached);
    } else if (VstPluginLoad(r) == 0) {
        // Close comes before unload because its code lives in the library. The cache is written
        // from r.info, which outlasts both.
        VstDispatch(r, vst2::effClose);
        VstPluginUnload(r);
        WriteCache(r);
    } else {
        WriteFailure(r);
    }
    // Tested after the cache was written, so the identity is remembered while the plug-in is still
    // refused at each opening.
    if (r.error == 0 && r.info[kInfoUniqueId] == kIdNeverUsed) r.error = -1;
}

// Leaves the library loaded on success; the caller ends it with effClose and VstPluginUnload. A
// record that already holds a library must be unloaded first, because the handle is overwritten
// here. On failure the library is released again and the error is returned.
int32_t VstPluginLoad(VstPluginRecord& r) {
    S().counters.libraryLoads++;
    r.error = 0;
    r.library = platform::LoadModule(r.file.path);
    if (r.library == nullptr) {
        // The error must not be 0, which means success, so 2 stands in when errno is empty.
        r.error = int16_t(errno != 0 ? errno : 2);
        return r.error;
    }
    auto entry = platform::FindFunction<VstEntryFn>(r.library, "VSTPluginMain");
    // Plug-ins that lack the first entry name may export "main" instead.
    if (entry == nullptr) entry = platform::FindFunction<VstEntryFn>(r.library, "main");
    if (entry == nullptr) {
        r.error = 127; // no such symbol
        VstPluginUnload(r);
        return r.error;
    }
    // The plug-in may call the host before its entry function returns. There is no effect to find
    // the record by yet, so VstHostCallback uses this pointer.
    S().loading = &r;
    VstEffect* e = entry(&VstHostCallback);
    S().loading = nullptr;
    r.effect = e;
    if (e == nullptr || e->dispatcher == nullptr || e->magic != vst2::kEffectMagic ||
        e->dispatcher(e, vst2::effIdentify, 0, 0, nullptr, 0.0f) != vst2::kIdentifyAnswer) {
        // An effect that is well formed but refused is still closed, so that it frees itself.
        if (e != nullptr && e->dispatcher != nullptr && e->magic == vst2::kEffectMagic)
            e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
        r.error = -1;
        VstPluginUnload(r);
        return r.error;
    }
    // From here on callbacks find the record through the effect. The record must therefore stay at
    // its address while the plug-in is loaded.
    e->resvd1 = reinterpret_cast<intptr_t>(&r);
    int32_t fresh[kVstInfoWords];
    FillInfo(r, fresh);
    // What the live plug-in says replaces words that came from a cache or, for a shell, the id
    // used to select it.
    if (std::memcmp(fresh, r.info, sizeof fresh) != 0) std::memcpy(r.info, fresh, sizeof fresh);
    return 0;
}

// Sends no effClose, so a working effect has to be closed before. Calling it on a record without a
// library is harmless.
void VstPluginUnload(VstPluginRecord& r) {
    if (r.library != nullptr) platform::FreeModule(r.library);
    r.library = nullptr;
    r.effect = nullptr;
}

// Returns 0 when no effect is loaded, so callers need no test of their own but cannot tell that
// from a plug-in's answer of 0.
intptr_t VstDispatch(VstPluginRecord& r, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (r.effect == nullptr || r.effect->dispatcher == nullptr) return 0;
    return r.effect->dispatcher(r.effect, opcode, index, value, ptr, opt);
}

// The category is the part of the library's folder that differs from the reference folder: with
// "/v" as reference, "/v/Delay" gives "/Delay". Libraries in the reference folder itself have none
// and get null.
const char* VstCategoryText(const VstPluginRecord& r) {
    if (r.isShellEntry) return "Waves";
    const std::string dir = FolderOf(r.file.path);
    const std::string& ref = S().referenceFolder;
    size_t i = 0;
    while (i < dir.size() && i < ref.size() && dir[i] == ref[i])
        ++i;
    if (i == dir.size() && i == ref.size()) return nullptr;
    const std::string rest = dir.substr(i);
    // An equal text is reused, so the same category gives the same pointer and the list grows only
    // with new ones.
    for (const std::string& c : S().categories)
        if (c == rest) return c.c_str();
    S().categories.push_front(rest);
    return S().categories.front().c_str();
}

int32_t VstEditorOpen(VstPluginRecord& r, void* window) {
    return int32_t(VstDispatch(r, vst2::effEditOpen, 0, 0, window));
}

void VstEditorClose(VstPluginRecord& r) {
    VstDispatch(r, vst2::effEditClose);
}

// The plug-in hands out a pointer to its own rectangle, and only the differences are used: left 10
// and right 410 give a width of 400. If it sets no pointer, both sizes are 0.
void VstEditorRect(VstPluginRecord& r, int32_t* rect) {
    VstRect* got = nullptr;
    VstDispatch(r, vst2::effEditGetRect, 0, 0, &got);
    int16_t w = 0, h = 0;
    if (got != nullptr) {
        w = int16_t(got->right - got->left);
        h = int16_t(got->bottom - got->top);
    }
    // The record stores height before width, while rect receives width at index 2 and height at 3.
    r.editorRect = {0, 0, h, w};
    if (rect != nullptr) {
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = w;
        rect[3] = h;
    }
}

// The one function all plug-ins call back into. The version is answered before a record is looked
// for, since a plug-in may ask for it at any stage; other requests need a record and give 0
// without one.
intptr_t VstHostCallback(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    using namespace vst2;
    if (opcode == audioMasterVersion) return 5;
    if (effect == nullptr && S().loading == nullptr) return 0;
    // The effect's own link comes first. It is still missing while the entry function runs, and
    // then the record being loaded serves.
    VstPluginRecord* r = effect != nullptr ? reinterpret_cast<VstPluginRecord*>(effect->resvd1) : nullptr;
    if (r == nullptr) r = S().loading;
    if (r == nullptr || opcode > audioMasterUpdateDisplay) return 0;
    switch (opcode) {
    case audioMasterAutomate:
        if (r->automateRoutine != nullptr) r->automateRoutine(r, index, opt, r->automateUser);
        return 1;
    case audioMasterCurrentId:
        // During loading this is the id that selects a shell's sub-plug-in, afterwards the
        // effect's own.
        return r->info[kInfoUniqueId];
    case audioMasterIdle:
        if (r->idleRoutine != nullptr) r->idleRoutine(r->idleUser);
        return 0;
    case audioMasterPinConnected: {
        if (index < 0) return 1;
        const int32_t ins = r->effect != nullptr ? r->effect->numInputs : r->info[kInfoInputs];
        const int32_t outs = r->effect != nullptr ? r->effect->numOutputs : r->info[kInfoOutputs];
        // A value of 0 asks about an input, anything else about an output. At most 2 inputs and 32
        // outputs count as connected, and the answer is inverted, 0 meaning connected: input 2 of
        // 8 returns 1.
        const bool connected = value == 0 ? (index < ins && index < 2) : (index < outs && index < 32);
        return connected ? 0 : 1;
    }
    case audioMasterGetTime:
        return r->timeRoutine != nullptr ? reinterpret_cast<intptr_t>(r->timeRoutine(&r->timeInfo, r->blockPosition, value))
                                         : 0;
    case audioMasterTempoAt: // beats per minute x 10,000
        return EngineSongTempo();
    case audioMasterGetNumAutomatableParameters:
        return r->effect != nullptr ? r->effect->numParams : 0;
    case audioMasterNeedIdle:
        r->needsIdle = 1;
        return 0;
    case audioMasterGetCurrentProcessLevel:
        return r->processLevel;
    case audioMasterGetAutomationState:
        return 4;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr == nullptr) return 0;
        std::strcpy(static_cast<char*>(ptr), opcode == audioMasterGetVendorString ? "Velmor" : "Mizar");
        return reinterpret_cast<intptr_t>(ptr);
    case audioMasterGetVendorVersion:
        return 5210;
    case audioMasterCanDo: {
        if (ptr == nullptr) return 0;
        const char* t = static_cast<const char*>(ptr);
        return std::strcmp(t, "sendVstMidiEvent") == 0 || std::strcmp(t, "sendVstTimeInfo") == 0 ||
                       std::strcmp(t, "supplyIdle") == 0
                   ? 1
                   : 0;
    }
    case audioMasterGetDirectory:
        // Points into the record, so it holds only while the record's directory is unchanged.
        return reinterpret_cast<intptr_t>(r->directory.c_str());
    case audioMasterUpdateDisplay:
        // Shares the automation routine; the special index kVstDisplayUpdate tells it from a
        // parameter change.
        if (r->automateRoutine != nullptr) r->automateRoutine(r, kVstDisplayUpdate, opt, r->automateUser);
        return 0;
    default:
        return 0;
    }
}

} // namespace mizar::audio::hosting
