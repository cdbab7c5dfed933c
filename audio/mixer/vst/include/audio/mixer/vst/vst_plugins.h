#pragma once
// Discovery and loading of VST 2 plug-in libraries: the scan of the plug-in folder (recursive, links
// followed), the per-library identity cache, shell libraries with several plug-ins, categories from
// sub-folders, and the one host callback every plug-in gets. GUI thread, except the callback.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vendor/vst2/vst2.h"

namespace mizar::audio::hosting {

constexpr int32_t kVstListMax = 500;
constexpr uint16_t kVstShellEntryMark = 0x5741;
constexpr int32_t kVstInfoWords = 13;
constexpr int32_t kVstDisplayUpdate = 12345;

// What is learned of a plug-in, also what its cache file keeps (13 little-endian words).
enum VstInfoWord : int32_t {
    kInfoIdentify = 0,
    kInfoUniqueId,
    kInfoVersion,
    kInfoInputs,
    kInfoOutputs,
    kInfoCanMono,
    kInfoPrograms,
    kInfoParameters,
    kInfoHasEditor,
    kInfoReserved,
    kInfoMidi, // 1 synth, 2 takes MIDI events, 0 neither
    kInfoCategory,
    kInfoVstVersion,
};

// One usable plug-in of the list: its library, or for a shell's sub-plug-in the shell library with
// the mark, the sub-plug-in's name and unique ID.
struct VstListEntry {
    std::string path;
    uint16_t volume = 0;
    std::string name;
    int32_t subId = 0;
};

struct VstPluginRecord;
using VstAutomateRoutine = void (*)(VstPluginRecord* record, int32_t index, float value, void* user);
using VstIdleRoutine = void (*)(void* user);
using VstTimeRoutine = VstTimeInfo* (*)(VstTimeInfo* info, uint32_t position, intptr_t flags);

struct VstPluginRecord {
    std::string displayName;
    VstListEntry file;
    void* library = nullptr;
    int16_t error = 0;
    VstEffect* effect = nullptr;
    VstAutomateRoutine automateRoutine = nullptr;
    void* automateUser = nullptr;
    VstIdleRoutine idleRoutine = nullptr;
    void* idleUser = nullptr;
    VstRect editorRect{};
    VstTimeRoutine timeRoutine = nullptr;
    uint32_t blockPosition = 0;
    VstTimeInfo timeInfo{};
    int32_t processLevel = 0;
    int32_t info[kVstInfoWords] = {};
    int32_t isShellEntry = 0;
    int32_t needsIdle = 0;
    std::string directory; // the library's folder, answered for audioMasterGetDirectory
};

// The folder scanned ("VstPlugIns" beside the program, per-user when that cannot be written);
// tests and the preferences may point it elsewhere. Empty restores the default.
void VstPluginsSetFolder(const std::string& folder);
std::string VstPluginsFolder();
// The start-up status text the scan's progress follows.
std::string& VstStartupStatusBase();
// Builds the list once per reference; the count.
int32_t VstPluginsScan();
void VstPluginsRelease();
int32_t VstPluginsCount();
const VstListEntry* VstPluginsEntry(int32_t n);
// Test support: forgets the list, the remembered shell and the reference folder.
void VstPluginsReset();

// What the scan did, for the tests and the benchmark: libraries loaded, cache files read and written.
struct VstScanCounters {
    int32_t libraryLoads = 0;
    int32_t cacheReads = 0;
    int32_t cacheWrites = 0;
};
VstScanCounters& VstCounters();

void VstPluginOpen(VstPluginRecord& record, const VstListEntry& file);
// 0 loaded; otherwise record.error says why (a system code, or -1 rejected).
int32_t VstPluginLoad(VstPluginRecord& record);
void VstPluginUnload(VstPluginRecord& record);
// The category text (interned, never freed), or null for a plug-in of the top folder.
const char* VstCategoryText(const VstPluginRecord& record);
intptr_t VstHostCallback(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
intptr_t VstDispatch(VstPluginRecord& record, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
// The parameter count the host uses: a few plug-ins report more than they have.
int32_t VstParameterCorrection(int32_t uniqueId, int32_t count);

int32_t VstEditorOpen(VstPluginRecord& record, void* window);
void VstEditorClose(VstPluginRecord& record);
// Four int32: left 0, top 0, right = width, bottom = height.
void VstEditorRect(VstPluginRecord& record, int32_t* rect);

// The readers of the cache files: an identity (68 bytes) and a shell's list of sub-plug-ins,
// each valid only for the library of that size and change time. sub_id: the sub-plug-in asked
// for, 0 for a library of its own.
bool VstCacheParse(const uint8_t* bytes, size_t size, uint64_t library_size, int64_t library_time, int32_t sub_id,
                   int32_t* info);
// A library remembered as not loading: its error.
bool VstCacheParseFailure(const uint8_t* bytes, size_t size, uint64_t library_size, int64_t library_time,
                          int16_t* error);
bool VstShellListParse(const uint8_t* bytes, size_t size, uint64_t library_size, int64_t library_time, int32_t limit,
                       std::vector<VstListEntry>& out);

// The cache file of a record's library or shell entry, where it is kept now.
std::string VstCachePath(const VstPluginRecord& record);

} // namespace mizar::audio::hosting
