// The surface windows as records: kinds and definitions, finding and opening with the cascade of
// new windows, titles, the wheel, and the device window's model (its device and link flag, the
// data-type filter, rows, clicks, header fields and their changes).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/device_undo.h"
#include "hardware/surface/monitor.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// The places ^0 to ^3 take the four texts that ShowSurfaceModuleInfo hands to app::SetAlertParams,
// in that order: name, version, release, about.
const char* const kAlertModuleInfo = "[0][^0|Version ^1|Release ^2|^3][OK]";                  // MH
const char* const kAlertNoModule = "[3][Module not loaded or Adaptation not found.][Cancel]"; // MA
const char* const kAlertSameId =
    "[2][There is already a compatible Device with the same ID on this output.][Cancel]";
constexpr int32_t kDefaultWidth = 420, kDefaultHeight = 360;
// Offset in the device's data of a 16-bit little-endian word: the row a range selection extends
// from. ClickSurfaceElementRow reads and writes it, so the windows of one device share the anchor.
constexpr int kAnchorField = 72;

std::string device_title(const SurfaceWindow& w) {
    return w.device ? SurfaceDeviceName(w.device) : std::string();
}
// The table is indexed by kind and entry 0 stands for no kind. A new kind needs its own entry
// here: one left out would be a null pointer, from which no std::string can be built.
std::string fixed_title(const SurfaceWindow& w) {
    static const char* const kNames[kSurfaceWindowKinds + 1] = {
        "",        "Device",  "Device",      "Element",     "Surface",      "Surface",
        "Surface", "Surface", "Surface",     "Surface",     "Setup",        "Surface",
        "Surface", "Install", "Preferences", "Scanning...", "MIDI Monitor", "Controller Assignments",
        "Surface", "Surface"};
    return w.kind >= 1 && w.kind <= kSurfaceWindowKinds ? kNames[w.kind] : "";
}
// Built on the first call: every kind gets fixed_title, then single kinds are changed. A position
// or size of kNoGeometry leaves the choice to the fallbacks in OpenSurfaceWindow.
const SurfaceWindowDefinition* definitions() {
    static SurfaceWindowDefinition d[kSurfaceWindowKinds + 1];
    static bool made = false;
    if (!made) {
        made = true;
        for (auto& e : d)
            e.title = &fixed_title;
        d[1].title = d[2].title = &device_title;
        // An element editor is tall enough for the device's header and a page of rows below it.
        d[1].width = 480, d[1].height = 560;
        d[4].x = 2, d[4].y = 300, d[4].width = 336, d[4].height = 1000;
        d[9].width = 400;
        d[10].width = 660, d[10].height = 420;
        d[13].x = 350, d[13].width = 580, d[13].height = 520;
        d[15].x = 350, d[15].width = 336, d[15].height = 124;
        d[17].width = d[18].width = 600;
    }
    return d;
}

// The one state record behind all functions here. `windows` owns the window records and is kept
// front to back, so its first entry is the current window.
struct FrameState {
    std::vector<std::unique_ptr<SurfaceWindow>> windows;
    SurfaceWindowHost host;
    // Geometry for the next window opened, used once; kNoGeometry marks a value that was not
    // given.
    int32_t x = kNoGeometry, y = kNoGeometry, width = kNoGeometry, height = kNoGeometry;
    bool force_new = false;
    bool (*in_modal)() = nullptr;
    // Routines put off by RunWhenIdle while the modal test holds, in the order they came.
    std::vector<void (*)()> idle;
    SurfaceWindowServices services;
    SurfaceWindowTemplate templates[kSurfaceWindowKinds + 1];
    bool templates_made = false;
    // Laid over a window's template by ApplySurfaceWindowTemplate. It stays in force until
    // ClearSurfaceTemplateOverride, so whoever sets it must see that it is cleared.
    SurfaceTemplateOverride override_;
    bool second_style = false;
    SurfaceWindow* handling = nullptr; // the window whose event or click runs
};
FrameState& F() {
    static FrameState f;
    return f;
}

// The kind sits in bits 16 to 23 of a selector; other bits do not disturb it. For example
// 0x0C100000 gives kind 0x10.
int kind_of(uint32_t selector) {
    return int((selector >> 16) & 0xFF);
}
uint16_t flags_of_element(Handle d, int32_t k) {
    return platform::le16(ElementAt(d, k));
}
// Byte 2 of an element is a mask of modes, and 0 means active in every mode. Otherwise all its
// bits must be set in the device's mode byte: mask 0x03 is inactive under mode 0x01 and active
// under 0x07.
bool element_active(Handle d, int32_t k) {
    const uint8_t mask = ElementAt(d, k)[2];
    return !mask || (d->data[devhdr::kBankMode] & mask) == mask;
}
// Runs f with `device` current, then restores the previous current device.
template <typename F2> auto with_device(Handle device, F2 f) {
    // Calls that take only an element index work on the current device, hence the switch. The
    // routine has to return a value, which is why callers with nothing to report return 0.
    Handle previous = L().current;
    L().current = device;
    auto r = f();
    L().current = previous;
    return r;
}
} // namespace

// Null for a kind outside 1 to kSurfaceWindowKinds. The result points into a static table and
// stays valid.
const SurfaceWindowDefinition* SurfaceWindowDefinitionOf(int kind) {
    return kind >= 1 && kind <= kSurfaceWindowKinds ? &definitions()[kind] : nullptr;
}
SurfaceWindowHost& SurfaceWindowHostSet() {
    return F().host;
}
SurfaceWindowServices& SurfaceWindowServicesSet() {
    return F().services;
}

// Bits 0 to 5 carry the kind and bit 8 has to be set: 0x103 gives 3, while 0x003 gives -253 and is
// refused. The result is the shared record, so a change made through it reaches windows opened
// later.
SurfaceWindowTemplate* SurfaceWindowTemplateOf(uint16_t type) {
    const int kind = (type & 0x13F) - 0x100;
    if (!(type & kSurfaceWindowFlag) || kind < 1 || kind > kSurfaceWindowKinds) return nullptr;
    FrameState& f = F();
    if (!f.templates_made) {
        f.templates_made = true;
        for (int k = 1; k <= kSurfaceWindowKinds; ++k) {
            SurfaceWindowTemplate& t = f.templates[k];
            const SurfaceWindowDefinition* d = SurfaceWindowDefinitionOf(k);
            t.type = uint16_t(kSurfaceWindowFlag + k);
            t.style = kSurfaceStyle;
            t.x = d->x, t.y = d->y, t.width = d->width, t.height = d->height;
        }
    }
    return &f.templates[kind];
}
SurfaceTemplateOverride& SurfaceTemplateOverrideSet() {
    return F().override_;
}
void ClearSurfaceTemplateOverride() {
    F().override_ = SurfaceTemplateOverride();
}

// A replacing template wins over `tmpl`; with neither, the window keeps the template it has. The
// single fields of the override are then laid on top. The override is not cleared here, that is
// left to the caller.
void ApplySurfaceWindowTemplate(SurfaceWindow& w, const SurfaceWindowTemplate* tmpl) {
    SurfaceTemplateOverride& o = F().override_;
    if (o.replace)
        w.tmpl = *o.replace;
    else if (tmpl)
        w.tmpl = *tmpl;
    SurfaceWindowTemplate& t = w.tmpl;
    // For style and flags 0 means not given. The sizes and options use a negative value for that,
    // so 0 remains a value that can be asked for.
    if (o.style) t.style = o.style;
    if (o.flags) t.flags = o.flags;
    if (o.width >= 0) t.width = o.width;
    if (o.height >= 0) t.height = o.height;
    // A width of 0 closes the parameter box, so its flag has to go as well or the two would
    // disagree.
    if (o.box_width >= 0) {
        t.box_width = o.box_width;
        if (o.box_width == 0) t.flags &= ~kParameterBoxFlag;
    }
    if (o.min_height >= 0) t.min_height = o.min_height;
    if (o.option0 >= 0) t.options[0] = uint8_t(o.option0);
    if (o.option1 >= 0) t.options[1] = uint8_t(o.option1);
    if (!o.title.empty()) w.title = o.title.substr(0, 95);
    // Set after the override's flags, which replace the whole word and could otherwise drop it.
    t.flags |= kSurfacePanelFlag;
    // The link flag a device window opens with.
    if (o.option0 >= 0 && (w.kind == kDeviceEditorWindow || w.kind == kDeviceWindow))
        w.link = o.option0 & 0x01;
}

SurfaceWindow* CurrentSurfaceWindow() {
    return F().windows.empty() ? nullptr : F().windows.front().get();
}
// Null except while DispatchWindowWithDevice runs a routine.
SurfaceWindow* CurrentSurfaceWindowTracked() {
    return F().handling;
}

// Runs the routine for one window, with the window's device current when it is one of the two
// device kinds. Other kinds run with the current device as it is.
int32_t DispatchWindowWithDevice(SurfaceWindow& w, const std::function<int32_t()>& routine) {
    FrameState& f = F();
    // Dispatches can nest, so the outer window is kept and put back afterwards instead of being
    // set to null.
    SurfaceWindow* before = f.handling;
    f.handling = &w;
    Handle previous = L().current;
    const bool with = (w.kind == kDeviceEditorWindow || w.kind == kDeviceWindow) && w.device;
    if (with) L().current = w.device;
    const int32_t r = routine();
    // The routine may have closed the window or deleted its device.
    if (with && L().current == w.device) L().current = previous;
    // The outer window comes back even when the routine opened or raised others, since this is
    // separate from the order of the window list.
    f.handling = before;
    return r;
}

// Only the front window's scroll offsets are reset, but every window on the same data is redrawn.
// A window without data matches only itself.
void ResetCurrentSurfacePanel() {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (!w) return;
    w->tracked = nullptr;
    w->scroll = w->scroll_x = 0;
    for (const auto& o : F().windows)
        if (o.get() == w || (w->data && o->data == w->data)) RedrawSurfaceWindow(o.get());
}
void RedrawCurrentSurfacePanel() {
    RedrawSurfaceWindow(CurrentSurfaceWindow());
}

// A null window means the front one. The early returns stand before HoldSurfaceRefresh, so each
// hold is followed by its RunSurfaceRefresh, also when no tracking service is set.
void TrackSurfacePanel(SurfaceWindow* w, const uint8_t* start, const uint8_t* end,
                       int32_t (*each)(const void*, int32_t, int32_t, const uint8_t*), int32_t flags) {
    if (!w) w = CurrentSurfaceWindow();
    if (!w || !each) return;
    HoldSurfaceRefresh();
    if (F().services.track) {
        DispatchWindowWithDevice(*w, [&] {
            F().services.track(*w, start, end, each, flags);
            return 0;
        });
    }
    RunSurfaceRefresh();
}

// Bit 0x200 only asks: the result is 1 when the box is open, and nothing changes. A box counts as
// open from a width of 12, the same limit OpenSurfaceWindow uses for the window's maximum size.
int32_t ToggleSurfaceParameterBox(SurfaceWindow& w, int32_t command) {
    if (command & 0x200) return w.tmpl.box_width >= 12 ? 1 : 0;
    const bool open = w.tmpl.box_width >= 12;
    w.tmpl.box_width = open ? 0 : kParameterBoxWidth;
    if (open)
        w.tmpl.flags &= ~kParameterBoxFlag;
    else
        w.tmpl.flags |= kParameterBoxFlag;
    w.tracked = nullptr;
    RedrawSurfaceWindow(&w);
    return 1;
}

// The upper bound is raised to the lower one first, because std::clamp requires them in order:
// mouse 50 with minimum 8 and maximum 4 gives 8.
int32_t SurfaceSplitterPosition(int32_t mouse, int32_t minimum, int32_t maximum) {
    return std::clamp(mouse, minimum, std::max(minimum, maximum));
}
void MoveDeviceWindowSplitter(SurfaceWindow& w, int32_t header_bottom, int32_t mouse) {
    // The list below keeps 36 pixels of the window.
    const int32_t most = std::max(8, std::min(2000, w.height - 36));
    // The split is stored relative to the header's bottom. With a window height of 360 the limit
    // is 324, so a mouse at 400 and a header ending at 100 give 324 - 100 = 224.
    w.split = std::max(SurfaceSplitterPosition(mouse, 8, most) - header_bottom, -header_bottom + 8);
    RedrawSurfaceWindow(&w);
}

void DragScrollSurfacePanel(SurfaceWindow& w, int32_t dx, int32_t dy, int32_t view_width,
                            int32_t view_height) {
    // Limiting the movement first keeps the subtractions below from overflowing on extreme input.
    dx = std::clamp(dx, -10000, 10000);
    dy = std::clamp(dy, -10000, 10000);
    // Moving the mouse right pulls the panel right: the offset shrinks.
    w.scroll_x = std::clamp(w.scroll_x - dx, 0, std::max(w.panel_width - view_width, 0));
    // A panel smaller than its view has 0 as its only offset. With a panel of 900, a view of 400
    // and an offset of 480, dy -50 asks for 530 and gets 500.
    w.scroll = std::clamp(w.scroll - dy, 0, std::max(w.panel_height - view_height, 0));
    RedrawSurfaceWindow(&w);
}

// Icons are 24 wide at a pitch of 26. The test px > x puts at least one icon in each row, however
// narrow the space. From x 0 to right 76, three icons fit at 0, 26 and 52, and the fourth starts
// the next row 26 lower.
std::vector<SurfaceIconPlace> SurfaceIconGrid(int32_t n, int32_t x, int32_t y, int32_t right) {
    std::vector<SurfaceIconPlace> v;
    int32_t px = x;
    for (int32_t i = 0; i < n; ++i) {
        if (px > x && px + 24 > right) {
            px = x;
            y += 26;
        }
        v.push_back({px, y});
        px += 26;
    }
    return v;
}
const std::vector<std::unique_ptr<SurfaceWindow>>& SurfaceWindows() {
    return F().windows;
}

// Searches front to back, and each kAny bit in the selector drops its test. The search goes on
// behind `after`, so passing the last result back in steps through all matches; `after` has to be
// a window still in the list.
SurfaceWindow* FindSurfaceWindow(const SurfaceWindow* after, uint32_t selector, Handle data, Handle device) {
    auto& v = F().windows;
    auto it = v.begin();
    if (after) it = std::find_if(v.begin(), v.end(), [&](const auto& w) { return w.get() == after; }) + 1;
    for (; it < v.end(); ++it) {
        const SurfaceWindow& w = **it;
        if (!(selector & kAnyKind) && w.kind != kind_of(selector)) continue;
        if (!(selector & kAnyData) && w.data != data) continue;
        if (!(selector & kAnyDevice) && w.device != device) continue;
        return it->get();
    }
    return nullptr;
}

// Kept for the next OpenSurfaceWindow and dropped by it, also when that call only raises an
// existing window.
void SetSurfaceWindowOpenPosition(int32_t x, int32_t y, int32_t width, int32_t height) {
    F().x = x, F().y = y, F().width = width, F().height = height;
}
void SetSurfaceWindowForceNew() {
    F().force_new = true;
}

namespace {
// The rotation moves this window to the start and keeps the order of the rest: A B C with C raised
// becomes C A B. The host is told even when the window was in front already.
void bring_to_front(SurfaceWindow* w) {
    auto& v = F().windows;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == w; });
    if (it != v.end() && it != v.begin()) std::rotate(v.begin(), it, it + 1);
    if (F().host.to_front) F().host.to_front(*w);
}
} // namespace

// Raises the first window that matches the selector unless a new one was forced; otherwise it
// builds one. Geometry, cascade, template and size limits come first, then the record enters the
// list, and only then are the title, the monitor and the host's view made.
SurfaceWindow* OpenSurfaceWindow(uint32_t selector, Handle data, Handle device) {
    FrameState& f = F();
    // Read and cleared before anything else, so a forced open holds for exactly one call.
    const bool force = f.force_new;
    f.force_new = false;
    const int kind = kind_of(selector);
    if (!force) {
        if (SurfaceWindow* w = FindSurfaceWindow(nullptr, selector, data, device)) {
            // Dropped although unused here, otherwise the next new window would take geometry
            // meant for this one.
            f.x = f.y = f.width = f.height = kNoGeometry;
            bring_to_front(w);
            return w;
        }
    }
    auto w = std::make_unique<SurfaceWindow>();
    w->kind = kind;
    w->data = data;
    w->device = device;
    const SurfaceWindowDefinition* def = SurfaceWindowDefinitionOf(kind);
    // The value set for this opening comes first, then the kind's definition, then the fallback.
    auto pick = [](int32_t given, int32_t from_def, int32_t fallback) {
        return given != kNoGeometry ? given : from_def != kNoGeometry ? from_def : fallback;
    };
    int32_t x = pick(f.x, def ? def->x : kNoGeometry, f.host.caption_height);
    int32_t y = pick(f.y, def ? def->y : kNoGeometry, 0);
    w->width = pick(f.width, def ? def->width : kNoGeometry, kDefaultWidth);
    w->height = pick(f.height, def ? def->height : kNoGeometry, kDefaultHeight);
    f.x = f.y = f.width = f.height = kNoGeometry;
    // A new window does not hide behind one that starts at its place: the cascade moves it on.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& o : f.windows)
            if (std::abs(o->x - x) <= 1 && std::abs(o->y - y) <= 1) {
                // After each move the search starts over from the first window. It ends because x
                // grows by 7 every time, even when y wraps: 140 becomes 160, which is past 150,
                // and so 40.
                y += 20;
                if (y > 150) y = 40;
                x += 7;
                moved = true;
                break;
            }
    }
    w->x = x;
    w->y = y;
    // The second style: asked by the command, the default of kinds 9 and 12, else by the extend keys.
    const bool extend = f.services.modifiers && (f.services.modifiers() & 0x03);
    // For kinds 9 and 12 the extend keys work the other way round: held, they give the first style
    // unless the command asked for the second.
    const bool second = f.second_style || ((kind == 9 || kind == 12) ? !extend : extend);
    f.second_style = false;
    const SurfaceWindowTemplate* base = SurfaceWindowTemplateOf(uint16_t(kSurfaceWindowFlag + kind));
    Handle previous = L().current;
    if ((kind == kDeviceEditorWindow || kind == kDeviceWindow) && device) L().current = device;
    ApplySurfaceWindowTemplate(*w, base);
    L().current = previous;
    // Type and style are set after the template, because a replacing template or an override may
    // have brought in others.
    w->tmpl.type = uint16_t(kSurfaceWindowFlag + kind);
    w->tmpl.style = second ? kSurfaceSecondStyle : kSurfaceStyle;
    // Cleared at once so that the override cannot reach the next window.
    ClearSurfaceTemplateOverride();
    // Limits: the panel and its frame (and the open box), within the kind's minimum.
    const int32_t box = w->tmpl.box_width >= 12 ? w->tmpl.box_width : 0;
    // Both sizes use the larger of panel and window. A panel width of 600 in a window of 480 with
    // a box of 100 gives 600 + 8 + 100 = 708, if the kind's minimum is not above that.
    w->max_width = std::clamp(std::max(w->panel_width, w->width) + 8 + box, w->tmpl.min_width + 68, 32000);
    w->max_height = std::clamp(std::max(w->panel_height, w->height) + 27, w->tmpl.min_height + 51, 32000);
    // Taken before the move, after which `w` is null.
    SurfaceWindow* raw = w.get();
    // Inserted in front before the callbacks below, so code they reach finds this window as the
    // current one.
    f.windows.insert(f.windows.begin(), std::move(w));
    if (def && def->title) raw->title = def->title(*raw);
    if (kind == kMonitorWindow) OpenMonitorWindow(*raw);
    // The host comes last, when title, limits and monitor are already in place.
    if (f.host.create) raw->view = f.host.create(*raw);
    return raw;
}

// Bits 0 to 5 of the command are the kind, with 0 standing for the device window. Bit 0x40 asks
// for the second style. Bit 0x100 only asks whether the window could be opened and opens nothing.
int32_t OpenSurfaceWindowKind(int32_t command) {
    int kind = command & 0x3F;
    if (kind == 0) kind = kDeviceWindow;
    const bool query = command & 0x100;
    // Left alone on a query, since the request would otherwise stay set and style a later window.
    if ((command & 0x40) && !query) F().second_style = true;
    if (kind == kDeviceWindow) {
        Handle d = L().current;
        // Without a current device, or with only the default one, there is nothing to show, so
        // both the query and the open give 0.
        if (!d || d == L().default_device) return 0;
        if (query) return 1;
        return OpenSurfaceDeviceWindow(d);
    }
    if (kind > kSurfaceWindowKinds) return 0;
    // An installed hook takes the place of the preferences window; it is called with page -1 and
    // the command counts as done.
    if (kind == kPreferencesWindow && SurfacePreferencesWindowHook())
        return query ? 1 : (SurfacePreferencesWindowHook()(-1), 1);
    if (query) return 1;
    // The bits of 0xC00 lie above the kind byte, so kind_of still reads the plain kind from this
    // selector.
    return OpenSurfaceWindow(uint32_t(kind | 0xC00) << 16, nullptr, nullptr) ? 1 : 0;
}

// Returns the pointer itself by reference, so a hook is installed by assigning to the result. It
// is null until then.
int32_t (*&SurfacePreferencesWindowHook())(int32_t page) {
    static int32_t (*hook)(int32_t) = nullptr;
    return hook;
}

// The record leaves the list before the monitor and the host are told, so neither finds it there
// any more, while `gone` keeps it alive until they return. A pointer that is not in the list is
// ignored.
void CloseSurfaceWindow(SurfaceWindow* w) {
    auto& v = F().windows;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == w; });
    if (it == v.end()) return;
    std::unique_ptr<SurfaceWindow> gone = std::move(*it);
    v.erase(it);
    if (gone->kind == kMonitorWindow) CloseMonitorWindow();
    if (F().host.close) F().host.close(*gone);
}
void CloseAllSurfaceWindows() {
    // The front window is read anew on each pass, so windows the host closes meanwhile do no harm.
    while (!F().windows.empty())
        CloseSurfaceWindow(F().windows.front().get());
}

void UpdateSurfaceWindowTitle(SurfaceWindow* w) {
    if (!w) return;
    const SurfaceWindowDefinition* def = SurfaceWindowDefinitionOf(w->kind);
    if (!def || !def->title) return;
    std::string t = def->title(*w);
    if (t == w->title) return; // the window text stays untouched
    w->title = t;
    // Counts the real changes only; an unchanged title returns above without reaching the host.
    ++w->title_sets;
    if (F().host.set_title) F().host.set_title(*w);
}

void RedrawSurfaceWindow(SurfaceWindow* w) {
    if (w && F().host.rebuild) F().host.rebuild(*w);
}

// Visits the windows front to back. The first result other than 0 ends the walk and is returned;
// without `accepts` every window is visited.
int32_t ForEachSurfaceWindow(const std::function<int32_t(SurfaceWindow&)>& routine,
                             const std::function<bool(const SurfaceWindow&)>& accepts) {
    // A routine may open or close windows: walk a copy of the list.
    std::vector<SurfaceWindow*> list;
    for (const auto& w : F().windows)
        list.push_back(w.get());
    for (SurfaceWindow* w : list) {
        if (accepts && !accepts(*w)) continue;
        if (int32_t r = routine(*w)) return r;
    }
    return 0;
}

void SetSurfaceModalTest(bool (*in_modal)()) {
    F().in_modal = in_modal;
}
// Without a modal test, or outside modal state, the routine runs at once. One queued twice also
// runs twice.
void RunWhenIdle(void (*routine)()) {
    if (!routine) return;
    if (F().in_modal && F().in_modal())
        F().idle.push_back(routine);
    else
        routine();
}
void RunSurfaceIdleRoutines() {
    if (F().in_modal && F().in_modal()) return;
    // The list is taken out before it runs, so a routine that queues another does not change the
    // vector being walked. The new one waits for the next call.
    auto list = std::move(F().idle);
    F().idle.clear();
    for (auto r : list)
        r();
}

// Scrolls the axis on which the panel exceeds the window more, with vertical on a tie. A panel of
// 400 by 1200 in a window of 400 by 300 gives ratios 1000 and 4000, so dy is set. With rows of 18,
// three lines and delta -120, the amount is -54.
SurfaceWheelScroll SurfaceWindowWheel(int32_t delta, int32_t lines, int32_t panel_width, int32_t panel_height,
                                      int32_t window_width, int32_t window_height, int32_t row_height) {
    // Computed in 64 bits since the factor 1000 could overflow 32; an empty window counts as ratio
    // 0 instead of dividing by zero.
    const int64_t rx = window_width > 0 ? int64_t(panel_width) * 1000 / window_width : 0;
    const int64_t ry = window_height > 0 ? int64_t(panel_height) * 1000 / window_height : 0;
    const bool vertical = ry >= rx;
    int32_t step = row_height > 0 ? row_height : 16;
    if (lines > 0) {
        // One turn moves at most a window's worth of rows less one, but at least one row, so some
        // of the old content stays in sight.
        const int32_t visible = std::max((vertical ? window_height : window_width) / step - 1, 1);
        step *= std::min(lines, visible);
    }
    const int32_t amount = int32_t(int64_t(delta) * step / 120);
    SurfaceWheelScroll s;
    (vertical ? s.dy : s.dx) = amount;
    return s;
}

// ---- Device windows.
bool IsFullPanelDevice(Handle d) {
    if (!d) return false;
    // Either mode bit 0x80 or a single element with all bits of 0x0308 set makes such a device:
    // flags 0x0708 pass, 0x0108 do not.
    if (d->data[devhdr::kMode] & 0x80) return true;
    return ElementCount(d) == 1 && HasElements(d) && (flags_of_element(d, 0) & 0x0308) == 0x0308;
}

// Raises the device's window or opens one. When the front window already shows the device, a
// second one is opened on purpose. Full-panel devices have no such window and give 0.
int32_t OpenSurfaceDeviceWindow(Handle device) {
    if (!device || !BindSurfaceDeviceFor(device)) return 0;
    if (IsFullPanelDevice(device)) return 0;
    FrameState& f = F();
    const bool front_shows_it =
        !f.windows.empty() && f.windows.front()->kind <= kDeviceWindow && f.windows.front()->device == device;
    if (front_shows_it) SetSurfaceWindowForceNew();
    const uint32_t selector = uint32_t(kDeviceWindow) << 16 | kAnyData;
    // Looked up before the open, so that a new window can be told from a raised one below: only a
    // new one gets its link set, a raised one keeps its own.
    SurfaceWindow* existing = front_shows_it ? nullptr : FindSurfaceWindow(nullptr, selector, device, device);
    // A new window follows the current device (one device is selected while the list is not built).
    if (!front_shows_it) F().override_.option0 = 0x01;
    SurfaceWindow* w = OpenSurfaceWindow(selector, device, device);
    // Needed when an existing window was raised: the open then never applied the override, and it
    // would reach the next new window.
    ClearSurfaceTemplateOverride();
    if (!w) return 0;
    if (w != existing) w->link = true;
    return 1;
}

// Moves device windows on to the current device. The high half of the engine state, read as
// signed, decides which: negative none, 0 the linked ones, positive also those whose device has
// that type. The result is 0 only when the device cannot be bound.
int32_t RetargetDeviceWindows() {
    Handle cur = L().current;
    const int16_t follow = int16_t(SurfaceEngineState() >> 16);
    if (follow < 0 || !cur || cur == L().default_device || SurfaceDeviceName(cur).empty()) return 1;
    std::vector<SurfaceWindow*> list;
    for (const auto& w : F().windows)
        if (w->kind == kDeviceEditorWindow || w->kind == kDeviceWindow) list.push_back(w.get());
    for (SurfaceWindow* w : list) {
        const bool candidate =
            w->link || (follow != 0 && w->device && follow == w->device->data[devhdr::kType]);
        if (!candidate) continue;
        if (!BindSurfaceDevice(false)) return 0;
        // With 0 a window that shows the device already is left alone, and a full-panel device is
        // not put into a window. With a positive type both are set and redrawn all the same.
        if (follow == 0 && (w->device == cur || IsFullPanelDevice(cur))) continue;
        w->device = cur;
        w->data = cur;
        // The old element number belonged to the previous device, so it is dropped.
        w->element = -1;
        RedrawSurfaceWindow(w);
        UpdateSurfaceWindowTitle(w);
    }
    return 1;
}

void RedrawDeviceWindows(Handle device) {
    for (const auto& w : F().windows)
        if ((w->kind == kDeviceEditorWindow || w->kind == kDeviceWindow) && (!device || w->device == device))
            RedrawSurfaceWindow(w.get());
}

void ShowDataTypes(SurfaceWindow& w, bool hide) {
    std::fill(std::begin(w.type_mask), std::end(w.type_mask), hide ? 0xFFFF : 0);
    RedrawSurfaceWindow(&w);
}
// A set bit means hidden. Mode below 0 flips it, 0 shows the type, above 0 hides it. Type 35 is
// bit 3 of word 2. Nothing is redrawn here, that is up to the caller.
void SetDataTypeShown(SurfaceWindow& w, int type, int mode) {
    if (type < 0 || type > 127) return;
    uint16_t& word = w.type_mask[type / 16];
    const uint16_t bit = uint16_t(1u << (type % 16));
    word = mode < 0 ? uint16_t(word ^ bit) : mode == 0 ? uint16_t(word & ~bit) : uint16_t(word | bit);
}
bool IsDataTypeHidden(const SurfaceWindow& w, int type) {
    return type >= 0 && type <= 127 && (w.type_mask[type / 16] & (1u << (type % 16)));
}
void ToggleDataType(SurfaceWindow& w, int type) {
    SetDataTypeShown(w, type, -1);
    RedrawSurfaceWindow(&w);
}
// All types are hidden first, so the flip shows just this one and also does the redraw. A type
// outside 0 to 127 leaves everything hidden.
void ShowOnlyDataType(SurfaceWindow& w, int type) {
    std::fill(std::begin(w.type_mask), std::end(w.type_mask), 0xFFFF);
    ToggleDataType(w, type);
}
bool AnyDataTypeHidden(const SurfaceWindow& w) {
    return std::any_of(std::begin(w.type_mask), std::end(w.type_mask), [](uint16_t v) { return v != 0; });
}

// Counts the elements of the type that are active in the present mode and whose run is listed.
// DataTypeStrip leaves out a type whose count is 0.
int32_t CountDataTypeElements(Handle device, int type) {
    if (!device || !HasElements(device)) return 0;
    return with_device(device, [&] {
        int32_t n = 0;
        for (int32_t k = 0; k < ElementCount(device); ++k) {
            if (ElementAt(device, k)[3] != type || !element_active(device, k)) continue;
            const SurfaceElementRun* run = SurfaceElementRunOf(k);
            if (run && run->listed) ++n;
        }
        return n;
    });
}

// Trailing blanks go in any case; the ending changes only from a count of 2. "Entry" becomes
// "Entries", "Switch" becomes "Switches", and a name that ends in s stays as it is.
std::string PluralTypeName(const std::string& name, int32_t count) {
    std::string s = name;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (count < 2 || s.empty()) return s;
    auto ends = [&](const char* e) {
        return s.size() >= std::strlen(e) && s.compare(s.size() - std::strlen(e), std::string::npos, e) == 0;
    };
    if (ends("s")) return s;
    if (ends("y")) return s.substr(0, s.size() - 1) + "ies";
    if (ends("x") || ends("z") || ends("ch") || ends("sh")) return s + "es";
    return s + "s";
}

// Lays out the tabs from left to right in rows 20 apart. An empty result means there is no choice
// to offer.
std::vector<DataTypeTab> DataTypeStrip(SurfaceWindow& w, int32_t width,
                                       const std::function<int32_t(const std::string&)>& text_width) {
    std::vector<DataTypeTab> tabs;
    Handle d = w.device;
    SurfaceModInfo* mi = DeviceModInfo(d);
    const SurfaceModelRecord* model =
        mi ? SurfaceDeviceDescriptionAt(mi, d->data[devhdr::kModelLow]) : nullptr;
    if (!model || model->type_count < 2) {
        SetDataTypeShown(w, 0, 0); // a single type is always shown
        return tabs;
    }
    int32_t x = 0, y = 0;
    // The type -1 marks this tab; ClickDataTypeTab takes any negative type as "All".
    tabs.push_back({-1, "All", x, y, 40});
    x += 40;
    for (int t = 0; t < model->type_count; ++t) {
        const int32_t n = CountDataTypeElements(d, t);
        if (n == 0) continue;
        const SurfaceElementType* type = SurfaceElementTypeAt(mi, t);
        const std::string label = PluralTypeName(type && type->name ? type->name : "-", n);
        const int32_t tab = text_width(label) + 12;
        // The test x > 0 keeps a tab wider than the whole strip from leaving an empty row. At
        // width 200, a tab of 70 at x 140 would end at 210 and so moves to the next row.
        if (x + tab > width && x > 0) {
            x = 0;
            y += 20;
        }
        tabs.push_back({t, label, x, y, tab});
        x += tab;
    }
    return tabs;
}

void ClickDataTypeTab(SurfaceWindow& w, int type, bool extend) {
    if (type < 0) {
        // "All" shows whether anything is hidden; its click flips that.
        ShowDataTypes(w, !AnyDataTypeHidden(w));
        return;
    }
    if (extend)
        ToggleDataType(w, type);
    else
        ShowOnlyDataType(w, type);
}

// Element numbers in ascending order, which the binary search in SurfaceWindowKey depends on.
std::vector<int32_t> VisibleElementRows(const SurfaceWindow& w) {
    std::vector<int32_t> rows;
    Handle d = w.device;
    if (!d || !HasElements(d)) return rows;
    for (int32_t k = 0; k < ElementCount(d); ++k)
        if (element_active(d, k) && !IsDataTypeHidden(w, ElementAt(d, k)[3])) rows.push_back(k);
    return rows;
}

std::string DeviceElementRowName(Handle d, int32_t k) {
    return with_device(d, [&] {
        char b[kSurfaceLabelChars + 1];
        char* end = SurfaceElementDisplayName(b, k);
        // The length comes from the returned end, not from a terminating zero.
        std::string name(b, size_t(end - b));
        // An unnamed element takes its type's name, but only when it has data and the type's
        // name_offset is negative.
        if (name.empty() && ElementDataHandle(d, k)) {
            const SurfaceElementType* t = SurfaceElementTypeAt(DeviceModInfo(d), ElementAt(d, k)[3]);
            if (t && t->name && t->name_offset < 0) name = t->name;
        }
        for (char& c : name)
            if (uint8_t(c) < 32) c = '?';
        return name;
    });
}

SelectionSummary CountSelectedSurfaceElements(Handle d) {
    SelectionSummary s;
    if (!d || !HasElements(d)) return s;
    for (int32_t k = 0; k < ElementCount(d); ++k) {
        const uint16_t f = flags_of_element(d, k);
        if (!(f & kElemSelected) || !element_active(d, k)) continue;
        ++s.all;
        // The read-only bit is tested first, so an element that also has bit 0x0100 counts as
        // read-only alone.
        if (f & kElemReadOnly)
            ++s.read_only;
        else if (f & 0x0100)
            ++s.second_kind;
    }
    return s;
}

// Applies a click or key step to the selection. Modifier bits 0x03 extend from the anchor and 0x04
// is shift. A row that cannot exist in the device is ignored before anything is changed.
void ClickSurfaceElementRow(SurfaceWindow& w, int32_t k, uint16_t modifiers, bool mouse_down) {
    Handle d = w.device;
    if (!d || !HasElements(d) || k < 0 || k >= ElementCount(d)) return;
    Handle previous = L().current;
    L().current = d;
    const bool extend = modifiers & 0x03, shift = modifiers & 0x04;
    int32_t anchor = platform::le16(d->data + kAnchorField);
    // The stored anchor may date from a time when the device had more elements; it then falls back
    // to the clicked row.
    if (anchor >= ElementCount(d)) anchor = k;
    int32_t span = 0;
    if (!extend) {
        anchor = k;
        platform::put_le16(d->data + kAnchorField, uint16_t(k));
    } else {
        span = k - anchor;
    }
    // Held until the end of the function, so the changes come out as one refresh. A return placed
    // in between would leave the refresh held.
    HoldSurfaceRefresh();
    const bool selected = flags_of_element(d, k) & kElemSelected;
    // A press on a row that is already selected leaves the other rows selected, and so does shift.
    // Otherwise the old selection is dropped first.
    if (mouse_down ? (!selected && !shift) : !selected) SelectAllSurfaceElements(0);
    const bool toggle = mouse_down && shift;
    const int mode = toggle ? -1 : 1;
    if (span < 1) {
        // At or above the anchor. With anchor 5 and row 2 the span is -3, so four rows from 2 on
        // are set, the anchor included.
        SetSurfaceElementSelection(k, span == 0 ? 1 : anchor - k + 1, mode);
    } else {
        // Below the anchor. When toggling, the anchor was already flipped by its own click and is
        // left out: anchor 2 and row 5 cover rows 3 to 5 instead of 2 to 5.
        const int32_t from = anchor + (toggle ? 1 : 0);
        if (k >= from) SetSurfaceElementSelection(from, k - from + 1, mode);
    }
    // The row now selected must be visible, so its type is brought back when the filter hides it.
    if (IsDataTypeHidden(w, ElementAt(d, k)[3])) {
        SetDataTypeShown(w, ElementAt(d, k)[3], 0);
        RedrawSurfaceWindow(&w);
    }
    if (flags_of_element(d, k) & kElemEditBuffer) SelectSurfaceElement(k);
    // An element editor of the device takes the clicked element when its type has pages.
    const bool paged = SurfacePageCount(SurfaceElementPageList(k)) > 0;
    for (const auto& e : F().windows)
        if (paged && e.get() != &w && e->kind == kDeviceEditorWindow && e->device == d && e->element != k) {
            e->element = k;
            // Set before the panel is built, so that the editor starts on page 0: a remembered
            // page number belongs to the previous element.
            e->first_page = true;
            BuildElementEditorPanel(*e);
            UpdateSurfaceWindowTitle(e.get());
        }
    RunSurfaceRefresh();
    L().current = previous;
}

// Moves up from the first selected row or down from the last: with rows 0, 3, 7 and 3 selected,
// step 1 goes to 7 and step -1 to 0. At either end nothing moves. The result is 1 only when there
// is no row to go to.
int32_t SurfaceWindowKey(SurfaceWindow& w, int step) {
    Handle d = w.device;
    const std::vector<int32_t> rows = VisibleElementRows(w);
    if (!d || rows.empty()) return 1;
    Handle previous = L().current;
    L().current = d;
    const int32_t first = FirstSelectedSurfaceElement(), last = LastSelectedSurfaceElement();
    L().current = previous;
    if (first < 0) {
        // With nothing selected, either direction starts at the first visible row.
        ClickSurfaceElementRow(w, rows.front(), 0, false);
        return 0;
    }
    const int32_t from = step < 0 ? first : last;
    auto at = std::lower_bound(rows.begin(), rows.end(), from);
    // The target lies outside the present selection, so the click drops that selection before
    // selecting it.
    if (step < 0 && at != rows.begin()) ClickSurfaceElementRow(w, *(at - 1), 0, false);
    if (step > 0 && at != rows.end() && at + 1 != rows.end()) ClickSurfaceElementRow(w, *(at + 1), 0, false);
    return 0;
}

// Reads up to four bytes in one of two forms. Bit 7 of the first byte marks text, which ends at a
// zero or after four characters. Otherwise they are two numbers of 7-bit halves, low first: 5, 0,
// 1, 0 gives "1.05", and 0, 1, 2, 0 gives "2.128".
std::string FirmwareVersionText(const uint8_t* v) {
    if (v[0] & 0x80) {
        std::string s;
        s += char(v[0] & 0x7F);
        for (int i = 1; i < 4 && v[i]; ++i)
            s += char(v[i]);
        return s;
    }
    const uint32_t low = uint32_t(v[1]) * 128 + v[0], high = uint32_t(v[3]) * 128 + v[2];
    if (low == 0 && high == 0) return "(unknown)";
    char b[32];
    if (low > 99)
        std::snprintf(b, sizeof b, "%u.%03u", high, low);
    else
        std::snprintf(b, sizeof b, "%u.%02u", high, low);
    return b;
}

// Mode bit 0x10 means no number is shown. Without bit 0x01 the number counts from 1, so a stored
// 16 reads "17".
std::string DeviceIdText(Handle d) {
    const uint8_t mode = d->data[devhdr::kMode];
    if (mode & 0x10) return {};
    return std::to_string(d->data[devhdr::kDeviceId] + ((mode & 0x01) ? 0 : 1));
}

// Called after the new value is already in the header; `old_value` is what stood there before. The
// checks here may correct the new value or put the old one back.
void ChangeDeviceParameter(Handle d, int offset, int32_t old_value) {
    if (!d) return;
    // These two fields are 16-bit words, so the undo record has to cover two bytes.
    const bool wide = offset == devhdr::kTimeout || offset == devhdr::kSecondTime;
    RecordDeviceParameterUndo(d, offset, old_value, wide ? 2 : 1);
    Handle previous = L().current;
    L().current = d;
    uint8_t* h = d->data;
    switch (offset) {
    case devhdr::kOutPort:
        // A second compatible device on the new output is refused: the old port returns and the
        // user is told.
        if (FindSameSurfaceModel(1)) {
            h[devhdr::kOutPort] = uint8_t(old_value);
            ShowSurfaceAlert(kAlertSameId);
        } else {
            SurfaceSetupChanged(6);
            TakeOverSurfacePorts();
            SurfaceRefreshDevice(d, true);
        }
        break;
    case devhdr::kDeviceId: {
        // A number already taken is passed over in the direction of the change. Going from 3 to 4
        // with 4 taken tries 5 next.
        const int step = h[devhdr::kDeviceId] >= old_value ? 1 : -1;
        int id = h[devhdr::kDeviceId];
        while (FindSameSurfaceModel(1) && id >= 0 && id <= 127) {
            id += step;
            h[devhdr::kDeviceId] = uint8_t(id);
        }
        // The search may run past either end, to -1 or 128. Anything outside the device's own
        // range puts the old number back.
        if (id >= h[devhdr::kLowestId] && id <= h[devhdr::kHighestId]) {
            // Mode bit 0x20 ties the channel to the number, counted from 1, so number 4 sets
            // channel 5 and the ports are taken over again.
            if (h[devhdr::kMode] & 0x20) {
                h[devhdr::kChannel] = uint8_t(id + 1);
                TakeOverSurfacePorts();
            }
            SurfaceSetupChanged(6);
        } else {
            h[devhdr::kDeviceId] = uint8_t(old_value);
        }
        break;
    }
    case devhdr::kTimeout:
    case devhdr::kSecondTime: {
        // The word that follows the field holds its lower limit: with a limit of 200, a value of
        // 150 is raised to 200.
        const uint16_t min = platform::le16(h + offset + 2);
        if (platform::le16s(h + offset) < int32_t(min)) platform::put_le16(h + offset, min);
        break;
    }
    case devhdr::kInPort:
        if (platform::le16s(h + devhdr::kConnection) < 0) SurfaceSetupChanged(6);
        TakeOverSurfacePorts();
        break;
    case devhdr::kBankMode:
        ApplySurfaceModeMasks(); // redraws the device's windows and reports the change
        break;
    default:
        break;
    }
    L().current = previous;
}

void ShowSurfaceModuleInfo(Handle device) {
    SurfaceModule* m = device ? SurfaceModuleForType(device->data[devhdr::kType]) : nullptr;
    const std::string name = m ? m->Name() : std::string("-");
    // Asking for the information may load the module. When that fails, the alert still appears,
    // with "not loaded" and the other texts empty.
    SurfaceModInfo* mi = m && LoadSurfaceModule(m) == 0 ? m->modinfo : nullptr;
    std::string version = "not loaded", release, about;
    if (mi) {
        // The version word's high byte, a point, its low byte; the release is the type word's high byte.
        version = std::string(1, char('0' + (mi->module_version >> 8))) + "." +
                  std::string(1, char('0' + (mi->module_version & 0xFF)));
        // A version word 0x0102 reads "1.2", and a type word 0x0300 gives release "3".
        release = std::to_string(mi->type >> 8);
        about = mi->about ? mi->about : "";
    }
    app::SetAlertParams(name.c_str(), version.c_str(), release.c_str(), about.c_str());
    ShowSurfaceAlert(kAlertModuleInfo);
}

// Works on the current device, so callers make theirs current first. The module is checked before
// the element number, so the alert for a missing module comes even with a negative number.
const void* SurfaceElementPageList(int32_t k) {
    SurfaceModInfo* mi = DeviceModInfo(L().current);
    if (!mi) {
        ShowSurfaceAlert(kAlertNoModule);
        return nullptr;
    }
    if (k < 0) return nullptr; // the device's own pages: the module keeps none in its record
    Handle d = L().current;
    if (k >= ElementCount(d) || !HasElements(d)) return nullptr;
    const SurfaceElementType* t = SurfaceElementTypeAt(mi, ElementAt(d, k)[3]);
    return t ? t->page_list : nullptr;
}

namespace {
// The window a posted close is meant for, null when no call is queued. It is only compared with
// the list until it has been found there, because the window may be gone by then.
SurfaceWindow* g_close_pending = nullptr;
void close_posted(intptr_t, intptr_t, intptr_t) {
    SurfaceWindow* w = g_close_pending;
    // Cleared before the close, so a close posted while that runs is queued as a new call.
    g_close_pending = nullptr;
    for (const auto& p : F().windows)
        if (p.get() == w) {
            CloseSurfaceWindow(w); // only while it still exists
            return;
        }
}
} // namespace

void PostSurfaceWindowClose() {
    if (F().windows.empty()) return;
    // One call is queued at a time; posting again before it runs only changes which window it
    // closes.
    const bool posted = g_close_pending != nullptr;
    g_close_pending = F().windows.front().get();
    if (!posted) QueueSurfaceDeferredCall(&close_posted, 0, 0, 0);
}

void SetSurfaceWindowStatus(SurfaceWindow& w, const std::string& text) {
    if (w.status == text) return;
    // Stored even when it cannot be shown now. It is shown only for the front window, with no
    // progress display open and the refresh not suspended.
    w.status = text.substr(0, 80);
    const SurfaceWindowServices& s = F().services;
    const bool progress = s.progress_open && s.progress_open();
    if (progress || SurfaceRefreshSuspended() || F().windows.empty() || F().windows.front().get() != &w)
        return;
    if (s.show_status) s.show_status(w.status);
}

// A negative number clears the status. The label is that of the current device, so only that
// device's windows take it.
void UpdateSurfaceWindowStatus(int32_t k) {
    const std::string text = k >= 0 ? SurfaceElementLabelText(k) : std::string();
    for (const auto& w : F().windows)
        if ((w->kind == kDeviceEditorWindow || w->kind == kDeviceWindow) && w->device == L().current)
            SetSurfaceWindowStatus(*w, text);
}

// The pointer has to be the start of an element record of the current device; any other address
// changes nothing.
void StatusForCurrentValue(const uint8_t* data) {
    Handle d = L().current;
    if (!data || !d || !HasElements(d)) return;
    for (int32_t k = 0; k < ElementCount(d); ++k)
        if (data == ElementAt(d, k)) {
            UpdateSurfaceWindowStatus(k);
            return;
        }
}

// The first entry carries the count for the whole list; a null list has no pages.
int32_t SurfacePageCount(const void* list) {
    return list ? static_cast<const SurfacePageEntry*>(list)->count : 0;
}
const void* SurfacePageSpec(const void* list, int32_t page) {
    if (!list || page < 0 || page >= SurfacePageCount(list)) return nullptr;
    return static_cast<const SurfacePageEntry*>(list)[page].spec;
}

SurfaceWindow* OpenSurfaceElementEditor(Handle device, int32_t k) {
    if (!device || !BindSurfaceDeviceFor(device) || !HasElements(device) || k < 0 ||
        k >= ElementCount(device))
        return nullptr;
    // An element without pages gets no editor, and this is settled before a window is opened for
    // nothing.
    if (SurfacePageCount(with_device(device, [&] { return SurfaceElementPageList(k); })) <= 0) return nullptr;
    // The element is not part of the match, so a device's open editor is reused for another of its
    // elements.
    const uint32_t selector = uint32_t(kDeviceEditorWindow) << 16 | kAnyData;
    SurfaceWindow* w = OpenSurfaceWindow(selector, device, device);
    if (!w) return nullptr;
    w->device = device;
    // Opening the same element again keeps the page and scroll position the editor has.
    if (w->element != k) {
        w->element = k;
        w->first_page = true;
        BuildElementEditorPanel(*w);
        UpdateSurfaceWindowTitle(w);
    }
    return w;
}

// first_page wins over the stored number: with page 3 stored and first_page set, page 0 is shown.
int32_t ShownEditorPageNumber(const SurfaceWindow& w) {
    return w.pages && !w.first_page ? w.page : 0;
}

const SurfaceEditorPage* ShownEditorPage(const SurfaceWindow& w) {
    if (w.kind != kDeviceEditorWindow || w.element < 0) return nullptr;
    return static_cast<const SurfaceEditorPage*>(SurfacePageSpec(w.pages, ShownEditorPageNumber(w)));
}

std::vector<SurfacePanelRow> EditorPageRows(const SurfaceWindow& w) {
    std::vector<SurfacePanelRow> rows;
    const SurfaceEditorPage* page = ShownEditorPage(w);
    // A page without an end row stops after 64 rows.
    for (const SurfacePanelRow* r = page ? page->rows : nullptr;
         r && r->kind != kPanelEnd && rows.size() < 64; ++r)
        rows.push_back(*r);
    return rows;
}

namespace {
// The byte of the shown element's data a row edits, null when the data does not reach it.
uint8_t* page_row_byte(const SurfaceWindow& w, const SurfacePanelRow& r) {
    Handle d = w.device;
    if (!d || !HasElements(d) || w.element < 0 || w.element >= ElementCount(d)) return nullptr;
    Handle data = ElementDataHandle(d, w.element);
    if (!data || r.offset >= app::HandleGetSize(data)) return nullptr;
    return data->data + r.offset;
}
// A text row with a length (its maximum) shows that many characters of the data from its offset,
// as far as the data reaches: control characters as blanks, bit 7 as a point after its character
// (the digits' decimal points).
std::string page_row_text(const SurfaceWindow& w, const SurfacePanelRow& r) {
    if (r.maximum <= 0) return {};
    Handle d = w.device;
    if (!d || !HasElements(d) || w.element < 0 || w.element >= ElementCount(d)) return {};
    Handle data = ElementDataHandle(d, w.element);
    if (!data || r.offset >= app::HandleGetSize(data)) return "--";
    // The row may ask for more characters than the data holds, so the end is cut to its size.
    const int32_t end = std::min<int32_t>(r.offset + r.maximum, app::HandleGetSize(data));
    std::string text;
    for (int32_t i = r.offset; i < end; ++i) {
        // The low seven bits are the character and bit 7 adds the point: bytes 0x31, 0xB2, 0x33
        // read "12.3".
        const uint8_t c = data->data[i] & 0x7F;
        text += c < 0x20 || c == 0x7F ? ' ' : char(c);
        if (data->data[i] & 0x80) text += '.';
    }
    return text;
}
} // namespace

std::string EditorPageRowText(const SurfaceWindow& w, int32_t row) {
    const std::vector<SurfacePanelRow> rows = EditorPageRows(w);
    if (row < 0 || size_t(row) >= rows.size()) return {};
    const SurfacePanelRow& r = rows[size_t(row)];
    if (r.kind == kPanelText) return page_row_text(w, r);
    if (r.kind != kPanelSwitch && r.kind != kPanelNumber) return {};
    const uint8_t* b = page_row_byte(w, r);
    if (!b) return "--";
    // A switch is on when any bit of its mask is set, and kPanelSwitchOnWhenClear turns that
    // round: mask 0x40 on a byte of 0 then reads "On".
    if (r.kind == kPanelSwitch)
        return ((*b & r.mask) != 0) != ((r.flags & kPanelSwitchOnWhenClear) != 0) ? "On" : "Off";
    return std::to_string(*b);
}

bool EditEditorPageRow(SurfaceWindow& w, int32_t row, int32_t step) {
    const std::vector<SurfacePanelRow> rows = EditorPageRows(w);
    if (row < 0 || size_t(row) >= rows.size()) return false;
    // A copy, so it does not hang on the list of rows while the edit below runs.
    const SurfacePanelRow r = rows[size_t(row)];
    Handle d = w.device;
    if ((r.kind != kPanelSwitch && r.kind != kPanelNumber) || (r.kind == kPanelSwitch && !r.mask))
        return false;
    uint8_t* b = page_row_byte(w, r);
    if (!b || (flags_of_element(d, w.element) & kElemReadOnly)) return false;
    int32_t value = *b;
    if (r.kind == kPanelSwitch) {
        // A switch of several bits (a lamp's whole byte) clears them all or sets them all.
        value = (value & r.mask) ? (value & ~r.mask) : (value | r.mask);
    } else {
        // The limits are kept within one byte and in order, as std::clamp needs. With limits 0 and
        // 100, a value of 98 and step 5 gives 100.
        const int32_t lo = std::max<int32_t>(r.minimum, 0),
                      hi = std::max<int32_t>(lo, std::min<int32_t>(r.maximum, 255));
        value = std::clamp<int32_t>(value + step, lo, hi);
    }
    // Leaves before the undo begins, so an edit that changes nothing adds no undo step.
    if (value == *b) return false;
    const int32_t k = w.element;
    with_device(d, [&] {
        BeginSurfaceUndo("Parameter Change");
        // Has to come before the write, while the element still holds its old value.
        RecordSurfaceElementUndo(k);
        // The undo copy may have moved the data: its byte is looked up again.
        if (uint8_t* now = page_row_byte(w, r)) *now = uint8_t(value);
        MarkSurfaceElementDirty(k);
        SendSurfaceElementValue(k, r.offset, 1);
        return 0;
    });
    RedrawDeviceWindows(d);
    return true;
}

void BuildElementEditorPanel(SurfaceWindow& w) {
    ApplySurfaceWindowTemplate(w, SurfaceWindowTemplateOf(uint16_t(kSurfaceWindowFlag + w.kind)));
    w.tmpl.flags &= ~0x1800000u;
    // Cleared first, so a window without a device or element does not keep the pages of the one
    // before.
    w.pages = nullptr;
    if (w.device && w.element >= -1) {
        Handle previous = L().current;
        // SurfaceElementPageList looks at the current device, which need not be the window's.
        L().current = w.device;
        if (w.element >= 0) w.pages = SurfaceElementPageList(w.element);
        L().current = previous;
    }
    // Page 0, or the page the window remembered when the engine's page setting is 0.
    const bool remembered = (SurfaceEngineState() & 0xFF00) == 0;
    const int32_t page = w.pages && remembered && !w.first_page ? w.page : 0;
    SelectEditorPage(w, page, -1, -1);
}

// A page outside the list is ignored, and without a list only page 0 is accepted. A negative x or
// y starts that axis at 0.
void SelectEditorPage(SurfaceWindow& w, int32_t page, int32_t x, int32_t y) {
    const int32_t n = SurfacePageCount(w.pages);
    if (w.pages && (page < 0 || page >= n)) return;
    if (!w.pages && page != 0) return;
    w.first_page = page == 0;
    // Page 0 is noted in first_page alone, so the number of the last other page is kept.
    if (page != 0) w.page = page;
    w.tracked = nullptr;
    w.scroll = y >= 0 ? y : 0;
    w.scroll_x = x >= 0 ? x : 0;
    RedrawSurfaceWindow(&w);
}

bool HasSpecialParameters(const SurfaceWindow& w) {
    Handle d = w.device;
    if (!d || d == L().default_device) return false;
    SurfaceModInfo* mi = DeviceModInfo(d);
    return mi && mi->settings_panel;
}
bool SpecialParametersOpen(const SurfaceWindow& w) {
    // The option bit 0x02 means closed, so a window whose option is 0 shows the parameters.
    return HasSpecialParameters(w) && !(w.tmpl.options[0] & 0x02);
}
void ToggleSpecialParameters(SurfaceWindow& w) {
    w.tmpl.options[0] ^= 0x02;
    RedrawSurfaceWindow(&w);
}

namespace {
const SurfaceSettingsPanel* settings_panel_of(Handle d) {
    if (!d || d == L().default_device) return nullptr;
    SurfaceModInfo* mi = DeviceModInfo(d);
    return mi ? mi->settings_panel : nullptr;
}
// A row edits one byte of the header: anything else is refused.
bool editable_offset(const SurfacePanelRow& r) {
    return r.offset < kDeviceHeaderBytes;
}
} // namespace

std::vector<SurfacePanelRow> ModuleSettingsRows(Handle d) {
    std::vector<SurfacePanelRow> rows;
    const SurfaceSettingsPanel* p = settings_panel_of(d);
    if (!p || !p->rows) return rows;
    // The module's routine is given no device and runs with this one current; its rows are copied
    // before they are used.
    const SurfacePanelRow* r = with_device(d, [&] { return p->rows(); });
    // A module's list ends with its end row; a runaway list is cut off.
    for (int i = 0; r && r[i].kind != kPanelEnd && i < kMaxModulePanelRows; ++i)
        rows.push_back(r[i]);
    return rows;
}

std::string ModuleSettingsTitle(Handle d) {
    const SurfaceSettingsPanel* p = settings_panel_of(d);
    // At most 64 characters are read, even when the module's text has no end within them.
    return p && p->title ? std::string(p->title, strnlen(p->title, 64)) : std::string("Settings");
}

// Switches give 0 or 1 with the inverting flag applied, numbers the plain byte. A row whose offset
// lies beyond the header gives 0.
int32_t ModuleSettingsValue(Handle d, const SurfacePanelRow& r) {
    if (!d || !editable_offset(r)) return 0;
    const uint8_t b = d->data[r.offset];
    if (r.kind == kPanelSwitch) {
        const bool set = (b & r.mask) != 0;
        return (r.flags & kPanelSwitchOnWhenClear) ? !set : set;
    }
    return b;
}

std::string ModuleSettingsText(Handle d, int row, int32_t width, int32_t* progress) {
    // -1 stands for no bar; only a text row whose panel has a text routine changes it.
    if (progress) *progress = -1;
    const std::vector<SurfacePanelRow> rows = ModuleSettingsRows(d);
    if (row < 0 || size_t(row) >= rows.size()) return {};
    const SurfacePanelRow& r = rows[size_t(row)];
    switch (r.kind) {
    case kPanelSwitch:
        return ModuleSettingsValue(d, r) ? "On" : "Off";
    case kPanelNumber:
        return std::to_string(ModuleSettingsValue(d, r));
    case kPanelText: {
        // A row was found, and rows come only from an existing panel, so the pointer needs no
        // test.
        const SurfaceSettingsPanel* p = settings_panel_of(d);
        if (!p->text) return {};
        char text[128] = {};
        const int32_t bar = with_device(d, [&] { return p->text(row, text, int32_t(sizeof text), width); });
        if (progress) *progress = bar;
        // The buffer starts out zeroed and at most 127 characters are taken, so the text ends
        // there whatever the module wrote.
        return std::string(text, strnlen(text, sizeof text - 1));
    }
    default:
        return {};
    }
}

bool EditModuleSettingsRow(Handle d, int row, int32_t step) {
    const std::vector<SurfacePanelRow> rows = ModuleSettingsRows(d);
    if (row < 0 || size_t(row) >= rows.size()) return false;
    const SurfacePanelRow& r = rows[size_t(row)];
    const SurfaceSettingsPanel* p = settings_panel_of(d);
    if (r.kind == kPanelButton) {
        // The trailing 0 gives with_device the value it needs. The button counts as handled even
        // when the panel has no routine for it.
        if (p->pressed) with_device(d, [&] { return p->pressed(row), 0; });
        RedrawDeviceWindows(d);
        return true;
    }
    if ((r.kind != kPanelSwitch && r.kind != kPanelNumber) || !editable_offset(r)) return false;
    uint8_t& b = d->data[r.offset];
    const uint8_t old = b;
    int32_t value = 0;
    if (r.kind == kPanelSwitch) {
        if (!r.mask) return false;
        // Flips every bit of the mask, and the value passed on tells whether any is set
        // afterwards, without the inverting flag.
        b = uint8_t(b ^ r.mask);
        value = (b & r.mask) ? 1 : 0;
    } else {
        const int32_t lo = std::max<int32_t>(r.minimum, 0), hi = std::min<int32_t>(r.maximum, 255);
        value = std::clamp<int32_t>(int32_t(b) + step, lo, std::max(lo, hi));
        if (value == b) return false;
        b = uint8_t(value);
    }
    // The new byte is already in the header, as ChangeDeviceParameter expects; it records the undo
    // from `old`. The module hears of the change only after that.
    ChangeDeviceParameter(d, r.offset, old);
    if (p->changed) with_device(d, [&] { return p->changed(r.offset, value, r.mask), 0; });
    RedrawDeviceWindows(d);
    SurfaceSetupChanged(1);
    return true;
}

// Strips every element of the current device that the new mode makes inactive; active ones are not
// touched. The windows are redrawn and the change reported even when no element was affected.
void ApplySurfaceModeMasks() {
    Handle d = L().current;
    if (!d || !HasElements(d)) return;
    for (int32_t k = ElementCount(d) - 1; k >= 0; --k) {
        uint8_t* e = ElementAt(d, k);
        if (element_active(d, k)) continue;
        // Data and transfer marks go; the kind bits, the read-only bit and the low byte stay.
        platform::put_le16(e, uint16_t(platform::le16(e) & ~0xBC00u));
        // An inactive element keeps its record and loses only its data; for example, flags of
        // 0xBD08 have become 0x0108 by now.
        DeleteSurfaceElementData(k);
        // Marks the device for a recount, since the set of elements with data has changed.
        SetDeviceState(d, uint16_t(DeviceState(d) | kDevRecount));
    }
    RedrawDeviceWindows(d);
    SurfaceSetupChanged(1);
}

} // namespace mizar::hardware::surface
