/*
 * Draws one audio file as a waveform with rulers, markers and quantize rows, and turns clicks,
 * keys and messages into changes of its selection, regions, view and samples.
 * AudioOpenSampleEditor binds a file to the window and fits the zoom; SampleEditorContent then
 * draws or handles delivered messages, and the handlers set by attach lead to SampleEditorClick
 * and SampleEditorKey. Session, view and selection are shared by the whole program, so there is
 * one editor window, whose record W() holds. Drawing and mouse code use the same conversions
 * between frames and columns and have to agree on them.
 */
#include "audio/files/windows/sample_editor_window.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/gdi.h"
#include "app/platform/preferences_page.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/factory_process.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/overview_render.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_events.h"
#include "audio/files/region_markers.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_editor_view.h"
#include "audio/files/sample_process.h"
#include "audio/files/windows/audio_quantize_window.h"
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/sample_function_dialogs.h"
#include "audio/files/windows/tool_row.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/preferences_window.h"

namespace mizar::audio::files {

namespace {

namespace content = view::content;
using platform::le16;
using platform::le32;

constexpr uint32_t kBack = 0xF4F4F4, kLaneBack = 0xFFFFFF, kWave = 0x1E4A8C, kCentre = 0xA0A0A0,
                   kPlayLine = 0xD02020, kMenuBack = 0xD8D8D8, kRulerBack = 0xE4E4E4, kText = 0x000000,
                   kStripBack = 0xECECEC;
constexpr int kModShift = 4, kModCtrl = 8, kModAlt = 16;
constexpr int32_t kToolAudition = 12, kToolPencil = 14, kToolMove = 18, kToolForbidden = 29;
// One entry more than there are menus: title m owns the x from entry m up to, but not including,
// entry m + 1. A click at x 80 lies between 70 and 104 and opens menu 1; the last entry is the
// right edge of the last title.
constexpr int32_t kMenuTitleX[kSampleEditorMenuCount + 1] = {4, 70, 104, 170, 222, 256};

uint32_t colour(uint32_t rgb) {
    // The constants above are 0xRRGGBB, while the system's colour word keeps red in the lowest
    // byte, so red and blue change places. The 0x02 on top asks Windows for the nearest palette
    // colour. kWave, 0x1E4A8C, becomes 0x028C4A1E.
    return 0x02000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// State of the one editor window. record is null while no window is attached, which invalidate
// tests before using it. base_close keeps the handler that close_query replaced, so that closing
// can go on to it.
struct WindowState {
    app::WindowRecord* record = nullptr;
    app::WindowHandler base_close = nullptr;
    bool refused = false;          // the last click was refused (forbidden cursor)
    gui::HCURSOR cursor = nullptr; // the cursor the last marker press left
    std::vector<std::pair<int32_t, std::string>> ruler_labels; // of the last drawing
    int32_t pencil_strokes = 0;
    bool rows_fitted = false; // the channels' zoom leaves room for the audio quantize's rows
    int32_t play_frame = -1;  // where an audition's audio is (the play line), -1 for none
};
// Fills take the fore colour, lines the pen's: both follow.
void ink(uint32_t rgb) {
    app::SetForeColorRef(colour(rgb));
    app::SetPenColorRef(colour(rgb));
}

WindowState& W() {
    static WindowState w;
    return w;
}

gui::HWND window_of(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    return w && w->record ? w->record->window : nullptr;
}

void invalidate() {
    // This marks the window for repainting and draws nothing itself, so state changed after the
    // call but before the repaint still shows. Without an open window it does nothing.
    if (W().record && W().record->window) gui::InvalidateRect(W().record->window, nullptr, false);
}

int32_t client_width(const uint8_t* c) {
    return view::ContentU16(c, content::kWidth);
}
int32_t client_height(const uint8_t* c) {
    return view::ContentU16(c, content::kHeight);
}

bool stereo(uint8_t* e) {
    return SampleEditorPartner(e) != nullptr;
}

// The entry and channel of lane i: an interleaved file's own channels, a split pair's two files.
uint8_t* lane_entry(uint8_t* e, int32_t lane, int32_t* channel) {
    *channel = 0;
    if (lane == 0) return e;
    // For an interleaved stereo file the partner is the entry itself, so lane 1 is channel 1 of
    // the same file. Any other partner is the second file of a split pair, read from its channel
    // 0. A file without a partner gives null, which is also how stereo() tells that there is one
    // lane.
    uint8_t* p = SampleEditorPartner(e);
    if (p == e) {
        *channel = 1;
        return e;
    }
    return p;
}

int32_t lane_top(int32_t lane) {
    const SampleEditorView& v = SampleEditorViewOf();
    // The lane number may equal the number of lanes: the result is then the bottom edge of the
    // last lane, which is where quantize_rows starts.
    return kSeWaveTop + lane * SampleEditorLaneHeight(v) - v.v_scroll;
}
int32_t lane_centre(int32_t lane) {
    return lane_top(lane) + SampleEditorViewOf().amplitude_scale + 1;
}

int32_t y_of(int32_t lane, int32_t sample16) {
    const int32_t scale = SampleEditorViewOf().amplitude_scale;
    // Positive samples lie higher, and y grows downwards, so the scaled value is taken from the
    // centre. With a scale of 100, a sample of 16384 gives 16384 * 100 / 32767 = 50 and lands 50
    // pixels above the centre line.
    return lane_centre(lane) - sample16 * scale / 32767;
}

// --- Drawing ---

// The tool buttons stand in the menu bar, after the titles.
constexpr int32_t kToolRowX = kSeToolRowX;
static_assert(kToolRowX >= kMenuTitleX[kSampleEditorMenuCount] + 8, "the tools stand after the titles");
constexpr int32_t kToolRowWidth = ToolRowWidth(4);

void draw_menu_bar(const uint8_t* c, int32_t width) {
    ink(kMenuBack);
    app::FillBox(0, 0, width, kSeMenuHeight);
    ink(kText);
    app::SetFontSize(0);
    for (int m = 0; m < kSampleEditorMenuCount; ++m)
        app::DrawStringTransparent(kMenuTitleX[m], 2, SampleEditorMenuTitle(m));
    if (ToolRowOfWindows().draw) ToolRowOfWindows().draw(c, kToolRowX, 0, kToolRowWidth);
    ink(kText);
    app::DrawHLine(0, kSeMenuHeight - 1, width);
}

void draw_info(uint8_t* e) {
    const SampleEditorView& v = SampleEditorViewOf();
    const SampleEditorState& ed = SampleEditor();
    const uint32_t rate = le32(e + afe::kRate);
    ink(kRulerBack);
    app::FillBox(0, kSeTop, kSeInfoWidth, kSeTopHeight);
    ink(kText);
    app::FrameBox(0, kSeTop, kSeInfoWidth, kSeTopHeight);
    app::SetFontSize(0);
    app::DrawStringTransparent(4, kSeTop + 1,
                               "Start " + SampleEditorTimeText(ed.selection_start, v.time_format, rate));
    app::DrawStringTransparent(
        4, kSeTop + 14,
        "Length " + SampleEditorTimeText(ed.selection_end - ed.selection_start, v.time_format, rate));
}

void draw_overview(uint8_t* e, int32_t width) {
    const SampleEditorView& v = SampleEditorViewOf();
    const int32_t x0 = kSeInfoWidth + 4, w = width - 14 - x0, h = kSeTopHeight;
    if (w < 2) return;
    app::SetBackColorRef(colour(kStripBack));
    app::EraseBox(x0, kSeTop, w, h);
    if (app::Handle ov = OverviewOfEntry(e)) {
        OverviewPicture picture;
        // The overview's data is reached through a handle, so it is locked while the picture is
        // built from it and unlocked as soon as that is done, whether or not there is something to
        // draw.
        app::HandleLock(ov);
        const int32_t n = OverviewRenderPicture(&picture, w, h, w, 0, true, app::HandleData(ov),
                                                int32_t(app::HandleGetSize(ov)), 0, 0);
        app::HandleUnlock(ov);
        if (n > 0) {
            ink(kWave);
            OverviewPictureDraw(x0, kSeTop, picture, n);
        }
    }
    // An empty file counts as one frame here, which keeps px from dividing by zero. px multiplies
    // in 64 bits before it divides, so long files don't overflow: in a strip 400 wide, frame 20000
    // of 80000 gives 100 pixels from x0.
    const int64_t frames = std::max<int64_t>(SampleEditorFrames(e), 1);
    auto px = [&](int64_t f) { return x0 + int32_t(f * w / frames); };
    const SampleEditorState& ed = SampleEditor();
    // Selection inverted, the visible part framed: both exclusive-or, movable without a redraw.
    if (ed.selection_end > ed.selection_start)
        app::InvertBox(px(ed.selection_start), kSeTop,
                       std::max(px(ed.selection_end) - px(ed.selection_start), 1), h);
    const int64_t first = ColumnsToFrames(v, v.h_scroll),
                  last = ColumnsToFrames(v, int64_t(v.h_scroll) + SampleEditorViewWidth());
    app::FrameBoxXor(px(first), kSeTop, std::max(px(std::min(last, frames)) - px(first), 2), h);
    ink(kText);
    app::FrameBox(x0, kSeTop, w, h);
}

// Frames per pixel of the view, and the window x of a frame.
double pixels_per_frame() {
    const SampleEditorView& v = SampleEditorViewOf();
    // A single frame can round to no column at all when many share one, so the ratio is measured
    // over 2^20 frames. At 256 samples a column that span is 4096 columns, which gives 1/256 pixel
    // a frame.
    return double(FramesToColumns(v, 1 << 20)) / double(1 << 20);
}

// Event words stand the song start for bar 1; the tempo map counts from bar 1.
int32_t tempo_position_of_word(int32_t position) {
    song::SongArena* s = song::CurrentSong();
    return s ? position - int32_t(song::HeaderU32(s, song::hdr::kSongStart)) + song::ev::kBar1 : position;
}

// The region's song position for the song-time and bars scales: the remembered arrange event's,
// the region's anchor sounding there; 0 (the song start) without one.
int32_t region_song_position(uint8_t* e, int64_t frame, int32_t* position) {
    const SampleEditorView& v = SampleEditorViewOf();
    const int32_t bar1 = song::ev::kBar1;
    int64_t from = 0;
    int32_t base = bar1;
    if (v.remembered_event != 0 && v.current_region >= 0 && v.current_region < AudioEntryRegionCount(e)) {
        const uint8_t* r = RegionAt(e, v.current_region);
        // This is the frame of the file that sounds at the remembered event: the anchor is stored
        // relative to the region's start, so the two are added. Without an event or a valid
        // region, frame 0 is placed at bar 1.
        from = int64_t(int32_t(le32(r + arg::kStart))) + int32_t(le32(r + arg::kAnchor));
        base = tempo_position_of_word(v.remembered_event);
    }
    // The tick conversion is given a positive length, so a frame before the anchor is converted by
    // its distance and subtracted. With the anchor at frame 10000, frame 4000 lies 6000 samples
    // before the base. Distances are capped at INT32_MAX before they are narrowed to 32 bits.
    const int64_t d = frame - from;
    *position = d >= 0 ? base + SongTicksForSamples(base, int32_t(std::min<int64_t>(d, INT32_MAX)))
                       : base - SongTicksForSamples(base, int32_t(std::min<int64_t>(-d, INT32_MAX)));
    return base;
}

void ruler_label(int32_t x, const std::string& text, bool centred = true) {
    size_t lead = text.find_first_not_of(' ');
    const std::string t = lead == std::string::npos ? text : text.substr(lead);
    app::DrawStringTransparent(centred ? x - app::TextWidth(t) / 2 : x + 2, kSeRulerTop, t);
    W().ruler_labels.emplace_back(x, t);
}

void ruler_time(uint8_t* e, int32_t width, bool song_time) {
    const SampleEditorView& v = SampleEditorViewOf();
    const int32_t rate = int32_t(le32(e + afe::kRate));
    const double ppf = pixels_per_frame();
    const int32_t label = app::TextWidth("12:23:12:123");
    const int64_t step = RulerTimeStep(ppf, label, rate, song_time ? kRulerSongTimeFirst : 0);
    int64_t offset = 0;
    if (song_time && v.remembered_event != 0 && v.current_region >= 0) {
        // Times of the song: the region's anchor sounds at the remembered event's position.
        const uint8_t* r = RegionAt(e, v.current_region);
        // offset turns a frame of the file into a time of the song. If the anchor is frame 1000
        // and sounds at song sample 50000, offset is 49000: the label for 60000 then belongs to
        // frame 11000, which is why the loop counts in t and draws at t - offset.
        offset = int64_t(SongSamplesBetween(song::ev::kBar1, tempo_position_of_word(v.remembered_event))) -
                 (int64_t(int32_t(le32(r + arg::kStart))) + int32_t(le32(r + arg::kAnchor)));
    }
    const int64_t left = ColumnsToFrames(v, v.h_scroll) + offset;
    for (int64_t t = (left / step) * step;; t += step) {
        const int32_t x = SampleEditorColumnX(t - offset);
        if (x >= width) break;
        if (x < kSeLeftRuler) continue;
        app::DrawVLine(x, kSeRulerTop + 9, 5);
        ruler_label(x, FormatHmsMs(t, rate > 0 ? rate : 44100));
    }
}

void ruler_samples(int32_t width) {
    const SampleEditorView& v = SampleEditorViewOf();
    const int64_t step = RulerSampleStep(pixels_per_frame(), 2 * 10 * app::TextWidth("0"));
    // Integer division rounds the first visible frame down to a multiple of the step: with a step
    // of 1000, frame 12345 starts the marks at 12000, and one that lies left of the lanes is
    // skipped below.
    const int64_t first = ColumnsToFrames(v, v.h_scroll) / step * step;
    for (int64_t f = first;; f += step) {
        const int32_t x = SampleEditorColumnX(f);
        if (x >= width) break;
        if (x < kSeLeftRuler) continue;
        app::DrawVLine(x, kSeRulerTop + 9, 5);
        ruler_label(x, std::to_string(f));
    }
}

// Bars and beats of the song's tempo map at the region's song position: a long tick and the bar's
// number, beat ticks when beats are 3 pixels apart, division ticks of height 5 when divisions are.
void ruler_bars(uint8_t* e, int32_t width) {
    const SampleEditorView& v = SampleEditorViewOf();
    view::FieldState& f = view::Fields();
    int32_t origin = 0, p0 = 0, p1 = 0;
    region_song_position(e, 0, &origin);
    region_song_position(e, ColumnsToFrames(v, v.h_scroll), &p0);
    region_song_position(e, ColumnsToFrames(v, int64_t(v.h_scroll) + (width - kSeLeftRuler)), &p1);
    // Frame 0 of the file sounds at `origin`: a position's x goes through the tempo map from there.
    auto x_of = [&](int32_t position) {
        const int64_t frames = position >= origin ? int64_t(SongSamplesBetween(origin, position))
                                                  : -int64_t(SongSamplesBetween(position, origin));
        return SampleEditorColumnX(frames);
    };
    // Positions carry 8 more bits below the tick than the field lengths do, hence the shift. The
    // lower limit of 1 keeps the step from becoming 0, which would break the remainder below and
    // stop the loop from advancing.
    const int32_t beat = std::max(f.beat_length, 1) << 8, division = std::max(f.division_length, 1) << 8;
    const bool beats = x_of(p0 + beat) - x_of(p0) >= 3;
    const bool divisions = beats && x_of(p0 + division) - x_of(p0) >= 3;
    const int32_t step = divisions ? std::min(division, beat) : beat;
    const int32_t bar1 = song::ev::kBar1;
    // The doubled remainder rounds down before bar 1 too, where a plain % turns negative. With a
    // step of 100 and p0 30 before bar 1, -30 % 100 is -30, plus 100 is 70, and p starts 70 lower,
    // exactly 100 before bar 1.
    int32_t p = p0 - ((p0 - bar1) % step + step) % step;
    for (; p <= p1 && p < 0x7F000000; p += step) {
        const int32_t x = x_of(p);
        if (x >= width) break;
        if (x < kSeLeftRuler) continue;
        // BarOfPosition also leaves the rest of the position in the shared fields, so it must run
        // before remainder_ticks is read. Zero there means that p is the start of a bar.
        const int32_t bar = view::BarOfPosition(p);
        if (f.remainder_ticks == 0) {
            app::DrawVLine(x, kSeRulerTop + 2, 12);
            ruler_label(x, std::to_string(bar), false);
        } else if (beats && ((p - bar1) % beat) == 0) {
            app::DrawVLine(x, kSeRulerTop + 8, 6);
        } else if (divisions) {
            app::DrawVLine(x, kSeRulerTop + 9, 5);
        }
    }
}

void DrawEditorRuler(uint8_t* e, int32_t width) {
    const SampleEditorView& v = SampleEditorViewOf();
    W().ruler_labels.clear();
    ink(kRulerBack);
    app::FillBox(0, kSeRulerTop, width, kSeRulerHeight);
    ink(kText);
    app::SetFontSize(0);
    // The low two bits choose the scale: 1 is time in the file, 2 time in the song, 3 bars and
    // beats, and 0 falls to the default, sample numbers.
    switch (v.time_format & 3) {
    case 1:
        ruler_time(e, width, false);
        break;
    case 2:
        ruler_time(e, width, true);
        break;
    case 3:
        ruler_bars(e, width);
        break;
    default:
        ruler_samples(width);
        break;
    }
    app::DrawHLine(0, kSeRulerTop + kSeRulerHeight - 1, width);
}

void draw_amplitude_ruler(int32_t lane) {
    const SampleEditorView& v = SampleEditorViewOf();
    const int32_t scale = v.amplitude_scale;
    ink(kRulerBack);
    app::FillBox(0, lane_top(lane), kSeLeftRuler, SampleEditorLaneHeight(v));
    ink(kText);
    app::SetFontSize(0);
    const int32_t step = AmplitudeRulerStep(scale);
    // Labels stand at least 50 percent apart however fine the ticks are. With a step of 10 the
    // ticks at -100, -50, 0, 50 and 100 are 6 pixels long and carry text, and the ones between are
    // 3 long.
    const int32_t label_step = std::max(step, 50);
    for (int32_t pct = -100; pct <= 100; pct += step) {
        const int32_t y = lane_centre(lane) - pct * scale / 100;
        app::DrawHLine(kSeLeftRuler - (pct % label_step == 0 ? 6 : 3), y, pct % label_step == 0 ? 6 : 3);
        if (pct % label_step == 0) {
            // With the flag 2 set the label is a sample value instead of a percentage: 50 becomes
            // 50 * 32767 / 100 = 16383.
            const std::string text =
                (v.view_flags & 2) ? std::to_string(pct * 32767 / 100) : std::to_string(pct);
            app::DrawStringTransparent(2, y - 6, text);
        }
    }
    app::DrawVLine(kSeLeftRuler - 1, lane_top(lane), SampleEditorLaneHeight(v));
}

void draw_lane(uint8_t* e, int32_t lane, int32_t width) {
    SampleEditorView& v = SampleEditorViewOf();
    int32_t channel = 0;
    uint8_t* x = lane_entry(e, lane, &channel);
    const int32_t top = lane_top(lane), lane_h = SampleEditorLaneHeight(v), columns = width - kSeLeftRuler;
    ink(kLaneBack);
    app::FillBox(kSeLeftRuler, top, columns, lane_h);
    ink(kCentre);
    app::DrawHLine(kSeLeftRuler, lane_centre(lane), columns);
    draw_amplitude_ruler(lane);
    if (!x) return;
    // A file reference of 0 or less is taken as a closed file. It is opened for this drawing then,
    // and opened remembers that, so a file the editor already holds open isn't closed at the end.
    const bool opened = int16_t(le16(x + afe::kFileRef)) <= 0 && AudioFileOpen(x) == 0;
    ink(kWave);
    // A positive value is the number of samples in one column; a negative one is the number of
    // columns for one sample, with the sign turned round in the second branch.
    const int32_t s = v.samples_per_column;
    if (s >= 1) {
        DisplayCache& cache = v.cache[lane];
        // The cache gives a low and a high sample value for a column. y grows downwards, so the
        // high one gives the upper end y0, and a flat column still gets a line of 1 pixel. If the
        // cache can't be filled, the lane stays at its centre line.
        if (DisplayCacheFill(cache, x, channel, s, v.h_scroll, columns) == 0) {
            for (int32_t k = 0; k < columns; ++k) {
                int16_t lo, hi;
                if (!DisplayCacheColumn(cache, v.h_scroll + k, &lo, &hi)) continue;
                const int32_t y0 = y_of(lane, hi), y1 = y_of(lane, lo);
                app::DrawVLine(kSeLeftRuler + k, y0, std::max(y1 - y0 + 1, 1));
            }
        }
    } else {
        // Zoomed in: k columns a sample, as steps (sample and hold) or lines.
        const int32_t k = -s;
        // The first sample may be cut off at the left and the last at the right, which the 2 extra
        // samples allow for. With 4 columns a sample, a scroll of 10 starts at sample 2, placed 2
        // columns left of the lane's edge.
        const int32_t first = v.h_scroll / k, count = columns / k + 2;
        std::vector<int16_t> samples;
        if (SampleEditorReadSamples16(x, channel, first, count, &samples) == 0) {
            const int32_t frames = SampleEditorFrames(x);
            int32_t prev_x = -1, prev_y = 0;
            for (int32_t i = 0; i < count && first + i < frames; ++i) {
                const int32_t cx = kSeLeftRuler + (first + i) * k - v.h_scroll,
                              cy = y_of(lane, samples[size_t(i)]);
                if (v.view_flags & 1) {
                    if (prev_x >= 0) app::DrawVLine(cx, std::min(prev_y, cy), std::abs(cy - prev_y) + 1);
                    app::DrawHLine(cx, cy, k);
                } else if (prev_x >= 0) {
                    app::DrawLine(prev_x, prev_y, cx, cy);
                }
                prev_x = cx;
                prev_y = cy;
            }
        }
    }
    if (opened) AudioFileClose(x);
}

void draw_selection(uint8_t* e, int32_t width, int32_t lanes) {
    const SampleEditorState& ed = SampleEditor();
    const SampleEditorView& v = SampleEditorViewOf();
    const int32_t top = lane_top(0), h = SampleEditorLaneHeight(v) * lanes;
    // Both ends are cut to the lanes, so a selection partly scrolled out of view still inverts the
    // part that shows. An empty selection becomes a single line, drawn by exclusive-or like the
    // inversion, so it stands out against the wave.
    const int32_t x0 = std::max(SampleEditorColumnX(ed.selection_start), kSeLeftRuler);
    const int32_t x1 =
        std::min(SampleEditorColumnX(std::min(ed.selection_end, SampleEditorFrames(e))), width);
    if (ed.selection_end > ed.selection_start) {
        if (x1 > x0) app::InvertBox(x0, top, x1 - x0, h);
    } else if (x0 >= kSeLeftRuler && x0 < width) {
        app::DrawVLineXor(x0, top, h);
    }
}

// The line where an audition's audio is, over the lanes.
void draw_play_line(int32_t width, int32_t lanes) {
    if (W().play_frame < 0) return;
    const int32_t x = SampleEditorColumnX(W().play_frame);
    if (x < kSeLeftRuler || x >= width) return;
    ink(kPlayLine);
    app::FillBox(x, lane_top(0), 1, SampleEditorLaneHeight(SampleEditorViewOf()) * lanes);
}

void draw_help(const uint8_t* c, int32_t width) {
    const int32_t y = client_height(c) - kSeHelpHeight;
    ink(kMenuBack);
    app::FillBox(0, y, width, kSeHelpHeight);
    ink(kText);
    app::SetFontSize(0);
    app::DrawStringTransparent(4, y + 1, SampleEditorSessionOf().help_text);
}

// --- Region markers ---

// The markers sit over the top of the waveform, in three rows of icons.
constexpr int32_t kMarkerStripTop = kSeMarkerTop, kMarkerStripHeight = 28;

std::vector<RegionMarker> markers_of(uint8_t* e) {
    // The layout is computed afresh from the region for both drawing and clicking, so the boxes a
    // press is tested against match the icons on screen.
    const SampleEditorView& v = SampleEditorViewOf();
    const SampleEditorSession& s = SampleEditorSessionOf();
    return RegionMarkersLayout(
        e, SampleEditorPartner(e), s.file_id, v.current_region,
        [](int64_t f) { return SampleEditorColumnX(f); }, kMarkerStripTop, s.min_region_length,
        s.anchor_follows);
}

// The icon's box: the anchor's wedge centred on its frame, the start's flag to the right of it,
// the end's and the loop end's to the left.
int32_t marker_box_x(const RegionMarker& m) {
    switch (m.which) {
    case kMarkerAnchor:
        return m.x - m.width / 2;
    case kMarkerEnd:
    case kMarkerLoopEnd:
        return m.x - m.width + 1;
    default:
        return m.x;
    }
}

bool marker_in_view(const RegionMarker& m, int32_t width) {
    // The marker's frame decides, not its icon: one whose frame is just outside the lanes is left
    // out although part of its icon would reach in. Drawing and clicking share this test.
    return m.x >= kSeLeftRuler && m.x < width;
}

void DrawRegionMarkerIcon(const RegionMarker& m) {
    ink(m.kind ? 0x106010 : 0x1010A0);
    const int32_t x0 = marker_box_x(m);
    for (int32_t row = 0; row < m.height; ++row)
        for (int32_t bit = 0; bit < 16 && bit < m.width + 1; ++bit)
            if (m.icon[row] & (0x8000u >> bit)) app::FillBox(x0 + bit, m.y + row, 1, 1);
}

void draw_markers(uint8_t* e, int32_t width) {
    const SampleEditorView& v = SampleEditorViewOf();
    if (v.current_region < 0 || v.current_region >= AudioEntryRegionCount(e)) return;
    std::vector<RegionMarker> ms = markers_of(e);
    for (const RegionMarker& m : ms) {
        if (!marker_in_view(m, width)) continue;
        // A thin line from the icon down through the lanes shows the exact frame.
        ink(m.kind ? 0x60A060 : 0x8080D0);
        app::DrawVLine(m.x, m.y + m.height, 3);
        DrawRegionMarkerIcon(m);
    }
    const uint8_t* r = RegionAt(e, v.current_region);
    const std::string name = AudioRegionName(r);
    const int32_t xs = SampleEditorColumnX(int32_t(le32(r + arg::kStart)));
    if (!name.empty() && xs >= kSeLeftRuler && xs < width) {
        ink(kText);
        app::SetFontSize(0);
        app::DrawStringTransparent(xs + kMarkerIconWidth + 2, kMarkerStripTop + 1,
                                   RegionRulerLabel(v.current_region, name, v.remembered_event != 0));
    }
}

// The padlock shown over a region that may not move.
gui::HCURSOR padlock_cursor() {
    // The cursor is made on the first call and kept, and SampleEditorPadlockShown relies on
    // getting the same handle again. The masks start out fully transparent; a set bit of the shape
    // clears its bit in the AND mask, which with a zero XOR bit gives black.
    static gui::HCURSOR c = [] {
        uint32_t and_rows[32], xor_rows[32];
        for (int i = 0; i < 32; ++i)
            and_rows[i] = 0xFFFFFFFFu, xor_rows[i] = 0;
        constexpr uint16_t shape[16] = {0x0FC0, 0x1860, 0x3030, 0x3030, 0x3030, 0x3030, 0xFFFC, 0xFFFC,
                                        0xFCFC, 0xF87C, 0xF87C, 0xFCFC, 0xFCFC, 0xFFFC, 0xFFFC, 0x0000};
        for (int i = 0; i < 16; ++i)
            and_rows[i + 4] = ~(uint32_t(shape[i]) << 12);
        return gui::CreateCursor(10, 12, and_rows, xor_rows);
    }();
    return c;
}

// A press on a marker: a locked region shows the padlock and stays; otherwise the marker's drag
// follows the mouse, the edges snap to zero crossings when that is on, and the region's users
// hear of it. 0 when the press was not on a marker.
int32_t HandleRegionMarker(RegionMarker& m, int32_t x, SampleDragStep drag, void* context) {
    const SampleEditorView& v = SampleEditorViewOf();
    // The empty loop keeps calling drag until the button is released, so the hold is used up here
    // and the region stays put. The padlock is left as the cursor afterwards.
    if (RegionMarkerLocked(m)) {
        W().cursor = padlock_cursor();
        gui::SetCursor(W().cursor);
        int32_t mx = x, my = m.y;
        while (drag && drag(context, &mx, &my)) {
        }
        return 2;
    }
    // This comes before the loop because a step gives m.drag the whole distance from the press,
    // not the distance since the last step. Pressed at frame 1000 and moved over 1200 to 1500, the
    // marker is given 200 and then 500.
    RegionMarkerBeginDrag(m);
    const int64_t from = ColumnsToFrames(v, int64_t(x - kSeLeftRuler) + v.h_scroll);
    bool changed = false;
    int32_t mx = x, my = m.y;
    while (drag && drag(context, &mx, &my)) {
        const int64_t to = ColumnsToFrames(v, int64_t(mx - kSeLeftRuler) + v.h_scroll);
        changed |= m.drag(m, to - from);
        invalidate();
    }
    if (changed) {
        // The snap comes first, so the hook, the selection and the other windows get the marker's
        // final place. All of this is left out when no step changed anything.
        if (SampleEditorSessionOf().zero_crossings) RegionMarkerSnap(m);
        if (AudioPool().region_changed) AudioPool().region_changed(m.file_id, m.region_index);
        SampleEditorState& ed = SampleEditor();
        // Markers of kind 0 belong to the region itself and the others to its loop; the selection
        // takes over whichever span was dragged, as start and start plus length.
        if (m.kind == 0) {
            ed.selection_start = int32_t(le32(m.region + arg::kStart));
            ed.selection_end = ed.selection_start + int32_t(le32(m.region + arg::kLength));
        } else {
            ed.selection_start = int32_t(le32(m.region + arg::kLoopStart));
            ed.selection_end = ed.selection_start + int32_t(le32(m.region + arg::kLoopLength));
        }
        view::PostMsgToWindowValues(515, nullptr, m.file_id, m.region_index, 0);
    }
    W().cursor = gui::LoadSystemCursor(gui::IDC_ARROW);
    gui::SetCursor(W().cursor);
    return 1;
}

// The markers of the shown region under a press, the last drawn first.
int32_t DrawRegionMarkers(uint8_t* e, int32_t x, int32_t y, int32_t width, SampleDragStep drag,
                          void* context) {
    const SampleEditorView& v = SampleEditorViewOf();
    if (v.current_region < 0 || v.current_region >= AudioEntryRegionCount(e)) return 0;
    std::vector<RegionMarker> ms = markers_of(e);
    for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
        RegionMarker& m = *it;
        if (!marker_in_view(m, width)) continue;
        const int32_t bx = marker_box_x(m);
        if (x < bx || x >= bx + m.width || y < m.y || y >= m.y + m.height) continue;
        // The results 1 and 2 are both non-zero, so SampleEditorClick counts the press on a locked
        // marker as used and doesn't start a selection below it.
        return HandleRegionMarker(m, x, drag, context);
    }
    return 0;
}

// The mouse while an audition holds: the frame under it, with the view scrolling at the edges.
struct AuditionDrag {
    SampleDragStep drag;
    void* context;
    int32_t x, y;
};

// The audition calls this while it runs, with the frame it has reached, and gets the frame under
// the mouse back through frame; false tells it that the mouse was released. Beyond either edge of
// the lanes the view scrolls by 8 columns a call while there is content left. context points to a
// local variable of the function that started the audition, so it must not be kept after that
// call.
bool audition_held(void* context, int32_t reached, int32_t* frame) {
    auto* a = static_cast<AuditionDrag*>(context);
    W().play_frame = reached;
    if (!a->drag || !a->drag(a->context, &a->x, &a->y)) return false;
    SampleEditorView& v = SampleEditorViewOf();
    if (a->x >= kSeLeftRuler + SampleEditorViewWidth() &&
        v.h_scroll + SampleEditorViewWidth() < v.content_width)
        v.h_scroll += 8;
    else if (a->x < kSeLeftRuler && v.h_scroll > 0)
        v.h_scroll = std::max(v.h_scroll - 8, 0);
    *frame = SampleEditorFrameAt(a->x);
    invalidate();
    return true;
}

// The speaker cursor shown while an audition plays.
gui::HCURSOR speaker_cursor() {
    static gui::HCURSOR c = [] {
        uint32_t and_rows[32], xor_rows[32];
        for (int i = 0; i < 32; ++i)
            and_rows[i] = 0xFFFFFFFFu, xor_rows[i] = 0;
        constexpr uint16_t shape[14] = {0x0100, 0x0300, 0x0720, 0xFF10, 0xFF48, 0xFF28, 0xFF28,
                                        0xFF28, 0xFF48, 0xFF10, 0x0720, 0x0300, 0x0100, 0x0000};
        for (int i = 0; i < 14; ++i)
            and_rows[i + 8] = ~(uint32_t(shape[i]) << 12);
        return gui::CreateCursor(8, 14, and_rows, xor_rows);
    }();
    return c;
}

// A click in the ruler or with the audition tool: the file plays from there, following the mouse,
// while the button is held (a line shows where the audio is), and the frame reached moves a
// selection edge.
void AuditionAndSetSelectionEdge(uint8_t* e, int32_t x, int32_t y, int modifiers, SampleDragStep drag,
                                 void* context) {
    SampleEditorSession& s = SampleEditorSessionOf();
    SampleEditorState& ed = SampleEditor();
    const int32_t frame = SampleEditorFrameAt(x);
    AuditionDrag held{drag, context, x, y};
    int32_t reached = frame;
    if (s.audition_while_held) {
        W().cursor = speaker_cursor();
        gui::SetCursor(W().cursor);
        reached = s.audition_while_held(frame, s.file_id, SampleEditorViewOf().current_region, modifiers,
                                        audition_held, &held);
        // The line is taken away before the repaint: draw_play_line draws for a frame of 0 or
        // more, so a value left here would stay on screen.
        W().play_frame = -1;
        W().cursor = gui::LoadSystemCursor(gui::IDC_ARROW);
        gui::SetCursor(W().cursor);
    }
    if (AuditionSetSelectionEdge(reached, s.ruler_moves_nearer_edge, &ed.selection_start,
                                 &ed.selection_end) &&
        s.zero_crossings)
        SnapSelectionToZeroCrossings(e, &ed.selection_start, &ed.selection_end);
    invalidate();
}

// --- Audio quantize rows ---

// Below the waveform while the audio quantize runs on the shown file: the onsets ("Audio"), the
// grid ("Quantize") and where the onsets go ("Result").
constexpr uint32_t kOnsetBar = 0x2060B0, kGridTick = 0x606060, kResultBar = 0x20A040;
constexpr int32_t kQuantizeRowHeight = 18;

struct QuantizeRows {
    int32_t audio_top = 0, audio_height = 0, grid_top = 0, result_top = 0;
};

bool quantize_rows_shown() {
    return AudioQuantizeShows(SampleEditorSessionOf().file_id);
}

QuantizeRows quantize_rows(int32_t lanes) {
    const SampleEditorView& v = SampleEditorViewOf();
    QuantizeRows r;
    r.audio_top = lane_top(lanes);
    // The two lower rows are fixed at 18 pixels each, and the onset row gets what is left of the
    // extra rows: of 100 pixels, 64.
    r.audio_height = SampleEditorExtraRows(v, true) - 2 * kQuantizeRowHeight;
    r.grid_top = r.audio_top + r.audio_height;
    r.result_top = r.grid_top + kQuantizeRowHeight;
    return r;
}

int32_t onset_bar_height(int32_t peak) {
    // draw_onsets and quantize_click both take the height from here, so what is clicked is what is
    // drawn. With a scale of 60 a peak of 16384 gives 30 pixels; the least is 4, so a quiet onset
    // can still be seen and hit.
    return std::max(int32_t(int64_t(peak) * SampleEditorViewOf().amplitude_scale / 32768), 4);
}

int16_t grid_code() {
    const int16_t v = AudioQuantizeSettingsOf().quantize;
    return v == -14 ? 0 : v;
}

void draw_row_frame(int32_t top, int32_t height, int32_t width, const char* name) {
    ink(kLaneBack);
    app::FillBox(kSeLeftRuler, top, width - kSeLeftRuler, height);
    ink(kRulerBack);
    app::FillBox(0, top, kSeLeftRuler, height);
    ink(kText);
    app::SetFontSize(0);
    app::DrawStringTransparent(2, top + 2, name);
    app::DrawHLine(0, top, width);
    app::DrawVLine(kSeLeftRuler - 1, top, height);
}

void draw_onsets(const QuantizeRows& rows, int32_t width) {
    const AudioQuantizeState& q = AudioQuantizeOf();
    const std::vector<OnsetRecord>& r = q.records;
    const int32_t bottom = rows.audio_top + rows.audio_height - 1;
    // The first and last records are left out. Writing the test as i + 1 < size, not i < size - 1,
    // keeps it right for an empty list, where the unsigned subtraction would wrap to a huge
    // number.
    for (size_t i = 1; i + 1 < r.size(); ++i) {
        if ((r[i].cls & ~kOnsetExcluded) != kOnset) continue;
        const int32_t x = SampleEditorColumnX(OnsetAttackStart(r, i));
        if (x < kSeLeftRuler || x >= width) continue;
        const int32_t h = std::min(onset_bar_height(r[i].peak), rows.audio_height - 2);
        ink(kOnsetBar);
        if (r[i].cls & kOnsetExcluded)
            app::FrameBox(x - 1, bottom - h, 3, h);
        else
            app::FillBox(x - 1, bottom - h, 3, h);
    }
}

void draw_grid(const QuantizeRows& rows, int32_t width) {
    const SampleEditorView& v = SampleEditorViewOf();
    const int32_t first = int32_t(ColumnsToFrames(v, v.h_scroll));
    const int32_t last = int32_t(ColumnsToFrames(v, int64_t(v.h_scroll) + (width - kSeLeftRuler)));
    const int16_t code = grid_code();
    // The grid function works without the 8 lower bits of a position, so positions are shifted
    // down going in and up again coming out. The walk starts at the grid point before the left
    // edge.
    int32_t p =
        midifunctions::QuantizeEventsByGroove(AudioQuantizePositionOfFrame(first) >> 8, code).previous;
    ink(kGridTick);
    app::SetFontSize(0);
    // The loop normally ends at the right edge; the count of 4096 and the test that next lies
    // beyond p keep it from running on when the grid doesn't advance.
    for (int guard = 0; guard < 4096; ++guard) {
        const int32_t frame = AudioQuantizeFrameOfPosition(p << 8);
        if (frame > last) break;
        const int32_t x = SampleEditorColumnX(frame);
        if (x >= kSeLeftRuler && x < width) {
            const int32_t bar = view::BarOfPosition(p << 8);
            const bool bar_start = view::Fields().remainder_ticks == 0;
            app::DrawVLine(x, rows.grid_top + (bar_start ? 2 : 10), bar_start ? 15 : 7);
            if (bar_start) app::DrawStringTransparent(x + 2, rows.grid_top + 2, std::to_string(bar));
        }
        const int32_t next = midifunctions::QuantizeEventsByGroove(p, code).next;
        if (next <= p) break;
        p = next;
    }
    // The grid points onsets go to.
    const AudioQuantizeState& q = AudioQuantizeOf();
    ink(kOnsetBar);
    for (size_t i = 1; i + 1 < q.records.size(); ++i) {
        if (q.records[i].cls != kOnset) continue;
        const int32_t at = AudioQuantizePositionOfFrame(OnsetAttackStart(q.records, i)) >> 8;
        const int32_t point = midifunctions::QuantizeEventsByGroove(at, code).quantized;
        const int32_t x = SampleEditorColumnX(AudioQuantizeFrameOfPosition(point << 8));
        if (x >= kSeLeftRuler && x < width) app::FillBox(x - 2, rows.grid_top + kQuantizeRowHeight - 5, 5, 4);
    }
}

void draw_result(const QuantizeRows& rows, int32_t width) {
    const AudioQuantizeState& q = AudioQuantizeOf();
    ink(kResultBar);
    auto bar = [&](int32_t frame, int32_t peak) {
        const int32_t x = SampleEditorColumnX(frame);
        if (x < kSeLeftRuler || x >= width) return;
        // The bar is scaled to the row's 14 usable pixels and kept between 3 and 14: a peak of
        // 16384 gives 16384 * 14 / 32768 = 7.
        const int32_t h =
            std::clamp(int32_t(int64_t(peak) * (kQuantizeRowHeight - 4) / 32768), 3, kQuantizeRowHeight - 4);
        app::FillBox(x - 1, rows.result_top + kQuantizeRowHeight - 2 - h, 3, h);
    };
    // Engine mode shows the moves whose source lies from 0 up to the end of the quantized range.
    // Otherwise the notes are shown: their song position is turned into a frame, and their
    // velocity is multiplied by 256 to match the scale of a peak, so 64 becomes 16384.
    if (q.mode == kQuantizeEngine) {
        for (const QuantizeMove& m : q.moves)
            if (m.source >= 0 && m.source < q.start + q.length) bar(m.target, m.peak);
    } else {
        for (const QuantizeNote& n : q.notes)
            bar(AudioQuantizeFrameOfPosition(n.position), n.velocity * 256);
    }
}

void draw_quantize(int32_t width, int32_t lanes) {
    if (!quantize_rows_shown()) return;
    const QuantizeRows rows = quantize_rows(lanes);
    draw_row_frame(rows.audio_top, rows.audio_height, width, "Audio");
    draw_row_frame(rows.grid_top, kQuantizeRowHeight, width, "Quantize");
    draw_row_frame(rows.result_top, kQuantizeRowHeight, width, "Result");
    ink(kText);
    app::DrawHLine(0, rows.result_top + kQuantizeRowHeight, width);
    draw_onsets(rows, width);
    draw_grid(rows, width);
    draw_result(rows, width);
}

// A click on an onset's bar (within a column of it, inside its height) excludes it or takes it back.
bool quantize_click(int32_t x, int32_t y, int32_t lanes) {
    if (!quantize_rows_shown()) return false;
    const QuantizeRows rows = quantize_rows(lanes);
    // A click at the height of the rows counts as used, whether it hits a bar or not, so it
    // doesn't go on to the tools for the waveform.
    if (y < rows.audio_top || y >= rows.result_top + kQuantizeRowHeight) return false;
    if (y >= rows.grid_top) return true; // the grid and result rows take no clicks
    const AudioQuantizeState& q = AudioQuantizeOf();
    const int32_t bottom = rows.audio_top + rows.audio_height - 1;
    for (size_t i = 1; i + 1 < q.records.size(); ++i) {
        if ((q.records[i].cls & ~kOnsetExcluded) != kOnset) continue;
        const int32_t bx = SampleEditorColumnX(OnsetAttackStart(q.records, i));
        const int32_t h = std::min(onset_bar_height(q.records[i].peak), rows.audio_height - 2);
        if (std::abs(bx - x) <= 1 && y >= bottom - h && y <= bottom) {
            AudioQuantizeToggleExclusion(int32_t(i));
            return true;
        }
    }
    return true;
}

// The channels' zoom that leaves room for the rows.
void fit_quantize_rows(const uint8_t* c, uint8_t* e) {
    SampleEditorView& v = SampleEditorViewOf();
    const bool rows = quantize_rows_shown();
    const int32_t height = client_height(c) - kSeWaveTop - kSeHelpHeight + 23;
    int32_t best = 0;
    // Zooms are tried upwards on a copy, so the view itself changes once, at the end. The search
    // stops at the first zoom that doesn't fit, which relies on the height growing with the zoom;
    // if even the lowest is too tall, 0 stays the choice.
    for (int32_t vz = 0; vz <= 63; ++vz) {
        SampleEditorView t = v;
        SampleEditorSetVZoom(t, vz);
        if (SampleEditorContentHeight(t, stereo(e), rows) - 10 > height) break;
        best = vz;
    }
    SampleEditorSetVZoom(v, best);
    for (DisplayCache& d : v.cache)
        d.valid = false;
    W().rows_fitted = rows;
}

void draw(uint8_t* c) {
    const int32_t width = client_width(c), height = client_height(c);
    ink(kBack);
    app::FillBox(0, 0, width, height);
    draw_menu_bar(c, width);
    uint8_t* e = SampleEditorEntry();
    // The width is taken from the window at each drawing, before the overview is drawn, because
    // the overview's frame, the scrolling at the edges and the zoom keys read it. The lower limit
    // of 1 covers a window narrower than the ruler.
    SampleEditorViewWidth() = std::max(width - kSeLeftRuler, 1);
    if (!e) {
        draw_help(c, width);
        return;
    }
    if (quantize_rows_shown() != W().rows_fitted) fit_quantize_rows(c, e);
    draw_info(e);
    draw_overview(e, width);
    DrawEditorRuler(e, width);
    const int32_t lanes = stereo(e) ? 2 : 1;
    for (int32_t lane = 0; lane < lanes; ++lane)
        draw_lane(e, lane, width);
    // The order matters here: the lanes paint over their background, so the inverted selection has
    // to follow them, and the play line and markers go on top of that.
    draw_selection(e, width, lanes);
    draw_play_line(width, lanes);
    draw_markers(e, width);
    draw_quantize(width, lanes);
    draw_help(c, width);
}

// --- Mouse ---

void help(const std::string& text) {
    SampleEditorSessionOf().help_text = text;
}

void popup_menu(uint8_t* c, int menu) {
    gui::HMENU m = gui::CreatePopupMenu();
    for (const SampleMenuItem& item : SampleEditorMenu(menu)) {
        if (item.text == "-") {
            gui::AppendMenu(m, gui::MF_SEPARATOR, 0, "");
            continue;
        }
        uint32_t flags = gui::MF_STRING;
        if (!item.enabled) flags |= gui::MF_GRAYED;
        if (item.checked) flags |= gui::MF_CHECKED;
        gui::AppendMenu(m, flags, uintptr_t(item.command), item.text);
    }
    gui::Point at{kMenuTitleX[menu], kSeMenuHeight};
    gui::HWND owner = window_of(c);
    if (owner) gui::ClientToScreen(owner, &at);
    // The call returns the chosen item's command, or 0 when the menu is closed without a choice.
    // The menu is destroyed before the command runs, and its texts and states are built anew at
    // the next click.
    const uint32_t command = gui::TrackPopupMenuReturnCommand(m, at.x, at.y, owner);
    gui::DestroyMenu(m);
    if (command) SampleEditorCommand(int32_t(command));
    invalidate();
}

void pencil(uint8_t* e, int32_t x, int32_t y, int modifiers, SampleDragStep drag, void* context) {
    SampleEditorView& v = SampleEditorViewOf();
    if (!PencilAllowed(v.samples_per_column)) {
        W().refused = true;
        return;
    }
    const int32_t lane = std::max(SampleEditorLaneAt(y), 0);
    // One y value per column, filled between successive mouse positions.
    const int32_t c0 = x - kSeLeftRuler + v.h_scroll;
    std::vector<int32_t> ys{y};
    int32_t first = c0, last = c0, mx = x, my = y;
    std::vector<std::pair<int32_t, int32_t>> points{{c0, y}};
    while (drag && drag(context, &mx, &my))
        points.emplace_back(mx - kSeLeftRuler + v.h_scroll, my);
    // The stroke is collected whole and then sorted by column, so a hand moving back and forth
    // still gives columns in rising order. If a column was crossed more than once, the point with
    // the greatest y comes last and is the one kept.
    std::sort(points.begin(), points.end());
    first = points.front().first;
    last = points.back().first;
    std::vector<float> column_y(size_t(last - first + 1), float(y));
    for (size_t i = 0; i < points.size(); ++i) {
        const auto [cx, cy] = points[i];
        column_y[size_t(cx - first)] = float(cy);
        if (i == 0) continue;
        const auto [px, py] = points[i - 1];
        // A quick mouse skips columns, and these are filled along a straight line. Between column
        // 10 at y 50 and column 14 at y 70, columns 11 to 13 get 55, 60 and 65.
        for (int32_t k = px + 1; k < cx; ++k)
            column_y[size_t(k - first)] = float(py) + float(cy - py) * float(k - px) / float(cx - px);
    }
    const int64_t start = std::max<int64_t>(ColumnsToFrames(v, first), 0);
    // The frames run to the start of the column after the last, so the last column is covered
    // whole. Both ends are cut to the file, and a stroke wholly outside it writes nothing.
    const int64_t end = std::min<int64_t>(ColumnsToFrames(v, int64_t(last) + 1), SampleEditorFrames(e));
    if (end <= start) return;
    std::vector<float> values(size_t(end - start));
    const float scale = float(v.amplitude_scale), centre = float(lane_centre(lane));
    for (int64_t f = start; f < end; ++f) {
        const int64_t col =
            std::clamp<int64_t>(FramesToColumns(v, f) - first, 0, int64_t(column_y.size()) - 1);
        // A y is turned back into a level, the reverse of y_of: with a scale of 80, a point 40
        // pixels above the centre gives 0.5. Points beyond the lane are held at -1 or 1.
        values[size_t(f - start)] = std::clamp((centre - column_y[size_t(col)]) / scale, -1.0f, 1.0f);
    }
    int32_t channel = 0;
    uint8_t* target = lane_entry(e, lane, &channel);
    (void)target;
    const bool both = (modifiers & kModCtrl) || gui::GetAsyncKeyState(gui::VK_CONTROL) < 0;
    if (SamplePencilWrite(e, lane, int32_t(start), values, both) == 1) ++W().pencil_strokes;
    for (DisplayCache& c : v.cache)
        c.valid = false;
}

void select_drag(uint8_t* e, int32_t tool, int32_t x, int32_t y, int modifiers, SampleDragStep drag,
                 void* context) {
    SampleEditorState& ed = SampleEditor();
    const int32_t at = SampleEditorFrameAt(x);
    const int32_t frames = SampleEditorFrames(e);
    const bool shift = modifiers & kModShift, ctrl = modifiers & kModCtrl;
    SampleEditorView& v = SampleEditorViewOf();
    if ((ctrl && !shift) || tool == kToolMove) {
        // Inside the selection: the whole selection moves; outside nothing happens.
        if (ed.selection_end <= ed.selection_start || at < ed.selection_start || at >= ed.selection_end)
            return;
        const int32_t s0 = ed.selection_start, e0 = ed.selection_end;
        int32_t mx = x, my = y;
        while (drag && drag(context, &mx, &my)) {
            // Each step starts again from the edges at the press, because the distance is measured
            // from there. A selection of 100 to 200 held at 150 and moved to 180 becomes 130 to
            // 230; without the reset the next step would add its whole distance on top of that.
            ed.selection_start = s0;
            ed.selection_end = e0;
            SampleSelectionMove(&ed.selection_start, &ed.selection_end, SampleEditorFrameAt(mx) - at, frames);
            help(SampleSelectionHelpText(ed.selection_start, ed.selection_end));
            invalidate();
        }
        return;
    }
    int32_t anchor = at;
    if (shift) {
        SampleSelectionShiftClick(&ed.selection_start, &ed.selection_end, at, ctrl);
        // The edge that did not move anchors the drag.
        anchor = ed.selection_start == at ? ed.selection_end : ed.selection_start;
    } else {
        ed.selection_start = ed.selection_end = at;
    }
    help(SampleSelectionHelpText(ed.selection_start, ed.selection_end));
    int32_t mx = x, my = y;
    while (drag && drag(context, &mx, &my)) {
        const int32_t now = SampleEditorFrameAt(mx);
        ed.selection_start = std::min(anchor, now);
        ed.selection_end = std::max(anchor, now);
        help(SampleSelectionHelpText(ed.selection_start, ed.selection_end));
        // Automatic scrolling at the window's edges.
        if (mx >= kSeLeftRuler + SampleEditorViewWidth() &&
            v.h_scroll + SampleEditorViewWidth() < v.content_width)
            v.h_scroll += 8;
        else if (mx < kSeLeftRuler && v.h_scroll > 0)
            v.h_scroll = std::max(v.h_scroll - 8, 0);
        invalidate();
    }
    // Released: with Search Zero Crossings both edges go to the nearest rising crossings.
    if (SampleEditorSessionOf().zero_crossings)
        SnapSelectionToZeroCrossings(e, &ed.selection_start, &ed.selection_end);
}

bool track_step(void*, int32_t* x, int32_t* y) {
    // The delay paces the drag loops at one step a tick. On release false is returned before x and
    // y are written, so the caller keeps the last position it was given.
    app::DelayTicks(1);
    if (!(app::PollMouseState() & app::kMouseLeft)) return false;
    *x = app::Mouse().lastMousePoint.x;
    *y = app::Mouse().lastMousePoint.y;
    return true;
}

int modifier_word() {
    int m = 0;
    if (gui::GetAsyncKeyState(gui::VK_SHIFT) < 0) m |= kModShift;
    if (gui::GetAsyncKeyState(gui::VK_CONTROL) < 0) m |= kModCtrl;
    if (gui::GetAsyncKeyState(gui::VK_MENU) < 0) m |= kModAlt;
    return m;
}

int32_t close_query(intptr_t a, intptr_t b, intptr_t c) {
    SampleEditorCloseQuestion();
    // The record is forgotten before the window's own handler runs, so invalidate no longer uses
    // it. If the window stays open, the next content call sets it again through attach. Without a
    // handler of its own the answer is 1.
    W().record = nullptr;
    return W().base_close ? W().base_close(a, b, c) : 1;
}

void attach(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    WindowState& s = W();
    // attach runs on each content call. Without this test the second one would store close_query
    // as its own base_close, and closing would call itself without end.
    if (w->record->handlers[app::kCloseQuery] != close_query) {
        s.base_close = w->record->handlers[app::kCloseQuery];
        w->record->handlers[app::kCloseQuery] = close_query;
    }
    s.record = w->record;
    w->record->handlers[app::kClick] = [](intptr_t kind, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        SampleEditorClick(ew->content(), at.x, at.y, int(kind), modifier_word(), track_step, nullptr);
        return 0;
    };
    w->record->handlers[app::kKey] = [](intptr_t key, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 1;
        view::SetCurrentContent(ew->content());
        return SampleEditorKey(ew->content(), int32_t(key), modifier_word()) ? 0 : 1;
    };
}

// The arrange event through which the shown region is played: its song position is kept for the
// bars and song-time displays (the selected events of `sequence`, the root folder's when -1).
void follow_arrange_event_of(int32_t sequence) {
    song::SongArena* s = song::CurrentSong();
    SampleEditorView& v = SampleEditorViewOf();
    const int32_t file = SampleEditorSessionOf().file_id;
    if (!s || file < 0) return;
    if (sequence < 0) sequence = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // If no region is shown, the region of the first event found for the file is used for the
    // search; the view's own current_region isn't changed.
    int32_t region = v.current_region;
    if (region < 0)
        if (const song::Addr e = FirstAudioEventOfFile(sequence, file))
            region = int16_t(le16(s->ptr(e) + rev::kRegion));
    RememberRegionEvent(sequence, file, region, &v.remembered_event);
}

bool concerns(uint16_t code) {
    // The mask drops the top bit of both bytes, so a code that has either bit set is still
    // recognised: 0x8283 becomes 0x0203, which is 515.
    const uint16_t plain = uint16_t(code & 0x7F7F);
    return plain == 72 || plain == 563 || plain == 564 || plain == 515 || plain == 526 || plain == 535 ||
           plain == 548 || plain == 550 || plain == 557 || plain == 1026 || plain == 1047;
}

} // namespace

void SampleEditorFollowArrangeEvent(int32_t sequence) {
    follow_arrange_event_of(sequence);
}

std::vector<std::pair<int32_t, std::string>> SampleEditorRulerLabels() {
    return W().ruler_labels;
}

bool SampleEditorPadlockShown() {
    return W().cursor && W().cursor == padlock_cursor();
}

int32_t SampleEditorLaneAt(int32_t y) {
    uint8_t* e = SampleEditorEntry();
    if (!e) return -1;
    const int32_t lanes = stereo(e) ? 2 : 1;
    for (int32_t lane = 0; lane < lanes; ++lane)
        if (y >= lane_top(lane) && y < lane_top(lane) + SampleEditorLaneHeight(SampleEditorViewOf()))
            return lane;
    return -1;
}

int32_t SampleEditorFrameAt(int32_t x) {
    const SampleEditorView& v = SampleEditorViewOf();
    // An x over the left ruler counts as the first column. The result may equal the number of
    // frames, one past the last, so that a selection can reach the end of the file.
    const int64_t f = ColumnsToFrames(v, int64_t(std::max(x - kSeLeftRuler, 0)) + v.h_scroll);
    return int32_t(std::clamp<int64_t>(f, 0, SampleEditorFrames(SampleEditorEntry())));
}

int32_t SampleEditorColumnX(int64_t frame) {
    const SampleEditorView& v = SampleEditorViewOf();
    // A frame left of the view becomes one pixel left of the lanes, which drawing code drops with
    // x < kSeLeftRuler, and one far to the right stops at 2^20 columns. This keeps distant frames
    // from overflowing the pixel value.
    return kSeLeftRuler + int32_t(std::clamp<int64_t>(FramesToColumns(v, frame) - v.h_scroll, -1, 1 << 20));
}

void SampleEditorClick(uint8_t* c, int32_t x, int32_t y, int, int modifiers, SampleDragStep drag,
                       void* context) {
    if (!c) return;
    W().refused = false;
    if (y < kSeMenuHeight) {
        const WindowToolRow& tools = ToolRowOfWindows();
        if (const int tool = tools.tool_at ? tools.tool_at(c, kToolRowX, 0, kToolRowWidth, x, y) : -1;
            tool >= 0 && tools.choose) {
            tools.choose(c, uint8_t(tool));
            return;
        }
        for (int m = 0; m < kSampleEditorMenuCount; ++m)
            if (x >= kMenuTitleX[m] && x < kMenuTitleX[m + 1]) popup_menu(c, m);
        return;
    }
    uint8_t* e = SampleEditorEntry();
    if (!e) return;
    const int32_t tool = c[view::kContentTool];
    if (y >= kSeTop && y < kSeTop + kSeTopHeight && x > kSeInfoWidth) {
        // The overview strip: the view moves to the clicked place.
        const int32_t x0 = kSeInfoWidth + 4, w = client_width(c) - 14 - x0;
        // The click's share of the strip is its share of the file, worked out in 64 bits: 100
        // pixels into a strip of 400, in a file of 80000 frames, goes to frame 20000.
        if (w > 0) SampleEditorShowPosition(int32_t(int64_t(x - x0) * SampleEditorFrames(e) / w));
        invalidate();
        return;
    }
    if (y >= kSeRulerTop && y < kSeRulerTop + kSeRulerHeight && x >= kSeLeftRuler) {
        AuditionAndSetSelectionEdge(e, x, y, modifiers, drag, context);
        return;
    }
    // The markers lie over the waveform, so a press in their strip is used up only if it hits one;
    // otherwise it goes on to the tests below and can start a selection.
    if (y >= kMarkerStripTop && y < kMarkerStripTop + kMarkerStripHeight && x >= kSeLeftRuler &&
        DrawRegionMarkers(e, x, y, client_width(c), drag, context) != 0) {
        invalidate();
        return;
    }
    if (quantize_click(x, y, stereo(e) ? 2 : 1)) {
        invalidate();
        return;
    }
    if (SampleEditorLaneAt(y) < 0 || x < kSeLeftRuler) return;
    if ((modifiers & kModAlt) || tool == kToolForbidden) {
        W().refused = true;
        return;
    }
    if (tool == kToolPencil)
        pencil(e, x, y, modifiers, drag, context);
    else if (tool == kToolAudition)
        AuditionAndSetSelectionEdge(e, x, y, modifiers, drag, context);
    else
        select_drag(e, tool, x, y, modifiers, drag, context);
    invalidate();
}

int32_t SampleEditorKey(uint8_t* c, int32_t key, int modifiers) {
    if (!c) return 0;
    SampleEditorView& v = SampleEditorViewOf();
    uint8_t* e = SampleEditorEntry();
    const bool ctrl = modifiers & kModCtrl;
    int32_t taken = 1;
    const SampleEditorState& ed = SampleEditor();
    // The letters need Ctrl and are taken in both cases; the other keys need Ctrl released. 0x2E
    // and 0x08 are the key codes of Delete and Backspace, and 0x25 to 0x28 the arrows left, up,
    // right and down. The arrows also need an open file; without one they count as not taken, like
    // a key that isn't listed.
    if (ctrl && (key == 'Z' || key == 'z'))
        SampleEditorCommand(sec::kUndo);
    else if (ctrl && (key == 'X' || key == 'x'))
        SampleEditorCommand(sec::kCut);
    else if (ctrl && (key == 'C' || key == 'c'))
        SampleEditorCommand(sec::kCopy);
    else if (ctrl && (key == 'V' || key == 'v'))
        SampleEditorCommand(sec::kPaste);
    else if (ctrl && (key == 'A' || key == 'a'))
        SampleEditorCommand(sec::kSelectAll);
    else if (!ctrl && (key == 0x2E || key == 0x08))
        SampleEditorCommand(sec::kClear);
    else if (!ctrl && key == ' ')
        SampleEditorCommand(sec::kPlaySelection);
    else if (e && !ctrl && (key == 0x25 || key == 0x27)) // left, right: zoom out, in
        SampleEditorChangeZoom(v, v.h_zoom + (key == 0x25 ? 1 : -1), SampleEditorFrames(e),
                               SampleEditorViewWidth(), ed.selection_start, ed.selection_end);
    else if (e && !ctrl && (key == 0x26 || key == 0x28))
        SampleEditorSetVZoom(v, v.v_zoom + (key == 0x26 ? 1 : -1));
    else
        taken = 0;
    if (taken) invalidate();
    return taken;
}

namespace {

// The file (and region) that opening the editor shows: the audio window's selected region or
// file while that window is in front, else the arrange's selected audio region, then the audio
// window's selection. -1 when nothing is selected.
int32_t chosen_file(int32_t* region) {
    *region = -1;
    if (!song::CurrentSong()) return -1;
    const auto from_audio_window = [&] {
        int32_t region_file = -1;
        const int32_t r = AudioFirstSelectedRegion(&region_file);
        *region = r >= 0 ? r : -1;
        return r >= 0 ? region_file : AudioFirstSelectedFile();
    };
    const auto from_arrange = [&] {
        const song::Addr ev =
            FirstAudioEventOfFile(int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder)), -1);
        if (!ev) return -1;
        const uint8_t* p = song::CurrentSong()->ptr(ev);
        *region = int16_t(le16(p + rev::kRegion));
        return int32_t(int16_t(le16(p + rev::kFileId)));
    };
    view::EditorWindow* front = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    const bool audio_window = front && view::ContentType(front->content()) == kAudioWindowTypeWord;
    int32_t file = audio_window ? from_audio_window() : from_arrange();
    // When the first place has nothing selected, the other is asked. A file id without an entry in
    // the pool ends as -1 for file and region both.
    if (file < 0) file = audio_window ? from_arrange() : from_audio_window();
    if (file < 0 || !AudioFileById(file)) {
        *region = -1;
        return -1;
    }
    return file;
}

} // namespace

int32_t SampleEditorContent(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    attach(c);
    // Opened from the menu without a file: the selected region or file is shown.
    if (mode == 0 && SampleEditorSessionOf().file_id < 0 && song::CurrentSong()) {
        int32_t region = -1;
        const int32_t file = chosen_file(&region);
        if (file >= 0) AudioOpenSampleEditor(file, region);
    }
    if (mode == view::kProcDelivery) {
        // Every notice of the audio quantize is handed to it; the rows' room follows.
        for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
            if ((m->code & 0x7F7F) != kAudioQuantizeMessage) continue;
            AudioQuantizeNotify(m->subject, int32_t(m->value1));
            if (uint8_t* e = SampleEditorEntry()) fit_quantize_rows(c, e);
            invalidate();
        }
        for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
            if (!concerns(m->code)) continue;
            const uint16_t plain = uint16_t(m->code & 0x7F7F);
            if (plain == kAudioQuantizeMessage) continue;
            if (plain == 72 || plain == 563 || plain == 564) {
                // Message 563 names its sequence in subject; 72 and 564 pass -1, which stands for
                // the root folder.
                SampleEditorFollowArrangeEvent(plain == 563 ? m->subject : -1);
                invalidate();
                continue;
            }
            if ((m->code & 0x7F7F) == 557)
                for (DisplayCache& d : SampleEditorViewOf().cache)
                    d.valid = false;
            invalidate();
            break;
        }
        return 0;
    }
    if (mode == 0) draw(c);
    return 0;
}

// The file is added to the pool, message 535 is posted and an update cycle run, all before the
// editor opens on its region 0. The result is 0 without a song, or when the file can't be added or
// shown.
int32_t AudioOpenSampleEditorOnSamplerFile(const app::FileSpec& spec, int64_t start, int64_t end,
                                           int64_t loop_start, int64_t loop_end, int32_t key) {
    if (!song::CurrentSong()) return 0;
    const int32_t id = AudioPoolAddSamplerFile(spec, kTypeWave, start, end, loop_start, loop_end, key, false);
    if (id < 0) return 0;
    view::PostMsgToWindowValues(535, nullptr, id, 0, 0);
    view::RunUpdateCycle();
    const int32_t shown = AudioOpenSampleEditor(id, 0);
    view::PostMsgToCurrentWindowValue(515, id, 0);
    return shown;
}

int32_t AudioOpenSampleEditor(int32_t file_id, int32_t region) {
    uint8_t* e = AudioFileById(file_id);
    if (!e || !e[afe::kOnline] || !song::CurrentSong()) return 0;
    SampleEditorSession& s = SampleEditorSessionOf();
    SampleEditorView& v = SampleEditorViewOf();
    // Another file: its undo goes and its file is closed first.
    if (s.file_id >= 0 && s.file_id != file_id)
        if (uint8_t* old = SampleEditorEntry()) SampleEditorCloseFile(old);
    app::WindowRecord* r = W().record;
    if (!r) r = view::OpenWindowOfType(kSampleEditorType, -1);
    if (!r || !r->content) return 0;
    W().record = r;
    uint8_t* c = static_cast<uint8_t*>(r->content);
    attach(c);
    e = AudioFileById(file_id);
    s.file_id = file_id;
    s.active = true;
    // The session and the sample functions reach the window through these hooks. They capture
    // nothing, and the ones that use the editor's window look it up through W() when called, so
    // they don't go stale when it is closed and opened again.
    s.redraw = [] { invalidate(); };
    s.open_settings = [] { OpenFunctionSettingsWindow(); };
    s.open_preferences = [] { app::OpenPreferencesPage(view::kPrefsAudioPage); };
    s.open_change_gain = [] { OpenChangeGainWindow(); };
    SampleProcessHooksOf().redraw_editor = [] { invalidate(); };
    SampleProcessHooksOf().post_message = [](int32_t message, int32_t file) {
        view::PostMsgToWindowValues(uint16_t(message), nullptr, file, -1, 0);
    };
    SampleProcessHooksOf().help_tag = [](const std::string& line) {
        SampleEditorSessionOf().help_text = line;
    };
    s.close_window = [] {
        if (!W().record) return false;
        app::WindowRecord* rec = W().record;
        // The record is taken out of W() first, so that invalidate leaves the closing window
        // alone. The closing itself is posted, so the command that asked for it can return before
        // it happens.
        W().record = nullptr;
        app::PostCloseWindow(rec);
        return true;
    };
    // Read and write when the file allows it; a file that reads only stays visible.
    s.read_only = false;
    if (int16_t(le16(e + afe::kFileRef)) <= 0 && AudioFileOpen(e) != 0) return 0;
    s.read_only = !app::FileRefWritable(int16_t(le16(e + afe::kFileRef)));
    SampleWorkBuffersAlloc();
    // Resetting the view clears the scroll, the caches and the remembered event of the file shown
    // before, so the regions have to be set after it.
    v = SampleEditorView{};
    const int32_t frames = SampleEditorFrames(e);
    SampleEditorState& ed = SampleEditor();
    v.remembered_region = region;
    v.current_region = region;
    // A region sets the selection to its own span. Without one the selection stays as it was and
    // is cut to the new file just below, the start first because it is the end's lower limit.
    if (region >= 0 && region < AudioEntryRegionCount(e)) {
        const uint8_t* g = RegionAt(e, region);
        ed.selection_start = int32_t(le32(g + arg::kStart));
        ed.selection_end = ed.selection_start + int32_t(le32(g + arg::kLength));
    }
    ed.selection_start = std::clamp(ed.selection_start, 0, frames);
    ed.selection_end = std::clamp(ed.selection_end, ed.selection_start, frames);
    const int32_t width = std::max(client_width(c) - kSeLeftRuler, 1);
    const int32_t height = client_height(c) - kSeWaveTop - kSeHelpHeight + 23;
    SampleEditorViewWidth() = width;
    SampleEditorZoomToFit(v, region >= 0 ? ed.selection_end - ed.selection_start : 0, frames, width, height,
                          stereo(e), true, true);
    v.cache[0].capacity = v.cache[1].capacity = width;
    const int64_t most = std::max<int64_t>(int64_t(v.content_width) - width + kSampleEditorMargin, 0);
    // The view begins 20 columns before the selection: a start at column 500 scrolls to 480, one
    // at column 10 to 0. The upper limit keeps the view from scrolling past the content and its
    // margin.
    v.h_scroll = int32_t(std::clamp<int64_t>(FramesToColumns(v, ed.selection_start) - 20, 0, most));
    gui::SetWindowText(r->window, "Sample Editor: " + AudioEntryName(e));
    invalidate();
    return 1;
}

void InstallSampleEditorWindow() {
    view::SetTemplateProcedure(kSampleEditorTemplate, SampleEditorContent);
    W() = WindowState{};
    // The editor's session is the program's, so there is one sample editor: opening it again
    // (Ctrl+0, the Audio menu) tops the open window on the selected region rather than opening a
    // second window over the same session.
    view::SetWindowTypeOpener(kSampleEditorTemplate, [](int type) {
        // A record alone doesn't prove that a window is open, so its handle is checked as well.
        // Without a live window a new one is opened, unless the type's subject is below -1, which
        // refuses the opening.
        app::WindowRecord* open = W().record;
        if (!open || !open->window || !gui::IsWindow(open->window)) {
            const int32_t subject = view::WindowTypeSubject(type);
            if (subject < -1) return false;
            app::MarkDocumentChanged();
            return view::OpenWindowOfType(uint16_t(type), subject) != nullptr;
        }
        int32_t region = -1;
        const int32_t file = chosen_file(&region);
        if (file >= 0) AudioOpenSampleEditor(file, region);
        app::BringWindowToFront(open);
        return true;
    });
    // "Process & Paste" and "Convert" of the Factory window process the selection shown here.
    InstallFactoryProcessing();
    InstallAudioQuantizeWindow();
}

} // namespace mizar::audio::files
