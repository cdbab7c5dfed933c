// The wave player window over object 32: the column headers and a key's row in its image, the
// field texts, the menus' switches, and a drag of the start marker in whole scale steps that
// snaps back to a positive half-wave's first frame.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_player_window_model.h"
#include "audio/files/wave_slot.h"
#include "audio/files/windows/wave_player_window.h"
#include "editors/editor_contents.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace mizar;
using namespace mizar::audio;

namespace {

// Dispatches up to 50 queued messages and then handles the pending events. The cap lets a test go
// on even when a window posts a new message for each one it handles.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// A scripted mouse: `xs` holds the pointer positions still to come, `at` the next one to hand out,
// and `y` stays the same for the whole drag. Without a `record` no starts are collected.
struct Drag {
    std::vector<int32_t> xs;
    size_t at = 0;
    int32_t y = 0;
    std::vector<int32_t> starts; // the record's start at every step
    uint8_t* record = nullptr;
};
// Stands in for the mouse during a drag: each call hands out the next position, and false ends the
// drag. The start is sampled before the end check, so every call records what the previous
// position did. Three positions therefore give four samples, the last one taken after the third
// move but before the release.
bool DragStep(void* context, int32_t* x, int32_t* y) {
    auto* d = static_cast<Drag*>(context);
    if (d->record) d->starts.push_back(platform::le32s(d->record + waveslot::kStart));
    if (d->at >= d->xs.size()) return false;
    *x = d->xs[d->at++];
    *y = d->y;
    return true;
}

class WavePlayerWindowTest : public ::testing::Test {
protected:
    // Resets come before installs, so that nothing an earlier test registered stays behind. A
    // failed ASSERT here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override {
        static char arg0[] = "audio_files_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        app::ResetShellState();
        app::AlertTestReset();
        view::ResetMessageQueue();
        view::ResetEditorWindows();
        view::InstallEditorWindows();
        editors::InstallEditorContentProcedures();
        files::ResetAudioPool();
        files::AudioPoolInstall();
        InstallWavePlayerWindow();
        view::SetMonitorsForTest({});
        app::InstallSongDocuments();
        app::RegisterWindowClasses();
        app::CreateMainWindow();
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 1200, 640, true);
        gui::ShowWindow(app::Shell().frameWindow, gui::SW_SHOW);
        ASSERT_EQ(app::NewDocumentFromAutoload(false, &document), 0);
        Pump();
        ASSERT_NE(song::CurrentSong(), nullptr);
        // The autoloaded song may bring its own wave object; one is created only when it has none.
        if (!WaveObject(song::CurrentSong())) {
            ASSERT_NE(environment::EnvCreateObject(21, -1, 32, 0), 0u);
        }
        folder = dir.path();
        if (folder.empty() || folder.back() != '/') folder += '/';
    }
    // The player shuts down first, while the shell and the editor windows it was opened in still
    // exist.
    void TearDown() override {
        WavePlayerShutdown();
        app::ResetShellState();
        view::ResetEditorWindows();
        view::ResetMessageQueue();
        app::AlertTestReset();
    }
    void Open() {
        record = view::OpenWindowOfType(30, view::WindowTypeSubject(30));
        ASSERT_NE(record, nullptr);
        content = static_cast<uint8_t*>(record->content);
        gui::MoveWindow(record->window, 0, 0, 1150, 420, true);
        Pump();
    }
    // Needs an earlier Open, which sets `record`. The null rectangle marks the whole window,
    // UpdateWindow paints it at once, and Pump handles whatever the painting queued.
    void Draw() {
        gui::InvalidateRect(record->window, nullptr, false);
        gui::UpdateWindow(record->window);
        Pump();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it covers the shell's
    // start and its shutdown.
    test::ScopedHome home_;
    test::TempDir dir;
    std::string folder;
    app::DocumentRecord* document = nullptr;
    app::WindowRecord* record = nullptr;
    uint8_t* content = nullptr;
};

TEST(WavePlayerWindowModel, TextsColumnsAndDragZones) {
    EXPECT_EQ(WavePlayerRateText(48000), " 48.0 kHz");
    EXPECT_EQ(WavePlayerRateText(44100), " 44.1 kHz");
    EXPECT_EQ(WavePlayerFormatText(1, 1), "16bit Stereo");
    EXPECT_EQ(WavePlayerFormatText(0, 0), " 8bit  Mono");
    // Twelve keys make an octave and key 0 lies in octave -2, so key 60 is 60 / 12 - 2 = 3.
    EXPECT_EQ(WavePlayerNoteName(60, 0), "C3");
    EXPECT_EQ(WavePlayerNoteName(0, 0), "C-2");
    // Only the last extension goes; a dot within the name stays.
    EXPECT_EQ(WavePlayerFileTitle("/a/b/Loop.take.wav"), "Loop.take");
    std::vector<std::string> headers;
    for (const WpColumnBox& c : WavePlayerColumns(kWpViewWave | kWpViewParameters | kWpViewFileInfo, 7, 0))
        headers.push_back(c.header);
    EXPECT_EQ(headers, (std::vector<std::string>{"Tune", "Start", "Length", "Format", "Sample Rate", "Size",
                                                 "Wave Display", "Trigger"}));
    EXPECT_EQ(WavePlayerColumns(kWpViewKeyboard, 7, 0).front().x, kWpLeftWidth + kWpKeyboardWidth);
    // 100,000 frames over a 404-pixel item: 250 frames per pixel count as 256.
    WaveDragGeometry g = WaveDragGeometryOf(100000, 404, 25600, 51200);
    EXPECT_EQ(g.scale, 256);
    // Frames become pixels through the scale: 25,600 / 256 = 100, and the end is (25,600 + 51,200)
    // / 256 = 300.
    EXPECT_EQ(g.s, 100);
    EXPECT_EQ(g.e, 300);
    EXPECT_EQ(g.handle, 10);
    // With a handle of 10 pixels, 95 is near enough to the start at 100 and 305 to the end at 300.
    // Between the markers the whole range is taken, and 50 is too far from either.
    EXPECT_EQ(WaveDragZoneAt(g, 95, 5, 20), kWaveZoneStart);
    EXPECT_EQ(WaveDragZoneAt(g, 305, 5, 20), kWaveZoneEnd);
    EXPECT_EQ(WaveDragZoneAt(g, 200, 5, 20), kWaveZoneRange);
    EXPECT_EQ(WaveDragZoneAt(g, 50, 5, 20), kWaveZoneNone);
    int32_t s, l;
    // 500 pixels left would be 128,000 frames, far below zero, so the start stops at 0 and the
    // length grows to 25,600 + 51,200 = 76,800.
    WaveDragApply(kWaveZoneStart, -500, g, 100000, 25600, 51200, &s, &l);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 76800) << "the end stays";
    WaveDragApply(kWaveZoneEnd, 1000, g, 100000, 25600, 51200, &s, &l);
    EXPECT_EQ(s + l, 100000);
    // Moving the range keeps its length, so the start stops at 48,800, where the end meets the
    // last frame.
    WaveDragApply(kWaveZoneRange, 1000, g, 100000, 25600, 51200, &s, &l);
    EXPECT_EQ(s, 100000 - 51200);
    // A narrow range: its upper third moves the whole range.
    g = WaveDragGeometryOf(100000, 404, 25600, 2560);
    // 2,560 frames are 10 pixels, no wider than one handle, so x alone can't tell the zones apart
    // and the height in the row decides: 2 of 21 is in the upper third, 15 is below it.
    EXPECT_TRUE(g.narrow);
    EXPECT_EQ(WaveDragZoneAt(g, 100, 2, 21), kWaveZoneRange);
    EXPECT_EQ(WaveDragZoneAt(g, 100, 15, 21), kWaveZoneStart);
}

TEST_F(WavePlayerWindowTest, TheHeadersAndAKeysRowShowAndTheStartDragSnaps) {
    // A square wave of 240 Hz at 48 kHz: half-waves of 100 frames, positive first.
    const std::string square = folder + "Half.wav";
    ASSERT_EQ(test::RunChild(
                  {"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", square, "synth", "1", "square", "240"})
                  .status,
              0);
    // The hook's lambda captures nothing, so the path reaches it through a static variable.
    static std::string asked;
    asked = square;
    SetWavePlayerFileAsk([](std::string* p) {
        *p = asked;
        return true;
    });
    // The click on key 60 asks for a file and gets the square wave's path from the hook, so no
    // dialog opens.
    WavePlayerFileClick(60, false);
    SetWavePlayerFileAsk(nullptr);
    // Points at the slot inside the song, so later reads through `r`, also those in DragStep, see
    // the values as the drag changes them.
    uint8_t* r = WaveSlotOf(song::CurrentSong(), 60);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(r + waveslot::kPath)), square);
    EXPECT_EQ(platform::le32s(r + waveslot::kTotalFrames), 48000);
    EXPECT_EQ(platform::le32s(r + waveslot::kSampleRate), 48000);
    EXPECT_NE(WavePlayerKeyOverview(60), nullptr);
    Open();
    Draw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "wave_player.png"));

    // Drag the start marker from its place (column 0) right by 40 pixels in steps.
    WavePlayerWindow().scroll = (127 - 64) * WavePlayerRowHeight(12);
    Draw();
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "wave_player_key60.png"));
    int32_t wave_x = -1, wave_w = 0;
    // The column and row positions depend on the font's size, so the font is chosen before its
    // measures are read.
    app::SetFontSize(0);
    const int32_t cw = app::Gdi().char_width > 0 ? app::Gdi().char_width : 7;
    const int32_t line = app::Gdi().line_height > 0 ? app::Gdi().line_height : 12;
    for (const WpColumnBox& c : WavePlayerColumns(WavePlayerWindow().view, cw, WavePlayerWindow().zoom))
        if (c.kind == WpColumn::Wave) wave_x = c.x, wave_w = c.width;
    ASSERT_GT(wave_x, 0);
    const int32_t row = WavePlayerRowHeight(line);
    // The middle of key 60's row, a little lower, in window coordinates: below the menu and the
    // header, less what is scrolled away.
    const int32_t y =
        kWpMenuHeight + kWpHeaderHeight + (127 - 60) * row - WavePlayerWindow().scroll + row / 2 + 2;
    const WaveDragGeometry g = WaveDragGeometryOf(48000, wave_w, 0, 48000);
    Drag d;
    d.record = r;
    d.y = y;
    d.xs = {wave_x + 2 + 5, wave_x + 2 + 10, wave_x + 2 + 20};
    // Returns only after DragStep has answered false, so the release is already handled when the
    // checks below run.
    WavePlayerWindowClick(content, wave_x + 2, y, false, DragStep, &d);
    ASSERT_EQ(d.starts.size(), 4u);
    // Begins at 1 because sample 0 was taken before the first move.
    for (size_t i = 1; i < d.starts.size(); ++i)
        EXPECT_EQ(d.starts[i] % g.scale, 0) << "whole scale steps: " << d.starts[i];
    EXPECT_EQ(d.starts[3], 20 * g.scale);
    // After release the start went back to the first frame of its positive half-wave.
    const int32_t start = platform::le32s(r + waveslot::kStart);
    const int32_t half = 100;
    EXPECT_LE(start, 20 * g.scale);
    // A period is 200 frames, so positive half-waves begin at 0, 200, 400 and so on; a drag that
    // ended at 1,280 would go back to 1,200.
    EXPECT_EQ(start % (2 * half), 0) << start;
    EXPECT_EQ(start + platform::le32s(r + waveslot::kLength), 48000) << "the end stays";

    // The list opened at the assigned key; the keys scroll it.
    EXPECT_EQ(WavePlayerWindowKey(content, 0x24), 1);
    EXPECT_EQ(WavePlayerWindow().scroll, 0);
    WavePlayerWindowKey(content, 0x28);
    EXPECT_EQ(WavePlayerWindow().scroll, row);
    WavePlayerWindowKey(content, 0x26);
    // The second press finds the list at the top already, and the scroll must not go below 0.
    WavePlayerWindowKey(content, 0x26);
    EXPECT_EQ(WavePlayerWindow().scroll, 0);
    // The View menu's switch hides the waveform's column.
    WavePlayerWindowCommand(content, 11);
    EXPECT_FALSE(WavePlayerWindow().view & kWpViewWave);
    WavePlayerWindowCommand(content, 11);
    EXPECT_TRUE(WavePlayerWindow().view & kWpViewWave);
}

} // namespace
