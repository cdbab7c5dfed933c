/*
 * Finds the filters registered on the machine, keeps a per-user registry record of test results,
 * and answers look-ups by CLSID or position. EnumDxAudioFilters scans once into g_discovered;
 * BuildUsableList picks from it what the exclusion table and the records allow, and
 * RefreshDxPluginRecords tests the picked filters whose server file time does not match their
 * record. The look-ups read g_usable, so they find nothing until that list is built. Entries in
 * g_usable borrow their filter pointers from g_discovered, and FreeDxLists drops both lists
 * together.
 */
#include "dxhost/discovery.h"

#include "platform/store/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace mizar::dxhost {

using platform::Hive;
using platform::Registry;

namespace {

// ExclusionTable parses these texts on first use. The array size is kExclusionCount, so a new row
// needs a higher count, and a count above the number of rows would hand null texts to ds::Guid.
const char* const kExclusionText[kExclusionCount] = {
    "{6A08CF80-0E18-11CF-A24D-0020AFD79767}", "{F8388A40-D5BB-11D0-BE5A-0080C706568E}",
    "{022B8142-0946-11CF-BCB1-444553540000}", "{52B63860-DC93-11CE-A099-00AA00479A58}",
    "{08AF6540-4F21-11CF-AACB-0020AF0B99A3}", "{280A3020-86CF-11D1-ABE6-00A0C905F375}",
    "{31345649-0000-0010-8000-00AA00389B71}", "{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}",
    "{A2551F60-705F-11CF-A424-00AA003735BE}", "{3E971F41-476C-11D0-A5E2-0020AFF91FA6}",
    "{25F647A0-476C-11D0-A5E2-0020AFF91FA6}", "{46E32B01-A465-11D1-B550-006097242D8D}",
    "{73F7A062-8829-11D1-B550-006097242D8D}", "{3E971F41-476C-11D0-A5E2-0020AFF91FA6}",
    "{A3BBEF80-C3FD-11D1-9A70-00A0C90DA1EF}", "{D9F27F11-E138-11CF-BBFD-00AA00A8658E}",
    "{73F7A062-8829-11D1-B550-006097242D8D}", "{46E32B01-A465-11D1-B550-006097242D8D}",
    "{CF49D4E0-1115-11CE-B03A-0020AF0BA770}", "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}",
    "{D3588AB0-0781-11CE-B03A-0020AF0BA770}", "{E30629D1-27E5-11CE-875D-00608CB78066}",
    "{1643E180-90F5-11CE-97D5-00AA0055595A}", "{E436EBB5-524F-11CE-9F53-0020AF0BA770}",
    "{E436EBB6-524F-11CE-9F53-0020AF0BA770}", "{07167665-5011-11CF-BF33-00AA0055595A}",
    "{4A2286E0-7BEF-11CE-9BD9-0000E202599C}", "{FEB50740-7BEF-11CE-9BD9-0000E202599C}",
    "{336475D0-942A-11CE-A870-00AA002FEAB5}", "{D51BD5A0-7548-11CF-A520-0080C77EF58A}",
    "{1DA08500-9EDC-11CF-BC10-00AA00AC74F6}", "{70E102B0-5556-11CE-97C0-00AA0055595A}",
    "{D51BD5A1-7548-11CF-A520-0080C77EF58A}",
};

const CLSID* ExclusionTable() {
    // Kept in the library's own data, so unloading the library leaves nothing behind.
    static const std::array<CLSID, kExclusionCount> table = [] {
        std::array<CLSID, kExclusionCount> t{};
        for (int i = 0; i < kExclusionCount; ++i)
            t[size_t(i)] = ds::Guid(kExclusionText[i]);
        return t;
    }();
    return table.data();
}

std::vector<DxFilterEntry*> g_discovered;
// Tells a finished scan that found nothing from a scan not yet made.
bool g_discovered_built = false;
std::vector<DxPluginEntry*> g_usable;

bool IsSeparator(char c) { return c == ' ' || c == '-'; }

} // namespace

const CLSID& ExclusionClsid(int row) { return ExclusionTable()[row]; }

bool IsExcludedClsid(const CLSID& clsid) {
    const CLSID* t = ExclusionTable();
    return std::find(t, t + kExclusionCount, clsid) != t + kExclusionCount;
}

std::string RecordParentKey() { return "SOFTWARE\\Velmor\\DirectShow2\\CLSID"; }
std::string RecordKey(const CLSID& clsid) { return RecordParentKey() + "\\" + ds::GuidToText(clsid); }

DxPluginRecord::DxPluginRecord(const CLSID& clsid) : key_(RecordKey(clsid)) {}

DxPluginRecord::~DxPluginRecord() {
    if (open_) Registry::Flush(Hive::CurrentUser);
}

// Does not create the key. While open_ is false the readers give false or 0 and the setters do
// nothing.
bool DxPluginRecord::open() {
    open_ = Registry::KeyExists(Hive::CurrentUser, key_);
    return open_;
}

bool DxPluginRecord::create() {
    open_ = Registry::CreateKey(Hive::CurrentUser, key_);
    return open_;
}

bool DxPluginRecord::read_bool(const char* name) const {
    if (!open_) return false;
    auto v = Registry::GetDword(Hive::CurrentUser, key_, name);
    return v && *v != 0;
}

void DxPluginRecord::write_dword(const char* name, uint32_t v) {
    if (open_) Registry::SetDword(Hive::CurrentUser, key_, name, v);
}

bool DxPluginRecord::enabled() const { return read_bool("Enable"); }
bool DxPluginRecord::testing() const { return read_bool("Test"); }
bool DxPluginRecord::is_float() const { return read_bool("Float"); }

uint32_t DxPluginRecord::modes() const {
    if (!open_) return 0;
    return Registry::GetDword(Hive::CurrentUser, key_, "Modes").value_or(0);
}

// A missing half reads as 0, so a record without times matches only a file time of zero.
bool DxPluginRecord::time_equals(const FileTime& t) const {
    if (!open_) return false;
    FileTime stored;
    stored.low = Registry::GetDword(Hive::CurrentUser, key_, "LTime").value_or(0);
    stored.high = Registry::GetDword(Hive::CurrentUser, key_, "HTime").value_or(0);
    return stored == t;
}

// Only the low byte is stored: 256 would be written as 0 and read back as false.
void DxPluginRecord::set_enabled(uint32_t v) { write_dword("Enable", v & 0xFF); }
void DxPluginRecord::set_float(uint32_t v) { write_dword("Float", v & 0xFF); }
void DxPluginRecord::set_modes(uint32_t v) { write_dword("Modes", v); }

// Flushed at once, since the plug-in's own code runs next: if the process dies during the test,
// the mark is already stored and IsUsableFilter drops the filter on the next start.
void DxPluginRecord::set_testing(uint32_t v) {
    write_dword("Test", v & 0xFF);
    if (open_) Registry::Flush(Hive::CurrentUser);
}

void DxPluginRecord::set_time(const FileTime& t) {
    write_dword("LTime", t.low);
    write_dword("HTime", t.high);
}

void DxPluginRecord::set_name(const std::string& name) {
    if (open_) Registry::SetString(Hive::CurrentUser, key_, "Name", name);
}

// After a completed scan this returns at once, so filters registered later appear only after
// FreeDxLists. A missing key returns false and leaves the flag clear, so the next call looks
// again.
bool EnumDxAudioFilters() {
    if (g_discovered_built) return true;
    const std::string filter_key = "SOFTWARE\\Classes\\Filter";
    if (!Registry::KeyExists(Hive::LocalMachine, filter_key)) return false;
    for (const std::string& sub : Registry::EnumSubkeys(Hive::LocalMachine, filter_key)) {
        if (sub.size() >= 260) continue;
        auto name = Registry::GetString(Hive::LocalMachine, filter_key + "\\" + sub, "");
        if (!name) continue;
        CLSID clsid;
        // A subkey whose name is no CLSID text names no filter.
        if (!ds::GuidFromText(sub, &clsid)) continue;
        g_discovered.push_back(new DxFilterEntry{clsid, name->substr(0, 259)});
    }
    g_discovered_built = true;
    return true;
}

const std::vector<DxFilterEntry*>& DiscoveredFilters() { return g_discovered; }

// The first row's record serves as the sign that seeding was done. Records that already exist keep
// their values. Some ids occur twice in the table; the second finds the record made for the first
// and is skipped.
void SeedExclusionRecords() {
    DxPluginRecord first(ExclusionClsid(0));
    if (first.open()) return;
    for (int row = 0; row < kExclusionCount; ++row) {
        DxPluginRecord rec(ExclusionClsid(row));
        if (rec.open()) continue;
        if (!rec.create()) continue;
        rec.set_enabled(0);
        rec.set_modes(0);
    }
}

// A filter without a record counts as usable, which is how a new one reaches the tester. With a
// record it needs Test clear, Enable set and at least one mode.
bool IsUsableFilter(const CLSID& clsid) {
    if (IsExcludedClsid(clsid)) return false;
    DxPluginRecord rec(clsid);
    if (!rec.open()) return true;
    return !rec.testing() && rec.enabled() && rec.modes() != 0;
}

// Compares raw bytes as unsigned values: "Zoom" (0x5A) comes before "amp" (0x61), and bytes from
// 0x80 up follow ASCII. The resulting position is the index GetDxPluginClsid takes.
void SortByName(std::vector<DxPluginEntry*>& entries) {
    // A stable sort gives the same order as repeatedly taking the first smallest name.
    std::stable_sort(entries.begin(), entries.end(), [](const DxPluginEntry* a, const DxPluginEntry* b) {
        const std::string& x = a->filter->name;
        const std::string& y = b->filter->name;
        return std::lexicographical_compare(
            x.begin(), x.end(), y.begin(), y.end(),
            [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); });
    });
}

// Deletes the old entries first, so pointers from FindUsable or UsablePlugins do not survive a
// call. New entries have modes 0 until RefreshDxPluginRecords fills them in.
bool BuildUsableList() {
    bool found = EnumDxAudioFilters();
    for (DxPluginEntry* e : g_usable) delete e;
    g_usable.clear();
    for (const DxFilterEntry* f : g_discovered)
        if (IsUsableFilter(f->clsid)) g_usable.push_back(new DxPluginEntry{f, 0, 0});
    SortByName(g_usable);
    return found;
}

const std::vector<DxPluginEntry*>& UsablePlugins() { return g_usable; }

void FreeDxLists() {
    for (DxPluginEntry* e : g_usable) delete e;
    g_usable.clear();
    for (DxFilterEntry* f : g_discovered) delete f;
    g_discovered.clear();
    g_discovered_built = false;
}

// Names of up to 9 characters pass unchanged. Longer ones keep their last word, while each earlier
// word shrinks to its first character, the capitals or digits directly after it, and its
// separator. "Stereo Delay Unit" becomes "S D Unit", and closing up the two leading initials gives
// "SD Unit".
size_t BuildShortName(const std::string& friendly_in, char out[10]) {
    std::string name = friendly_in.substr(0, 259);
    std::string r;
    if (name.size() <= 9) {
        r = name;
    } else {
        std::vector<std::string> words;
        size_t start = 0;
        for (size_t i = 0; i < name.size(); ++i) {
            if (IsSeparator(name[i])) {
                words.push_back(name.substr(start, i + 1 - start));
                start = i + 1;
            }
        }
        std::string last = name.substr(start);
        for (const std::string& w : words) {
            // The word keeps its separator as its last character.
            if (w.size() == 1) {
                r += w[0]; // a bare separator has no letters to abbreviate
                continue;
            }
            r += w[0];
            // Stops before the separator and at the first other character: "MP3 " stays whole,
            // while "Delay-" becomes "D-".
            for (size_t k = 1; k + 1 < w.size(); ++k) {
                char c = w[k];
                if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) r += c;
                else break;
            }
            r += w.back();
        }
        r += last;
        if (r.size() >= 4 && r[1] == ' ' && r[3] == ' ') r.erase(1, 1);
        for (size_t i = 0; i + 1 < r.size(); ++i)
            if (r[i] == ' ' && r[i + 1] == ' ') r.erase(i + 1, 1);
        // "MP3 Delay-Line" is "MP3 D-Line" by now, 10 characters, and is cut to "MP3 D-Lin"; out
        // holds 9 and a terminator.
        if (r.size() > 9) r.resize(9);
    }
    std::memset(out, 0, 10);
    std::memcpy(out, r.data(), r.size());
    return r.size();
}

const DxPluginEntry* FindUsable(const CLSID& clsid) {
    for (const DxPluginEntry* e : g_usable)
        if (e->filter->clsid == clsid) return e;
    return nullptr;
}

namespace {
// Returns the size the whole name needs with its terminator, not the count copied: "Reverb" into 4
// bytes writes "Rev" and returns 7. A null buffer just asks for the size.
size_t CopyName(const std::string& name, char* buffer, size_t size) {
    if (buffer && size > 0) {
        std::memset(buffer, 0, size);
        std::memcpy(buffer, name.data(), std::min(name.size(), size - 1));
    }
    return name.size() + 1;
}
} // namespace

size_t GetDxFriendlyName(const CLSID& clsid, char* buffer, size_t size) {
    const DxPluginEntry* e = FindUsable(clsid);
    if (!e) {
        ds::OutputDebugString("CLSID not found !");
        return 0;
    }
    return CopyName(e->filter->name, buffer, size);
}

size_t GetDxShortName(const CLSID& clsid, char* buffer, size_t size) {
    const DxPluginEntry* e = FindUsable(clsid);
    if (!e) {
        ds::OutputDebugString("CLSID not found !");
        return 0;
    }
    char short_name[10];
    BuildShortName(e->filter->name, short_name);
    return CopyName(short_name, buffer, size);
}

bool GetDxEntryData(const CLSID& clsid, uint32_t* modes, uint8_t* is_float) {
    const DxPluginEntry* e = FindUsable(clsid);
    if (!e) return false;
    if (modes) *modes = e->modes;
    if (is_float) *is_float = e->is_float;
    return true;
}

int GetDxPluginClsid(size_t n, CLSID* out) {
    if (n >= g_usable.size()) return 3;
    *out = g_usable[n]->filter->clsid;
    return 0;
}

// The first subkey that parses to this CLSID decides the result; if it has no in-process server
// entry, the search ends with false. path is zeroed first and takes at most 259 characters, so it
// stays terminated.
bool GetFilterServerPath(const CLSID& clsid, char path[260]) {
    std::memset(path, 0, 260);
    const std::string clsid_key = "SOFTWARE\\Classes\\CLSID";
    for (const std::string& sub : Registry::EnumSubkeys(Hive::LocalMachine, clsid_key)) {
        CLSID c;
        if (!ds::GuidFromText(sub, &c) || !(c == clsid)) continue;
        std::string key = clsid_key + "\\" + sub;
        for (const std::string& inner : Registry::EnumSubkeys(Hive::LocalMachine, key)) {
            if (strcasecmp(inner.c_str(), "inprocserver32") != 0) continue;
            auto v = Registry::GetString(Hive::LocalMachine, key + "\\" + inner, "");
            if (!v) return false;
            std::memcpy(path, v->data(), std::min<size_t>(v->size(), 259));
            return true;
        }
        return false;
    }
    ds::OutputDebugString("Clsid not found\n");
    return false;
}

bool GetServerFileTime(const char* path, FileTime* out) {
    if (!path || !*path) return false;
    struct statx sx;
    if (statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return false;
    // Where the file system keeps no birth time, the last change stands in for it.
    const struct statx_timestamp& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    // FILETIME: 100 ns steps since 1601-01-01.
    uint64_t ticks = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + ts.tv_nsec / 100;
    // Split into the two halves the record stores: the start of 1970 is 116444736000000000 ticks,
    // high 0x019DB1DE and low 0xD53E8000.
    out->low = static_cast<uint32_t>(ticks);
    out->high = static_cast<uint32_t>(ticks >> 32);
    return true;
}

// Rebuilds the usable list, and without a tester leaves its entries at modes 0. A record whose
// file time still matches supplies the results without loading the plug-in; a filter whose file
// time can't be read is tested on each call.
void RefreshDxPluginRecords(const DxPluginTester& tester) {
    SeedExclusionRecords();
    if (!BuildUsableList()) return;
    if (!tester) return;
    for (DxPluginEntry* e : g_usable) {
        const CLSID& clsid = e->filter->clsid;
        char path[260];
        FileTime time;
        bool have_time = GetFilterServerPath(clsid, path) && GetServerFileTime(path, &time);
        DxPluginRecord rec(clsid);
        rec.open();
        uint32_t modes = 0;
        uint8_t is_float = 0;
        if (rec.is_open() && have_time && rec.time_equals(time)) {
            modes = rec.modes();
            is_float = rec.is_float() ? 1 : 0;
        } else {
            ds::OutputDebugString("Start Testing :" + e->filter->name.substr(0, 255) + " ...");
            rec.create();
            rec.set_name(e->filter->name);
            rec.set_testing(1);
            bool passed = tester(clsid, &modes, &is_float) && modes != 0;
            if (passed) {
                rec.set_testing(0);
                rec.set_float(is_float);
                rec.set_enabled(1);
                rec.set_modes(modes);
            } else {
                // A failed entry stays in the current list with modes 0. Test is left set, so the
                // next BuildUsableList leaves the filter out.
                modes = 0;
                is_float = 0;
                rec.set_float(0);
                rec.set_enabled(0);
                rec.set_modes(0);
            }
            if (have_time) rec.set_time(time);
            ds::OutputDebugString("End Testing\n");
        }
        e->modes = modes;
        e->is_float = is_float;
    }
}

} // namespace mizar::dxhost
