/*
 * Paints a scrollable list of 128 MIDI keys, highest at the top, and turns clicks, drags and key
 * presses into changes of the current song's wave slots. In mode 0 WavePlayerWindowContent paints
 * and hooks the window's click and key handlers, which lead to WavePlayerWindowClick and
 * WavePlayerWindowKey. Field and wave drags write straight into the slot record and invalidate the
 * window, so the next paint decodes the new values. Scroll, view bits, zoom and the dragged key
 * live in the shared WavePlayerWindow() state. Painting and hit testing rely on the same row, file
 * and column geometry, so the two have to change together.
 */
#include "audio/files/windows/wave_player_window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/overview.h"
#include "audio/files/overview_render.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_player_window_model.h"
#include "audio/files/wave_slot.h"
#include "platform/core/byteorder.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

namespace mizar::audio {

namespace {

namespace content = view::content;
using platform::le32s;

constexpr uint32_t kBack = 0xF4F4F4, kMenuBack = 0xD8D8D8, kHeaderBack = 0xC8C8C8, kRowLine = 0xDDDDDD,
                   kText = 0x000000, kWave = 0x1E4A8C, kBlackKey = 0x202020, kWhiteKey = 0xFFFFFF;
constexpr int32_t kMenuX[3] = {4, 70, 110};
constexpr const char* kMenuTitles[2] = {"Initialize", "View"};
// kCmdView is a base, not a command: the view items are 11 to 14, and item 11 + i toggles
// kViewBits[i]. Zero has to stay free, because popup reads it as nothing chosen.
constexpr int kCmdDefaults = 1, kCmdDeleteAll = 2, kCmdView = 10;
constexpr uint32_t kViewBits[4] = {kWpViewWave, kWpViewParameters, kWpViewFileInfo, kWpViewKeyboard};
constexpr const char* kViewTexts[4] = {"  Wave Display", "  Parameters", "  File Info", "  Keyboard"};

// Swaps red and blue, as a Windows COLORREF keeps red in the low byte, and sets the top byte to 2:
// 0x1E4A8C becomes 0x028C4A1E.
uint32_t colour(uint32_t rgb) {
    return 0x02000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}
void ink(uint32_t rgb) {
    app::SetForeColorRef(colour(rgb));
}

gui::HWND window_of(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    return w && w->record ? w->record->window : nullptr;
}
void invalidate(const uint8_t* c) {
    if (gui::HWND h = window_of(c)) gui::InvalidateRect(h, nullptr, false);
}

struct Metrics {
    int32_t line = 12, cw = 7, row = 18;
};
// Has side effects: it clamps the stored size index to 0..2 and selects that font, which must
// happen before line height and character width are read. The defaults of 12 and 7 stay when the
// drawing layer reports nothing positive.
Metrics metrics() {
    Metrics m;
    WavePlayerWindowState& s = WavePlayerWindow();
    s.size_index = std::clamp(s.size_index, 0, 2);
    app::SetFontSize(s.size_index);
    if (app::Gdi().line_height > 0) m.line = app::Gdi().line_height;
    if (app::Gdi().char_width > 0) m.cw = app::Gdi().char_width;
    m.row = WavePlayerRowHeight(m.line);
    return m;
}

constexpr int32_t kListTop = kWpMenuHeight + kWpHeaderHeight;

// Key 127 sits at kListTop when scroll is 0, and each lower key is one row further down: with
// 18-pixel rows key 60 starts 67 * 18 = 1206 pixels below it.
int32_t row_top(int key, const Metrics& m) {
    return kListTop + (127 - key) * m.row - WavePlayerWindow().scroll;
}

int32_t file_x(uint32_t view) {
    return (view & kWpViewKeyboard ? kWpKeyboardWidth : 0) + kWpNoteWidth + 4;
}

// Cuts by character count, taking cw as the width of each: 70 pixels at 7 give 10, so a
// 12-character name keeps 9 and ends in ~. The inner max avoids a division by zero.
std::string fit(const std::string& text, int32_t width, int32_t cw) {
    const size_t n = size_t(std::max(width / std::max(cw, 1), 1));
    return text.size() <= n ? text : text.substr(0, n > 1 ? n - 1 : n) + "~";
}

void draw_menu_bar(int32_t width) {
    ink(kMenuBack);
    app::FillBox(0, 0, width, kWpMenuHeight);
    ink(kText);
    app::SetFontSize(0);
    for (int m = 0; m < 2; ++m)
        app::DrawStringTransparent(kMenuX[m], 1, kMenuTitles[m]);
    app::DrawHLine(0, kWpMenuHeight - 1, width);
}

void draw_headers(int32_t width, const Metrics& m) {
    const WavePlayerWindowState& s = WavePlayerWindow();
    ink(kHeaderBack);
    app::FillBox(0, kWpMenuHeight, width, kWpHeaderHeight);
    ink(kText);
    app::SetFontSize(0);
    const int32_t y = kWpMenuHeight;
    app::DrawStringTransparent(s.view & kWpViewKeyboard ? 49 : 1, y, "Note");
    app::DrawStringTransparent(file_x(s.view), y, "File Name");
    for (const WpColumnBox& col : WavePlayerColumns(s.view, m.cw, s.zoom))
        app::DrawStringTransparent(col.x + 4, y, col.header);
    app::DrawHLine(0, kListTop - 1, width);
}

// The remainder of key / 12 is the step in the octave, 0 being C, so key 61 gives 1 and gets a
// black key over 3/5 of the width.
void draw_keyboard(int key, int32_t y, const Metrics& m) {
    static constexpr bool kBlack[12] = {false, true,  false, true,  false, false,
                                        true,  false, true,  false, true,  false};
    ink(kWhiteKey);
    app::FillBox(0, y, kWpKeyboardWidth, m.row);
    if (kBlack[key % 12]) {
        ink(kBlackKey);
        app::FillBox(0, y + 1, kWpKeyboardWidth * 3 / 5, m.row - 2);
    }
    ink(kRowLine);
    app::DrawHLine(0, y + m.row - 1, kWpKeyboardWidth);
}

// The waveform of a key in the item box (x, y, w, h).
void draw_wave(int key, const uint8_t* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The wave area is inset 2 pixels on each side of the item box; wave_drag subtracts the same 2
    // and 4 when it tests the mouse.
    const int32_t w = width - 4, h = height - 4;
    if (w <= 0 || h <= 0) return;
    const int32_t total = le32s(r + waveslot::kTotalFrames);
    const WaveDragGeometry g =
        WaveDragGeometryOf(total, width, le32s(r + waveslot::kStart), le32s(r + waveslot::kLength));
    // Pixel edges of the region set by start and length, relative to the wave area. e is cut at
    // the right edge here; s may be negative and is clamped where it is used.
    const int32_t s = g.s, e = std::min(g.e, w);
    const bool dragging = WavePlayerWindow().drag_key == key;
    ink(kText);
    if (!dragging) {
        app::FrameBoxOutside(x + 2, y + 2, w, h);
    } else {
        app::EraseBox(x + 1, y + 1, std::max(s, 0) + 1, h + 2);
        app::EraseBox(x + 2 + e, y + 1, std::max(w - e, 0) + 1, h + 2);
    }
    app::Handle ov = WavePlayerKeyOverview(key);
    ink(kWave);
    if (ov != nullptr) {
        if (files::OverviewKept() == nullptr)
            files::OverviewRender(x + 2, y + 2, w, h, w, 0, false, ov, files::OverviewByteSize(total), 0, 0,
                                  true);
        const files::OverviewPicture* kept = files::OverviewKept();
        if (kept == nullptr) {
            app::EraseBox(x + 2, y + 2, w, h);
            ink(kText);
            app::DrawStringSmall(x + 2, y + 2, "Out of memory");
        } else if (s <= 0 && e >= w) {
            files::OverviewPictureDraw(x + 2, y + 2, *kept, w);
        } else {
            // Dimming and marks go into a copy, so the kept picture stays unchanged. With s = 10,
            // e = 50 and w = 100, columns 0 to 9 and 50 to 99 are dimmed, and a drag marks columns
            // 9 and 50.
            files::OverviewPicture copy = *kept;
            const int32_t bytes = int32_t(copy.bits.size());
            if (s > 0) files::BitmapDimColumns(0, s, copy.height, copy.bits.data(), copy.row_bytes, bytes);
            if (e < w)
                files::BitmapDimColumns(e, w - e, copy.height, copy.bits.data(), copy.row_bytes, bytes);
            if (dragging) {
                if (s > 0)
                    files::BitmapColumnMark(s - 1, copy.height, 0, copy.bits.data(), copy.row_bytes, bytes);
                files::BitmapColumnMark(std::min(e, w - 1), copy.height, 0, copy.bits.data(), copy.row_bytes,
                                        bytes);
            }
            files::OverviewPictureDraw(x + 2, y + 2, copy, w);
        }
    } else {
        // Without an overview a solid bar stands for the region, at least one pixel wide so that a
        // very short one still shows.
        app::FillBox(x + 2 + std::max(s, 0), y + 2, std::max(e - s, 1), h);
    }
    ink(kText);
    app::FrameBoxXor(x + 2 + std::max(s, 0), y + 2, std::max(e - s, 1), h);
}

void draw_row(int key, int32_t width, const Metrics& m) {
    const WavePlayerWindowState& st = WavePlayerWindow();
    const int32_t y = row_top(key, m);
    song::SongArena* song = song::CurrentSong();
    const uint8_t* r = WaveSlotOf(song, key);
    if (st.view & kWpViewKeyboard) draw_keyboard(key, y, m);
    const int32_t note_x = st.view & kWpViewKeyboard ? kWpKeyboardWidth : 0;
    app::SetFontSize(st.size_index);
    ink(kText);
    const int32_t ty = y + (m.row - m.line) / 2;
    app::DrawStringRight(note_x + kWpNoteWidth, ty, WavePlayerNoteName(key, 0));
    ink(kRowLine);
    app::DrawHLine(note_x, y + m.row - 1, width - note_x);
    // A key without a record stops after its keyboard, name and row line; one with an empty path
    // gets an empty file box as well.
    if (r == nullptr) return;
    const WaveSlotData d = WaveSlotDecode(r);
    ink(kText);
    const int32_t fx = file_x(st.view);
    app::FrameBox(fx - 2, y + 1, kWpFileWidth, m.row - 2);
    if (d.path.empty()) return;
    app::DrawStringTransparent(fx, ty, fit(WavePlayerFileTitle(d.path), kWpFileWidth - 4, m.cw));
    const uint8_t* prev = WaveSlotOf(song, key + 1);
    const bool first_row = row_top(key, m) <= kListTop;
    for (const WpColumnBox& col : WavePlayerColumns(st.view, m.cw, st.zoom)) {
        std::string text;
        switch (col.kind) {
        case WpColumn::Tune:
            text = std::to_string(d.tune);
            break;
        case WpColumn::Start:
            text = std::to_string(d.start);
            break;
        case WpColumn::Length:
            text = std::to_string(d.length);
            break;
        case WpColumn::Format:
            text = WavePlayerFormatText(d.bytes_per_sample_minus_1, d.channels_minus_1);
            break;
        case WpColumn::SampleRate:
            text = WavePlayerRateText(d.sample_rate);
            break;
        case WpColumn::Size:
            text = std::to_string(d.total_frames);
            break;
        case WpColumn::Wave:
            draw_wave(key, r, col.x, y, col.width, m.row);
            // draw_wave reuses whatever picture is kept without asking whose it is, so without
            // this release the next row would show this key's wave.
            files::OverviewReleaseKept();
            continue;
        case WpColumn::Trigger:
            // A row marked shared leaves the cell blank when the key above it has a record. The
            // topmost visible row prints the text anyway, with a ^, because the row above is out
            // of sight.
            if ((d.trigger & waveslot::kMarkShared) && !first_row && prev) continue;
            text = std::string(d.trigger & waveslot::kMarkNext ? ">" : " ") +
                   (d.trigger & waveslot::kFreerun ? "Freerun" : "Gated") +
                   (d.trigger & waveslot::kMarkShared ? "^" : "");
            break;
        }
        ink(kText);
        app::DrawStringTransparent(col.x + 4, ty, text);
    }
}

// The list opens at the highest key with a record, so an assignment is in sight.
void place_once(const Metrics& m) {
    WavePlayerWindowState& s = WavePlayerWindow();
    if (s.placed) return;
    s.placed = true;
    for (int key = 127; key >= 0; --key)
        if (WaveSlotOf(song::CurrentSong(), key)) {
            // Leaves one row above the found key: key 60 with 18-pixel rows gives 66 * 18 = 1188.
            // For key 127 the max keeps the scroll at 0.
            s.scroll = std::max(0, 127 - key - 1) * m.row;
            return;
        }
}

void draw(uint8_t* c) {
    const int32_t width = view::ContentU16(c, content::kWidth),
                  height = view::ContentU16(c, content::kHeight);
    const Metrics m = metrics();
    place_once(m);
    ink(kBack);
    app::FillBox(0, 0, width, height);
    // Starts with the row at the list's top edge: with scroll 40 and 18-pixel rows, 40 / 18 = 2
    // gives key 125, whose top lies 4 pixels above kListTop.
    const int first = std::clamp(127 - WavePlayerWindow().scroll / m.row, 0, 127);
    for (int key = first; key >= 0; --key) {
        const int32_t y = row_top(key, m);
        if (y + m.row < kListTop) continue;
        if (y > height) break;
        draw_row(key, width, m);
    }
    // Headers and menu bar are painted last, to cover the part of the first row that reaches above
    // the list.
    draw_headers(width, m);
    draw_menu_bar(width);
}

void popup(uint8_t* c, int menu) {
    gui::HMENU h = gui::CreatePopupMenu();
    if (menu == 0) {
        gui::AppendMenu(h, gui::MF_STRING, kCmdDefaults, "Default Parameters");
        gui::AppendMenu(h, gui::MF_STRING, kCmdDeleteAll, "Delete All Assignments");
    } else {
        for (int i = 0; i < 4; ++i)
            gui::AppendMenu(h,
                            gui::MF_STRING | (WavePlayerWindow().view & kViewBits[i] ? gui::MF_CHECKED : 0),
                            uintptr_t(kCmdView + 1 + i), kViewTexts[i]);
    }
    gui::Point at{kMenuX[menu], kWpMenuHeight};
    gui::HWND owner = window_of(c);
    if (owner) gui::ClientToScreen(owner, &at);
    const uint32_t command = gui::TrackPopupMenuReturnCommand(h, at.x, at.y, owner);
    gui::DestroyMenu(h);
    if (command) WavePlayerWindowCommand(c, int(command));
}

// Sounds the key at velocity 127 for as long as the button is held: the empty loop blocks until
// drag answers false. In MIDI a note-on with velocity 0 ends the note. With a null drag both
// events go out back to back.
void audition(int key, WaveWindowDragStep drag, void* context) {
    WavePlayerMidiEvent(0x90, uint8_t(key), 127, 0);
    int32_t x = 0, y = 0;
    while (drag && drag(context, &x, &y)) {
    }
    WavePlayerMidiEvent(0x90, uint8_t(key), 0, 0);
}

// A field dragged up or down changes its value by one step per pixel.
void field_drag(uint8_t* c, int key, WpColumn kind, int32_t y0, WaveWindowDragStep drag, void* context) {
    uint8_t* r = WaveSlotOf(song::CurrentSong(), key);
    if (r == nullptr) return;
    if (kind == WpColumn::Trigger) {
        r[waveslot::kTrigger] ^= waveslot::kFreerun;
        WavePlayerFieldChanged(key);
        invalidate(c);
        return;
    }
    const uint32_t at = kind == WpColumn::Tune    ? waveslot::kTune
                        : kind == WpColumn::Start ? waveslot::kStart
                                                  : waveslot::kLength;
    const int32_t v0 = kind == WpColumn::Tune ? platform::le16s(r + at) : le32s(r + at);
    int32_t x = 0, y = y0;
    bool moved = false;
    while (drag && drag(context, &x, &y)) {
        // Counted from the value at the press, not from the last step, so pulling past a limit and
        // back returns to the same value. Up is positive: tune 100 dragged from y 200 to 170
        // becomes 130.
        const int32_t v = v0 + (y0 - y);
        if (kind == WpColumn::Tune)
            platform::put_le16(r + at, uint16_t(std::clamp(v, -2400, 1200)));
        else
            platform::put_le32(r + at, uint32_t(std::clamp(v, 0, 99999999)));
        moved = true;
        invalidate(c);
    }
    // Reported once after the drag, while each step just stores and repaints. A step counts as a
    // move even if the pointer stood still.
    if (moved) WavePlayerFieldChanged(key);
}

void wave_drag(uint8_t* c, int key, const WpColumnBox& col, int32_t x, int32_t y, const Metrics& m,
               WaveWindowDragStep drag, void* context) {
    uint8_t* r = WaveSlotOf(song::CurrentSong(), key);
    if (r == nullptr || r[waveslot::kPath] == 0) return;
    const int32_t total = le32s(r + waveslot::kTotalFrames);
    const int32_t start0 = le32s(r + waveslot::kStart);
    // A stored length of 0 or less stands for the rest of the file: total 1000 and start 200 give
    // 800.
    const int32_t length0 = le32s(r + waveslot::kLength) > 0 ? le32s(r + waveslot::kLength) : total - start0;
    // Taken once at the press. Each step applies the whole distance mx - x to these first values,
    // so rounding does not add up over the drag.
    const WaveDragGeometry g = WaveDragGeometryOf(total, col.width, start0, length0);
    const int32_t top = row_top(key, m);
    const WaveDragZone zone = WaveDragZoneAt(g, x - col.x - 2, y - top - 2, m.row - 4);
    if (zone == kWaveZoneNone) return;
    // Makes draw_wave show the drag style for this key. It has to go back to -1 before the last
    // invalidate, so that the final paint is the normal one.
    WavePlayerWindow().drag_key = key;
    int32_t mx = x, my = y;
    while (drag && drag(context, &mx, &my)) {
        int32_t s, l;
        WaveDragApply(zone, mx - x, g, total, start0, length0, &s, &l);
        platform::put_le32(r + waveslot::kStart, uint32_t(s));
        platform::put_le32(r + waveslot::kLength, uint32_t(l));
        invalidate(c);
    }
    WavePlayerWindow().drag_key = -1;
    files::OverviewReleaseKept();
    WavePlayerWaveDragDone(key);
    invalidate(c);
}

// The drag step for real mouse input: waits one tick, then answers false once both buttons are up,
// which ends the caller's loop and leaves its position as it was.
bool track_step(void*, int32_t* x, int32_t* y) {
    app::DelayTicks(1);
    if (!(app::PollMouseState() & (app::kMouseLeft | app::kMouseRight))) return false;
    *x = app::Mouse().lastMousePoint.x;
    *y = app::Mouse().lastMousePoint.y;
    return true;
}

// Runs on each paint with a song and stores the same handlers again. They capture nothing and find
// their window through the current record, so no content pointer is held in them.
void attach_handlers(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    w->record->handlers[app::kClick] = [](intptr_t, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        const bool right = (app::Mouse().lastMouseKeys & 0x0002) != 0;
        WavePlayerWindowClick(ew->content(), at.x, at.y, right, track_step, nullptr);
        return 0;
    };
    // The answer is turned round: WavePlayerWindowKey gives 1 for a key it used, the handler 0.
    w->record->handlers[app::kKey] = [](intptr_t key, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 1;
        return WavePlayerWindowKey(ew->content(), int32_t(key)) ? 0 : 1;
    };
}

} // namespace

int32_t WavePlayerWindowKey(uint8_t* c, int32_t key) {
    if (!c) return 0;
    const Metrics m = metrics();
    const int32_t height = view::ContentU16(c, content::kHeight);
    // A page is one row less than fits, so one row stays in view: 360 pixels of list at 18 hold 20
    // rows and scroll by 19. In a very small window it is still one row.
    const int32_t page = std::max(1, (height - kListTop) / m.row - 1) * m.row;
    WavePlayerWindowState& s = WavePlayerWindow();
    switch (key) {
    case 0x26: // up
        s.scroll -= m.row;
        break;
    case 0x28: // down
        s.scroll += m.row;
        break;
    case 0x21: // page up
        s.scroll -= page;
        break;
    case 0x22: // page down
        s.scroll += page;
        break;
    case 0x24: // home
        s.scroll = 0;
        break;
    case 0x23: // end
        s.scroll = 128 * m.row;
        break;
    default:
        return 0;
    }
    // The moves above may overshoot and rely on this clamp, End above all. With 18-pixel rows and
    // 360 pixels of list the limit is 2304 - 360 = 1944.
    s.scroll = std::clamp(s.scroll, 0, std::max(0, 128 * m.row - (height - kListTop)));
    invalidate(c);
    return 1;
}

// With a null c the command is still carried out and just the repaint is skipped.
void WavePlayerWindowCommand(uint8_t* c, int command) {
    WavePlayerWindowState& s = WavePlayerWindow();
    if (command == kCmdDefaults)
        WavePlayerDefaultParameters();
    else if (command == kCmdDeleteAll)
        WavePlayerDeleteAllAssignments();
    else if (command > kCmdView && command <= kCmdView + 4)
        s.view ^= kViewBits[command - kCmdView - 1];
    if (c) invalidate(c);
}

void WavePlayerWindowClick(uint8_t* c, int32_t x, int32_t y, bool right, WaveWindowDragStep drag,
                           void* context) {
    if (!c || !song::CurrentSong()) return;
    WavePlayerInit();
    if (y < kWpMenuHeight) {
        for (int m = 0; m < 2; ++m)
            if (x >= kMenuX[m] && x < kMenuX[m + 1]) popup(c, m);
        return;
    }
    if (y < kListTop) return;
    const Metrics m = metrics();
    // The reverse of row_top: adding scroll turns the window position into a distance from the top
    // of key 127. A negative answer means there is no key at that place.
    const int key = WavePlayerKeyAtRow(y - kListTop + WavePlayerWindow().scroll, m.row);
    if (key < 0) return;
    const uint32_t view = WavePlayerWindow().view;
    const int32_t fx = file_x(view);
    if (x < fx - 2) {
        audition(key, drag, context);
    } else if (x < fx - 2 + kWpFileWidth) {
        WavePlayerFileClick(key, right);
    } else {
        for (const WpColumnBox& col : WavePlayerColumns(view, m.cw, WavePlayerWindow().zoom)) {
            if (x < col.x || x >= col.x + col.width) continue;
            if (col.kind == WpColumn::Wave)
                wave_drag(c, key, col, x, y, m, drag, context);
            else if (col.kind == WpColumn::Tune || col.kind == WpColumn::Start ||
                     col.kind == WpColumn::Length || col.kind == WpColumn::Trigger)
                field_drag(c, key, col.kind, y, drag, context);
            break;
        }
    }
    app::MarkCurrentSongChanged();
    invalidate(c);
}

int32_t WavePlayerWindowContent(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    if (mode == view::kProcDelivery) return 0; // idle and messages draw nothing
    // Without a current song nothing is painted and no handlers are attached.
    if (mode == 0 && song::CurrentSong()) {
        attach_handlers(c);
        draw(c);
    }
    return 0;
}

void InstallWavePlayerWindow() {
    view::SetTemplateProcedure(kWavePlayerTemplate, WavePlayerWindowContent);
    WavePlayerWindow() = WavePlayerWindowState{};
}

} // namespace mizar::audio
