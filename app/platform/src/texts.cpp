/*
 * Finds user-visible texts by id and decides which language they come from. Text resources are
 * loaded per group on first use, cut into zero-terminated lines and cached in one shared state;
 * lookups then scan a block for a two-character key. A missing translation falls back to the
 * English resource, and a missing key raises a rate-limited alert. InitLanguage has to run before
 * the first lookup, because blocks already cached are not reloaded when the language base changes.
 */
#include "app/platform/texts.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "platform/core/clock.h"
#include "platform/modules/modules.h"
#include "platform/store/registry.h"
#include "resources/resources.h"

namespace mizar::app {
namespace {

struct TextsState {
    uint16_t language_base = 0;
    // Indexed by text group and null until loaded; a failed load leaves null, so the next lookup
    // tries again.
    Handle blocks[256] = {};
    bool alert_shown = false; // an unsigned tick of 0 would silence the first alert near boot
    uint32_t last_alert = 0;
    void* resource_module = nullptr; // null: the program itself
    std::function<int()> preference;
    std::function<const char*(TextId)> module_lookup;
    std::function<uint32_t()> clock;
    std::map<std::pair<uint32_t, uint32_t>, std::string> test_resources;
};

TextsState& texts() {
    static TextsState s;
    return s;
}

uint32_t now_ms() {
    TextsState& s = texts();
    return s.clock ? s.clock() : platform::TickCount();
}

// The bytes of a resource of the current resource module; false when it has none.
bool find_resource(uint32_t type, uint32_t number, const uint8_t*& data, uint32_t& size) {
    TextsState& s = texts();
    // Same 16-bit mask as in TextsTestSetResource, so both sides build the same map key.
    number &= 0xFFFF;
    const resources::ResourceEntry* e = nullptr;
    if (s.resource_module) {
        auto table_fn = platform::FindFunction<resources::ModuleResourceTableFn>(
            s.resource_module, resources::kModuleResourceSymbol);
        if (table_fn) e = resources::FindResourceIn(table_fn(), type, number);
    } else {
        auto t = s.test_resources.find({type, number});
        if (t != s.test_resources.end()) {
            // Points into the map's own string, so it holds only until that entry is replaced or
            // cleared.
            data = reinterpret_cast<const uint8_t*>(t->second.data());
            size = uint32_t(t->second.size());
            return true;
        }
        e = resources::FindResource(type, number);
    }
    if (!e) return false;
    data = e->data;
    size = e->size;
    return true;
}

void show_not_found_alert(TextId id) {
    TextsState& s = texts();
    const uint32_t now = now_ms();
    // The signed difference survives tick wrap-around: last 0xFFFFFFF0 and now 0x10 give 32 ms.
    if (s.alert_shown && int32_t(now - s.last_alert) <= int32_t(kTextNotFoundAlertInterval)) return;
    std::string text = kTextNotFoundAlert;
    const size_t at = text.find("%%");
    const char k1 = char(id >> 8), k2 = char(id);
    // A zero byte would end the C string early, so it becomes a space. Id 0x4142 shows as "AB".
    text[at] = k1 ? k1 : ' ';
    text[at + 1] = k2 ? k2 : ' ';
    // Recorded first: the alert itself may look up texts.
    s.alert_shown = true;
    s.last_alert = now;
    ShowAlert(1, text.c_str());
}

} // namespace

// Works in place, since the write index never passes the read index, and returns the new length.
// "A\r\nB" (4 bytes) becomes "A\0B" (3 bytes); a lone line feed is kept.
uint32_t NormaliseTextBlock(uint8_t* data, uint32_t size) {
    uint32_t w = 0;
    for (uint32_t r = 0; r < size; ++r) {
        const uint8_t c = data[r];
        if (c == 0x0B) {
            data[w++] = 0;
        } else if (c == '\r') {
            data[w++] = 0;
            if (r + 1 < size && data[r + 1] == '\n') ++r;
        } else {
            data[w++] = c;
        }
    }
    return w;
}

// The caller owns the returned copy. Null means not found or no memory; an empty resource still
// gives a handle.
Handle LoadResourceToHandle(uint32_t type, uint32_t number) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!find_resource(type, number, data, size)) return nullptr;
    Handle h = HandleAlloc(size);
    if (!h) return nullptr;
    if (size) std::memcpy(h->data, data, size);
    return h;
}

// With base 300, group 5 tries number 305 first, then the English number. Base 0 (InitLanguage not
// yet run) goes straight to English.
Handle LoadLocalizedResource(uint32_t type, uint32_t group) {
    const uint16_t base = texts().language_base;
    if (base != 0) {
        if (Handle h = LoadResourceToHandle(type, base + group)) return h;
    }
    return LoadResourceToHandle(type, kLanguageEnglish * 100 + group);
}

// The slot is written only on success; a null slot means the default group's.
bool LoadTextResource(Handle* slot, void* module, uint32_t group) {
    TextsState& s = texts();
    if (!slot) slot = &s.blocks[kTextGroupDefault];
    void* saved = s.resource_module;
    // find_resource reads the module from the shared state, so it is swapped in for this one load
    // and put back before any return.
    s.resource_module = module;
    Handle h = LoadLocalizedResource(resources::kTypeText, group);
    s.resource_module = saved;
    if (!h) return false;
    uint32_t size = NormaliseTextBlock(h->data, h->size);
    // The last string must end inside the block, whatever the resource's last line looked like.
    if (size == 0 || h->data[size - 1] != 0) {
        HandleSetSize(h, size + 1);
        if (MemGetError() != 0 || h->size < size + 1) {
            HandleFree(h);
            return false;
        }
        h->data[size++] = 0;
    }
    // Cuts off the stale tail left where "\r\n" pairs shrank to one byte.
    HandleSetSize(h, size);
    *slot = h;
    return true;
}

const char* FindTextKey(Handle block, TextId id) {
    const char k1 = char(id >> 8), k2 = char(id);
    if (block && block->data) {
        const char* p = reinterpret_cast<const char*>(block->data);
        const char* end = p + block->size;
        while (p < end) {
            const size_t len = strnlen(p, size_t(end - p));
            // The first matching line wins. The result points into the block, so it lives only as
            // long as the block does.
            if (len >= 3 && p[0] == k1 && p[1] == k2 && p[2] == ':') return p + 3;
            p += len + 1;
        }
    }
    show_not_found_alert(id);
    return kTextNotFound;
}

const char* LookupText(TextId id) {
    TextsState& s = texts();
    uint32_t group = TextGroupOf(id);
    if (group == 0 || group == 255) {
        // In groups 0 and 255, keys from 0x6120 ("a ") upwards belong to the module lookup: "aa"
        // goes there, "Aa" stays in the default group.
        if ((id & 0xFFFF) >= 0x6120) return s.module_lookup ? s.module_lookup(id) : kModuleTextNotFound;
        group = kTextGroupDefault;
    }
    Handle& slot = s.blocks[group];
    if (!slot) LoadTextResource(&slot, nullptr, group);
    return FindTextKey(slot, id);
}

// Collects the lines after the key line up to the next line with ':' as its third character.
// "AB:", "One", "Two", "CD:x" gives One and Two; text on the key line itself is left out. An
// unknown key gives an empty list without an alert.
std::vector<std::string> LookupTextList(TextId id) {
    std::vector<std::string> items;
    TextsState& s = texts();
    uint32_t group = TextGroupOf(id);
    if (group == 0 || group == 255) group = kTextGroupDefault;
    Handle& slot = s.blocks[group];
    if (!slot) LoadTextResource(&slot, nullptr, group);
    if (!slot || !slot->data) return items;
    const char k1 = char(id >> 8), k2 = char(id);
    const char* p = reinterpret_cast<const char*>(slot->data);
    const char* end = p + slot->size;
    auto is_key_line = [](const char* q, size_t len) { return len >= 3 && q[2] == ':'; };
    bool in_list = false;
    while (p < end) {
        const size_t len = strnlen(p, size_t(end - p));
        if (in_list) {
            if (is_key_line(p, len)) break;
            items.emplace_back(p, len);
        } else if (len >= 3 && p[0] == k1 && p[1] == k2 && p[2] == ':') {
            in_list = true;
        }
        p += len + 1;
    }
    return items;
}

// The result is a zero byte, then each name with its terminator. Items {"A","B"} and entries
// {1,0,-1} give "\0B\0A\0" and maximum 1; no entries give -1.
std::string BuildNameListFromTexts(TextId list, const int16_t* entries, int32_t* maximum) {
    const std::vector<std::string> items = LookupTextList(list);
    std::string out(1, '\0');
    int32_t count = 0;
    for (const int16_t* e = entries; e && *e >= 0; ++e, ++count) {
        // The placeholder keeps later names at their positions.
        out += size_t(*e) < items.size() ? items[size_t(*e)] : std::string("-");
        out += '\0';
    }
    if (maximum) *maximum = count - 1;
    return out;
}

std::string NameListEntry(const std::string& list, int index) {
    if (index < 0) return "";
    // Skips the leading zero byte that BuildNameListFromTexts writes.
    size_t at = list.empty() ? 0 : 1;
    for (int i = 0; at < list.size(); ++i) {
        const size_t stop = list.find('\0', at);
        const size_t next = stop == std::string::npos ? list.size() : stop;
        if (i == index) return list.substr(at, next - at);
        at = next + 1;
    }
    return "";
}

std::string TextOf(const char* literal, TextId id) {
    if (literal) return literal;
    return id ? LookupText(id) : "";
}

void InitLanguage() {
    texts().language_base = uint16_t(GetLanguageIndex() * 100);
}
uint16_t LanguageBase() {
    return texts().language_base;
}

int ReadRegistryLanguage() {
    auto v = platform::Registry::GetValue(platform::Hive::CurrentUser, ProgramRegistryKey(), "Language");
    if (!v || v->data.size() != 4) return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(v->data.data());
    // Assembled byte by byte as little-endian, whatever the host order; 03 00 00 00 reads as 3.
    const int32_t n =
        int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return n >= 0 && n <= 10 ? n : 0;
}

int LanguageOfLocaleName(const std::string& locale) {
    std::string code;
    for (char c : locale) {
        // "de_DE.UTF-8" gives "de"; the colon keeps only the first of a list such as "fr:de".
        if (c == '_' || c == '.' || c == '@' || c == '-' || c == ':') break;
        code.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    struct Entry {
        const char* code;
        int language;
    };
    static constexpr Entry kTable[] = {
        {"de", kLanguageGerman},    {"ja", kLanguageJapanese},  {"fr", kLanguageFrench},
        {"nl", kLanguageDutch},     {"es", kLanguageSpanish},   {"it", kLanguageItalian},
        {"no", kLanguageNorwegian}, {"nb", kLanguageNorwegian}, {"nn", kLanguageNorwegian},
        {"zh", kLanguageChinese},
    };
    for (const Entry& e : kTable)
        if (code == e.code) return e.language;
    return kLanguageEnglish;
}

int DesktopLanguage() {
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first non-empty variable decides, even when its language is unknown and ends up as
        // English.
        if (v && *v) return LanguageOfLocaleName(v);
    }
    return kLanguageEnglish;
}

int GetLanguageIndex() {
    TextsState& s = texts();
    int n = s.preference ? s.preference() : 0;
    if (n <= 0) n = 1;
    // A preference of 1 or less counts as no choice: the registry is asked next, then the desktop.
    // Preference 1 with registry 5 gives 5.
    if (n < 2) n = ReadRegistryLanguage();
    if (n < 2) return DesktopLanguage();
    return n >= 11 ? kLanguageEnglish : n;
}

void SetLanguagePreferenceSource(std::function<int()> source) {
    texts().preference = std::move(source);
}
void SetModuleTextLookup(std::function<const char*(TextId)> lookup) {
    texts().module_lookup = std::move(lookup);
}

// Frees the cached blocks, so text pointers handed out earlier become invalid. The preference
// source and module lookup stay installed.
void TextsTestReset() {
    TextsState& s = texts();
    for (Handle& h : s.blocks) {
        if (h) HandleFree(h);
        h = nullptr;
    }
    s.language_base = 0;
    s.alert_shown = false;
    s.last_alert = 0;
    s.resource_module = nullptr;
    s.test_resources.clear();
    s.clock = nullptr;
}

void TextsTestSetResource(uint32_t type, uint32_t number, std::string bytes) {
    texts().test_resources[{type, number & 0xFFFF}] = std::move(bytes);
}

void TextsTestSetClock(std::function<uint32_t()> clock) {
    texts().clock = std::move(clock);
}

} // namespace mizar::app
