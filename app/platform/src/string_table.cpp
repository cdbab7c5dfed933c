/*
 * Looks up numbered texts in per-language string tables and shows them as alerts in two steps.
 * PrepareStringAlert loads the text and copies its four strings into one shared slot, and
 * ShowStringAlert then shows that slot if the id matches. A second prepare overwrites the first,
 * so the two calls belong together.
 */
#include "app/platform/string_table.h"

#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/texts.h"
#include "resources/resources.h"

namespace mizar::app {
namespace {

struct PreparedAlert {
    bool valid = false;
    uint32_t id = 0;
    std::string text;
    std::string strings[4];
    // Tells a null argument from an empty string, since strings holds an empty text for both.
    bool present[4] = {};
};

PreparedAlert& prepared() {
    static PreparedAlert p;
    return p;
}

std::optional<std::string> find_in_table(int language, uint32_t id) {
    const resources::ResourceEntry* e = resources::FindResource(resources::kTypeStringTable, uint32_t(language));
    if (!e) return std::nullopt;
    const char* p = reinterpret_cast<const char*>(e->data);
    const char* end = p + e->size;
    // The colon closes the number, so key "12:" does not match a line starting "123:".
    const std::string key = std::to_string(id) + ":";
    while (p < end) {
        const char* line_end = p;
        while (line_end < end && *line_end != '\r' && *line_end != '\n') ++line_end;
        if (size_t(line_end - p) >= key.size() && std::memcmp(p, key.data(), key.size()) == 0)
            return std::string(p + key.size(), line_end);
        p = line_end;
        while (p < end && (*p == '\r' || *p == '\n')) ++p;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> LoadResString(uint32_t id) {
    const int language = LanguageBase() / 100;
    if (language != 0 && language != kLanguageEnglish) {
        // The fallback to English works per id: a table that lacks just this line still yields the
        // English text.
        if (auto s = find_in_table(language, id)) return s;
    }
    return find_in_table(kLanguageEnglish, id);
}

void PrepareStringAlert(uint32_t id, const char* s0, const char* s1, const char* s2, const char* s3) {
    PreparedAlert& p = prepared();
    auto text = LoadResString(id);
    p.valid = text.has_value();
    p.id = id;
    p.text = text.value_or("");
    const char* in[4] = {s0, s1, s2, s3};
    for (int i = 0; i < 4; ++i) {
        p.present[i] = in[i] != nullptr;
        p.strings[i] = in[i] ? in[i] : "";
    }
}

int ShowStringAlert(uint32_t id, int default_button) {
    // A copy: the alert may prepare another string-table alert while it shows.
    const PreparedAlert p = prepared();
    // Nothing is shown for an id that was not the last one prepared or had no text; the caller
    // gets default_button back.
    if (!p.valid || p.id != id) return default_button;
    // The strings travel as literal alert parameters, which the alert inserts verbatim.
    AlertParamsSnapshot saved = SaveAlertParams();
    AlertString params[4];
    for (int i = 0; i < 4; ++i)
        if (p.present[i]) params[i] = AlertString(p.strings[i].c_str());
    SetAlertParams(params[0], params[1], params[2], params[3]);
    const int answer = ShowAlert(default_button, p.text.c_str());
    RestoreAlertParams(saved);
    return answer;
}

} // namespace mizar::app
