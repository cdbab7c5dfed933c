/*
 * Lays out, paints and runs the transport: as a window, as a bar inside the arrange window, and
 * next to it three small display windows. Stored option bits pick a layout, and
 * DrawTransportWindow places the fields through the walk's current leaf, so the same layout code
 * serves painting, hit testing and the lone Record redraw. Song messages are turned into byte
 * ranges of the song header, and the fields bound to those bytes are refreshed; clicks and typed
 * texts go the other way, into transport commands and header bytes. Font size, cell size, drawing
 * flag and leaf are shared globals, so code that changes them here puts them back.
 * InstallTransportWindow connects it all to the templates, the panel and the arrange hooks.
 */
#include "midiwindows/transport_window.h"
#include "midiwindows/performance_meters.h"

#include "midiwindows/beat_mapping_window.h"
#include "midiwindows/sync_windows.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/event_list_window.h"
#include "midiengine/chord_display.h"
#include "midiengine/engine_notices.h"
#include "midiengine/input_sync.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "song/signature_grid.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/content_zoom.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/transport_panel.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace mizar::midiwin {

using namespace view;
namespace th = midi::transporthdr;

namespace {

// The options live in the content's own bytes, beyond the fields every content shares.
constexpr size_t kDisplayAt = 400, kElementsAt = 402, kSizeAt = 404, kVariantAt = 406;
// Type numbers of the two window templates. The three small displays share one type and are told
// apart by the byte at kVariantAt.
constexpr int kTransportType = 10, kSmallType = 31;
constexpr int kCommandSynchronisation = 681;
// Room for the frame and title bar around the content.
constexpr int32_t kFrameWidth = 8, kFrameHeight = 30;
// In song position units. typed_position shifts a parsed bar position left by 8, so a quarter is
// 960 of the parser's units: 960 << 8 = 245760.
constexpr int32_t kQuarterNote = 245760;
// What typing may set the tempo to: 5 to 999.9999 beats per minute.
constexpr int64_t kTypedTempoMin = 50000, kTypedTempoMax = 9999999;
// header() refuses a smaller song block, so the fixed offsets used below stay inside it; the
// literal redraw ranges end at byte 689.
constexpr uint32_t kHeaderNeeded = 764;

// Menu entry 0 to 8 to size step. The steps jump from 2 to 17, and TransportSizeSmaller and
// TransportSizeLarger cross the same gap, so a change here has to be made there too.
constexpr std::array<int, 9> kSizeSteps = {0, 1, 2, 17, 18, 19, 20, 21, 22};
// Indexed by the variant byte. The sizes are those of the content alone; OpenSmallDisplayWindow
// adds the frame.
constexpr SmallWindowSize kSmallWindows[3] = {{"CPU", 94, 175}, {"Keyboard", 429, 46}, {"SSHDR", 120, 50}};

// Gives the current song's raw bytes, or null when there is no song or its block is too short, so
// callers test the result before any access. The pointer belongs to the song; the functions here
// fetch it afresh and do not store it.
uint8_t* header() {
    song::SongArena* s = song::CurrentSong();
    return s && s->block_size() >= kHeaderNeeded ? s->data() : nullptr;
}

// A reference into the shared panel, so the address of its entry also identifies the field in
// hit_field and draw_record_only. The index is not checked and must be one of the kField
// constants.
TransportField& field(int i) {
    return TransportPanel().fields[i];
}

// Measures a font by selecting it for a moment, then puts the former size back because the size is
// global. Before fonts exist the measure can be 0; 12 and 7 then keep the computed window from
// collapsing.
int32_t metric(int32_t size, bool height) {
    const int32_t previous = app::SetFontSize(size);
    const int32_t v =
        height ? app::Gdi().line_height : std::max<int32_t>(app::Gdi().char_width, app::TextWidth("0"));
    app::SetFontSize(previous);
    return v > 0 ? v : (height ? 12 : 7);
}

// Size 100 is the size label() writes with, so the legend's room does not follow the window's size
// step.
int32_t legend_line() {
    return metric(100, true);
}

// A window whose size was made before its fonts existed (the template's, at start-up) is
// resized once a paint finds that its fields need another size.
uint8_t* g_resize_pending = nullptr;

// Sets a template's or a window's size from its options at the size step's font.
TransportSize size_of(const TransportOptions& o) {
    // Line height and character width come from the size step's font, the legend line from its own
    // fixed one. metric restores the font each time, so the caller's font survives.
    return TransportWindowSize(o.flags(), metric(o.size_step, true), metric(o.size_step, false),
                               legend_line());
}

// At a paint: a window too small for its fields is resized at the next delivery pass, outside
// the paint. One the user made larger stays so.
void check_size_after_paint(uint8_t* content) {
    // The extra 8 and 6 are the insets of 4 and 3 pixels that DrawTransportWindow leaves around
    // the fields, counted on both sides. There is one pending slot: a second window found too
    // small takes the place of the first, which is noted again at its next paint.
    const TransportSize size = size_of(TransportOptionsOf(content));
    if (ContentU16(content, content::kWidth) < size.width + 8 ||
        ContentU16(content, content::kHeight) < size.height + 6)
        g_resize_pending = content;
}

// Makes the window at least as large as its fields need; a side already larger keeps its size.
void grow_to_fields(uint8_t* content) {
    // Unlike ResizeTransportWindow this does not shrink a side, so room the user added by dragging
    // is kept.
    const TransportSize size = size_of(TransportOptionsOf(content));
    EditorWindow* w = EditorWindowOfContent(content);
    if (!w || !w->record || !w->record->window) return;
    const gui::Rect outer = gui::GetWindowRect(w->record->window),
                    inner = gui::GetClientRect(w->record->window);
    // Compared with the live client area and not with the stored size, which may still be the one
    // from the template.
    const int32_t width = std::max<int32_t>(inner.width(), size.width + 8);
    const int32_t height = std::max<int32_t>(inner.height(), size.height + 6);
    // Stored before the early return below, so the content's size agrees with the client area even
    // when the window need not move.
    SetContentU16(content, content::kWidth, uint16_t(width));
    SetContentU16(content, content::kHeight, uint16_t(height));
    if (width == inner.width() && height == inner.height()) return;
    // GetWindowRect answers in screen coordinates, but MoveWindow expects a child's place relative
    // to its parent's client area. Without the conversion a child window would jump by the
    // parent's own offset.
    gui::Rect place = outer;
    if (gui::HWND parent =
            gui::IsChildWindow(w->record->window) ? gui::GetParent(w->record->window) : nullptr) {
        gui::Point origin{outer.left, outer.top};
        gui::ScreenToClient(parent, &origin);
        place.left = origin.x, place.top = origin.y;
    }
    // MoveWindow takes outer sizes, so the frame is added as outer minus inner. With an outer
    // width of 308, an inner width of 300 and 350 needed, the window becomes 358 wide.
    gui::MoveWindow(w->record->window, place.left, place.top, width + (outer.width() - inner.width()),
                    height + (outer.height() - inner.height()), true);
    gui::InvalidateRect(w->record->window, nullptr, false);
}

} // namespace

// Sets the size to what the options need, smaller or larger; called after an option or the size
// step has changed. For a content without an open window just the stored size changes.
void ResizeTransportWindow(uint8_t* content) {
    const TransportOptions o = TransportOptionsOf(content);
    const TransportSize size = size_of(o);
    SetContentU16(content, content::kWidth, uint16_t(size.width + 8));
    SetContentU16(content, content::kHeight, uint16_t(size.height + 6));
    EditorWindow* w = EditorWindowOfContent(content);
    if (!w || !w->record || !w->record->window) return;
    const gui::Rect outer = gui::GetWindowRect(w->record->window),
                    inner = gui::GetClientRect(w->record->window);
    gui::HWND parent = gui::IsChildWindow(w->record->window) ? gui::GetParent(w->record->window) : nullptr;
    gui::Rect place = outer;
    // A child's place is converted to the parent's client coordinates, as in grow_to_fields, so
    // that the window keeps its corner while its size changes.
    if (parent) {
        gui::Point origin{outer.left, outer.top};
        gui::ScreenToClient(parent, &origin);
        place.left = origin.x, place.top = origin.y;
    }
    gui::MoveWindow(w->record->window, place.left, place.top,
                    size.width + 8 + (outer.width() - inner.width()),
                    size.height + 6 + (outer.height() - inner.height()), true);
    // Options can change the picture without changing the size, for example a giant display, which
    // takes the normal window's size. The move alone would then repaint nothing.
    gui::InvalidateRect(w->record->window, nullptr, false);
}

namespace {

// Legend text keeps size 100 at every size step; the step's font is selected again afterwards
// because the fields that follow are drawn with it.
void label(int32_t x, int32_t y, const char* text) {
    const int32_t previous = app::SetFontSize(100);
    app::DrawStringTransparent(x, y, text);
    app::SetFontSize(previous);
}

// Places n switches side by side without gaps, each `each` pixels wide. Whether they are painted
// or hit tested depends on the walk's leaf.
void switches(const int* list, int n, int32_t x, int32_t y, int32_t each, int32_t h) {
    for (int i = 0; i < n; ++i)
        HandTransportField(field(list[i]), x + i * each, y, int16_t(each), int16_t(h));
}

// The order is the order on screen, from left to right, in both the horizontal and the normal
// layout. The callers pass the count 6 themselves.
constexpr int kControls[6] = {kFieldRecord, kFieldPause, kFieldPlay, kFieldStop, kFieldRewind, kFieldForward};
constexpr int kModes[6] = {kFieldCycle, kFieldDrop, kFieldReplace, kFieldSolo, kFieldSync, kFieldClick};

// Added to each item number so that item 0 differs from a cancelled menu, which returns 0. Callers
// treat a result below the base as nothing chosen and subtract the base from the rest.
constexpr uint32_t kMenuCommandBase = kTransportMenuCommandBase;

// The View menu: the size steps in a submenu, then the display and element switches and the
// presets, each checked by its state. A bar in another window always shows the four elements:
// their switches stand checked and grey there.
uint32_t view_menu(const TransportOptions& o, bool bar, int32_t sx, int32_t sy, gui::HWND owner) {
    gui::HMENU menu = gui::CreatePopupMenu(), size = gui::CreatePopupMenu();
    // Item numbers and option bits run in parallel: entry i of a label list below switches bit i
    // of its option word. Reordering the labels would therefore change what they switch.
    auto add = [&o, bar](gui::HMENU m, int item, const char* text) {
        const bool element = item >= kMenuElementFlag && item < kMenuElementFlag + 4;
        const bool checked = (bar && element) || TransportOptionsChecked(o, item);
        gui::AppendMenu(m, (checked ? gui::MF_CHECKED : 0) | (bar && element ? gui::MF_GRAYED : 0),
                        kMenuCommandBase + item, text);
    };
    static const char* const kSizes[9] = {" 0", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8"};
    for (int i = 0; i < 9; ++i)
        add(size, kMenuSize0 + i, kSizes[i]);
    add(size, kMenuSmaller, " smaller");
    add(size, kMenuLarger, " larger");
    gui::AppendMenu(menu, gui::MF_POPUP, reinterpret_cast<uintptr_t>(size), "Size");
    static const char* const kDisplay[7] = {" Legend",
                                            " Position Slider",
                                            " Use SMPTE View Offset",
                                            " Tempo/Signature Display",
                                            " MIDI Activity Display",
                                            " Giant Bar Display",
                                            " Giant SMPTE Display"};
    for (int i = 0; i < 7; ++i)
        add(menu, kMenuDisplayFlag + i, kDisplay[i]);
    gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
    static const char* const kElements[4] = {" Mode Switches Display", " Locator Display",
                                             " Control Switches Display", " Position Display"};
    for (int i = 0; i < 4; ++i)
        add(menu, kMenuElementFlag + i, kElements[i]);
    gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
    add(menu, kMenuViewOffset, " SMPTE View Offset...");
    add(menu, kMenuAllHorizontal, " All Elements Horizontal");
    add(menu, kMenuAllNormal, " All Elements Normal");
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, sx, sy, owner);
    // The Size submenu belongs to this menu once it is appended, and destroying a menu destroys
    // its submenus, so one call frees both.
    gui::DestroyMenu(menu);
    return chosen;
}

// The click arrives in the window's client coordinates while a popup menu is placed in screen
// coordinates, hence the conversion. Content and window come from the current walk, not from the
// arguments.
void click_view_button(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    uint8_t* c = CurrentContent();
    EditorWindow* w = c ? EditorWindowOfContent(c) : nullptr;
    if (!w || !w->record) return;
    gui::Point at{x, y};
    if (w->record->window) gui::ClientToScreen(w->record->window, &at);
    const uint32_t chosen = view_menu(TransportOptionsOf(c), false, at.x, at.y, w->record->window);
    if (chosen < kMenuCommandBase) return;
    const int item = int(chosen - kMenuCommandBase);
    // This entry opens a window and changes no option; ApplyTransportMenuItem does not know it and
    // would refuse it.
    if (item == kMenuViewOffset)
        OpenSmpteViewOffsetWindow();
    else
        TransportMenuCommand(c, item);
}

void paint_view_button(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    // Hit tests walk the same layout with drawing off and must leave the screen alone. The
    // triangle below is four lines, 6, 4, 2 and 0 pixels long, centred in the cell.
    if (!Port().drawing) return;
    const int32_t w = Port().cell_width, h = Port().cell_height;
    PortDrawRaisedFrame(x, y, w, h);
    // A small triangle pointing down.
    for (int i = 0; i < 4; ++i)
        app::DrawLine(x + w / 2 - 3 + i, y + h / 2 - 1 + i, x + w / 2 + 3 - i, y + h / 2 - 1 + i);
}

// One entry serves all windows and bars. Its address is what hit_view_button compares with, so it
// must stay a single static object; op1 holds the click routine and op2 the paint routine.
SpecEntry& view_button() {
    static SpecEntry e = [] {
        SpecEntry b;
        b.kind = kSpecPainted;
        b.op1 = SpecOperand::Of(static_cast<SpecRoutine>(click_view_button));
        b.op2 = SpecOperand::Of(static_cast<SpecRoutine>(paint_view_button));
        return b;
    }();
    return e;
}

// Does for the view button what the fields get from HandTransportField: the cell size is passed
// through the port's globals, the current leaf is called, and the former cell size is put back.
// With culling on, a button outside the visible area is skipped.
void hand_view_button(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortState& p = Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    p.cell_width = int16_t(w);
    p.cell_height = int16_t(h);
    if (Walk().no_culling || SpecRectVisible(x, y, w, h)) Walk().leaf(&view_button(), x, y, nullptr);
    Port().cell_width = cw;
    Port().cell_height = ch;
}

void draw_giant(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options, int32_t line) {
    TransportPanelState& p = TransportPanel();
    const int32_t w = width - line - 4;
    p.giant_height = std::max<int32_t>(8, w / 14 * 4 / 3);
    HandTransportField(field((options & kGiantBar) ? kFieldBarPosition : kFieldSmpte), x + 4, y + 3,
                       int16_t(width - 8), int16_t(height - 6));
    p.giant_height = 0;
    // The View menu button sits at the bottom right.
    hand_view_button(x + width - line - 2, y + height - line - 2, line, line);
}

// The "/" between the signature's numerator and denominator.
void slash(int32_t x, int32_t y, int32_t W) {
    // Centred in one character width; the max keeps a slash wider than W from starting to the left
    // of its place.
    if (Port().drawing)
        app::DrawStringTransparent(x + std::max<int32_t>(0, (W - app::TextWidth("/")) / 2), y, "/");
}

// Draws the chosen sections from left to right, each moving `at` on by its width.
// TransportWindowSize adds up the same widths, so a section changed here must be changed there, or
// the window no longer fits. Legend and slider do not appear in this layout.
void draw_horizontal(int32_t x, int32_t y, uint32_t options, int32_t L, int32_t W) {
    const int32_t row = L + 1, both = 2 * L + 2;
    const bool framed = Widgets().look_3d && Port().drawing;
    hand_view_button(x, y + 1, L - 1, both);
    int32_t at = x + L + 1;
    // The frame starts 2 pixels left of the section's fields and ends short of the next frame. Its
    // height, both + 2, is 2 * L + 4, the height TransportWindowSize gives this layout.
    auto section = [&](int32_t width) {
        if (framed) PortDrawRaisedFrame(at - 2, y, width - 1, both + 2);
    };
    if (options & kShowControls) {
        section(12 * L + 9);
        switches(kControls, 6, at, y + 1, 2 * L, both);
        at += 12 * L + 9;
    }
    if (options & kShowModes) {
        section(12 * L + 8);
        switches(kModes, 6, at, y + 1, 2 * L, both);
        at += 12 * L + 8;
    }
    if (options & kShowPosition) {
        section(14 * W + 6);
        HandTransportField(field(kFieldSmpte), at, y + 1, int16_t(14 * W + 4), int16_t(row));
        HandTransportField(field(kFieldBarPosition), at, y + 1 + row, int16_t(14 * W + 4), int16_t(row));
        at += 14 * W + 6;
    }
    if (options & kShowLocators) {
        section(14 * W + 6);
        HandTransportField(field(kFieldLeftLocator), at, y + 1, int16_t(14 * W + 4), int16_t(row));
        HandTransportField(field(kFieldRightLocator), at, y + 1 + row, int16_t(14 * W + 4), int16_t(row));
        at += 14 * W + 6;
    }
    if (options & kShowTempo) {
        // Both rows fill 15 * W + 4 pixels: above, tempo 9 * W + 2, numerator 2 * W + 1, slash W
        // and denominator 3 * W + 1; below, format 4 * W and memory 11 * W + 4.
        section(15 * W + 6);
        HandTransportField(field(kFieldTempo), at, y + 1, int16_t(9 * W + 2), int16_t(row));
        HandTransportField(field(kFieldNumerator), at + 9 * W + 2, y + 1, int16_t(2 * W + 1), int16_t(row));
        slash(at + 11 * W + 3, y + 1, W);
        HandTransportField(field(kFieldDenominator), at + 12 * W + 3, y + 1, int16_t(3 * W + 1),
                           int16_t(row));
        HandTransportField(field(kFieldFormat), at, y + 1 + row, int16_t(4 * W), int16_t(row));
        HandTransportField(field(kFieldMemory), at + 4 * W, y + 1 + row, int16_t(11 * W + 4), int16_t(row));
        at += 15 * W + 6;
    }
    // The last section, so `at` need not move on.
    if (options & kShowActivity) {
        section(10 * W + 15);
        HandTransportField(field(kFieldActivityIn), at, y + 1, int16_t(10 * W + 12), int16_t(row));
        HandTransportField(field(kFieldActivityOut), at, y + 1 + row, int16_t(10 * W + 12), int16_t(row));
    }
}

// Draws the column layout: positions and locators, switches, tempo and signature, activity. The
// columns come from NormalColumnsOf, and the heights must agree with TransportWindowSize.
void draw_normal(int32_t x, int32_t y, uint32_t options, int32_t L, int32_t W) {
    // The legend's text needs the 3D look, but its room is reserved whenever the option is set,
    // because TransportWindowSize knows nothing of the look.
    const bool legend = (options & kShowLegend) && Widgets().look_3d;
    const int32_t legend_height = (options & kShowLegend) ? 2 * legend_line() - 1 : 0;
    const int32_t row = L + 1, top = y + legend_height;
    const TransportColumns c = NormalColumnsOf(x, L, W);
    if (legend && Port().drawing) {
        label(c.position, y, "SMPTE/Bar Position");
        label(c.transport, y, " Transport");
        label(c.tempo, y, "Tempo");
        label(c.signature, y, "Signature");
        label(c.activity, y, "MIDI Activity");
    }
    HandTransportField(field(kFieldSmpte), c.position, top, int16_t(14 * W + 6), int16_t(row));
    HandTransportField(field(kFieldBarPosition), c.position, top + row, int16_t(14 * W + 6), int16_t(row));
    HandTransportField(field(kFieldLeftLocator), c.position, top + 2 * row, int16_t(14 * W + 6),
                       int16_t(row));
    HandTransportField(field(kFieldRightLocator), c.position, top + 3 * row, int16_t(14 * W + 6),
                       int16_t(row));
    // Six switches share the 13 * L pixels of their column. The division drops the rest: with L =
    // 16, 208 / 6 = 34, and the six take 204 pixels.
    const int32_t each = 13 * L / 6;
    // Two switch rows of double height fill the same four rows as the two positions and two
    // locators beside them.
    switches(kControls, 6, c.transport, top, each, 2 * row);
    switches(kModes, 6, c.transport, top + 2 * row, each, 2 * row);
    // Tempo over the memory field; the signature over its display format.
    HandTransportField(field(kFieldTempo), c.tempo, top, int16_t(c.signature - c.tempo), int16_t(row));
    HandTransportField(field(kFieldMemory), c.tempo, top + row, int16_t(c.signature - c.tempo), int16_t(row));
    // Numerator, slash and denominator take 2 * W + 2, W and 3 * W pixels. The sum, 6 * W + 2, is
    // also the width of the format field below, since the activity column starts 6 * W + 6 after
    // the signature.
    HandTransportField(field(kFieldNumerator), c.signature, top, int16_t(2 * W + 2), int16_t(row));
    slash(c.signature + 2 * W + 2, top, W);
    HandTransportField(field(kFieldDenominator), c.signature + 3 * W + 2, top, int16_t(3 * W), int16_t(row));
    HandTransportField(field(kFieldFormat), c.signature, top + row, int16_t(c.activity - c.signature - 4),
                       int16_t(row));
    HandTransportField(field(kFieldActivityIn), c.activity, top, int16_t(10 * W + 4), int16_t(row));
    HandTransportField(field(kFieldActivityOut), c.activity, top + row, int16_t(10 * W + 4), int16_t(row));
    // The slider lies below the four rows and runs to the right edge of the activity column.
    // TransportWindowSize adds one L to the height for it.
    if (options & kShowSlider)
        HandTransportField(field(kFieldPositionBar), c.position, top + 4 * row + 2,
                           int16_t(c.activity + 10 * W - c.position), int16_t(L));
    // In the fourth row, under the activity fields, flush with the slider's right end.
    hand_view_button(c.activity + 10 * W - L, top + 3 * row, L, L);
}

// The root procedure: the content's options at its size step's font.
void transport_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    uint8_t* c = CurrentContent();
    if (!c) return;
    const TransportOptions o = TransportOptionsOf(c);
    // Must come before the line height is read below, since DrawTransportWindow also measures its
    // character width with the font that is current.
    const int32_t previous = app::SetFontSize(o.size_step);
    DrawTransportWindow(x, y, ContentU16(c, content::kWidth), ContentU16(c, content::kHeight), o.flags(),
                        std::max<int32_t>(12, app::Gdi().line_height));
    app::SetFontSize(previous);
}

// One root for all transport windows. It holds no state of its own: transport_proc asks
// CurrentContent which window is being walked.
SpecEntry& transport_root() {
    static SpecEntry root = [] {
        SpecEntry e;
        e.kind = kSpecProcedure;
        e.op2 = SpecOperand::Of(static_cast<SpecRoutine>(transport_proc));
        return e;
    }();
    return root;
}

// A click on a switch runs its transport command; Rewind and Forward move a quarter note.
void switch_click(int f) {
    // Without a usable song a click does nothing.
    uint8_t* h = header();
    if (!h) return;
    switch (f) {
    case kFieldRecord:
        midi::RecordCommand(0);
        break;
    case kFieldPause:
        midi::PauseCommand(0);
        break;
    case kFieldPlay:
        midi::PlayCommand(0);
        break;
    case kFieldStop:
        midi::StopCommand(0);
        break;
    case kFieldRewind:
    case kFieldForward: {
        // Moves from where the song stands and stops at the start: rewinding from 100000 would
        // give -145760 and becomes 0.
        const int32_t p = int32_t(platform::le32(h + th::kSongPosition));
        midi::SetSongPosition(std::max<int32_t>(p + (f == kFieldForward ? kQuarterNote : -kQuarterNote), 0),
                              0);
        break;
    }
    case kFieldSolo:
        midi::SoloCommand(0);
        break;
    case kFieldMemory: {
        // A switch click passes just the field number, so the modifier keys are taken from the
        // mouse state recorded with the click. Shift, Control, the right button or click kind 2
        // count as modified.
        const uint32_t keys = app::Mouse().lastMouseKeys;
        const bool modified =
            (keys & (gui::MK_SHIFT | gui::MK_CONTROL | gui::MK_RBUTTON)) || app::Mouse().clickKind == 2;
        MemoryFieldClick(modified);
        break;
    }
    case kFieldSync:
        midi::SyncInternExtern(0);
        break;
    case kFieldClick:
        // The click button hands the edited setting to the song.
        h[midi::synchdr::kClick] = h[midi::synchdr::kClickEdited];
        // For this message TransportRedrawRanges refreshes bytes 612 to 616 and byte 688, in every
        // place that shows them.
        PostSongMsg(1045);
        break;
    case kFieldCycle:
    case kFieldDrop:
        // The commands rebuild the locator list, whose cycle jump the playback follows.
        if (f == kFieldCycle)
            midi::CycleToggle(0);
        else
            midi::DropToggle(0);
        PostSongMsg(1032);
        break;
    default:
        break;
    }
}

// Each wheel event moves one size step, however large its delta, and the window then takes exactly
// the new size.
void wheel(uint8_t* c, int32_t delta) {
    TransportOptions o = TransportOptionsOf(c);
    o.size_step = uint16_t(delta > 0 ? TransportSizeLarger(o.size_step) : TransportSizeSmaller(o.size_step));
    SetTransportOptions(c, o);
    ResizeTransportWindow(c);
}

bool no_zoom(const uint8_t*, int8_t*, int8_t*) {
    return false;
}
// Of the three entries the wheel handler alone does anything: the getter reports no zoom and the
// second entry is null.
const ContentZoomAccess kWheel{no_zoom, nullptr, wheel};

// What one delivery pass hands to redraw_delivered. It lies on the stack of TransportWindowContent
// and borrows the message pointers, so it is good for that one call and must not be kept.
struct Delivered {
    std::array<const InternalMessage*, kMessageSlots + 1> list{};
    int n = 0;
    bool blink = false, square = false;
};

void redraw_delivered(void* context) {
    // Runs inside DrawIntoWindowNow, so the refreshes go straight to the window. The messages come
    // first, then the one-byte ranges of the Record and Sync switches, which have no message of
    // their own here.
    auto* d = static_cast<Delivered*>(context);
    for (int i = 0; i < d->n; ++i)
        TransportHandleMessage(d->list[size_t(i)]);
    uint8_t* h = header();
    if (d->blink && h) SpecRefreshData(h + th::kAnnouncedRecord, 1);
    if (d->square && h) SpecRefreshData(h + field(kFieldSync).header_offset, 1);
}

// On each blink tick the time code received since the last one becomes the Sync switch's square
// (a quarter frame 1 pixel, a jump 2, both 3), gone at the first tick without any. True in the
// cycle whose tick changed it, for every window that shows the switch.
bool reception_square_changed() {
    // Shared by all windows. The first to ask in a tick takes the reception flags; the others find
    // the same blink_time and get the remembered answer, where taking again would find them
    // already gone. `taken` makes the very first call count even if the tick is 0.
    static bool taken = false, changed = false;
    static uint32_t tick = 0;
    const MessageQueueState& q = MessageQueue();
    if (q.blink_stage != 13) return false;
    if (!taken || tick != q.blink_time) {
        taken = true;
        tick = q.blink_time;
        const int32_t n = midi::TakeMtcReceptionFlags();
        // Compared before the new value is stored, so the result says whether the picture differs
        // and a steady square causes no redraw.
        changed = n != TransportPanel().reception_square;
        TransportPanel().reception_square = n;
    }
    return changed;
}

// The update cycle flipped the blink phase: Record blinks while Drop and the record mode are on.
bool record_blinks() {
    const uint8_t* h = header();
    return h && MessageQueue().blink_stage == 13 && h[th::kDropOn] && h[th::kRecordMode];
}

// The "CPU" window asks for a redraw of its meters at most every 50 ms.
int32_t small_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    // Works in the delivery pass and for variant 0 alone. PerformanceMetersDue is asked last, so
    // that other windows and other passes do not query the meter's timer.
    if (mode != kProcDelivery || !content || content[kVariantAt] != 0 || !PerformanceMetersDue()) return 0;
    if (EditorWindow* w = EditorWindowOfContent(content); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
    return 0;
}

// The keyboard display: the keys of the 88-key range, lit by the hook's notes.
void draw_keyboard(int32_t x, int32_t y, int32_t w, int32_t h) {
    // MIDI notes 21 to 108 hold 52 white keys, so a width of 425 gives 425 / 52 = 8 pixels a key,
    // and the 9 left over stay empty on the right.
    constexpr int kFirst = 21, kLast = 108;
    static constexpr bool kBlack[12] = {false, true,  false, true,  false, false,
                                        true,  false, true,  false, true,  false};
    int whites = 0;
    for (int n = kFirst; n <= kLast; ++n)
        whites += !kBlack[n % 12];
    const int32_t key = std::max(1, w / whites);
    int32_t at = x;
    for (int n = kFirst; n <= kLast; ++n) {
        if (kBlack[n % 12]) continue;
        // One pixel wider than the key's step, so neighbouring frames share their border line.
        app::FrameBox(at, y, key + 1, h);
        // The hook may be unset; then no key is lit.
        if (SmallDisplays().note_on && SmallDisplays().note_on(n))
            app::FillBox(at + 1, y + h / 2, key - 1, h / 2 - 1);
        at += key;
    }
    at = x;
    // A second pass, so that the black keys lie over the finished white ones. `at` moves on at
    // white keys alone and is therefore the border between two of them; with 8 pixel keys a black
    // one starts 2 pixels before it and is 5 wide.
    for (int n = kFirst; n <= kLast; ++n) {
        if (!kBlack[n % 12]) {
            at += key;
            continue;
        }
        app::FillBox(at - key / 3, y, 2 * key / 3, h * 3 / 5);
    }
}

void small_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    uint8_t* c = CurrentContent();
    if (!c || !Port().drawing) return;
    const int32_t w = ContentU16(c, content::kWidth), h = ContentU16(c, content::kHeight);
    // Counts paints per variant. The index is capped at 2, just as the switch below sends every
    // variant from 2 upwards to its default case.
    ++SmallDisplays().draws[std::min<int>(c[kVariantAt], 2)];
    switch (c[kVariantAt]) {
    case 0:
        DrawPerformanceMeters(x, y, w, h);
        break;
    case 1:
        draw_keyboard(x + 2, y + 2, w - 4, h - 4);
        break;
    default:
        PortDrawSunkenFrame(x + 2, y + 2, w - 4, h - 4);
        break;
    }
}

SpecEntry& small_root() {
    static SpecEntry root = [] {
        SpecEntry e;
        e.kind = kSpecProcedure;
        e.op2 = SpecOperand::Of(static_cast<SpecRoutine>(small_proc));
        return e;
    }();
    return root;
}

} // namespace

// With x = 4, L = 16 and W = 8 the columns start at 4, 126, 344, 420 and 474. The activity column
// is measured from the tempo column, so widening the signature alone does not move it.
TransportColumns NormalColumnsOf(int32_t x, int32_t L, int32_t W) {
    TransportColumns c;
    c.position = x;
    c.transport = c.position + 14 * W + 10;
    c.tempo = c.transport + 13 * L + 10;
    c.signature = c.tempo + 9 * W + 4;
    c.activity = c.tempo + 15 * W + 10;
    return c;
}

// A giant display wins over the horizontal bits. That is why ApplyTransportMenuItem clears the
// giant bits when an element is switched: the change would otherwise not show.
TransportLayoutMode LayoutModeOf(uint32_t options) {
    if (options & (kGiantBar | kGiantSmpte)) return TransportLayoutMode::Giant;
    if (options & kHorizontalBits) return TransportLayoutMode::Horizontal;
    return TransportLayoutMode::Normal;
}

// The size of the fields without the margins; callers add 8 and 6 for those. It repeats the sums
// of draw_horizontal and draw_normal and the same lower limit of 12 for L, and has to be kept in
// step with them.
TransportSize TransportWindowSize(uint32_t options, int32_t line, int32_t W, int32_t legend) {
    const int32_t L = std::max<int32_t>(12, line);
    TransportSize s;
    if (LayoutModeOf(options) == TransportLayoutMode::Horizontal) {
        s.height = 2 * L + 4;
        s.width = L + 1;
        if (options & kShowControls) s.width += 12 * L + 9;
        if (options & kShowModes) s.width += 12 * L + 8;
        if (options & kShowLocators) s.width += 14 * W + 6;
        if (options & kShowPosition) s.width += 14 * W + 6;
        if (options & kShowTempo) s.width += 15 * W + 6;
        if (options & kShowActivity) s.width += 10 * W + 15;
        return s;
    }
    // A giant display takes the normal window's size and fills it.
    s.height = 4 * L + 7;
    // With L = 16 the four rows need 71 pixels, the slider makes it 87, and a legend line of 14
    // adds 27 for a total of 114.
    if (options & kShowSlider) s.height += L;
    if (options & kShowLegend) s.height += 2 * legend - 1;
    // The columns of NormalColumnsOf end 39 * W + 30 + 13 * L after their start, which leaves 10
    // pixels on the right. L = 16 and W = 8 give 560.
    s.width = 39 * W + 40 + 13 * L;
    return s;
}

// A null content gives default options. The size step is limited to 23, the largest that
// TransportSizeLarger reaches, because the bytes may come from a stored song.
TransportOptions TransportOptionsOf(const uint8_t* c) {
    TransportOptions o;
    if (!c) return o;
    o.display = ContentU16(c, kDisplayAt);
    o.elements = ContentU16(c, kElementsAt);
    o.size_step = std::min<uint16_t>(ContentU16(c, kSizeAt), 23);
    return o;
}

// Writes the values as they are; the size step is limited on reading.
void SetTransportOptions(uint8_t* c, const TransportOptions& o) {
    if (!c) return;
    SetContentU16(c, kDisplayAt, o.display);
    SetContentU16(c, kElementsAt, o.elements);
    SetContentU16(c, kSizeAt, o.size_step);
}

// The menu item itself is the table index. An item outside the table gives step 2.
int TransportSizeStep(int item) {
    return item >= 0 && item < int(kSizeSteps.size()) ? kSizeSteps[size_t(item)] : 2;
}
// Steps 3 to 16 are not used: 17 goes down to 2, and Larger takes 2 up to 17. The lower end is 0.
int TransportSizeSmaller(int step) {
    return step == 17 ? 2 : std::max(0, step - 1);
}
// Goes one step beyond the Size menu, up to 23; at 23 none of the menu's sizes is checked.
int TransportSizeLarger(int step) {
    return step == 2 ? 17 : std::min(23, step + 1);
}

bool TransportMenuChecked(const uint8_t* c, int item) {
    return TransportOptionsChecked(TransportOptionsOf(c), item);
}

bool TransportOptionsChecked(const TransportOptions& o, int item) {
    if (item >= kMenuSize0 && item < kMenuSize0 + 9) return o.size_step == TransportSizeStep(item);
    if (item >= kMenuDisplayFlag && item < kMenuDisplayFlag + 7)
        return o.display & (1u << (item - kMenuDisplayFlag));
    if (item >= kMenuElementFlag && item < kMenuElementFlag + 4)
        return o.elements & (1u << (item - kMenuElementFlag));
    // Other items are actions or windows and have no state to show.
    return false;
}

// Returns false, and leaves the window alone, when the item is unknown or changes nothing.
bool TransportMenuCommand(uint8_t* c, int item) {
    if (!c) return false;
    TransportOptions o = TransportOptionsOf(c);
    if (!ApplyTransportMenuItem(o, item)) return false;
    SetTransportOptions(c, o);
    ResizeTransportWindow(c);
    return true;
}

// Changes the options alone and touches neither content nor window, because a transport window and
// an arrange bar store them in different places. The result is true when a value really differs:
// Larger at step 23 returns false.
bool ApplyTransportMenuItem(TransportOptions& o, int item) {
    const TransportOptions before = o;
    constexpr uint16_t kGiants = uint16_t(kGiantBar | kGiantSmpte);
    if (item >= kMenuSize0 && item < kMenuSize0 + 9) {
        o.size_step = uint16_t(TransportSizeStep(item));
    } else if (item == kMenuSmaller) {
        o.size_step = uint16_t(TransportSizeSmaller(o.size_step));
    } else if (item == kMenuLarger) {
        o.size_step = uint16_t(TransportSizeLarger(o.size_step));
    } else if (item >= kMenuDisplayFlag && item < kMenuDisplayFlag + 7) {
        // Toggling Giant SMPTE while Giant Bar is on sets both bits for a moment; the mask then
        // removes the other giant bit and leaves the one just toggled. For an ordinary bit the
        // mask removes both.
        const uint16_t bit = uint16_t(1u << (item - kMenuDisplayFlag));
        o.display ^= bit;
        // The two giant displays exclude each other; any other toggle leaves both.
        o.display &= uint16_t(bit & kGiants ? ~(kGiants & ~bit) : ~kGiants);
    } else if (item >= kMenuElementFlag && item < kMenuElementFlag + 4) {
        o.elements ^= uint16_t(1u << (item - kMenuElementFlag));
        // The elements belong to the horizontal layout, which a giant display would hide.
        o.display &= uint16_t(~kGiants);
    } else if (item == kMenuAllHorizontal) {
        // Bits 3 and 4 of the display word are the tempo/signature and the MIDI activity displays;
        // 0x0F switches on all four elements.
        o.display = 0x18;
        o.elements = 0x0F;
    } else if (item == kMenuAllNormal) {
        // Without any bit LayoutModeOf falls through to the normal layout.
        o.display = 0;
        o.elements = 0;
    } else {
        return false;
    }
    return o.display != before.display || o.elements != before.elements || o.size_step != before.size_step;
}

// Translates a message code into byte ranges of the song header; a field is redrawn when the bytes
// it is bound to are in a range. An empty list means that the message does not concern the
// transport, which TransportWindowContent and deliver_arrange_bar use as their filter.
std::vector<HeaderRange> TransportRedrawRanges(uint16_t code, uint32_t options) {
    std::vector<HeaderRange> r;
    if (code & kMsgFinal) return r;
    auto position = [&] {
        // A giant layout draws one position field, so the range of the other is left out.
        if (!(options & kGiantBar)) r.push_back({512, 8});
        if (!(options & kGiantSmpte)) r.push_back({420, 8});
    };
    // A held message redraws the same fields as the plain one, so the held bit is masked off.
    switch (code & ~kMsgHeld) {
    case 1025:
    case 1045:
        r = {{612, 5}, {688, 1}};
        break;
    case 1026:
    case 1034:
    case 1035:
        r = {{617, 11}, {528, 16}};
        break;
    case 1027:
    case 1053:
        // The Record switch depends on these messages just while Drop and the record mode are both
        // on. Without a song the list stays empty.
        if (const uint8_t* h = header(); h && h[th::kDropOn] && h[th::kRecordMode]) r = {{616, 1}};
        break;
    case 1030:
        r = {{528, 16}};
        break;
    case 1032:
    case 1048:
        r = {{624, 2}, {616, 1}, {640, 16}};
        break;
    case 1049:
        r = {{640, 16}};
        break;
    case 1038:
        // The activity records are bound to the transport data's first byte.
        r = {{382, 1}};
        break;
    case 1039:
        r = {{620, 3}};
        break;
    case 1046:
        position();
        break;
    case 1047:
        r = {{664, 8}};
        break;
    case 526:
        // The assignment has to come first: it replaces the list, whereas position() appends to
        // it.
        r = {{620, 3}};
        position();
        break;
    case 566:
        r = {{628, 8}};
        break;
    default:
        break;
    }
    return r;
}

namespace {

// A whole number of the text, blanks around it allowed; false for anything else.
bool whole_number(const std::string& text, long* out) {
    // strtol skips leading blanks and the loop below skips trailing ones. errno catches numbers
    // too large for a long, and end == p an empty text, so "12 " gives 12 while "12x" is refused.
    // A sign is accepted, so callers check the range.
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno) return false;
    while (*end == ' ')
        ++end;
    if (*end) return false;
    *out = v;
    return true;
}

// A typed bar position or time as a song position; false for a text without a number.
bool typed_position(const std::string& text, bool time, int32_t* out) {
    // Without this test a text with no digit would still go to the parsers and move the song to
    // whatever they return.
    if (text.find_first_of("0123456789") == std::string::npos) return false;
    // Calculated in 64 bits, so that the shift by 8 cannot overflow before the result is limited
    // to 0 and kLocatorLimit.
    const int64_t p = time ? int64_t(TimeToSongPosition(std::max<int64_t>(ParseTimeText(text, 0), 0)))
                           : int64_t(ParsePositionText(text)) << 8;
    *out = int32_t(std::clamp<int64_t>(p, 0, midi::kLocatorLimit));
    return true;
}

// A tempo in beats per minute with up to four decimals, as the song's tempo units.
bool typed_tempo(const std::string& text, int32_t* out) {
    // The unit is a ten-thousandth of a beat per minute. "120.5" gives whole 120, fraction 5 and
    // scale 1000, so 1200000 + 5000 = 1205000. Parsed by hand to accept a comma as well as a
    // point.
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    int64_t whole = 0, fraction = 0, scale = 10000;
    int digits = 0;
    // Stopping above 9999 keeps the sum from overflowing on a long row of digits.
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if ((whole = whole * 10 + (*p - '0')) > 9999) return false;
    if (*p == '.' || *p == ',') {
        // After four decimals the scale is 1 and further digits are read but dropped, not rounded:
        // 100.00019 becomes 1000001.
        for (++p; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (scale > 1) fraction = fraction * 10 + (*p - '0'), scale /= 10;
    }
    while (*p == ' ')
        ++p;
    // Refuses trailing characters and a text without any digit, such as a lone point.
    if (*p || !digits) return false;
    const int64_t tempo = whole * 10000 + fraction * scale;
    if (tempo < kTypedTempoMin || tempo > kTypedTempoMax) return false;
    *out = int32_t(tempo);
    return true;
}

} // namespace

// Takes the text typed into field f. False means that the text or the value was refused and the
// setting stays as it was; a missing song is refused too.
bool ApplyTypedTransportValue(int f, const std::string& text) {
    uint8_t* h = header();
    if (!h) return false;
    long v = 0;
    switch (f) {
    case kFieldTempo: {
        int32_t tempo = 0;
        if (!typed_tempo(text, &tempo)) return false;
        // The tempo is set at the song's present position. The announced tempo is written as well
        // because the posted message refreshes the display from header bytes.
        midi::SetTransportTempo(tempo, int32_t(platform::le32(h + th::kSongPosition)));
        platform::put_le32(h + midi::synchdr::kAnnouncedTempo, uint32_t(tempo));
        PostSongMsg(1047);
        return true;
    }
    case kFieldNumerator:
    case kFieldDenominator: {
        if (!whole_number(text, &v)) return false;
        // Both halves are handed over together, so the one not typed is taken from the pending
        // entry.
        uint8_t numerator = h[th::kPendingNumerator], denominator = h[th::kPendingDenominator];
        if (f == kFieldNumerator) {
            if (v < 1 || v > 99) return false;
            numerator = uint8_t(v);
        } else {
            // The header holds the denominator as a power of two. The loop finds the first power
            // not below v: 8 gives index 3 and is accepted, 6 also stops at 3 but 8 is not 6, and
            // 128 stops at 6, where 64 does not match.
            int index = 0;
            while (index < 6 && (1L << index) < v)
                ++index;
            if (v < 1 || (1L << index) != v) return false;
            denominator = uint8_t(index);
        }
        // ApplyPendingSignature takes no arguments and works from the header, so the new values
        // must be written before the call and the old ones kept for a refusal.
        const uint8_t before[2] = {h[th::kPendingNumerator], h[th::kPendingDenominator]};
        h[th::kPendingNumerator] = numerator;
        h[th::kPendingDenominator] = denominator;
        if (!midi::ApplyPendingSignature()) {
            // Refused while playing: the entry shows the signature in force again.
            h[th::kPendingNumerator] = before[0];
            h[th::kPendingDenominator] = before[1];
            PostSongMsg(1039);
            return false;
        }
        // The first message refreshes the signature entry, the second the positions, because bar
        // numbers depend on the signature.
        PostSongMsg(1039);
        PostSongMsg(1046);
        return true;
    }
    case kFieldBarPosition:
    case kFieldSmpte: {
        int32_t p = 0;
        if (!typed_position(text, f == kFieldSmpte, &p)) return false;
        midi::SetSongPosition(p, 0);
        return true;
    }
    case kFieldLeftLocator:
    case kFieldRightLocator:
    case kFieldDropIn:
    case kFieldDropOut: {
        int32_t p = 0;
        if (!typed_position(text, false, &p)) return false;
        // Locators and drop points are typed as bar positions and differ just in where they are
        // stored.
        const uint32_t at = f == kFieldLeftLocator    ? th::kLeftSet
                            : f == kFieldRightLocator ? th::kRightSet
                            : f == kFieldDropIn       ? th::kDropLeftSet
                                                      : th::kDropRightSet;
        // The set values have to be in the header before RecalcLocatorsAndPunch runs, as it takes
        // its input from there.
        platform::put_le32(h + at, uint32_t(p));
        midi::RecalcLocatorsAndPunch();
        PostSongMsg(1049);
        return true;
    }
    case kFieldFormat:
        if (!whole_number(text, &v) || v < 3 || v > 13) return false;
        // Entered as pending first; the call that follows puts it in force.
        h[th::kPendingFormat] = uint8_t(v);
        midi::ApplyPendingDisplayFormat();
        return true;
    default:
        return false;
    }
}

void TransportViewButtonClick(int32_t x, int32_t y) {
    click_view_button(&view_button(), x, y, nullptr);
}

void TransportHandleMessage(const InternalMessage* m) {
    uint8_t* h = header();
    // Header offsets refer to the current song, so a message of another song must not refresh or
    // change anything here.
    if (!m || !h || m->song != song::CurrentSong()) return;
    // 566 concerns the transport only for the song's current sequence.
    if ((m->code & ~kMsgHeld) == 566 && m->subject != int32_t(song::SongModel().current_sequence)) return;
    const uint8_t* c = CurrentContent();
    // When the current content is not a transport window, as with a bar in the arrange window, 0
    // is used and both position ranges are refreshed.
    const uint32_t options =
        c && (ContentType(c) & content::kTypeIdMask) == kTransportType ? TransportOptionsOf(c).flags() : 0;
    for (const HeaderRange& r : TransportRedrawRanges(m->code, options))
        SpecRefreshData(h + r.offset, r.length);
    const uint16_t code = uint16_t(m->code & ~kMsgHeld);
    if (code == 1046 || code == 526) {
        // The signature entry follows the signature in force where the song stands.
        const song::SignatureGrid g =
            song::SignatureGridAt(song::CurrentSong(), int32_t(platform::le32(h + th::kDisplayPosition)));
        // Posting just on a difference ends the exchange: 1039 itself is neither 1046 nor 526 and
        // does not come back here.
        if (g.numerator != h[th::kPendingNumerator] || g.denominator != h[th::kPendingDenominator]) {
            h[th::kPendingNumerator] = uint8_t(g.numerator);
            h[th::kPendingDenominator] = uint8_t(g.denominator);
            PostSongMsg(1039);
        }
    }
}

// The template's procedure, called in several modes. Mode 0 just checks whether the window is
// large enough; the delivery mode does the postponed resize and then redraws what the pass's
// messages concern.
int32_t TransportWindowContent(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    if (!content) return 0;
    if (mode == 0) check_size_after_paint(content);
    if (mode != kProcDelivery) return 0;
    if (g_resize_pending == content) {
        // Cleared before the window is resized, so that a paint caused by the resize can set it
        // again.
        g_resize_pending = nullptr;
        grow_to_fields(content);
    }
    Delivered d;
    // The list ends with a message of code 0.
    for (const InternalMessage* m = DeliveredMessages(); m->code; ++m) {
        if (m->song != song::CurrentSong() || (m->code & kMsgFinal)) continue;
        if (!TransportRedrawRanges(m->code, TransportOptionsOf(content).flags()).empty() &&
            d.n < int(d.list.size()))
            d.list[size_t(d.n++)] = m;
    }
    // Both are asked in every delivery pass, before the early return, and not joined by a
    // short-circuit: reception_square_changed also stores the new square, which must happen even
    // when messages alone would cause a redraw.
    d.blink = record_blinks();
    d.square = reception_square_changed();
    if (!d.n && !d.blink && !d.square) return 0;
    EditorWindow* w = EditorWindowOfContent(content);
    if (!w || !w->record) return 0;
    // If the window cannot be drawn into at once, its whole area is marked and the next paint
    // shows the new state.
    if (!DrawIntoWindowNow(w->record, redraw_delivered, &d))
        gui::InvalidateRect(w->record->window, nullptr, false);
    return 0;
}

// The common layout of window and bar. The caller must have selected the size step's font, because
// the character width is measured here with the current one, and must have set the leaf that
// receives the fields.
void DrawTransportWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options,
                         int32_t line) {
    TransportPanelState& p = TransportPanel();
    // The layouts write their own legend, so the fields' labels are off during the walk. The panel
    // is shared, so the former setting is put back at the end.
    const bool labels = p.show_labels;
    p.show_labels = false;
    const int32_t L = std::max<int32_t>(12, line),
                  W = std::max<int32_t>(app::Gdi().char_width, app::TextWidth("0"));
    // A hit test comes through here with drawing off and must not erase the picture.
    if (Port().drawing) app::EraseBox(x, y, width, height);
    switch (LayoutModeOf(options)) {
    case TransportLayoutMode::Giant:
        draw_giant(x, y, width, height, options, L);
        break;
    case TransportLayoutMode::Horizontal:
        draw_horizontal(x + 4, y + 3, options, L, W);
        break;
    case TransportLayoutMode::Normal:
        draw_normal(x + 4, y + 3, options, L, W);
        break;
    }
    p.show_labels = labels;
}

namespace {

// Lays the bar out as DrawTransportBar does and hands each placed field to `leaf`; `drawing`
// says whether the frames, labels and the erased background are painted too.
void walk_bar(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options, int size_step,
              SpecCallback bar_leaf, bool drawing) {
    // The owner draws the bar outside a walk of its own: the fields are painted directly.
    WalkGlobals& w = Walk();
    // Leaf, drawing flag and font belong to whatever the owner is doing at the moment, so all
    // three are saved and put back at the end.
    const SpecCallback leaf = w.leaf;
    const uint8_t was_drawing = Port().drawing;
    w.leaf = bar_leaf;
    Port().drawing = drawing ? 1 : 0;
    const int32_t previous = app::SetFontSize(size_step);
    // The bar is inset by 4 and 3 pixels here and by the same again in DrawTransportWindow. The
    // bar elements are forced on whatever the stored options say.
    DrawTransportWindow(x + 4, y + 3, width - 8, height - 6, options | kTransportBarElements,
                        std::max<int32_t>(12, app::Gdi().line_height));
    app::SetFontSize(previous);
    Port().drawing = was_drawing;
    Walk().leaf = leaf;
}

void draw_any(SpecEntry* e, int32_t fx, int32_t fy, uint8_t* data) {
    SpecDrawObject(e, fx, fy, data);
}

// Only the Record switch, painted over its place without touching the rest of the bar.
void draw_record_only(SpecEntry* e, int32_t fx, int32_t fy, uint8_t* data) {
    // The walk runs with drawing off. It is switched on for this one entry, recognised by its
    // address, so the other fields and the background stay untouched.
    if (e != &TransportPanel().fields[kFieldRecord].entry) return;
    Port().drawing = 1;
    SpecDrawObject(e, fx, fy, data);
    Port().drawing = 0;
}

// The field a click on a bar lands on: found by the bar's own layout, taken after the walk.
struct BarHit {
    // mx and my are the click, x and y the origin of the field that was hit. Kept in one static
    // object because a leaf callback has no argument to carry it.
    int32_t mx = 0, my = 0, x = 0, y = 0;
    SpecEntry* entry = nullptr;
    uint8_t* data = nullptr;
};
BarHit& bar_hit() {
    static BarHit h;
    return h;
}
void hit_field(SpecEntry* e, int32_t fx, int32_t fy, uint8_t* data) {
    BarHit& h = bar_hit();
    const PortState& p = Port();
    // The first field hit wins. Right and lower edges are excluded, so a click on the border of
    // two adjoining fields belongs to one of them.
    if (h.entry || h.mx < fx || h.my < fy || h.mx >= fx + p.cell_width || h.my >= fy + p.cell_height) return;
    // Only the transport's fields: the view button is the bar owner's (ClickTransportBarView).
    const TransportPanelState& panel = TransportPanel();
    // A field without a click routine is passed over, so the later call through op1 is valid.
    for (const TransportField& f : panel.fields)
        if (&f.entry == e && e->op1.routine()) {
            h.entry = e, h.x = fx, h.y = fy, h.data = data;
            return;
        }
}

bool g_view_hit = false;
void hit_view_button(SpecEntry* e, int32_t fx, int32_t fy, uint8_t*) {
    const BarHit& h = bar_hit();
    const PortState& p = Port();
    if (e == &view_button() && h.mx >= fx && h.my >= fy && h.mx < fx + p.cell_width &&
        h.my < fy + p.cell_height)
        g_view_hit = true;
}

} // namespace

bool TransportBarViewButtonAt(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options,
                              int size_step, int32_t mx, int32_t my) {
    BarHit& h = bar_hit();
    h = BarHit{};
    h.mx = mx, h.my = my;
    g_view_hit = false;
    // Culling is switched off during a hit test: a field outside the area now being painted would
    // be skipped and could not be found.
    const bool culling_off = Walk().no_culling;
    Walk().no_culling = true;
    walk_bar(x, y, width, height, options, size_step, hit_view_button, false);
    Walk().no_culling = culling_off;
    return g_view_hit;
}

// Options of the bar in an arrange window, from that content's own bytes. Until something was
// chosen, and for a null content, the defaults apply.
TransportOptions ArrangeBarOptions(const uint8_t* content) {
    TransportOptions o;
    o.display = uint16_t(kArrangeBarOptions);
    o.size_step = uint16_t(kArrangeBarSizeStep);
    if (!content) return o;
    // A window that never chose (older songs, a fresh template) shows the default bar.
    const uint16_t elements = ContentU16(content, editors::arr::kBarElements);
    if (!(elements & kBarOptionsChosen)) return o;
    o.display = ContentU16(content, editors::arr::kBarDisplay);
    // The chosen mark shares the word with the element bits and is removed, so that it does not
    // pass as an element.
    o.elements = uint16_t(elements & ~kBarOptionsChosen);
    o.size_step = std::min<uint16_t>(ContentU16(content, editors::arr::kBarSizeStep), 23);
    return o;
}

void SetArrangeBarOptions(uint8_t* content, const TransportOptions& o) {
    if (!content) return;
    // Storing sets the mark as well; without it ArrangeBarOptions would ignore the values written
    // here.
    SetContentU16(content, editors::arr::kBarDisplay, o.display);
    SetContentU16(content, editors::arr::kBarElements, uint16_t(o.elements | kBarOptionsChosen));
    SetContentU16(content, editors::arr::kBarSizeStep, o.size_step);
}

// Shows the menu at a client position. True means that the stored options changed; opening the
// offset window or cancelling returns false.
bool ArrangeBarMenu(uint8_t* content, int32_t x, int32_t y) {
    if (!content) return false;
    gui::Point at{x, y};
    gui::HWND owner = nullptr;
    if (EditorWindow* w = EditorWindowOfContent(content); w && w->record && w->record->window) {
        owner = w->record->window;
        gui::ClientToScreen(owner, &at);
    }
    TransportOptions o = ArrangeBarOptions(content);
    const uint32_t chosen = view_menu(o, true, at.x, at.y, owner);
    if (chosen < kMenuCommandBase) return false;
    const int item = int(chosen - kMenuCommandBase);
    if (item == kMenuViewOffset) {
        OpenSmpteViewOffsetWindow();
        return false;
    }
    // The elements always show in a bar: their switches change nothing there.
    if (item >= kMenuElementFlag && item < kMenuElementFlag + 4) return false;
    if (!ApplyTransportMenuItem(o, item)) return false;
    SetArrangeBarOptions(content, o);
    return true;
}

int32_t TransportBarHeight(uint32_t options, int size_step) {
    const int32_t previous = app::SetFontSize(size_step);
    const int32_t L = std::max<int32_t>(12, app::Gdi().line_height);
    app::SetFontSize(previous);
    // The bar's row begins 3 + 3 pixels below its top and is 2 * L + 4 high, so it ends at the
    // bar's lower edge. The character width does not affect the height, hence the plain 1.
    return TransportWindowSize(options | kTransportBarElements, L, 1, 0).height + 6;
}

bool ClickTransportBar(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options, int size_step,
                       int32_t mx, int32_t my) {
    BarHit& h = bar_hit();
    h = BarHit{};
    h.mx = mx, h.my = my;
    const bool culling_off = Walk().no_culling;
    Walk().no_culling = true;
    walk_bar(x, y, width, height, options, size_step, hit_field, false);
    Walk().no_culling = culling_off;
    if (!h.entry) return false;
    // The routine runs after the walk, when leaf, font and drawing flag are restored, and the
    // entry is cleared first so that no old hit is left behind.
    SpecEntry* e = h.entry;
    h.entry = nullptr;
    e->op1.routine()(e, h.x, h.y, h.data);
    return true;
}

void DrawTransportBar(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options, int size_step) {
    walk_bar(x, y, width, height, options, size_step, draw_any, true);
}

namespace {

// The arrange's bar redraws whole when a message concerns its fields: no object list of its own
// that the transport's field refresh could reach.
void deliver_arrange_bar(uint8_t* c, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The ranges are asked with the bar elements included, to match what walk_bar draws; the later
    // calls take the plain flags because walk_bar adds the elements itself.
    const TransportOptions o = ArrangeBarOptions(c);
    const uint32_t options = o.flags() | kTransportBarElements;
    bool redraw = false;
    // One relevant message is enough, so the search stops there.
    for (const InternalMessage* m = DeliveredMessages(); m->code && !redraw; ++m)
        redraw = m->song == song::CurrentSong() && !(m->code & kMsgFinal) &&
                 !TransportRedrawRanges(m->code, options).empty();
    // Delivery comes before the redraw because handling a message can change the header, for
    // instance the signature entry, and the redraw should show the result.
    DeliverTransportBar(x, y, width, height, o.flags(), o.size_step);
    if (redraw) DrawTransportBar(x, y, width, height, o.flags(), o.size_step);
}

// The arrange window reaches the bar through these hooks alone. Each one reads the options afresh,
// so a menu choice takes effect at the next call.
void install_arrange_bar() {
    editors::ArrangeHooks& h = editors::ArrangeWindowHooks();
    h.transport_bar_height = [](const uint8_t* c) {
        const TransportOptions o = ArrangeBarOptions(c);
        return TransportBarHeight(o.flags(), o.size_step);
    };
    h.draw_transport_bar = [](uint8_t* c, int32_t x, int32_t y, int32_t w, int32_t hh) {
        const TransportOptions o = ArrangeBarOptions(c);
        DrawTransportBar(x, y, w, hh, o.flags(), o.size_step);
    };
    h.deliver_transport_bar = deliver_arrange_bar;
    // The view button opens the bar's options menu; the fields take their clicks.
    h.click_transport_bar = [](uint8_t* c, int32_t x, int32_t y, int32_t w, int32_t hh, int32_t mx,
                               int32_t my) {
        const TransportOptions o = ArrangeBarOptions(c);
        // Asked first because hit_field passes over the view button. The click counts as used even
        // if the menu is cancelled.
        if (TransportBarViewButtonAt(x, y, w, hh, o.flags(), o.size_step, mx, my)) {
            ArrangeBarMenu(c, mx, my);
            return true;
        }
        return ClickTransportBar(x, y, w, hh, o.flags(), o.size_step, mx, my);
    };
}

} // namespace

void DeliverTransportBar(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options,
                         int size_step) {
    // Other songs' messages and final ones are skipped. If Record then has to blink, the layout is
    // walked without drawing and draw_record_only paints the one switch.
    for (const InternalMessage* m = DeliveredMessages(); m->code; ++m)
        if (m->song == song::CurrentSong() && !(m->code & kMsgFinal)) TransportHandleMessage(m);
    // The blink tick redraws the bar's Record switch as it does the transport window's.
    if (record_blinks()) walk_bar(x, y, width, height, options, size_step, draw_record_only, false);
}

SmallDisplayState& SmallDisplays() {
    static SmallDisplayState s;
    return s;
}

const SmallWindowSize* SmallDisplayWindowSize(int index) {
    // Null for an index outside 0 to 2, which OpenSmallDisplayWindow takes as a refusal.
    return index >= 0 && index <= 2 ? &kSmallWindows[index] : nullptr;
}

void* OpenSmallDisplayWindow(int index, uint32_t flags, int32_t x, int32_t y) {
    const SmallWindowSize* size = SmallDisplayWindowSize(index);
    if (!size) return nullptr;
    // The three displays share a type, so an open one of any variant is found here and no second
    // window is made. Bringing it to the front is tried before closing it, and a pointer is
    // returned in the first case alone.
    app::WindowRecord* open = FindOpenWindowOfType(kSmallType, -1, 0);
    if (open) {
        if ((flags & kSmallFront) && FindOpenWindowOfType(kSmallType, -1, kFindFront)) return open;
        if (flags & kSmallClose) FindOpenWindowOfType(kSmallType, -1, kFindClose);
        return nullptr;
    }
    if (!(flags & kSmallOpen)) return nullptr;
    uint8_t* t = TemplateOfId(kSmallType);
    if (!t) return nullptr;
    // The template itself is written and the window is then made from it, so size, variant and
    // place must be set before CreateEditorWindow.
    SetContentU16(t, content::kWidth, uint16_t(size->width + kFrameWidth));
    SetContentU16(t, content::kHeight, uint16_t(size->height + kFrameHeight));
    t[kVariantAt] = uint8_t(index);
    // The given place is used, with negative values raised to 0, unless the caller wants the place
    // stored in the template.
    if (!(flags & kSmallAtStoredPlace) || (flags & kSmallIgnorePosition)) {
        SetContentU16(t, content::kX, uint16_t(std::max(0, x)));
        SetContentU16(t, content::kY, uint16_t(std::max(0, y)));
    }
    return CreateEditorWindow(t, size->title, kSmallType, ContentI16(t, content::kX),
                              ContentI16(t, content::kY), 0x1f0800, -1);
}

// The key table and the MIDI remote run the transport's commands as its switches do: each
// command of the transport's tables gets a handler of its own (a handler only sees the low byte
// of its parameter, too little for a command number).
constexpr int kTransportKeySlots = 96;
// Command number per handler slot, filled by install_transport_keys and read when the handler
// runs.
struct TransportKeys {
    std::array<int, kTransportKeySlots> numbers{};
};
TransportKeys& transport_keys() {
    static TransportKeys k;
    return k;
}

template <int Slot> int run_transport_key(int parameter) {
    // The slot is fixed at compile time, so each handler's address stands for one command: handler
    // 5 runs numbers[5]. The 0x0300 bits of the parameter become a plain yes or no.
    return midi::RunTransportCommand(transport_keys().numbers[Slot], (parameter & 0x0300) != 0);
}

template <int... Slot>
constexpr std::array<CommandHandler, sizeof...(Slot)>
transport_key_handlers(std::integer_sequence<int, Slot...>) {
    // Expands to one function pointer per slot, in slot order, so that kHandlers[n] reads
    // numbers[n].
    return {run_transport_key<Slot>...};
}

void install_transport_keys() {
    static constexpr auto kHandlers =
        transport_key_handlers(std::make_integer_sequence<int, kTransportKeySlots>{});
    const midi::TransportCommandEntry* (*const tables[])(size_t*) = {
        midi::TransportCommandTable, midi::LocatorCommandTable, midi::SyncCommandTable};
    int slot = 0;
    for (auto table_of : tables) {
        size_t count = 0;
        const midi::TransportCommandEntry* table = table_of(&count);
        // Commands beyond the 96 slots get no handler. Skipped commands use no slot, so the slots
        // fill without gaps.
        for (size_t i = 0; i < count && slot < kTransportKeySlots; ++i) {
            const CommandRecord* record = FindCatalogueCommand(table[i].number, nullptr);
            // A command whose window installed its own handler keeps it.
            if (!record || record->handler) continue;
            // The number is stored before the handler is set, since the handler looks it up when
            // called.
            transport_keys().numbers[size_t(slot)] = table[i].number;
            SetCommandHandler(table[i].number, kHandlers[size_t(slot)], uint16_t(table[i].argument & 0x0300));
            ++slot;
        }
    }
}

// Called to connect the transport to the rest of the program; templates must be loaded by then if
// the transport's own is to get its options and size.
void InstallTransportWindow() {
    install_transport_keys();
    install_arrange_bar();
    SetTemplateProcedure(kTransportType, TransportWindowContent);
    SetTemplateObjectList(kTransportType, &transport_root());
    SetTemplateProcedure(kSmallType, small_content);
    SetTemplateObjectList(kSmallType, &small_root());
    InstallSystemPerformanceCommand();
    // The tempo list's Options menu opens the offset window the transport's menu opens.
    editors::SetSmpteViewOffsetOpener(OpenSmpteViewOffsetWindow);
    editors::SetBeatMappingOpener(OpenBeatMappingWindow);
    SetContentZoomAccess(kTransportType, &kWheel);
    SetCommandHandler(
        kCommandSynchronisation,
        [](int) {
            OpenSynchronisationWindow(SyncWindowPage());
            return 1;
        },
        0);
    TransportPanelState& p = TransportPanel();
    p.switch_click = switch_click;
    p.handle_message = TransportHandleMessage;
    p.memory_text = MemoryFieldText;
    // The result is dropped: a refused text simply leaves the old value in place.
    p.typed_value = [](int f, const std::string& text) { ApplyTypedTransportValue(f, text); };
    p.activity = [](int which, uint32_t* word, uint8_t* data1, uint8_t* data2) {
        const midi::ActivityShown a = midi::ShownMidiActivity(which == 1);
        *word = a.word, *data1 = a.data1, *data2 = a.data2;
        return true;
    };
    p.chord_text = midi::RecognisedChordText;
    if (uint8_t* t = TemplateOfId(kTransportType)) {
        TransportOptions o = TransportOptionsOf(t);
        // A template without any option would show the normal layout without a legend; the legend
        // is the default. Options already present are kept.
        if (!o.display && !o.elements) o.display = kShowLegend;
        SetTransportOptions(t, o);
        const TransportSize size = size_of(o);
        // Unlike an open window's content, the template's size includes the frame. If no fonts
        // exist yet, it rests on the fallback measures of metric, and check_size_after_paint later
        // finds a window that came out too small.
        SetContentU16(t, content::kWidth, uint16_t(size.width + 8 + kFrameWidth));
        SetContentU16(t, content::kHeight, uint16_t(size.height + 6 + kFrameHeight));
    }
}

} // namespace mizar::midiwin
