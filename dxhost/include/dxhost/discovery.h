#pragma once
// The DirectX audio effects registered on the machine, which of them may be offered, and the
// per-plug-in record under HKEY_CURRENT_USER SOFTWARE\Velmor\DirectShow2\CLSID\{clsid} that keeps
// each one's test verdict. The plug-in scanner links the same code.
#include "platform/vendor/directshow/com.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::dxhost {

using ds::CLSID;

enum DxModes : uint32_t {
    kModeMonoMono = 1,
    kModeMonoStereo = 2,
    kModeStereoMono = 4,
    kModeStereoStereo = 8,
};

struct DxFilterEntry {
    CLSID clsid;
    std::string name; // at most 259 characters
};

struct DxPluginEntry {
    const DxFilterEntry* filter = nullptr;
    uint32_t modes = 0;
    uint8_t is_float = 0;
};

struct FileTime {
    uint32_t low = 0;
    uint32_t high = 0;
    bool operator==(const FileTime&) const = default;
};

// The 33 CLSIDs never offered, seeded as disabled records.
constexpr int kExclusionCount = 33;
const CLSID& ExclusionClsid(int row);
bool IsExcludedClsid(const CLSID& clsid);

// Accessor of one DirectShow2 record; the key is flushed when the accessor goes.
class DxPluginRecord {
public:
    explicit DxPluginRecord(const CLSID& clsid);
    ~DxPluginRecord();
    DxPluginRecord(const DxPluginRecord&) = delete;
    DxPluginRecord& operator=(const DxPluginRecord&) = delete;

    bool open();   // existing key only
    bool create(); // opens or creates
    bool is_open() const { return open_; }
    const std::string& key() const { return key_; }

    bool enabled() const;
    bool testing() const;
    bool is_float() const;
    uint32_t modes() const;
    bool time_equals(const FileTime& t) const;
    void set_enabled(uint32_t v);
    void set_testing(uint32_t v); // reaches the disk before it returns
    void set_float(uint32_t v);
    void set_modes(uint32_t v);
    void set_time(const FileTime& t);
    void set_name(const std::string& name);

private:
    bool read_bool(const char* name) const;
    void write_dword(const char* name, uint32_t v);
    std::string key_;
    bool open_ = false;
};

// The record key's parent, "SOFTWARE\Velmor\DirectShow2\CLSID", and one record's key.
std::string RecordParentKey();
std::string RecordKey(const CLSID& clsid);

// Builds the discovered list once; false when the "Filter" key cannot be opened.
bool EnumDxAudioFilters();
const std::vector<DxFilterEntry*>& DiscoveredFilters();
// Writes disabled records for the exclusion table when row 0 has none.
void SeedExclusionRecords();
bool IsUsableFilter(const CLSID& clsid);
// Discovers, keeps the usable filters and sorts them by name; answers the discovery's result.
bool BuildUsableList();
const std::vector<DxPluginEntry*>& UsablePlugins();
// Frees both lists (the factory's destruction); the next discovery builds them again.
void FreeDxLists();

// Sorted by name as unsigned bytes, shorter prefix first, equal names in their given order.
void SortByName(std::vector<DxPluginEntry*>& entries);
// At most nine characters; answers the length.
size_t BuildShortName(const std::string& friendly, char out[10]);

const DxPluginEntry* FindUsable(const CLSID& clsid);
// Copies the name into `buffer` (zero-filled first, at most size - 1 characters); answers its
// length plus 1, or 0 with "CLSID not found !" for a CLSID not in the usable list.
size_t GetDxFriendlyName(const CLSID& clsid, char* buffer, size_t size);
size_t GetDxShortName(const CLSID& clsid, char* buffer, size_t size);
bool GetDxEntryData(const CLSID& clsid, uint32_t* modes, uint8_t* is_float);
int GetDxPluginClsid(size_t n, CLSID* out); // 0, or 3 when n is out of range

// Fills a 260-byte buffer with the in-process server path of a CLSID.
bool GetFilterServerPath(const CLSID& clsid, char path[260]);
// The server file's creation time as a FILETIME; false when the file cannot be read.
bool GetServerFileTime(const char* path, FileTime* out);

// Tests one plug-in: answers whether it passed, with the layouts and the float flag it showed.
using DxPluginTester = std::function<bool(const CLSID& clsid, uint32_t* modes, uint8_t* is_float)>;
// The refresh pass: seeding, the usable list and a test of each plug-in whose verdict is missing
// or stale. A null tester leaves every entry at Modes 0 without testing (no test graph).
void RefreshDxPluginRecords(const DxPluginTester& tester);

} // namespace mizar::dxhost
