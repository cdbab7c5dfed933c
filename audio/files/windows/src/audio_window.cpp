/*
 * Draws the audio window and handles its mouse, keys and messages: a list of pool files, each
 * followed by its regions when unfolded, with names on the left and waveform strips in a scrolling
 * view column on the right. Drawing and hit testing both build their rows anew from the same
 * layout, and list positions become client positions through the two scroll values kept in the
 * window's content. A press is sent by position to a handler that stays in a loop, asking a drag
 * callback for the mouse until the button is released. Changes mark the song as changed and are
 * posted with this window as the sender, so that other windows follow while this one repaints
 * itself. The handlers are attached when the window is drawn, so a window answers the mouse and
 * keys only after its first drawing.
 */
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/tool_row.h"

#include "audio/files/windows/sample_editor_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/file_selector.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/file_renames.h"
#include "audio/files/overview.h"
#include "audio/files/overview_render.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/strip_silence.h"
#include "audio/files/view_options.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/auto_scroll.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/text_fields.h"
#include "viewengine/value_popups.h"

namespace mizar::audio::files {

namespace {

namespace content = view::content;
using platform::le16;
using platform::le32;

constexpr uint32_t kBack = 0xF0F0F0, kRowBack = 0xDCDCDC, kSelectedBack = 0x3A5F9A, kHeaderBack = 0xC8C8C8,
                   kStripBack = 0xE8E8E8, kWave = 0x203A70, kRegionFrame = 0x000000;
constexpr int32_t kSwitchWidth = 14;
constexpr uint16_t kMsgRedraw = 515, kMsgRedrawAll = 68, kMsgSelection = 535, kMsgOverview = 557;
constexpr int kModShift = 4, kModCtrl = 8;

// Swaps red and blue and sets the top byte to 2: 0x3A5F9A becomes 0x029A5F3A.
uint32_t colour(uint32_t rgb) {
    // References are 0x02BBGGRR; the constants above read as RGB.
    return 0x02000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

int32_t I32(const uint8_t* p) {
    return int32_t(le32(p));
}

// The position is stored unsigned and read as signed, so that the differences formed with it may
// go below zero.
int32_t HScroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, content::kHPosition));
}
int32_t VScroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, content::kVPosition));
}

// Null when the content has no editor window or that window has no record; callers test for it.
gui::HWND WindowOf(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    return w && w->record ? w->record->window : nullptr;
}

void Invalidate(const uint8_t* c) {
    // The background is not erased, since Draw fills the whole area itself; erasing first would
    // only flicker.
    if (gui::HWND h = WindowOf(c)) gui::InvalidateRect(h, nullptr, false);
}

// Measures the line heights of font sizes 0 and 2, keeping the structure's defaults where the
// device reports none. Size 2 stays selected afterwards, so drawing code has to set its own size
// before it writes text.
AudioLayoutMetrics Metrics() {
    AudioLayoutMetrics m;
    app::SetFontSize(0);
    if (app::Gdi().line_height > 0) m.font0 = app::Gdi().line_height;
    app::SetFontSize(2);
    if (app::Gdi().line_height > 0) m.font2 = app::Gdi().line_height;
    return m;
}

int32_t ListWidth() {
    return AudioListWidth(0);
}

// The strip of a region row: its left edge, top, width and height in client coordinates.
struct StripBox {
    int32_t x0, y0, w, h;
};
// Leaves room above for the length line and seven pixels below for the anchor marker. With a row
// of 60 and a line of 12 the strip starts 13 below the row's top and is 40 high, ending at 53.
// Width or height can come out below 1, which DrawStrip tests.
StripBox StripOf(const uint8_t* c, const AudioWindowRow& row) {
    const int32_t line = AudioLengthLineHeight();
    const int32_t top = kAudioListTop + row.y - VScroll(c);
    return {AudioNamesColumnWidth(c) + 8 - HScroll(c), top + line + 1, ListWidth() - 16,
            row.height - line - 8};
}

// The view column's drawing stops at the divider (it scrolls under the names column).
struct ViewColumnClip {
    // The port is saved before the clip narrows it and put back when the scope ends, so an early
    // return from a drawing routine undoes the clip as well.
    explicit ViewColumnClip(const uint8_t* c) : saved(view::Port()) {
        view::PortClipToRect(AudioNamesColumnWidth(c) + 1, -32768, 65535, 65535);
    }
    ~ViewColumnClip() { view::PortRestore(saved); }
    // Not copyable, because a copy would restore the port a second time.
    ViewColumnClip(const ViewColumnClip&) = delete;
    ViewColumnClip& operator=(const ViewColumnClip&) = delete;
    view::PortState saved;
};

// The tool buttons follow the three switches, inside the names column.
constexpr int32_t kToolRowX = 56;

void DrawSwitch(int32_t x, bool on, const char* label) {
    app::SetForeColorRef(colour(on ? 0x606060 : 0xF8F8F8));
    app::FillBox(x, 1, kSwitchWidth, 12);
    app::SetForeColorRef(colour(0x000000));
    app::FrameBox(x, 1, kSwitchWidth, 12);
    app::SetFontSize(0);
    if (on) app::SetForeColorRef(colour(0xFFFFFF));
    app::DrawStringTransparent(x + 3, 1, label);
    app::SetForeColorRef(colour(0x000000));
}

// Drawn after the rows, so that it covers those scrolled partly under it. The horizontal offsets
// of the titles must agree with the ones DrawFileRow uses for its values.
void DrawHeader(const uint8_t* c, int32_t width) {
    app::SetForeColorRef(colour(kHeaderBack));
    app::FillBox(0, 0, width, kAudioListTop);
    const uint8_t prelisten = AudioWindowSongByte(awin::kPrelisten);
    const view::EditorWindow* w = view::EditorWindowOfContent(c);
    DrawSwitch(4, w && (view::ContentU16(c, content::kFlags) & 2), "L");
    DrawSwitch(20, prelisten & awin::kCycle, "C");
    DrawSwitch(36, prelisten & awin::kPlay, ">");
    if (ToolRowOfWindows().draw)
        ToolRowOfWindows().draw(c, kToolRowX, 0, AudioNamesColumnWidth(c) - kToolRowX);
    // Column titles over the view column.
    const ViewColumnClip clip(c);
    app::SetFontSize(0);
    app::SetForeColorRef(colour(0x000000));
    // The titles move sideways with the view column, while the switches and tools stay in place.
    int32_t x = AudioNamesColumnWidth(c) + 8 - HScroll(c);
    if (AudioLengthLineHeight()) {
        app::DrawStringTransparent(x, 1, "Region Length");
        // The file facts begin 94 pixels further right when region lengths are shown; DrawFileRow
        // makes the same shift.
        x += 94;
    }
    if (AudioWindowSongByte(awin::kLengthLine) & awin::kShowInfos) {
        app::DrawStringTransparent(x, 1, "SRate");
        app::DrawStringTransparent(x + 42, 1, "Bit");
        app::DrawStringTransparent(x + 62, 1, "Cha");
        app::DrawStringTransparent(x + 96, 1, "Size");
        app::DrawStringTransparent(x + 143, 1, "Location");
    }
}

// One ring for mono, two overlapping rings for a stereo file, two rings side by side for half of a
// split pair. The glyph is centred in 20 pixels: widths of 8, 13 and 16 start at x + 6, x + 3 and
// x + 2.
void DrawChannelGlyph(int32_t x, int32_t y, const uint8_t* e) {
    const bool stereo = int16_t(le16(e + afe::kChannels)) == 2;
    const bool half = le32(e + afe::kPartner) >= 4;
    const int32_t rings = stereo || half ? 2 : 1, step = stereo ? 5 : 8;
    const int32_t width = rings == 1 ? 8 : 8 + step;
    int32_t left = x + (20 - width) / 2;
    for (int32_t i = 0; i < rings; ++i, left += step)
        app::FrameEllipse({left, y, left + 8, y + 8});
}

// Paints the name part first, then clears everything right of the divider, and finally writes the
// file facts inside the view column's clip. The row has to come from the current pool, since its
// entry is used directly.
void DrawFileRow(const uint8_t* c, const AudioWindowRow& row, int32_t width) {
    const uint8_t* e = AudioFileById(row.id);
    // List position to client position: the list starts below the header and moves up by the
    // vertical scroll.
    const int32_t y = kAudioListTop + row.y - VScroll(c);
    const bool selected = int8_t(e[afe::kSelection]) >= 1;
    app::SetForeColorRef(colour(selected ? kSelectedBack : kRowBack));
    const int32_t names = AudioNamesColumnWidth(c);
    app::FillBox(12, y, names - 12, row.height - 1);
    // The disclosure triangle.
    app::SetForeColorRef(colour(0x000000));
    const bool unfolded = e[afe::kFlags] & afe::kFlagUnfolded;
    // Four shrinking lines of 8, 6, 4 and 2 pixels make the triangle: horizontal and pointing down
    // when unfolded, vertical and pointing right when folded.
    for (int32_t i = 0; i < 4; ++i) {
        if (unfolded)
            app::DrawHLine(2 + i, y + 4 + i, 8 - 2 * i);
        else
            app::DrawVLine(4 + i, y + 2 + i, 8 - 2 * i);
    }
    app::SetFontSize(2);
    if (selected) app::SetForeColorRef(colour(0xFFFFFF));
    // Comes after the selection colour on purpose: an offline file stays grey even while it is
    // selected.
    if (!e[afe::kOnline]) app::SetForeColorRef(colour(0x909090));
    app::DrawStringTransparent(14, y, AudioFileDisplayName(e, true));
    // A name wider than a narrow column stops at the divider.
    app::SetForeColorRef(colour(kBack));
    app::FillBox(names, y, std::max(width - names, 0), row.height);
    app::SetForeColorRef(colour(0x000000));
    if (!(AudioWindowSongByte(awin::kLengthLine) & awin::kShowInfos)) return;
    const ViewColumnClip clip(c);
    app::SetFontSize(0);
    int32_t x = names + 8 - HScroll(c) + (AudioLengthLineHeight() ? 94 : 0);
    if (x > width) return;
    app::DrawStringTransparent(x, y + 1, std::to_string(le32(e + afe::kRate)));
    app::DrawStringTransparent(x + 42, y + 1, std::to_string(int16_t(le16(e + afe::kBits))));
    DrawChannelGlyph(x + 62, y + 3, e);
    // Added in 64 bits, because two 32-bit sizes can exceed 32 bits together. The text is aligned
    // to the right at x + 131, so its width is subtracted.
    const std::string size =
        FormatMemorySize(int64_t(le32(e + afe::kFileSize)) + le32(e + afe::kOverviewSize), 0);
    app::DrawStringTransparent(x + 131 - app::TextWidth(size), y + 1, size);
    app::FileSpec spec;
    AudioFileGetSpec(spec, const_cast<uint8_t*>(e));
    app::DrawStringTransparent(x + 143, y + 1, spec.folder);
}

// Open, the bar and the left leg sit two pixels higher, so that the leg ends above the body;
// locked, both legs reach down to it.
void DrawLock(int32_t x, int32_t y, bool locked) {
    app::FrameBox(x, y + 5, 7, 6);
    app::DrawVLine(x + 1, locked ? y + 1 : y - 1, locked ? 4 : 4);
    app::DrawVLine(x + 5, y + 1, 4);
    app::DrawHLine(x + 1, locked ? y : y - 2, 5);
}

// Shows the whole file across the strip, with the parts outside the region dimmed, the region
// framed and its anchor marked below. The row's region must exist in `e`.
void DrawStrip(const uint8_t* c, const AudioWindowRow& row, uint8_t* e) {
    const StripBox b = StripOf(c, row);
    if (b.w < 1 || b.h < 1) return;
    const uint8_t* r = RegionAt(e, row.region);
    const int32_t p = StripSamplesPerPixel(ListWidth(), e);
    const int32_t start = I32(r + arg::kStart), length = I32(r + arg::kLength),
                  anchor = I32(r + arg::kAnchor);
    // Frames become pixels by dividing by p. With p = 1000, a start of 50,000, a length of 200,000
    // and an anchor of 10,000, the region runs from 50 to 250 and the anchor lies at 60. The sums
    // are 64-bit so that start plus length cannot overflow, and the right edge is held to the
    // strip.
    const int32_t sx = start / p, ex = std::min<int32_t>(int32_t((int64_t(start) + length) / p), b.w),
                  ax = int32_t((int64_t(start) + anchor) / p);
    app::SetBackColorRef(colour(kStripBack));
    app::EraseBox(b.x0, b.y0, b.w, b.h);
    app::Handle h = OverviewOfEntry(e);
    if (e[afe::kOnline] && h) {
        OverviewPicture picture;
        // The handle stays locked while the picture is rendered, because the renderer works on the
        // pointer to its data.
        app::HandleLock(h);
        const int32_t n =
            OverviewRenderPicture(&picture, b.w, b.h, b.w, 0, AudioWindowSongByte(awin::kFineStrip) != 0,
                                  app::HandleData(h), int32_t(app::HandleGetSize(h)), 0, 0);
        app::HandleUnlock(h);
        if (n > 0) {
            const int32_t shading = AudioWindowSongByte(awin::kShading) & 3;
            // Dims from the left edge to the region and from the region's end to the right edge;
            // the picture must be changed before it is drawn.
            BitmapDimRange(0, sx, b.h, shading, &picture);
            BitmapDimRange(ex, b.w - ex, b.h, shading, &picture);
            app::SetForeColorRef(colour(kWave));
            OverviewPictureDraw(b.x0, b.y0, picture, n);
        }
    } else {
        // An offline file, or one without an overview, gets a pattern over the region. At least
        // one pixel is drawn, so a very short region can still be seen.
        app::SetForeColorRef(colour(0xA0A0A0));
        app::OverlayPatternBox(b.x0 + sx, b.y0, std::max(ex - sx, 1), b.h);
    }
    app::SetForeColorRef(colour(kRegionFrame));
    app::FrameBox(b.x0 + sx, b.y0, std::max(ex - sx, 1), b.h);
    // The anchor marker: an upward triangle below the strip.
    for (int32_t i = 0; i < 5; ++i)
        app::DrawHLine(b.x0 + ax - i, b.y0 + b.h + 1 + i, 2 * i + 1);
    if (AudioLengthLineHeight()) {
        app::SetFontSize(0);
        // Written in the line that StripOf keeps free above the strip.
        app::DrawStringTransparent(b.x0, b.y0 - AudioLengthLineHeight() - 1,
                                   FormatHmsMs(length, I32(e + afe::kRate)));
    }
}

void DrawRegionRow(const uint8_t* c, const AudioWindowRow& row) {
    uint8_t* e = AudioFileById(row.id);
    const uint8_t* r = RegionAt(e, row.region);
    const int32_t y = kAudioListTop + row.y - VScroll(c);
    // The state is a signed byte: 1 is selected, 0 is not, and a negative value means a deleted
    // region.
    const bool selected = int8_t(r[arg::kState]) == 1;
    app::SetForeColorRef(colour(selected ? kSelectedBack : 0xE4E4EC));
    const int32_t names = AudioNamesColumnWidth(c);
    app::FillBox(2, y, names - 2, row.height - 1);
    app::SetForeColorRef(colour(selected ? 0xFFFFFF : 0x000000));
    DrawLock(6, y + (row.height - 11) / 2, r[arg::kLock] != 0);
    app::SetFontSize(0);
    app::DrawStringTransparent(17, y + (row.height - 12) / 2, " " + AudioRegionName(r) + " ");
    // Clears the gap between the divider and the strip, which also cuts off a name that ran past
    // its column.
    app::SetForeColorRef(colour(kBack));
    app::FillBox(names, y, 8, row.height);
    app::SetForeColorRef(colour(0x000000));
    const ViewColumnClip clip(c);
    DrawStrip(c, row, e);
}

// The rubber band while it follows the mouse, in list coordinates.
struct BandState {
    // The content the band belongs to; DrawBand compares it, so a second audio window does not
    // show the band.
    uint8_t* content = nullptr;
    AudioBand band;
};
BandState& Band() {
    static BandState b;
    return b;
}

void DrawBand(const uint8_t* c) {
    const BandState& b = Band();
    if (b.content != c || b.band.Empty()) return;
    // The band is kept in list coordinates and turned into client coordinates here, so it stays
    // with the rows when the list scrolls. Both ends are included: x0 10 and x1 19 make a width of
    // 10.
    const int32_t x = b.band.x0 - HScroll(c), y = kAudioListTop + b.band.y0 - VScroll(c);
    const int32_t w = b.band.x1 - b.band.x0 + 1, h = b.band.y1 - b.band.y0 + 1;
    app::SetForeColorRef(colour(0x000000));
    app::DrawDottedHLine(x, y, w);
    app::DrawDottedHLine(x, y + h - 1, w);
    app::DrawDottedVLine(x, y, h);
    app::DrawDottedVLine(x + w - 1, y, h);
}

struct Handlers;
void AttachHandlers(uint8_t* c);

// Paints from back to front: background, visible rows, header, divider, and the rubber band over
// them. The order matters, since rows are not clipped at the header and rely on being covered by
// it.
void Draw(uint8_t* c) {
    AttachHandlers(c);
    const int32_t width = view::ContentU16(c, content::kWidth),
                  height = view::ContentU16(c, content::kHeight);
    app::SetForeColorRef(colour(kBack));
    app::FillBox(0, 0, width, height);
    const AudioLayoutMetrics m = Metrics();
    for (const AudioWindowRow& row : AudioWindowRows(m)) {
        const int32_t y = kAudioListTop + row.y - VScroll(c);
        // Rows come from top to bottom, so those above the list area are skipped and the first one
        // below the window ends the loop.
        if (y + row.height < kAudioListTop) continue;
        if (y > height) break;
        if (row.region < 0)
            DrawFileRow(c, row, width);
        else
            DrawRegionRow(c, row);
    }
    DrawHeader(c, width);
    // The divider between the two columns.
    app::SetForeColorRef(colour(0x808080));
    app::FillBox(AudioNamesColumnWidth(c), kAudioListTop, 1, height - kAudioListTop);
    app::SetForeColorRef(colour(0x000000));
    DrawBand(c);
}

// --- Mouse ---

const AudioWindowRow* RowAt(const std::vector<AudioWindowRow>& rows, const uint8_t* c, int32_t y) {
    // Each row takes in its top edge but not its bottom one, so a position on the border belongs
    // to the lower row. The result points into `rows` and lives no longer than that vector.
    const int32_t list_y = y - kAudioListTop + VScroll(c);
    for (const AudioWindowRow& r : rows)
        if (list_y >= r.y && list_y < r.y + r.height) return &r;
    return nullptr;
}

// The window's own posts carry it as their window, so that it skips them (it redraws itself).
void Post(uint16_t code, int32_t subject = -1) {
    // The sender is the current content, so callers must have made the clicked window the current
    // one. A subject of -1 names no particular file.
    view::PostMsgToWindowValues(code, view::CurrentContent(), subject, -1, 0);
}

constexpr int32_t kToolPointer = 0, kToolEraser = 3, kToolRegionDrag = 18, kToolLowerHandles = 19;

int32_t ToolOf(const uint8_t* c) {
    return c[view::kContentTool];
}

// The press stays down: what a drag step answers while the button is held.
bool Held(AudioDragStep drag, void* context) {
    // Asks the drag callback once and drops the position. Without a callback the button counts as
    // released.
    int32_t x = 0, y = 0;
    return drag && drag(context, &x, &y);
}

void TrackUntilRelease(AudioDragStep drag, void* context) {
    // Uses up the rest of a press that has nothing more to do, so the caller returns with the
    // button up.
    int32_t x = 0, y = 0;
    while (drag && drag(context, &x, &y)) {
    }
}

// The hold test of a drag offer: the button still down a quarter of a second after the press,
// or moved away from it while down (a quick click stays a click).
bool HeldToDrag(AudioDragStep drag, void* context, int32_t press_x, int32_t press_y) {
    // More than three pixels are needed in either direction: from a press at 100, 103 is still a
    // click and 104 starts a drag. When it returns false the button is already up, or there was no
    // callback, so the caller has nothing left to track.
    const uint32_t since = platform::TickCount();
    int32_t x = press_x, y = press_y;
    while (drag && drag(context, &x, &y)) {
        if (std::abs(x - press_x) > 3 || std::abs(y - press_y) > 3) return true;
        if (platform::TicksElapsed(since, platform::TickCount(), 250)) return true;
    }
    return false;
}

// While a drag holds the mouse beyond the right edge of the window or left of the view column,
// the view column scrolls that way (the farther beyond, the faster). True when it moved.
bool ScrollViewColumnAt(uint8_t* c, int32_t mx) {
    const int32_t names = AudioNamesColumnWidth(c), width = view::ContentU16(c, content::kWidth);
    // `most` is the scroll that brings the list's right end to the window's edge. With names 200,
    // a list width of 900 and a window of 800 it is 300; it is 0 when everything fits.
    const int32_t most = std::max(names + ListWidth() - width, 0), now = HScroll(c);
    int32_t to = now;
    if (mx >= width && now < most) to = std::min(now + view::AutoScrollStep(mx - width + 1, nullptr), most);
    if (mx < names && now > 0) to = std::max(now + view::AutoScrollStep(mx - names, nullptr), 0);
    if (to == now) return false;
    // This only stores the position. The caller has to repaint and must read HScroll again before
    // it works out the mouse's list position.
    view::SetContentU32(c, content::kHPosition, uint32_t(to));
    return true;
}

// A region offered for a drag into the arrange: while the button is held the editors show where
// it goes and it lands where the button is released.
void DragRegionOut(int32_t id, int32_t region, AudioDragStep drag, void* context) {
    const uint8_t* e = AudioFileById(id);
    AudioWindowCommandHooks& h = AudioWindowCommands();
    // Nothing can be dragged out for a missing or offline file, a file of type kTypeDrfi, or
    // during recording; the press is still followed to its release.
    if (!e || !e[afe::kOnline] || le32(e + afe::kType) == kTypeDrfi || (h.recording && h.recording())) {
        TrackUntilRelease(drag, context);
        return;
    }
    if (h.drag_region) {
        // The hook follows the drag itself and asks through the callback whether the button is
        // still down. Without that hook the region is inserted after the release.
        h.drag_region(id, region, [&] { return Held(drag, context); });
        return;
    }
    TrackUntilRelease(drag, context);
    if (h.insert_region) h.insert_region(id, region);
}

// Pre-listens the region from the pressed column while the button is held.
void StripPrelisten(uint8_t* c, const AudioWindowRow& row, int32_t span, int32_t dx, AudioDragStep drag,
                    void* context) {
    // `span` is the region's width in pixels and `dx` the pressed column counted from its left
    // edge. If the button is already up nothing is played, so a quick click stays silent.
    uint8_t* e = AudioFileById(row.id);
    const uint8_t* r = e ? RegionAt(e, row.region) : nullptr;
    if (!r || !Held(drag, context)) return;
    const FrameRange range = RegionStripPrelistenRange(span, dx, I32(r + arg::kStart), I32(r + arg::kLength),
                                                       int64_t(le32(e + afe::kFrames)));
    AudioWindowCommandHooks& h = AudioWindowCommands();
    const bool cycle = AudioWindowSongByte(awin::kPrelisten) & awin::kCycle;
    if (range.to <= range.from || !h.prelisten ||
        !h.prelisten(row.id, int32_t(range.from), int32_t(range.to), cycle)) {
        // With an empty range, or when pre-listening cannot start, the press is still waited out
        // so that it does nothing else.
        TrackUntilRelease(drag, context);
        return;
    }
    // The play bit is set as soon as pre-listening has started, so the repaint that follows shows
    // the header's switch pressed.
    AudioWindowSetSongByte(awin::kPrelisten, AudioWindowSongByte(awin::kPrelisten) | awin::kPlay);
    view::PostMsgToWindowValues(1041, view::CurrentContent(), row.id, row.region, 1);
    Invalidate(c);
    // Leaving the strip's row stops the pre-listen and drags the region into the arrange.
    const StripBox b = StripOf(c, row);
    const int32_t top = kAudioListTop + row.y - VScroll(c);
    bool left_strip = false;
    int32_t x = 0, y = top;
    while (drag(context, &x, &y)) {
        if (h.prelistening && !h.prelistening()) break;
        // The eight extra pixels on the left match the area in which StripClick accepts a press
        // for pre-listening; without them such a press would count at once as having left the
        // strip.
        if (x < b.x0 - 8 || x >= b.x0 + b.w || y < top || y >= top + row.height) {
            left_strip = true;
            break;
        }
    }
    // Pre-listening is stopped before the drag begins, so the region is not still sounding while
    // it is placed.
    if (h.prelisten_stop) h.prelisten_stop();
    AudioWindowPrelistenEnded();
    Invalidate(c);
    if (left_strip) DragRegionOut(row.id, row.region, drag, context);
}

// The shading of the region strips, chosen from a popup at the mouse.
void ShadingPopup(uint8_t* c, int32_t x, int32_t y) {
    const std::vector<std::string> items(std::begin(kAudioShadingItems), std::end(kAudioShadingItems));
    const int chosen = view::ChooseFromPopup(items, AudioWindowSongByte(awin::kShading) & 3, x, y);
    // A negative choice means that the popup was left without picking anything; other windows hear
    // of the shading only when AudioShadingMenu reports success.
    if (chosen >= 0 && AudioShadingMenu(chosen)) AudioWindowPost(0, kMsgRedraw, -1, -1);
    Invalidate(c);
}

void StripClick(uint8_t* c, const AudioWindowRow& row, int32_t x, int32_t y, int clicks, int modifiers,
                AudioDragStep drag, void* context) {
    // Selects the region, then lets the current tool decide: a double click opens the editor, the
    // region tool drags out, the eraser deletes, and the two pointer tools move borders, anchor or
    // the whole region. The pointer also pre-listens where nothing can be grabbed.
    uint8_t* e = AudioFileById(row.id);
    if (!e) return;
    AudioRegionSelectAlone(e, row.region);
    Invalidate(c);
    const int32_t tool = ToolOf(c);
    const StripBox b = StripOf(c, row);
    const bool in_strip = x >= b.x0 && x < b.x0 + b.w && y >= b.y0 && y < b.y0 + b.h;
    if (clicks >= 2 && (tool == kToolPointer || tool == kToolLowerHandles) && in_strip) {
        AudioOpenSampleEditor(row.id, row.region);
        TrackUntilRelease(drag, context);
        return;
    }
    // The span at the time of the press. The drag steps start from it, and the undo record keeps
    // it.
    const RegionSpan origin = AudioRegionSpan(row.id, row.region);
    const int64_t p = StripSamplesPerPixel(ListWidth(), e);
    int32_t sx = int32_t(origin.start / p),
            ex = int32_t(std::min<int64_t>((origin.start + origin.length) / p, b.w));
    if (tool == kToolRegionDrag) {
        // A very narrow region is widened to ten pixels around its middle so that it can be
        // grabbed: 100 to 104 becomes 97 to 107. This affects the hit test only, not the region.
        if (ex - sx < 10) sx -= (10 - (ex - sx)) / 2, ex = sx + 10;
        // Compared exactly, so Ctrl together with Shift does not open the popup.
        if (modifiers == kModCtrl) {
            ShadingPopup(c, x, y);
            return;
        }
        const int32_t lx = x - b.x0;
        // The region goes where the button is released.
        const bool grabbed = Held(drag, context) && e[afe::kOnline] && le32(e + afe::kType) != kTypeDrfi &&
                             lx >= sx - 10 && lx < ex + 10;
        if (grabbed)
            DragRegionOut(row.id, row.region, drag, context);
        else
            TrackUntilRelease(drag, context);
        return;
    }
    if (tool == kToolEraser) {
        if (in_strip && AudioRegionDelete(row.id, row.region)) {
            app::MarkCurrentSongChanged();
            Invalidate(c);
        }
        return;
    }
    // Borders can be changed only while the file is online.
    if ((tool != kToolPointer && tool != kToolLowerHandles) || !e[afe::kOnline]) return;
    const uint8_t* r = RegionAt(e, row.region);
    const int32_t ax = int32_t((origin.start + origin.anchor) / p);
    // `hw` is how far a border handle reaches into the region. A span of 40 gives 10 and a span of
    // 20 gives 5, leaving ten pixels in the middle for moving. Spans below 12 get one pixel.
    int32_t span = ex - sx, hw;
    if (span < 10) {
        sx -= (10 - span) / 2;
        ex = sx + 10;
        hw = 1;
    } else {
        hw = std::min(span / 2, 10);
        if (span < 30) hw = (span - 10) / 2;
    }
    hw = std::max(hw, 1);
    // The handles' rows: below a third of a narrow region, or the strip's lower quarter.
    int32_t zone_top = b.y0 + (span < 30 ? b.h / 3 : 0), zone_bottom = b.y0 + b.h;
    // With this tool only the lower quarter reacts. For a strip 40 high the zone starts 30 below
    // its top and takes in one row beneath the strip.
    if (tool == kToolLowerHandles) zone_top = b.y0 + b.h - b.h / 4, zone_bottom = zone_top + b.h / 4 + 1;
    // With the plain pointer a region can be moved by its full height, even where a narrow one has
    // no border handles in its upper third.
    const int32_t move_top = tool == kToolLowerHandles ? zone_top : b.y0;
    const int32_t lx = x - b.x0;
    // The first match wins: the anchor below the strip, then the left border, the right border,
    // and last the inside. The borders come before the inside because their zones overlap it.
    StripDrag kind;
    if (lx >= ax - 5 && lx < ax + 5 && y > b.y0 + b.h && y <= b.y0 + b.h + 10)
        kind = StripDrag::kAnchor;
    else if (y >= zone_top && y < zone_bottom && lx >= sx - 10 && lx < sx + hw)
        kind = StripDrag::kLeft;
    else if (y >= zone_top && y < zone_bottom && lx >= ex - hw && lx < ex + 10)
        kind = StripDrag::kRight;
    else if (y >= move_top && y < zone_bottom && lx >= sx && lx < ex)
        kind = StripDrag::kMove;
    else {
        if (modifiers == kModCtrl)
            ShadingPopup(c, x, y);
        else if (tool == kToolPointer && y >= b.y0 && y < b.y0 + b.h && x >= b.x0 - 8 && x < b.x0 + b.w)
            StripPrelisten(c, row, std::max(ex - sx, 1), lx - sx, drag, context);
        return;
    }
    if (r[arg::kLock]) {
        // Locked borders: the press is taken, nothing moves.
        TrackUntilRelease(drag, context);
        return;
    }
    const int64_t frames = le32(e + afe::kFrames);
    // `now` is the span last written. Comparing with it avoids writing and painting when the mouse
    // moved without changing a value.
    RegionSpan now = origin;
    int32_t mouse = x, mouse_y = y;
    // The press is kept in list coordinates, so scrolling during the drag counts as movement.
    // Pressed at 300 with scroll 0, then held at 310 with scroll 20, the distance is 30 pixels,
    // not 10.
    const int32_t press = x + HScroll(c);
    while (drag && drag(context, &mouse, &mouse_y)) {
        // Ctrl counts when it was down at the press or is down now, so it can be added in the
        // middle of a drag.
        const bool ctrl = (modifiers & kModCtrl) || gui::GetAsyncKeyState(gui::VK_CONTROL) < 0;
        // Past the window's edge the strip scrolls under the mouse, and the drag goes on with it.
        const bool scrolled = ScrollViewColumnAt(c, mouse);
        // Worked out from the original span and the whole distance, not from the previous step, so
        // rounding to pixels does not add up along the way.
        const RegionSpan next =
            RegionDragStep(kind, origin, origin, mouse + HScroll(c) - press, p, ctrl, frames);
        if (scrolled) Invalidate(c);
        if (next == now) {
            if (scrolled)
                if (gui::HWND h = WindowOf(c)) gui::UpdateWindow(h);
            continue;
        }
        now = next;
        // Written while the button is still down, so the strip shows the new borders as they move.
        AudioRegionSetSpan(row.id, row.region, now);
        Invalidate(c);
        // Paints at once, since this loop keeps control until the button is released.
        if (gui::HWND h = WindowOf(c)) gui::UpdateWindow(h);
    }
    // Released: the borders go to the nearest zero crossings when the option is on.
    if (ZeroCrossingSearchOn() && RegionSnapToZeroCrossings(AudioFileById(row.id), row.region, 3) > 0) {
        // The snap changes the region itself, so its span is read back: the undo test below needs
        // the final values, and they are passed on like those of a drag step.
        now = AudioRegionSpan(row.id, row.region);
        AudioRegionSetSpan(row.id, row.region, now);
        Invalidate(c);
    }
    // A drag that ends where it began leaves the song unmarked and the previous undo record in
    // place. Otherwise the one record is replaced by the span from before the drag.
    if (!(now == origin)) {
        AudioWindowUndoRecord& u = AudioWindowUndoState();
        u = AudioWindowUndoRecord{1, row.id, row.region, origin};
        app::MarkCurrentSongChanged();
        Post(kMsgRedraw, row.id);
    }
}

// The in-place name edit: a text field over the row's name until Enter or the focus leaves.
struct RenameEdit {
    // Not null exactly while a name is being edited; EndRename and the two handlers test it.
    gui::HWND field = nullptr;
    uint8_t* content = nullptr;
    // A region of -1 means that the file's own name is edited.
    int32_t id = -1, region = -1;
    size_t limit = 0;
    int last_answer = 0; // of the rename question; 3 ("No Mess") asks no more
    // The text field handlers found when the edit began. They are put back when it ends.
    void (*enter_before)(gui::HWND) = nullptr;
    void (*focus_before)(gui::HWND) = nullptr;
};
RenameEdit& Rename() {
    static RenameEdit r;
    return r;
}

// Answers count the alert's buttons from the left, starting at 1, so "Rename" in the middle is 2.
constexpr int kAnswerCancel = 1, kAnswerNoMess = 3;
constexpr uint8_t kFlagRecordedHere = 0x08;

void EndRename(bool apply) {
    // Ends the edit and, with `apply`, gives the file or region the typed name. Does nothing
    // without an open edit, so it may be called at any time.
    RenameEdit& r = Rename();
    if (!r.field) return;
    std::string text = app::TextFieldGetText(r.field);
    // Cuts at the first line break or at the limit, whichever comes first. Without a line break
    // the search gives the largest size_t, so the limit decides.
    text = text.substr(0, std::min(text.find_first_of("\r\n"), r.limit));
    const gui::HWND field = r.field;
    // Cleared before the field is destroyed: destroying it takes the focus away, and a focus
    // handler that still found the field here would end the same edit again.
    r.field = nullptr;
    app::TextFields().on_enter = r.enter_before;
    app::TextFields().on_focus_lost = r.focus_before;
    app::TextFieldDestroy(field);
    if (!apply || !song::CurrentSong()) return;
    bool changed = false;
    if (r.region >= 0) {
        changed = AudioRegionRename(r.id, r.region, text) != 0;
    } else if (uint8_t* e = AudioFileById(r.id);
               e && !text.empty() && text != AudioFileDisplayName(e, false)) {
        // An empty or unchanged file name does not get this far. Only a rename that returns 1 is
        // recorded for undo, as a record of kind 2.
        changed = AudioFileRename(r.id, text) == 1;
        if (changed) AudioWindowUndoState() = AudioWindowUndoRecord{2, r.id, -1, {}};
    }
    if (changed) {
        app::MarkCurrentSongChanged();
        Post(kMsgRedraw, r.id);
    }
    if (r.content) Invalidate(r.content);
}

void BeginRename(uint8_t* c, int32_t id, int32_t region, const gui::Rect& box, const std::string& text,
                 size_t limit) {
    // An edit still open is finished and applied first. This also puts the original handlers back,
    // so the ones saved below are not the handlers of the previous edit.
    EndRename(true);
    gui::HWND window = WindowOf(c);
    if (!window) return;
    RenameEdit& r = Rename();
    r.field = app::TextFieldCreate(window, box, -1, 0);
    // Left before the handlers are replaced, so a failed creation changes nothing in the shared
    // text field settings.
    if (!r.field) return;
    r.content = c, r.id = id, r.region = region, r.limit = limit;
    r.enter_before = app::TextFields().on_enter;
    r.focus_before = app::TextFields().on_focus_lost;
    app::TextFieldSetText(r.field, text.substr(0, limit));
    app::TextFieldSelectAll(r.field);
    app::TextFieldFocus(r.field);
    // These handlers are shared by the program's text fields, so they act only when the field is
    // the one being renamed.
    app::TextFields().on_enter = [](gui::HWND f) {
        if (f == Rename().field) EndRename(true);
    };
    app::TextFields().on_focus_lost = [](gui::HWND f) {
        if (f == Rename().field) EndRename(true);
    };
}

// A file's display name without the (L) or (R) of a split half: what its rename edits.
std::string RenameText(const uint8_t* e) {
    // For half of a split pair the last three characters go when they begin with a bracket:
    // "Drums(L)" is edited as "Drums".
    std::string name = AudioFileDisplayName(e, false);
    if (le32(e + afe::kPartner) >= 4 && name.size() >= 3 && name[name.size() - 3] == '(')
        name.resize(name.size() - 3);
    return name;
}

void FileRenameClick(uint8_t* c, const AudioWindowRow& row, int32_t y) {
    uint8_t* e = AudioFileById(row.id);
    AudioWindowCommandHooks& h = AudioWindowCommands();
    if (!e || (h.recording && h.recording())) return;
    const std::string name = AudioFileDisplayName(e, false);
    if (!OverviewOfEntry(e) && app::ShowAlertFormatted(1, "[2][Create Overview for|\"@\"?|][Create|Continue]",
                                                       {name.c_str()}) == 1) {
        // The first button creates the overview and ends the click there; the rename needs another
        // double click.
        OverviewLoad(e, nullptr, true, false);
        Post(kMsgRedraw, row.id);
        return;
    }
    RenameEdit& r = Rename();
    if (!(e[afe::kFlags] & kFlagRecordedHere) && r.last_answer != kAnswerNoMess) {
        // The question is skipped for files carrying kFlagRecordedHere, and after "No Mess" for
        // the rest of the program's run, since the answer is kept in the static rename state.
        r.last_answer = app::ShowAlertFormatted(
            2, "[2][Rename|\"@\" ?|Keep in mind other songs may|use this file!][Cancel|Rename|No Mess]",
            {name.c_str()});
        if (r.last_answer == kAnswerCancel) return;
    }
    // Drops the record of an earlier file rename before a new edit starts; a record of a border
    // drag is left alone.
    if (AudioWindowUndoState().kind == 2) AudioWindowUndoState() = AudioWindowUndoRecord{};
    BeginRename(c, row.id, -1, gui::Rect{14, y, AudioNamesColumnWidth(c) - 2, y + row.height}, RenameText(e),
                AudioFileRenameLimit(e));
}

void FileClick(uint8_t* c, const AudioWindowRow& row, int32_t x, int32_t y, int clicks, int modifiers,
               AudioDragStep drag, void* context) {
    uint8_t* e = AudioFileById(row.id);
    if (!e) return;
    // The first 12 pixels hold the triangle. It folds or unfolds without touching the selection;
    // with Ctrl the file's new state is applied to all files.
    if (x < 12) {
        e[afe::kFlags] ^= afe::kFlagUnfolded;
        if (modifiers & kModCtrl) AudioRegionsShowAll(e[afe::kFlags] & afe::kFlagUnfolded);
        Post(kMsgRedraw, row.id);
        Invalidate(c);
        return;
    }
    if (!(modifiers & kModShift)) AudioDeselectAll();
    // With Shift a selected file is let go and an unselected one is added. Without Shift the
    // others were deselected just before and this one ends up selected.
    e[afe::kSelection] = (modifiers & kModShift) && int8_t(e[afe::kSelection]) >= 1 ? 0 : 1;
    if (!(e[afe::kFlags] & afe::kFlagUnfolded)) {
        // A folded file hides its regions, so their selection is cleared with the click. Only
        // positive states are reset, which leaves deleted regions deleted.
        const int32_t n = AudioEntryRegionCount(e);
        for (int32_t i = 0; i < n; ++i)
            if (int8_t(RegionAt(e, i)[arg::kState]) > 0) RegionAt(e, i)[arg::kState] = 0;
    }
    Post(kMsgSelection, row.id);
    if (clicks >= 2 && !(modifiers & kModShift) && e[afe::kOnline]) {
        FileRenameClick(c, row, kAudioListTop + row.y - VScroll(c));
        Invalidate(c);
        return;
    }
    if (clicks >= 2 && !(modifiers & kModShift) && !e[afe::kOnline] &&
        app::ShowAlertFormatted(1, "[2][Do you want to locate|the audio file|\"@\" ?| ][Cancel|Locate]",
                                {AudioFileDisplayName(e, false).c_str()}) == 2) {
        // A result of 0 or more counts as a replacement; the song is marked as changed only then.
        if (AudioFileReplaceAsk(AudioFileById(row.id)) >= 0) {
            app::MarkCurrentSongChanged();
            Post(kMsgRedraw, row.id);
        }
        Invalidate(c);
        return;
    }
    Invalidate(c);
    // A single click offers the file's first region that is not deleted for a drag.
    if (clicks < 2 && e[afe::kOnline] && le32(e + afe::kType) != kTypeDrfi) {
        const int32_t n = AudioEntryRegionCount(e);
        int32_t first = 0;
        // Deleted regions keep their place in the list with a negative state, so they are stepped
        // over. If no region is left, `first` equals n and no drag is offered.
        while (first < n && int8_t(RegionAt(e, first)[arg::kState]) < 0)
            ++first;
        if (first < n && HeldToDrag(drag, context, x, y)) DragRegionOut(row.id, first, drag, context);
    }
}

void RegionNameClick(uint8_t* c, const AudioWindowRow& row, int32_t x, int32_t y, int clicks, int modifiers,
                     AudioDragStep drag, void* context) {
    uint8_t* e = AudioFileById(row.id);
    if (!e) return;
    // A double click right of the lock edits the name. With Shift it works as a plain click, so
    // that quick selecting does not open the edit.
    if (clicks >= 2 && x >= 15 && !(modifiers & kModShift)) {
        AudioRegionSelectAlone(e, row.region);
        Post(kMsgSelection, row.id);
        const int32_t top = kAudioListTop + row.y - VScroll(c);
        BeginRename(c, row.id, row.region, gui::Rect{17, top, AudioNamesColumnWidth(c) - 2, top + row.height},
                    AudioRegionName(RegionAt(e, row.region)), arg::kNameFieldSize - 2);
        Invalidate(c);
        return;
    }
    // The second press of a double click on the lock leaves the first press's flip.
    const bool on_lock = x < 15;
    if (on_lock && clicks < 2) {
        AudioRegionToggleLock(row.id, row.region);
        app::MarkCurrentSongChanged();
    }
    // Fetched after the lock was changed, and used from here on for the selection.
    uint8_t* r = RegionAt(e, row.region);
    if (!(modifiers & kModShift)) {
        AudioDeselectAll();
        r[arg::kState] = 1;
    } else if (int8_t(r[arg::kState]) >= 0) {
        // Shift turns the selection over. The test above lets only states of 0 and up through, so
        // a deleted region is not brought back by a click.
        r[arg::kState] = r[arg::kState] ? 0 : 1;
    }
    Post(kMsgSelection, row.id);
    Invalidate(c);
    // Held, the region's name drags the region into the arrange.
    if (!on_lock && clicks < 2 && int8_t(r[arg::kState]) == 1 && HeldToDrag(drag, context, x, y))
        DragRegionOut(row.id, row.region, drag, context);
}

// The divider between the names and the view column follows the mouse; a double click puts it
// back at its first place.
void DividerClick(uint8_t* c, int32_t x, int clicks, AudioDragStep drag, void* context) {
    const int32_t before = AudioNamesColumnWidth(c);
    // Leaves at least eight pixels of the window to the view column: 592 for a width of 600. In a
    // very narrow window it stays at the minimum, because std::clamp needs an upper limit that is
    // not below the lower one.
    const int32_t widest = std::max<int32_t>(kAudioNamesColumnMin, view::ContentU16(c, content::kWidth) - 8);
    if (clicks >= 2) {
        AudioSetNamesColumnWidth(c, kAudioNamesColumn);
    } else {
        int32_t mx = x, my = 0;
        while (drag && drag(context, &mx, &my)) {
            // Moves by the distance from the press, so the divider does not jump to the mouse.
            // With 200 before, a press at 201 and the mouse at 251 the width becomes 250.
            const int32_t width = std::clamp(before + mx - x, kAudioNamesColumnMin, widest);
            if (width == AudioNamesColumnWidth(c)) continue;
            AudioSetNamesColumnWidth(c, width);
            Invalidate(c);
            if (gui::HWND h = WindowOf(c)) gui::UpdateWindow(h);
        }
    }
    // An open name field was placed for the old width, so the edit is ended and applied when the
    // width has changed.
    if (AudioNamesColumnWidth(c) != before) EndRename(true);
    Invalidate(c);
}

// The visible height of the list.
int32_t ViewHeight(const uint8_t* c) {
    // At least 1, so that the limits 0 and height - 1 used by the rubber band stay in order.
    return std::max<int32_t>(int32_t(view::ContentU16(c, content::kHeight)) - kAudioListTop, 1);
}

// A press on the empty list: everything deselected (without Shift), then a rubber band from the
// press flips the rows it takes in or lets go of; past the top or bottom the list scrolls.
void BandClick(uint8_t* c, int32_t x, int32_t y, int modifiers, AudioDragStep drag, void* context) {
    if (!(modifiers & kModShift) && AudioDeselectAll()) Post(kMsgSelection);
    Invalidate(c);
    const AudioLayoutMetrics m = Metrics();
    // The rows are built once for the whole drag, since the band changes selections and not the
    // layout.
    const std::vector<AudioWindowRow> rows = AudioWindowRows(m);
    const int32_t right = AudioNamesColumnWidth(c) + ListWidth();
    // The fixed corner is kept in list coordinates, so it stays on its row while the list scrolls
    // under the mouse.
    const int32_t ax = x + HScroll(c), ay = y - kAudioListTop + VScroll(c);
    BandState& state = Band();
    state = BandState{c, {}};
    int32_t flipped = 0, mx = x, my = y;
    while (drag && drag(context, &mx, &my)) {
        const int32_t view_h = ViewHeight(c);
        const int32_t inside = my - kAudioListTop;
        const bool sideways = ScrollViewColumnAt(c, mx);
        const int32_t scroll = VScroll(c);
        if (inside < 0 || inside >= view_h) {
            // How far the mouse is outside, with its sign giving the direction: -5 is five pixels
            // above the list, and with a view of 200 the position 200 gives 1.
            const int32_t over = inside < 0 ? inside : inside - view_h + 1;
            const int32_t most = std::max(AudioListHeight(m) - view_h, 0);
            const int32_t to = std::clamp(VScroll(c) + view::AutoScrollStep(over, nullptr), 0, most);
            view::SetContentU32(c, content::kVPosition, uint32_t(to));
        }
        // The band's end is held to the visible edge, after scrolling. Outside the window it
        // therefore grows with the scroll and not with the mouse's distance.
        const int32_t ly = std::clamp(inside, 0, view_h - 1) + VScroll(c);
        const AudioBand now = AudioBand::Between(ax, ay, mx + HScroll(c), ly);
        // `scroll` was read before the list moved, so a difference here means that it scrolled and
        // has to be repainted even if the band is unchanged.
        if (now == state.band && scroll == VScroll(c) && !sideways) continue;
        // Compares the old band with the new one, so a row the band leaves again gets its former
        // selection back. The new band must be stored right after this, or the same rows would
        // flip twice.
        flipped += AudioBandFlip(rows, 0, right, state.band, now);
        state.band = now;
        Invalidate(c);
        if (gui::HWND h = WindowOf(c)) gui::UpdateWindow(h);
    }
    // Cleared before the last repaint, so that the band disappears from the window.
    state = BandState{};
    if (flipped) Post(kMsgSelection);
    Invalidate(c);
}

bool TrackStep(void* context, int32_t* x, int32_t* y) {
    (void)context;
    // Waits a tick before reading the button, which keeps the loops calling this from spinning.
    app::DelayTicks(1);
    // On release the position is left unwritten, so the caller keeps the last one it had.
    if (!(app::PollMouseState() & app::kMouseLeft)) return false;
    *x = app::Mouse().lastMousePoint.x;
    *y = app::Mouse().lastMousePoint.y;
    return true;
}

int ModifierWord() {
    // GetAsyncKeyState sets the top bit while a key is down, which makes the value negative. Alt
    // is not reported.
    int m = 0;
    if (gui::GetAsyncKeyState(gui::VK_SHIFT) < 0) m |= kModShift;
    if (gui::GetAsyncKeyState(gui::VK_CONTROL) < 0) m |= kModCtrl;
    return m;
}

void AttachHandlers(uint8_t* c) {
    // Runs at each drawing: the menu bar is made once, the click and key handlers are simply set
    // again. Nothing happens until the window has its record.
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    if (!w->record->menus) {
        w->record->menus = AudioWindowMenuBar();
        app::WindowMenusChanged(w->record);
    }
    // The handlers capture nothing and look up the window when they are called, so the same
    // functions serve several audio windows.
    w->record->handlers[app::kClick] = [](intptr_t kind, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        // Made current before the click is handled, because Post and the commands work on the
        // current content.
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        AudioWindowClick(ew->content(), at.x, at.y, int(kind), ModifierWord(), TrackStep, nullptr);
        return 0;
    };
    w->record->handlers[app::kKey] = [](intptr_t key, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 1;
        view::SetCurrentContent(ew->content());
        // The window layer expects the opposite of AudioWindowKey: 0 for a key that was taken, 1
        // for one to pass on.
        return AudioWindowKey(ew->content(), int32_t(key), ModifierWord()) ? 0 : 1;
    };
}

void AddFileFromSelector() {
    app::FileSpec spec;
    int32_t type_index = 0;
    const std::vector<app::AudioFileType> types = {{app::kAudioTypeWave, "WAVE", {".wav", ".wal", ".war"}},
                                                   {app::kAudioTypeAiff, "AIFF", {".aif", ".aiff"}}};
    if (!app::AskOpenFileWithSelector(spec, app::kSelectorAudio, types, type_index, "Add Audio File")) return;
    // The type index follows the order of `types` above, so 1 is AIFF. The song is marked as
    // changed only for a result above 0.
    if (AudioFileAddFromSpec(nullptr, 0, &spec, type_index == 1 ? kTypeAiff : kTypeWave, true) > 0) {
        app::MarkCurrentSongChanged();
        Post(kMsgRedraw);
    }
}

constexpr uint16_t kMsgLinkedEvent = 563, kMsgCycleSwitch = 1040, kMsgPrelisten = 1041;

bool NotOwn(uint16_t plain) {
    // Messages this window already acts on when it sends them itself; AudioWindowMessageConcerns
    // skips them if they carry its own content.
    return plain == kMsgRedraw || plain == kMsgRedrawAll || plain == kMsgSelection ||
           plain == kMsgLinkedEvent || plain == kMsgCycleSwitch || plain == kMsgPrelisten;
}

AudioLayoutMetrics MetricsOfView() {
    return Metrics();
}

} // namespace

WindowToolRow& ToolRowOfWindows() {
    // The routines stay null until an editor's tool box sets them, so callers test each one before
    // using it.
    static WindowToolRow r;
    return r;
}

void AudioWindowClick(uint8_t* c, int32_t x, int32_t y, int clicks, int modifiers, AudioDragStep drag,
                      void* context) {
    if (!c || !song::CurrentSong()) return;
    // The header is tested first, since rows scrolled under it would otherwise be hit as well.
    if (y < kAudioListTop) {
        if (x >= 20 && x < 20 + kSwitchWidth) {
            AudioWindowSetSongByte(awin::kPrelisten, AudioWindowSongByte(awin::kPrelisten) ^ awin::kCycle);
            Post(1040);
        }
        if (x >= 36 && x < 36 + kSwitchWidth) AudioWindowPlayRegion();
        const WindowToolRow& tools = ToolRowOfWindows();
        if (const int tool = tools.tool_at
                                 ? tools.tool_at(c, kToolRowX, 0, AudioNamesColumnWidth(c) - kToolRowX, x, y)
                                 : -1;
            tool >= 0 && tools.choose)
            tools.choose(c, uint8_t(tool));
        Invalidate(c);
        return;
    }
    const int32_t names = AudioNamesColumnWidth(c);
    // Two pixels on either side of the divider count as the divider, which takes precedence over
    // the row beneath.
    if (x >= names - 2 && x <= names + 2) {
        DividerClick(c, x, clicks, drag, context);
        return;
    }
    // Built at the time of the press. `row` points into this vector, which therefore has to stay
    // alive until the handler returns.
    const std::vector<AudioWindowRow> rows = AudioWindowRows(Metrics());
    const AudioWindowRow* row = RowAt(rows, c, y);
    // The view column of a file row holds no object: a press there is one on the empty list.
    if (!row || (row->region < 0 && x >= names)) {
        BandClick(c, x, y, modifiers, drag, context);
        return;
    }
    if (row->region < 0)
        FileClick(c, *row, x, y, clicks, modifiers, drag, context);
    else if (x < names)
        RegionNameClick(c, *row, x, y, clicks, modifiers, drag, context);
    else
        StripClick(c, *row, x, y, clicks, modifiers, drag, context);
}

int32_t AudioWindowKey(uint8_t* c, int32_t key, int modifiers) {
    if (!c || !song::CurrentSong()) return 0;
    // Returns 1 when the key was used. A key used here also posts the selection message and
    // repaints; a key not used has no such effect and can go elsewhere.
    const AudioLayoutMetrics m = Metrics();
    int32_t taken = 1;
    if (key == 0x26 && modifiers == 0)
        AudioSelectAdjacentRow(0, m);
    else if (key == 0x28 && modifiers == 0)
        AudioSelectAdjacentRow(1, m);
    else if ((key == 'R' || key == 'r') && (modifiers & kModCtrl)) {
        if (AudioAddRegionCommand() >= 0) app::MarkCurrentSongChanged();
    } else if ((key == 'F' || key == 'f') && (modifiers & kModCtrl))
        AddFileFromSelector();
    else if ((key == 'I' || key == 'i' || key == 9) && (modifiers & kModCtrl))
        // The file infos beside the file rows (the View menu's " Show File Infos").
        AudioWindowSetSongByte(awin::kLengthLine, AudioWindowSongByte(awin::kLengthLine) ^ awin::kShowInfos);
    else if ((key == 0x2E || key == 0x08) && modifiers == 0) {
        // Delete: the first selected region goes, with its events.
        int32_t id = -1;
        const int32_t region = AudioFirstSelectedRegion(&id);
        // Without a selected region, or when the delete fails, the key counts as not taken.
        if (region < 0 || !AudioRegionDelete(id, region)) return 0;
        app::MarkCurrentSongChanged();
    } else if (key == ' ' && modifiers == 0)
        AudioWindowPlayRegion();
    else if ((key == 'Z' || key == 'z') && (modifiers & kModCtrl) && AudioWindowUndoState().kind == 1)
        AudioWindowUndo();
    else
        taken = AudioTypeAhead(key, modifiers);
    if (taken) {
        Post(kMsgSelection);
        Invalidate(c);
    }
    return taken;
}

int32_t AudioWindowContent(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    if (mode == view::kProcDelivery) {
        // The delivered messages end with a code of 0. One that concerns this window is enough,
        // since the repaint covers everything, so the loop stops there.
        for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
            if (!AudioWindowMessageConcerns(*m, c)) continue;
            Invalidate(c);
            break;
        }
        return 0;
    }
    if (mode == 0 && song::CurrentSong()) Draw(c);
    return 0;
}

int32_t AudioNamesColumnWidth(const uint8_t* c) {
    // A stored width of 0 or less stands for one not set yet and gives the default; smaller stored
    // widths are raised to the minimum.
    const int32_t stored = c ? view::ContentI16(c, content::kListColumnWidth) : 0;
    return stored <= 0 ? kAudioNamesColumn : std::max(stored, kAudioNamesColumnMin);
}

void AudioSetNamesColumnWidth(uint8_t* c, int32_t width) {
    // Limited to 32767, because the width is stored in 16 bits and read back as a signed number; a
    // larger one would come back negative and be replaced by the default.
    if (c)
        view::SetContentU16(c, content::kListColumnWidth,
                            uint16_t(std::clamp(width, kAudioNamesColumnMin, 32767)));
}

gui::HWND AudioWindowRenameField() {
    return Rename().field;
}

void AudioWindowEndRename(bool apply) {
    EndRename(apply);
}

bool AudioWindowMessageConcerns(const view::InternalMessage& m, const uint8_t* c) {
    // Codes with bit 7 set stand for the code without it.
    const uint16_t plain = uint16_t(m.code & 0xFF7F);
    // Messages of another song are ignored, except a changed overview, which is accepted whatever
    // song it carries. The mask above turns 643, which is 515 with bit 7 set, into 515.
    if (m.song != song::CurrentSong() && plain != kMsgOverview) return false;
    // The window's own posts are skipped, as it has already repainted itself for them.
    if (m.target && m.target == c && NotOwn(plain)) return false;
    return NotOwn(plain) || plain == kMsgOverview || plain == 526 || plain == 1026;
}

void AudioWindowPost(uint16_t flags, uint16_t code, int32_t subject, intptr_t value) {
    uint8_t* c = view::CurrentContent();
    view::EditorWindow* w = c ? view::EditorWindowOfContent(c) : nullptr;
    const bool audio_window = w && w->record && view::ContentType(c) == kAudioWindowTypeWord;
    (void)flags;
    // From an audio window the repaint happens here and the message carries that window, which
    // then skips it. From elsewhere no window is named, so audio windows do not take the message
    // for their own.
    if (audio_window) Invalidate(c);
    view::PostMsgToWindowValues(code, audio_window ? c : nullptr, subject, value, 0);
}

void AudioScrollToRow(int32_t id, int32_t region, bool unfold) {
    uint8_t* e = AudioFileById(id);
    if (!e) return;
    // Unfolded before the scroll is worked out, because the regions of a folded file take up no
    // rows in the list.
    if (unfold && !(e[afe::kFlags] & afe::kFlagUnfolded)) {
        e[afe::kFlags] |= afe::kFlagUnfolded;
        AudioWindowPost(0x2100, kMsgRedraw, id, -1);
    }
    uint8_t* c = view::CurrentContent();
    // Only a current audio window is scrolled; the unfolding above has taken effect in any case.
    if (!c || view::ContentType(c) != kAudioWindowTypeWord) return;
    const int32_t height = int32_t(view::ContentU16(c, content::kHeight)) - kAudioListTop;
    const int32_t scroll = AudioScrollPositionForRow(MetricsOfView(), id, region, VScroll(c), height);
    if (scroll == VScroll(c)) return;
    view::SetContentU32(c, content::kVPosition, uint32_t(scroll));
    Invalidate(c);
}

namespace {

// Key commands 400 and 401 (the adjacent rows) and 402 (the play switch) on the current window.
template <int Direction> int adjacent_row_key(int parameter) {
    // With one of these bits the call asks whether the command is available and must change
    // nothing.
    if (parameter & 0x300) return song::CurrentSong() != nullptr;
    if (!song::CurrentSong()) return 0;
    AudioSelectAdjacentRow(Direction, Metrics());
    AudioWindowPost(0x500, kMsgSelection, -1, -1);
    return 0;
}
int play_key(int parameter) {
    if (parameter & 0x300) return song::CurrentSong() != nullptr;
    if (song::CurrentSong()) AudioWindowPlayRegion();
    return 0;
}

} // namespace

// Registers the window's drawing and message procedure, its three key commands and the posts the
// pool sends on changes.
void InstallAudioWindow() {
    view::SetTemplateProcedure(kAudioWindowTemplate, AudioWindowContent);
    view::SetCommandHandler(400, adjacent_row_key<0>, 0);
    view::SetCommandHandler(401, adjacent_row_key<1>, 0);
    view::SetCommandHandler(402, play_key, 0);
    // A file whose overview changed shows it.
    SetOverviewChangedHook([](int32_t) { view::PostMsg(kMsgOverview); });
    // The pool's own changes concern every window, this one too.
    SetAudioPoolPost(
        [](uint16_t code, int32_t subject) { view::PostMsgToWindowValues(code, nullptr, subject, -1, 0); });
    InstallAudioWindowCommands();
}

} // namespace mizar::audio::files
