// The arrange's object drawing on an offscreen window surface, against the 30 ms update cycle:
// a song of 200 tracks with 10 objects each (2,000 objects, every fourth one looped, some muted,
// each with a few notes). A full redraw draws the 44 rows a 1200 x 800 window shows; the worst
// case draws all 200 rows; a scroll step moves the picture by one row and draws the new one.
#include "app/platform/gdi.h"
#include "editors/arrange_objects.h"
#include "editors/cell_drawing.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/layout/xmap.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_content.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>

using namespace mizar;

namespace {

constexpr int kTracks = 200, kObjectsPerTrack = 10, kRowHeight = 18;
// 800 / 18 gives 44 whole rows; the 8 pixels left over at the bottom stay empty.
constexpr int kWidth = 1200, kHeight = 800, kVisibleRows = kHeight / kRowHeight;
// Positions count 256 to a tick, so a bar of 983,040 is 3,840 ticks.
constexpr int32_t kStart = 0x960000, kBar = 0xF0000;

// Holds the song and the surface it is drawn on. The view points into the content array of the
// same object, so a Fixture must stay where it was built and not be copied or moved.
struct Fixture {
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
    std::array<uint8_t, view::kContentSize> content{};
    editors::ArrangeView view;
    int32_t root = 0;

    Fixture() {
        // Static because Qt expects argc and argv to live as long as the application does.
        static int argc = 1;
        static char name[] = "bench_arrange_objects";
        static char* argv[] = {name, nullptr};
        // Must come before the GUI starts. The last argument 0 keeps a platform already set in the
        // environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::GuiStartup(argc, argv);
        song::ResetSongModel();
        environment::InstallEnvironmentSongServices();
        song::CreateNewSong(8 * 1024 * 1024);
        song::SongArena* s = song::CurrentSong();
        song::SetHeaderU32(s, song::hdr::kSongStart, kStart);
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        song::AppendFolderTracks(root, kTracks - song::GetFolderTrackCount(root), 0);
        for (int t = 1; t <= kTracks; ++t)
            for (int i = 0; i < kObjectsPerTrack; ++i)
                add(t, i);
        song::UpdateLaunchLengths(root);
        content[score::xmap::kHorizontalZoom] = 10; // 48 ticks a pixel: a bar is 80 pixels
        view.content = content.data();
        view.visible_right = kWidth;
    }
    void add(int track, int i) {
        // Launches start two bars apart, and the longest sequence made here is a bar and a half,
        // so there is a gap behind each.
        song::Addr l = song::CreateLaunch(root, kStart + i * 2 * kBar, -1, track, false);
        if (!l) return;
        const int32_t n = platform::le16(song::CurrentSong()->ptr(l + 12));
        uint8_t* launch = song::CurrentSong()->ptr(l);
        // Of the ten objects on a track, 3 and 7 are looped and 5 is muted.
        if (i % 4 == 3) launch[5] |= 0x02;
        if (i % 7 == 5) launch[4] |= 0x01;
        song::Addr h = song::SequenceByNumber(n);
        song::SetSequenceName(h, i % 5 == 0 ? " @Beat" : " Phrase");
        // The high byte runs from 1 to 127 and is never 0, so neighbouring objects differ: track 1
        // with object 0 gives 2, stored as 0x0200.
        platform::put_le16(song::CurrentSong()->ptr(h + song::seq::kFlags),
                           uint16_t((1 + (track + i) % 127) << 8));
        song::SetSequenceLength(n, i % 4 == 3 ? kBar / 2 : kBar + kBar / 2, 256);
        // Four notes a quarter of a bar apart. Each takes two 6-byte units, hence the 12 bytes
        // here and the count of 2 in the insertion.
        for (int k = 0; k < 4; ++k) {
            uint8_t unit[12];
            const int32_t p = kStart + k * kBar / 4;
            // The low byte of a position is free for the status. The second note is at 0x99C000
            // and is stored as 0x99C090.
            platform::put_le32(unit, uint32_t(p) | 0x90);
            unit[4] = 90, unit[5] = uint8_t(48 + 5 * k);
            // The length goes into the second unit as a negative number: 240 ticks are 0xF000,
            // which gives 0xFFFF1080 with the low byte 0x80.
            platform::put_le32(unit + 6, uint32_t(-(240 * 256)) | 0x80);
            unit[10] = unit[11] = 0;
            song::InsertEventSorted(song::kTableSequences, n, p, unit, 2, 0);
        }
    }
    // Must run before any drawing. Each benchmark brings its own surface height, and the state
    // left by the previous surface is reset before the new device is set.
    void attach(int height) {
        surface = std::make_unique<gui::DrawSurface>(kWidth, height);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::ResetGdi();
        view::ResetPortLayer();
        editors::ResetCells();
        app::SetGdiDevice(device.get());
        app::InitFonts();
        // There is no window behind this surface, so the port is marked current, given the whole
        // surface as its panel and switched to drawing by hand.
        view::PortLayer().window_current = true;
        view::PortSetPanelRect(view::RectRecord{0, 0, kWidth, height});
        view::PortResetClip();
        view::Port().drawing = 1;
    }
    // Rows are packed from the top of the surface whatever the first track is, and drawing stops
    // after the last track.
    void draw_rows(int first, int count) {
        for (int r = 0; r < count && first + r <= kTracks; ++r)
            editors::DrawArrangeRow(view,
                                    editors::ArrangeRowPlace{root, first + r, r * kRowHeight, kRowHeight});
    }
};

Fixture& fixture() {
    // The song is built on first use and then shared, so only attach has to be repeated.
    static Fixture f;
    return f;
}

void BM_FullRedrawVisibleRows(benchmark::State& state) {
    Fixture& f = fixture();
    f.attach(kHeight);
    for (auto _ : state) {
        app::EraseBox(0, 0, kWidth, kHeight);
        f.draw_rows(1, kVisibleRows);
    }
    // The counter adds up over all iterations, so it is divided here to give the objects of one
    // redraw, then cleared for the next run.
    state.counters["objects"] = double(editors::ArrangeObjects().objects_drawn) / double(state.iterations());
    editors::ArrangeObjects().objects_drawn = 0;
}
BENCHMARK(BM_FullRedrawVisibleRows)->Unit(benchmark::kMillisecond);

void BM_FullRedrawAll200Rows(benchmark::State& state) {
    Fixture& f = fixture();
    // 200 rows of 18 pixels need a surface 3,600 pixels high.
    f.attach(kTracks * kRowHeight);
    for (auto _ : state) {
        app::EraseBox(0, 0, kWidth, kTracks * kRowHeight);
        f.draw_rows(1, kTracks);
    }
    state.counters["objects"] = double(editors::ArrangeObjects().objects_drawn) / double(state.iterations());
    editors::ArrangeObjects().objects_drawn = 0;
}
BENCHMARK(BM_FullRedrawAll200Rows)->Unit(benchmark::kMillisecond);

void BM_ScrollStepOneRow(benchmark::State& state) {
    Fixture& f = fixture();
    f.attach(kHeight);
    f.draw_rows(1, kVisibleRows);
    int first = 1;
    for (auto _ : state) {
        app::GdiRect update;
        // Moves the 44 rows up by one, which leaves just the bottom strip to be drawn.
        app::ScrollRectBy(app::GdiRect{0, 0, kWidth, kVisibleRows * kRowHeight}, 0, -kRowHeight, &update);
        // Runs from 1 to 156 and round again, so the new bottom row lies between 45 and 199 or,
        // after the wrap, is 44. It is within the 200 tracks each time.
        first = first % (kTracks - kVisibleRows) + 1;
        const int last = first + kVisibleRows - 1;
        editors::DrawArrangeRow(
            f.view, editors::ArrangeRowPlace{f.root, last, (kVisibleRows - 1) * kRowHeight, kRowHeight});
    }
}
BENCHMARK(BM_ScrollStepOneRow)->Unit(benchmark::kMicrosecond);

} // namespace
