// Offered models of the modules, the Install window's model list and the manufacturer texts.
#include "hardware/surface/install.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "state.h"

namespace mizar::hardware::surface {
namespace {

// One-byte manufacturer ids ("HH name" entries).
const char kOneByteIds[] = "01 Sequential\0"
                           "04 Moog\0"
                           "06 Lexicon\0"
                           "07 Kurzweil\0"
                           "0F Ensoniq\0"
                           "10 Oberheim\0"
                           "11 Apple\0"
                           "18 E-mu\0"
                           "1A ART\0"
                           "3E Waldorf\0"
                           "40 Kawai\0"
                           "41 Roland\0"
                           "42 Korg\0"
                           "43 Yamaha\0"
                           "44 Casio\0"
                           "47 Akai\0"
                           "7D (non-commercial)\0"
                           "7E (universal non-real-time)\0"
                           "7F (universal real-time)\0"
                           "\0";
// Three-byte ids: a group line "HH:" per second byte, then entries keyed by the third byte.
const char kThreeByteIds[] = "00:\0"
                             "07 Digital Music Corp.\0"
                             "0E Alesis\0"
                             "15 KAT\0"
                             "1B Peavey\0"
                             "66 Mackie\0"
                             "01:\0"
                             "05 M-Audio\0"
                             "20:\0"
                             "29 Focusrite/Novation\0"
                             "32 Behringer\0"
                             "33 Access\0"
                             "3C Elektron\0"
                             "6B Arturia\0"
                             "21:\0"
                             "09 Native Instruments\0"
                             "\0";
const char kUndefined[] = "(undefined)"; // Mu

// State behind the model list. The rows point at the records held in the modules' `offered` arrays
// and do not own them, so clearing the rows frees nothing.
struct ModelListState {
    std::vector<Handle> rows;
    // Set by the first forced build; until then an unforced BuildModelList returns at once.
    bool exists = false;
    int mode = 0;
    // Row from which a range click extends, or -1 when there is none.
    int32_t anchor = -1;
    // Held during a build so that a nested call to BuildModelList returns instead of clearing the
    // rows in use.
    bool building = false;
};
ModelListState& ML() {
    static ModelListState s;
    return s;
}
// Names for ids below 128, filled on first lookup. An empty string means not looked up yet, which
// works because a failed lookup stores a non-empty text as well.
std::string g_one_byte_cache[128];

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// The key of a keyed entry, -1 when it has none; `group` tells a group line.
int entry_key(const char* e, const char* end, bool* group) {
    // Two hex digits and a separator are the least a key needs; this also keeps the reads below
    // inside the list.
    if (end - e < 3) return -1;
    int hi = hex_digit(e[0]), lo = hex_digit(e[1]);
    if (hi < 0 || lo < 0) return -1;
    *group = e[2] == ':';
    if (!*group && e[2] != ' ') return -1;
    // "3E Waldorf" gives 3 * 16 + 14 = 62.
    return hi * 16 + lo;
}
// Steps past the next zero byte. At the end of a list this lands on the closing empty string,
// which callers detect by testing `*e`.
const char* next_entry(const char* e, const char* end) {
    const void* z = std::memchr(e, 0, size_t(end - e));
    return z ? static_cast<const char*>(z) + 1 : end;
}

std::string module_name_of(Handle entry) {
    SurfaceModule* m = SurfaceModuleForType(OfferedModelType(entry));
    return m ? m->Name() : std::string();
}
std::string manufacturer_of(Handle entry) {
    return SurfaceManufacturerName(OfferedManufacturer(entry));
}
int compare_texts(const std::string& a, const std::string& b) {
    int c = std::strcmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
// Order of two records. Modes 0, 1 and 2 compare texts, led by manufacturer, model name or module
// name, with the other two breaking ties; mode 3 compares type and then model index. The mode
// indexes a three-row table, so it must stay within 0 to 3.
int compare_entries(Handle a, Handle b, int mode) {
    if (mode == 3) {
        int ta = OfferedModelType(a), tb = OfferedModelType(b);
        if (ta != tb) return ta < tb ? -1 : 1;
        int ma = OfferedModelIndex(a), mb = OfferedModelIndex(b);
        return ma < mb ? -1 : ma > mb ? 1 : 0;
    }
    std::string fa[3] = {manufacturer_of(a), OfferedModelName(a), module_name_of(a)};
    std::string fb[3] = {manufacturer_of(b), OfferedModelName(b), module_name_of(b)};
    static const int order[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
    for (int k = 0; k < 3; ++k)
        if (int c = compare_texts(fa[order[mode][k]], fb[order[mode][k]])) return c;
    return 0;
}

void redraw_install_window() {
    if (SurfaceWindow* w = FindSurfaceWindow(
            nullptr, (uint32_t(kInstallWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr))
        RedrawSurfaceWindow(w);
}

// Adapter with the signature the deferred call queue takes; its arguments and the count of added
// devices are dropped.
void add_selected_call(intptr_t, intptr_t, intptr_t) {
    AddSelectedModels();
}

} // namespace

// The index is stored high byte first: bytes 01 and 2C give 300. A null or too short record gives
// -1.
int OfferedModelIndex(Handle e) {
    return e && app::HandleGetSize(e) > offered::kType
               ? (e->data[offered::kModelHigh] << 8) | e->data[offered::kModelLow]
               : -1;
}
int OfferedModelType(Handle e) {
    return e && app::HandleGetSize(e) > offered::kType ? e->data[offered::kType] : -1;
}
// Stored low byte first, unlike the model index. The fallback 0 is the value
// SurfaceManufacturerName turns into the undefined text.
uint16_t OfferedManufacturer(Handle e) {
    return e && app::HandleGetSize(e) > offered::kType ? platform::le16(e->data + offered::kManufacturer) : 0;
}
std::string OfferedModelName(Handle e) {
    if (!e) return {};
    const uint32_t size = app::HandleGetSize(e);
    if (size <= offered::kName) return {};
    const char* p = reinterpret_cast<const char*>(e->data + offered::kName);
    // The length is bounded by the handle's size, so a name without a terminator cannot lead the
    // read past the record.
    return std::string(p, strnlen(p, size - offered::kName));
}

// Brings the module's `offered` records in line with its model descriptions. Returns 1 when a
// record was added or renamed, and also when an allocation failed and the work is incomplete; 0
// means nothing to show anew or no loaded module.
int BuildOfferedModels(SurfaceModule* m) {
    if (!m || !m->modinfo) return 0;
    SurfaceModInfo* mi = m->modinfo;
    const int type = mi->type & 0xFF;
    bool changed = false;
    int largest_types = 0;
    for (int k = int(mi->model_count) - 1; k >= 0; --k) {
        const SurfaceModelRecord* r = SurfaceDeviceDescriptionAt(mi, k);
        if (!r) continue;
        largest_types = std::max<int>(largest_types, r->type_count);
        const char* name = r->name ? r->name : "";
        const uint32_t size = uint32_t(offered::kName + std::strlen(name) + 1);
        // An existing record is updated under the same handle, so rows of the model list that
        // point at it stay usable.
        Handle e = HandleArrayEntry(m->offered, k);
        const bool fresh = !e;
        if (fresh) {
            e = SurfaceNewHandleClear(size);
            if (!e || !HandleArraySet(&m->offered, k, e)) {
                if (e) app::HandleFree(e);
                return 1; // runs again later
            }
            changed = true;
        } else {
            // The old name has to be compared here, because the copy at the end of the loop
            // overwrites it.
            if (!changed && OfferedModelName(e) != name) changed = true;
            if (app::HandleGetSize(e) != size && !SurfaceSetHandleSize(e, size)) return 1;
        }
        // Fetched only after a possible resize, so it does not rest on an address from before it.
        uint8_t* d = e->data;
        // For ordinary modules the flags are copied once, which lets the user's selection survive
        // a rebuild. Type 255 takes them from the description each time, so its selection is
        // reset.
        if (fresh || type == 255) d[offered::kFlags] = r->flags;
        platform::put_le16(d + offered::kManufacturer, r->manufacturer);
        d[offered::kModelHigh] = uint8_t(k >> 8);
        d[offered::kModelLow] = uint8_t(k);
        d[offered::kType] = uint8_t(type);
        std::memcpy(d + offered::kName, name, size - offered::kName);
    }
    HandleArrayTrim(&m->offered, int32_t(mi->model_count));
    // One text per element type, up to the largest type count found among the models. A missing
    // name is stored as an empty string rather than left as a hole.
    if (type < 255) {
        for (int k = largest_types - 1; k >= 0; --k) {
            const SurfaceElementType* t = SurfaceElementTypeAt(mi, k);
            const char* name = t && t->name ? t->name : "";
            Handle h = SurfaceNewHandleClear(uint32_t(std::strlen(name) + 1));
            if (!h) return 1;
            std::memcpy(h->data, name, std::strlen(name) + 1);
            if (!HandleArraySet(&m->model_names, k, h)) {
                app::HandleFree(h);
                return 1;
            }
        }
    }
    return changed ? 1 : 0;
}

// The list is rebuilt only on a reported change, and unforced, so this does not create a list
// nobody has asked for.
int BuildOfferedModelsForType(int type) {
    int changed = BuildOfferedModels(SurfaceModuleForType(type));
    if (changed) BuildModelList(false);
    return changed;
}

// Collects the visible models of the modules into rows and sorts them. A module that fails to load
// is skipped while the others are still listed; the result is the last such error, or 0.
int32_t BuildModelList(bool force) {
    ModelListState& s = ML();
    if (s.building || (!s.exists && !force)) return 0;
    s.building = true;
    int32_t result = 0;
    // A hole in any module's records restarts the collection from an empty list.
    for (bool again = true; again;) {
        again = false;
        s.rows.clear();
        for (SurfaceModule* m = SurfaceModuleList(); m && !again; m = m->next) {
            if (m->status < 0) continue; // refused before: not offered
            // Type 255 has its records refreshed on each build; other modules only when their
            // records or module info are absent.
            if (!m->offered || SurfaceModuleTypeOf(m) == 255 || !m->modinfo) {
                if (!m->modinfo) {
                    int err = LoadSurfaceModule(m);
                    if (err) {
                        result = err;
                        continue;
                    }
                }
                BuildOfferedModels(m);
            }
            // Gathered separately so that a module found to have a hole adds no partial rows.
            std::vector<Handle> mine;
            for (int32_t k = HandleArrayCount(m->offered) - 1; k >= 0; --k) {
                Handle e = HandleArrayEntry(m->offered, k);
                if (!e) {
                    // A hole: the module's lists are rebuilt and the whole list with them.
                    HandleArrayTrim(&m->offered, 0);
                    HandleArrayTrim(&m->model_names, 0);
                    again = true;
                    break;
                }
                if (!(e->data[offered::kFlags] & offered::kHidden)) mine.push_back(e);
            }
            if (!again) s.rows.insert(s.rows.end(), mine.begin(), mine.end());
        }
    }
    s.exists = true;
    SortModelList();
    // Cleared only after the sort, whose redraw could otherwise start another build in the middle
    // of this one.
    s.building = false;
    return result;
}

void SortModelList() {
    ModelListState& s = ML();
    const int mode = s.mode;
    // Stable, so entries that compare equal keep their collected order: within one module, the
    // higher model index comes first.
    std::stable_sort(s.rows.begin(), s.rows.end(),
                     [mode](Handle a, Handle b) { return compare_entries(a, b, mode) < 0; });
    redraw_install_window();
}

int ModelListSortMode() {
    return ML().mode;
}
void SetModelListSortMode(int mode) {
    // The clamp protects the table lookup in compare_entries.
    ML().mode = std::clamp(mode, 0, 3);
    SortModelList();
}
int32_t ModelListCount() {
    return int32_t(ML().rows.size());
}
Handle ModelListEntry(int32_t row) {
    return row >= 0 && row < ModelListCount() ? ML().rows[size_t(row)] : nullptr;
}
bool ModelListExists() {
    return ML().exists;
}
// Drops the rows, sort mode, anchor and cached names; the records stay with their modules. A
// forced build is needed before the list exists again.
void FreeModelList() {
    ML() = ModelListState{};
    for (auto& c : g_one_byte_cache)
        c.clear();
}
int32_t& ModelListAnchor() {
    return ML().anchor;
}

// First row, in display order, of the module's type. A negative `model` accepts any model of that
// type; -1 means no match.
int32_t FindModelEntry(SurfaceModule* m, int model, bool selected_only) {
    const int type = SurfaceModuleTypeOf(m);
    for (int32_t r = 0; r < ModelListCount(); ++r) {
        Handle e = ModelListEntry(r);
        if (OfferedModelType(e) != type || (model >= 0 && OfferedModelIndex(e) != model)) continue;
        if (selected_only && !(e->data[offered::kFlags] & offered::kSelected)) continue;
        return r;
    }
    return -1;
}

bool AnyModelSelected() {
    for (Handle e : ML().rows)
        if (e->data[offered::kFlags] & offered::kSelected) return true;
    return false;
}

// A positive mode selects every row, 0 clears every row and a negative one inverts each. The
// result tells whether anything is selected afterwards.
bool SelectAllModels(int mode) {
    for (Handle e : ML().rows) {
        uint8_t& f = e->data[offered::kFlags];
        f = mode > 0 ? f | offered::kSelected : mode == 0 ? f & ~offered::kSelected : f ^ offered::kSelected;
    }
    redraw_install_window();
    return AnyModelSelected();
}

void ClickModelRow(int32_t row, int16_t modifiers) {
    ModelListState& s = ML();
    Handle e = ModelListEntry(row);
    if (!e) return;
    // Range click: with the anchor at 5, a click on row 2 selects rows 2 to 5 and clears the rest.
    // The anchor stays, so a further range click pivots on the same row. Without a valid anchor
    // the click is handled by the branches below.
    if ((modifiers & 0x03) && s.anchor >= 0 && s.anchor < ModelListCount()) {
        const int32_t lo = std::min(row, s.anchor), hi = std::max(row, s.anchor);
        for (int32_t r = 0; r < ModelListCount(); ++r) {
            uint8_t& f = s.rows[size_t(r)]->data[offered::kFlags];
            f = (r >= lo && r <= hi) ? f | offered::kSelected : f & ~offered::kSelected;
        }
    } else if (modifiers & 0x04) {
        e->data[offered::kFlags] ^= offered::kSelected;
        s.anchor = row;
    } else {
        s.anchor = row;
        // Clicking a row that is already selected keeps the whole selection; only an unselected
        // row replaces it.
        if (!(e->data[offered::kFlags] & offered::kSelected))
            for (Handle o : s.rows)
                o->data[offered::kFlags] &= ~offered::kSelected;
        e->data[offered::kFlags] |= offered::kSelected;
    }
    redraw_install_window();
}

std::string ModelListText() {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    int last_type = -1;
    for (Handle e : ML().rows) {
        if (!(e->data[offered::kFlags] & offered::kSelected)) continue;
        // This mode sorts by type, so the rows of one type are adjacent and remembering the last
        // type is enough to write each heading once.
        if (ML().mode == 3) {
            const int type = OfferedModelType(e);
            if (type != last_type) {
                SurfaceModule* m = SurfaceModuleForType(type);
                char flag = m && m->name_block.size() > 2 ? m->name_block[2] : ' ';
                // The type comes from a single byte, so two digits cover it: 26 is written as
                // "1A".
                text += hex[type >> 4];
                text += hex[type & 15];
                text += flag;
                text += (m ? m->Name() : std::string()) + "\r\n";
                last_type = type;
            }
            char word[8];
            std::snprintf(word, sizeof word, "%X", OfferedManufacturer(e));
            text += std::string("-") + word + " " + OfferedModelName(e) + "\r\n";
        } else {
            text += manufacturer_of(e) + "\t" + OfferedModelName(e) + "\r\n";
        }
    }
    return text;
}

void CopyModelListText() {
    gui::SetClipboardText(ModelListText());
}

// Adds one device per selected row, in display order, and stops at the first that cannot be
// created. Returns how many were added.
int32_t AddSelectedModels() {
    // The rows are copied first: each new device may rebuild the list.
    std::vector<std::pair<int, int>> picked;
    for (Handle e : ML().rows)
        if (e->data[offered::kFlags] & offered::kSelected)
            picked.emplace_back(OfferedModelType(e), OfferedModelIndex(e));
    int32_t added = 0;
    for (auto [type, model] : picked) {
        Handle d = AddSurfaceDeviceOfModel(type, model);
        if (!d) break;
        // A device the user adds comes with its module's default assignments.
        InstallModuleDefaultAssignments(d, -1);
        ++added;
    }
    return added;
}

// The selection is read when the queued call runs, not at the time of queueing.
void AddSelectedModelsLater() {
    QueueSurfaceDeferredCall(&add_selected_call, 0, 0, 0);
}

void ShowInstallWindow() {
    OpenSurfaceWindowKind(kDeviceListWindow);
    // Forced, because the list may not exist yet, and done before the install window opens so that
    // its rows are ready.
    BuildModelList(true);
    OpenSurfaceWindowKind(kInstallWindow);
}

// Model index of a device, or 0xFFFF when it cannot be told. Ordinary types keep it in the header;
// for type 255 it is found by matching the device's name against the offered models.
int ModelOfDevice(Handle device) {
    if (!device || app::HandleGetSize(device) < kDeviceHeaderBytes) return 0xFFFF;
    const uint8_t* h = device->data;
    if (h[devhdr::kType] != 255) return h[devhdr::kModelLow];
    const std::string name = SurfaceDeviceName(device);
    SurfaceModule* m = SurfaceModuleForType(255);
    for (int32_t k = 0; m && k < HandleArrayCount(m->offered); ++k)
        if (Handle e = HandleArrayEntry(m->offered, k); e && OfferedModelName(e) == name)
            return OfferedModelIndex(e);
    return 0xFFFF;
}

// Finds the entry with the given key and returns its start; the name begins three characters in. A
// group line ends the search, which confines it to one group of the three-byte list.
const char* FindHexKeyedEntry(const char* list, const char* end, int key) {
    for (const char* e = list; e && e < end && *e;) {
        bool group = false;
        const int k = entry_key(e, end, &group);
        if (group) return nullptr;
        if (k == key) return e;
        e = next_entry(e, end);
    }
    return nullptr;
}

// Ids 1 to 127 are one-byte ids. From 128 up, the value less 128 holds the second byte above the
// low seven bits and the third byte in them: 4274 - 128 = 4146 gives group 32 (hex 20) and item 50
// (hex 32), "Behringer".
std::string SurfaceManufacturerName(uint16_t w) {
    if (w == 0) return kUndefined;
    if (w < 128) {
        std::string& cached = g_one_byte_cache[w];
        if (cached.empty()) {
            const char* e = FindHexKeyedEntry(kOneByteIds, kOneByteIds + sizeof kOneByteIds, w);
            cached = e ? std::string(e + 3) : kUndefined;
        }
        return cached;
    }
    const int group = (w - 128) >> 7, item = (w - 128) & 127;
    const char* end = kThreeByteIds + sizeof kThreeByteIds;
    for (const char* e = kThreeByteIds; e < end && *e; e = next_entry(e, end)) {
        bool is_group = false;
        // The key call must come first, as it sets `is_group`. The flag rejects a named entry
        // whose key happens to equal the group number.
        if (entry_key(e, end, &is_group) == group && is_group) {
            // Starts after the group line, since FindHexKeyedEntry would stop on it at once.
            const char* found = FindHexKeyedEntry(next_entry(e, end), end, item);
            return found ? std::string(found + 3) : kUndefined;
        }
    }
    return kUndefined;
}

} // namespace mizar::hardware::surface
