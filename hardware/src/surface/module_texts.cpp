// Module texts by key and the named lists a module keeps under its key "zz": the texts of the
// module whose device window is in front, or of the current device's module.
#include <cstring>

#include "app/platform/texts.h"
#include "hardware/surface/install.h"
#include "hardware/surface/surface_windows.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {

// The module's texts, loaded from its resources the first time they are asked for.
Handle texts_of(SurfaceModule* m) {
    if (!m) return nullptr;
    if (!m->texts && m->library) app::LoadTextResource(&m->texts, m->library, app::kTextGroupModule);
    return m->texts;
}

SurfaceModule* module_of_device(Handle d) {
    return d && d->data[devhdr::kType] ? SurfaceModuleForType(d->data[devhdr::kType]) : nullptr;
}

SurfaceModule* text_module() {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (w && (w->kind == kDeviceWindow || w->kind == kDeviceEditorWindow) && w->device)
        if (SurfaceModule* m = module_of_device(w->device)) return m;
    return module_of_device(L().current);
}

// A key line of the block ("xy:" and its text).
bool is_key_line(const char* p, size_t length) {
    return length >= 3 && p[2] == ':';
}

// The lists live in the block after the "zz" line; the range [first, end) holds them.
struct ListRange {
    const char* first = nullptr;
    const char* end = nullptr;
};
ListRange list_range() {
    SurfaceModule* m = L().in_init ? L().in_init : module_of_device(L().current);
    Handle block = texts_of(m);
    if (!block || !block->data) return {};
    const char* begin = reinterpret_cast<const char*>(block->data);
    const char* end = begin + app::HandleGetSize(block);
    for (const char* p = begin; p < end;) {
        const size_t n = strnlen(p, size_t(end - p));
        if (n >= 3 && p[0] == 'z' && p[1] == 'z' && p[2] == ':') {
            const char* first = p + n + 1;
            // The lists end at the next key line or the block's end.
            const char* q = first;
            while (q < end) {
                const size_t k = strnlen(q, size_t(end - q));
                if (is_key_line(q, k)) break;
                q += k + 1;
            }
            return {first < end ? first : end, q < end ? q : end};
        }
        p += n + 1;
    }
    return {};
}
const char* next_string(const char* p, const char* end) {
    return p + strnlen(p, size_t(end - p)) + 1;
}
// The list name at p: the one after its lines and the empty line, or null.
const char* skip_list(const char* p, const char* end) {
    for (p = next_string(p, end); p < end && *p; p = next_string(p, end)) {
    }
    if (p < end) p = next_string(p, end); // the empty line
    return p < end && *p ? p : nullptr;
}
} // namespace

const char* SurfaceModuleTextForType(int type, app::TextId id) {
    SurfaceModule* m = type > 0 ? SurfaceModuleForType(type) : nullptr;
    Handle block = texts_of(m);
    if (!m) return app::kModuleTextNotFound;
    return block ? app::FindTextKey(block, id) : app::kTextNotFound;
}

const char* SurfaceModuleText(app::TextId id) {
    SurfaceModule* m = text_module();
    return SurfaceModuleTextForType(m ? SurfaceModuleTypeOf(m) : 0, id);
}

const char* FirstSurfaceTextList() {
    const ListRange r = list_range();
    return r.first && r.first < r.end && *r.first ? r.first : nullptr;
}

const char* NextSurfaceTextList(const char* list) {
    const ListRange r = list_range();
    if (!list || !r.first || list < r.first || list >= r.end) return nullptr;
    const char* next = skip_list(list, r.end);
    return next && next < r.end ? next : nullptr;
}

const char* FindSurfaceTextList(const char* name) {
    if (!name) return nullptr;
    for (const char* l = FirstSurfaceTextList(); l; l = NextSurfaceTextList(l))
        if (std::strcmp(l, name) == 0) return l;
    return nullptr;
}

int32_t SurfaceTextListLineCount(const char* name) {
    const ListRange r = list_range();
    const char* l = FindSurfaceTextList(name);
    if (!l) return -1;
    int32_t n = 0;
    for (const char* p = next_string(l, r.end); p < r.end && *p; p = next_string(p, r.end))
        ++n;
    return n;
}

const char* SurfaceTextListLine(const char* name, int32_t line) {
    const ListRange r = list_range();
    const char* l = FindSurfaceTextList(name);
    if (!l || line < 0) return nullptr;
    const char* p = next_string(l, r.end);
    for (int32_t k = 0; p < r.end && *p; p = next_string(p, r.end), ++k)
        if (k == line) return p;
    return nullptr;
}

} // namespace mizar::hardware::surface
