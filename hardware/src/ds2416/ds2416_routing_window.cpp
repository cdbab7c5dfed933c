// The routing window drawn through the window layer: titled boxes, labelled value fields,
// buttons, and popup menus for the choices.
#include <string>

#include "app/platform/alert.h"
#include "hardware/ds2416/ds2416_routing.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "platform/core/paths.h"
#include "platform/gui/file_dialog.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

namespace mizar::hardware::ds2416 {
namespace {

constexpr const char* kClass = "Ds2416RoutingWindow";
// The menu command ids. Command tells choices, files, load and save apart by value alone, so the
// ranges must not overlap, and since it receives only the low word of wparam, each id must fit in
// 16 bits.
constexpr uintptr_t kChoiceBase = 1000, kFileBase = kCardSettingsFileBase, kLoad = kCardSettingsLoad,
                    kSave = kCardSettingsSave;
constexpr const char* kFilter = "Mizar Obsidian DS2416 Settings (*.PST)";

// The single routing window, or null when none is open.
gui::HWND g_window = nullptr;
// The item last clicked. A choice id carries only the source number, so Command looks here for the
// patch it belongs to.
Ds2416RoutingItem g_editing;
// The files behind the last settings menu. File ids are positions in this list, so it must not
// change between showing the menu and handling its command.
std::vector<std::string> g_files;

const uint32_t kBack = gui::Rgb(212, 208, 200), kField = gui::Rgb(255, 255, 255),
               kFrame = gui::Rgb(128, 128, 128), kText = gui::Rgb(0, 0, 0);

void DrawBox(gui::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, const char* title) {
    gui::TextStyle bold;
    bold.bold = true;
    // The frame starts 6 below y so that the title sits across its top edge; the fill that follows
    // wipes the line behind the text and has to come before the title is drawn.
    gui::FrameRect(dc, {x, y + 6, x + w, y + h}, kFrame);
    const int32_t tw = gui::MeasureText(title, bold);
    gui::FillRect(dc, {x + 6, y, x + 10 + tw, y + 13}, kBack);
    gui::DrawText(dc, x + 8, y, title, bold);
    gui::TextStyle plain;
    plain.pixel_height = 10;
    gui::DrawText(dc, x + w - 8 - gui::MeasureText("Source", plain) - 20, y + 15, "Source", plain);
}

void DrawButton(gui::HDC dc, const Ds2416RoutingItem& i, const std::string& label) {
    gui::FillRect(dc, {i.x, i.y, i.x + i.w, i.y + i.h}, gui::Rgb(230, 228, 222));
    gui::FrameRect(dc, {i.x, i.y, i.x + i.w, i.y + i.h}, gui::Rgb(64, 64, 64));
    gui::TextStyle s;
    // Centres the label, taking the text as 14 high: a button 22 high puts it 4 below the top.
    gui::DrawText(dc, i.x + (i.w - gui::MeasureText(label, s)) / 2, i.y + (i.h - 14) / 2, label, s);
}

void Paint(gui::HDC dc) {
    gui::FillRect(dc, {0, 0, kDs2416RoutingWidth, kDs2416RoutingHeight}, kBack);
    // These boxes repeat the positions and widths used by the layout in the routing code, so both
    // must change together. The last input row ends at 447 + 15 = 462, just inside this box's
    // bottom edge at 464.
    DrawBox(dc, 10, 10, 130, 454, "Input Patches");
    DrawBox(dc, 160, 10, 135, 270, "Output Patches");
    gui::TextStyle plain;
    plain.pixel_height = 10;
    for (const Ds2416RoutingItem& i : Ds2416RoutingLayout()) {
        switch (i.kind) {
        case Ds2416RoutingKind::kInput:
        case Ds2416RoutingKind::kOutput: {
            const std::string label = i.kind == Ds2416RoutingKind::kInput
                                          ? "Channel " + std::to_string(i.index + 1)
                                          : Ds2416OutputName(i.index);
            // Labels start 6 inside their box; the value field keeps the item's own rectangle, so
            // what is drawn as a field is also what reacts to a click.
            gui::DrawText(dc, i.kind == Ds2416RoutingKind::kInput ? 16 : 166, i.y + 1, label, plain);
            gui::FillRect(dc, {i.x, i.y, i.x + i.w, i.y + i.h}, kField);
            gui::FrameRect(dc, {i.x, i.y, i.x + i.w, i.y + i.h}, kFrame);
            gui::TextStyle small;
            small.pixel_height = 10;
            small.colour = kText;
            gui::DrawText(dc, i.x + 2, i.y + 1, Ds2416RoutingValueText(i), small);
            break;
        }
        case Ds2416RoutingKind::kSettings:
            DrawButton(dc, i, "Settings...");
            break;
        case Ds2416RoutingKind::kReset:
            DrawButton(dc, i, "Reset");
            break;
        case Ds2416RoutingKind::kOk:
            DrawButton(dc, i, "OK");
            break;
        default:
            break;
        }
    }
}

void Redraw() {
    if (g_window) gui::InvalidateRect(g_window, nullptr, true);
}

// Opens the menu at the item's lower left corner, in screen coordinates, and then destroys it. It
// takes the menu over, so the caller must not use the handle afterwards.
void Popup(gui::HMENU menu, const Ds2416RoutingItem& at) {
    const gui::Rect r = gui::GetWindowRect(g_window);
    gui::TrackPopupMenu(menu, r.left + at.x, r.top + at.y + at.h, g_window);
    gui::DestroyMenu(menu);
}

} // namespace

// The caller owns the returned menu and must destroy it; in this window Popup does that. File
// entries show the bare name, but their id is the position in files, so the caller has to keep the
// same list for looking up the path.
gui::HMENU CardSettingsMenu(const std::vector<std::string>& files) {
    gui::HMENU menu = gui::CreatePopupMenu();
    gui::AppendMenu(menu, gui::MF_STRING, kLoad, "Load Setting");
    gui::AppendMenu(menu, gui::MF_STRING, kSave, "Save Setting");
    gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
    for (size_t n = 0; n < files.size(); ++n)
        gui::AppendMenu(menu, gui::MF_STRING, kFileBase + n, platform::FileNameOf(files[n]));
    return menu;
}

namespace {

void Click(int32_t x, int32_t y) {
    const Ds2416RoutingItem item = Ds2416RoutingHit(x, y);
    // Stored before any menu opens, because the menu's command needs it. A click on empty space
    // stores the default item.
    g_editing = item;
    switch (item.kind) {
    case Ds2416RoutingKind::kInput: {
        gui::HMENU menu = gui::CreatePopupMenu();
        for (int s = 0; s < Ds2416PatchSourceCount(item.index); ++s)
            gui::AppendMenu(menu, gui::MF_STRING, kChoiceBase + uintptr_t(s),
                            Ds2416PatchSourceText(item.index, s));
        Popup(menu, item);
        break;
    }
    case Ds2416RoutingKind::kOutput: {
        gui::HMENU menu = gui::CreatePopupMenu();
        // The id carries the real source number, not the menu position: if the first source is 2,
        // the top entry has id 1002.
        for (int s = Ds2416OutputFirstSource(item.index); s < 8; ++s)
            gui::AppendMenu(menu, gui::MF_STRING, kChoiceBase + uintptr_t(s), Ds2416OutputSourceText(s));
        Popup(menu, item);
        break;
    }
    case Ds2416RoutingKind::kSettings: {
        // Read afresh on each click, so files added since the last time show up.
        g_files = Ds2416SettingsFiles(Ds2416SettingsFolderPath());
        Popup(CardSettingsMenu(g_files), item);
        break;
    }
    case Ds2416RoutingKind::kReset:
        Ds2416ResetFromWindow();
        Redraw();
        break;
    case Ds2416RoutingKind::kOk:
        // Posted, not handled on the spot, so the window is destroyed only after this click has
        // been dealt with.
        gui::PostMessage(g_window, gui::WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void Command(uintptr_t id) {
    // Eight ids cover the largest source number, 7. The setters clamp again to what the patch
    // accepts.
    if (id >= kChoiceBase && id < kChoiceBase + 8) {
        const int s = int(id - kChoiceBase);
        if (g_editing.kind == Ds2416RoutingKind::kInput) Ds2416SetInputPatch(g_editing.index, s);
        if (g_editing.kind == Ds2416RoutingKind::kOutput) Ds2416SetOutputPatch(g_editing.index, s);
    } else if (id >= kFileBase && id < kFileBase + g_files.size()) {
        Ds2416LoadSettingsFile(g_files[id - kFileBase]);
    } else if (id == kLoad) {
        gui::FileDialogSpec spec;
        spec.folder = Ds2416SettingsFolderPath();
        spec.filter = kFilter;
        spec.owner = g_window;
        const std::string path = gui::ShowFileDialog(spec);
        // An empty path means that no file was chosen, and nothing is loaded.
        if (!path.empty()) Ds2416LoadSettingsFile(path);
    } else if (id == kSave) {
        gui::FileDialogSpec spec;
        spec.save = true;
        spec.title = "Save DS2416 Setting as";
        spec.folder = Ds2416SettingsFolderPath();
        spec.suggested = "Setting.PST";
        spec.filter = kFilter;
        spec.owner = g_window;
        const std::string path = gui::ShowFileDialog(spec);
        std::string error;
        // The alert appears only when a path was chosen and saving failed; the error text becomes
        // the middle field of the bracketed alert string.
        if (!path.empty() && !Ds2416SaveSettingsFile(path, &error))
            app::ShowAlert(1, ("[1][" + error + "][OK]").c_str());
    }
    // Runs after every command, since a choice or a loaded file can change the values shown.
    Redraw();
}

gui::LRESULT Proc(gui::HWND w, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    switch (message) {
    case gui::WM_PAINT: {
        gui::PaintInfo info;
        if (gui::HDC dc = gui::BeginPaint(w, &info)) {
            Paint(dc);
            gui::DeleteDC(dc); // its painter ends with it, before the window can go
            gui::EndPaint(w, &info);
        }
        return 0;
    }
    case gui::WM_LBUTTONDOWN:
        // The low word of lparam is x and the high word y, in the same client coordinates as the
        // layout.
        Click(gui::LowWord(uintptr_t(lparam)), gui::HighWord(uintptr_t(lparam)));
        return 0;
    case gui::WM_COMMAND:
        Command(uintptr_t(gui::LowWord(uintptr_t(wparam))));
        return 0;
    case gui::WM_CLOSE:
        // Destroying the window brings WM_DESTROY back into this procedure, and that is where
        // g_window is cleared, however the window came to close.
        gui::DestroyWindow(w);
        return 0;
    case gui::WM_DESTROY:
        if (g_window == w) g_window = nullptr;
        return 0;
    default:
        return gui::DefWindowProc(w, message, wparam, lparam);
    }
}

} // namespace

// At most one window exists: a second call brings the open one to the front and returns it. The
// result is null if the window could not be created.
void* Ds2416OpenRoutingWindow() {
    if (g_window) {
        gui::SetForegroundWindow(g_window);
        return g_window;
    }
    // The class outlives the window, so on a later opening it is already registered and this step
    // is skipped.
    if (!gui::IsWindowClassRegistered(kClass)) {
        gui::WindowClass c;
        c.name = kClass;
        c.proc = &Proc;
        gui::RegisterWindowClass(c);
    }
    g_window =
        gui::CreateWindowEx(0, kClass, kDs2416RoutingTitle, gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU,
                            80, 80, kDs2416RoutingWidth, kDs2416RoutingHeight, nullptr, 0, nullptr);
    if (g_window) {
        gui::ShowWindow(g_window, gui::SW_SHOW);
        Redraw();
    }
    return g_window;
}

void Ds2416CloseRoutingWindow() {
    // WM_DESTROY normally clears g_window during this call; the assignment below leaves it null in
    // any case, so closing twice does nothing.
    if (g_window) gui::DestroyWindow(g_window);
    g_window = nullptr;
}

bool Ds2416RoutingWindowToPng(const std::string& path) {
    // Gives false without touching the path when no window is open.
    return g_window && gui::GrabWindowToPng(g_window, path);
}

} // namespace mizar::hardware::ds2416
