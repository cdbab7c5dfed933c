// The sample editor's region markers driven by mouse presses on a file sox wrote: the start
// dragged past the end stops at the least length, region 0's end cannot pass into its loop, a
// locked region shows the padlock and stays, the anchor drags within the region; and the ruler in
// samples and in bars of the song's tempo map.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_undo.h"
#include "audio/files/region_events.h"
#include "audio/files/region_markers.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_view.h"
#include "audio/files/sample_process.h"
#include "audio/files/strip_silence.h"
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/region_undo.h"
#include "audio/files/windows/sample_editor_window.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace mizar;
using namespace mizar::audio::files;
using platform::le32;
using platform::put_le32;

namespace {

void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// The mouse held down and moved through the given x positions, then released.
struct Moves {
    std::vector<int32_t> xs;
    size_t at = 0;
};
bool MoveStep(void* context, int32_t* x, int32_t*) {
    auto* m = static_cast<Moves*>(context);
    if (m->at >= m->xs.size()) return false;
    *x = m->xs[m->at++];
    return true;
}

int32_t Get(const uint8_t* r, uint32_t at) {
    return int32_t(le32(r + at));
}

class RegionMarkersTest : public ::testing::Test {
protected:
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
        editors::InstallArrangeWindow();
        ResetAudioPool();
        AudioPoolInstall();
        AudioLocateReset();
        OverviewTableClear();
        SampleProcessReset();
        SampleEditorSessionReset();
        InstallAudioWindow();
        InstallSampleEditorWindow();
        view::SetMonitorsForTest({});
        app::InstallSongDocuments();
        app::RegisterWindowClasses();
        app::CreateMainWindow();
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 900, 640, true);
        gui::ShowWindow(app::Shell().frameWindow, gui::SW_SHOW);
        ASSERT_EQ(app::NewDocumentFromAutoload(false, &document), 0);
        Pump();
        std::string folder = dir.path();
        if (folder.back() != '/') folder += '/';
        ASSERT_EQ(test::RunChild({"sox", "-r", "48000", "-n", "-b", "16", "-c", "1", folder + "Take.wav",
                                  "synth", "5", "sine", "440"})
                      .status,
                  0);
        const app::FileSpec spec{0, folder, "Take.wav"};
        id = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
        ASSERT_GE(id, 0);
        // Region 1: frames 60,000 to 120,000 without an anchor.
        ASSERT_EQ(AudioRegionsAppend(id, 1), 1);
        uint8_t* r = RegionAt(AudioFileById(id), 1);
        put_le32(r + arg::kStart, 60000);
        put_le32(r + arg::kLength, 60000);
        put_le32(r + arg::kAnchor, 0);
        SampleEditorSessionOf().min_region_length = 1000;
        SampleEditorSessionOf().zero_crossings = false;
    }
    void TearDown() override {
        SampleEditorSessionReset();
        SampleProcessReset();
        view::ResetUndo();
        app::ResetShellState();
        view::ResetEditorWindows();
        view::ResetMessageQueue();
        OverviewTableClear();
        AudioLocateReset();
        app::AlertTestReset();
    }
    void Open(int32_t region) {
        ASSERT_EQ(AudioOpenSampleEditor(id, region), 1);
        record = view::FindOpenWindowOfType(kSampleEditorType, -1, 0);
        ASSERT_NE(record, nullptr);
        content = static_cast<uint8_t*>(record->content);
        gui::MoveWindow(record->window, 0, 0, 760, 420, true);
        Pump();
        ASSERT_EQ(AudioOpenSampleEditor(id, region), 1);
        SampleEditorViewOf().current_region = region;
        Draw();
    }
    // 512 frames a column from the file's start: the whole file in view.
    void WholeFile() {
        SampleEditorSetZoom(SampleEditorViewOf(), 6 + 9);
        SampleEditorViewOf().h_scroll = 0;
        Draw();
    }
    void Draw() {
        gui::InvalidateRect(record->window, nullptr, false);
        gui::UpdateWindow(record->window);
        Pump();
    }
    std::vector<RegionMarker> Markers(int32_t region) {
        return RegionMarkersLayout(
            AudioFileById(id), nullptr, id, region, [](int64_t f) { return SampleEditorColumnX(f); },
            kSeMarkerTop, SampleEditorSessionOf().min_region_length, false);
    }
    // Presses inside the marker's icon and moves the mouse to the given frames.
    void DragMarker(const RegionMarker& m, std::vector<int64_t> frames) {
        const bool right = m.which == kMarkerStart || m.which == kMarkerLoopStart;
        const int32_t x = right ? m.x + 2 : m.which == kMarkerAnchor ? m.x : m.x - 2;
        Moves moves;
        for (int64_t f : frames)
            moves.xs.push_back(SampleEditorColumnX(f) + (x - m.x));
        SampleEditorClick(content, x, m.y + 3, 1, 0, MoveStep, &moves);
    }
    uint8_t* Region(int32_t n) { return RegionAt(AudioFileById(id), n); }

    test::ScopedHome home_;
    test::TempDir dir;
    app::DocumentRecord* document = nullptr;
    app::WindowRecord* record = nullptr;
    uint8_t* content = nullptr;
    int32_t id = -1;
};

TEST_F(RegionMarkersTest, TheStartDraggedPastTheEndStopsAtTheLeastLengthAndTheAnchorKeepsItsPlace) {
    Open(1);
    std::vector<RegionMarker> ms = Markers(1);
    ASSERT_EQ(ms.size(), 3u) << "anchor, start and end; no loop outside region 0";
    // Without an anchor the anchor marker sits on the start, which drops a row beside it.
    EXPECT_EQ(ms[kMarkerAnchor].x, ms[kMarkerStart].x);
    EXPECT_EQ(ms[kMarkerStart].y, kSeMarkerTop + 10);
    EXPECT_EQ(ms[kMarkerEnd].y, kSeMarkerTop + 2);
    DragMarker(ms[kMarkerStart], {80000, 150000, 200000});
    EXPECT_EQ(Get(Region(1), arg::kStart), 120000 - 1000);
    EXPECT_EQ(Get(Region(1), arg::kLength), 1000);
    EXPECT_EQ(Get(Region(1), arg::kStart) + Get(Region(1), arg::kLength), 120000) << "the end stays";
    EXPECT_EQ(SampleEditor().selection_start, 119000) << "the selection follows the region";

    // An anchor half way: moving the start right keeps the anchor's sound, past it the anchor is 0,
    // and back again it returns.
    put_le32(Region(1) + arg::kStart, 60000);
    put_le32(Region(1) + arg::kLength, 60000);
    put_le32(Region(1) + arg::kAnchor, 30000);
    Draw();
    ms = Markers(1);
    DragMarker(ms[kMarkerStart], {70000});
    // A pixel is several frames: the drag lands within one column of the frame aimed at.
    const int32_t column = SampleEditorViewOf().samples_per_column;
    EXPECT_NEAR(Get(Region(1), arg::kStart), 70000, column);
    EXPECT_EQ(Get(Region(1), arg::kStart) + Get(Region(1), arg::kAnchor), 90000)
        << "the anchor still sounds there";
    Draw();
    ms = Markers(1);
    DragMarker(ms[kMarkerStart], {100000, 65000});
    EXPECT_NEAR(Get(Region(1), arg::kStart), 65000, column);
    EXPECT_EQ(Get(Region(1), arg::kStart) + Get(Region(1), arg::kAnchor), 90000) << "back from beyond it";

    // The anchor marker keeps within the region.
    Draw();
    ms = Markers(1);
    DragMarker(ms[kMarkerAnchor], {200000});
    EXPECT_EQ(Get(Region(1), arg::kAnchor), Get(Region(1), arg::kLength));
}

TEST_F(RegionMarkersTest, RegionZerosEndCannotPassIntoItsLoopAndTheLoopMarkersKeepInside) {
    put_le32(Region(0) + arg::kLoopStart, 100000);
    put_le32(Region(0) + arg::kLoopLength, 50000);
    Open(0);
    WholeFile();
    std::vector<RegionMarker> ms = Markers(0);
    ASSERT_EQ(ms.size(), 5u) << "region 0 with a loop shows the loop's markers too";
    const int32_t frames = Get(AudioFileById(id), afe::kFrames);
    ASSERT_EQ(frames, 240000);
    EXPECT_EQ(Get(Region(0), arg::kLength), frames);
    DragMarker(ms[kMarkerEnd], {300000});
    EXPECT_EQ(Get(Region(0), arg::kLength), frames) << "not beyond the file";
    DragMarker(ms[kMarkerEnd], {200000, 120000});
    EXPECT_EQ(Get(Region(0), arg::kLength), 150000) << "the region still holds the loop's end";
    // The loop start cannot pass its end less the least length, nor the loop end the region's end.
    Draw();
    ms = Markers(0);
    DragMarker(ms[kMarkerLoopStart], {170000});
    EXPECT_EQ(Get(Region(0), arg::kLoopStart), 149000) << "the loop's end less the least length";
    EXPECT_EQ(Get(Region(0), arg::kLoopStart) + Get(Region(0), arg::kLoopLength), 150000);
    Draw();
    ms = Markers(0);
    DragMarker(ms[kMarkerLoopEnd], {100000, 239000});
    EXPECT_EQ(Get(Region(0), arg::kLoopStart) + Get(Region(0), arg::kLoopLength), 150000)
        << "the loop ends within the region";
}

TEST_F(RegionMarkersTest, ALockedRecorderRegionShowsThePadlockAndDoesNotMove) {
    Region(1)[arg::kLock] = 1;
    Open(1);
    std::vector<RegionMarker> ms = Markers(1);
    DragMarker(ms[kMarkerEnd], {90000, 100000});
    EXPECT_TRUE(SampleEditorPadlockShown());
    EXPECT_EQ(Get(Region(1), arg::kStart), 60000);
    EXPECT_EQ(Get(Region(1), arg::kLength), 60000);
    Region(1)[arg::kLock] = 0;
    DragMarker(ms[kMarkerEnd], {90000, 100000});
    EXPECT_FALSE(SampleEditorPadlockShown());
    EXPECT_NEAR(Get(Region(1), arg::kLength), 40000, SampleEditorViewOf().samples_per_column);
}

TEST_F(RegionMarkersTest, TheRulerCountsSamplesInRoundStepsAndBarsOfTheSongsTempoMap) {
    Open(0);
    WholeFile();
    std::vector<std::pair<int32_t, std::string>> labels = SampleEditorRulerLabels();
    ASSERT_GE(labels.size(), 3u);
    const int64_t step = std::stoll(labels[1].second) - std::stoll(labels[0].second);
    EXPECT_EQ(step, 100000) << "the first round step two labels wide at 512 frames a column";
    for (const auto& [x, text] : labels)
        EXPECT_NEAR(x, SampleEditorColumnX(std::stoll(text)), 1) << text;

    SampleEditorViewOf().time_format = 3;
    Draw();
    labels = SampleEditorRulerLabels();
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0].second, "1");
    EXPECT_EQ(labels[1].second, "2");
    // A bar of 4/4 at the song's tempo, through the tempo map.
    const int32_t bar = audio::SongSamplesBetween(song::ev::kBar1, song::ev::kBar1 + (3840 << 8));
    ASSERT_GT(bar, 0);
    EXPECT_NEAR(labels[0].first, SampleEditorColumnX(0), 1);
    EXPECT_NEAR(labels[1].first, SampleEditorColumnX(bar), 1);

    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, out + "sample_editor_markers.png"));
}

// The arrange event that plays the region places the file on the song: the bars ruler counts from
// the event's position with the region's anchor on it, and the label says the region is arranged.
TEST_F(RegionMarkersTest, TheRememberedArrangeEventPutsTheRegionOnTheSongsBars) {
    song::SongArena* s = song::CurrentSong();
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const int32_t start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    const song::Addr ev = song::CreateLaunch(root, start + 2 * (3840 << 8), -96, 1, true);
    ASSERT_NE(ev, 0u);
    platform::put_le16(s->ptr(ev) + rev::kFileId, uint16_t(id));
    platform::put_le16(s->ptr(ev) + rev::kRegion, 1);
    Open(1);
    SampleEditorViewOf().time_format = 3;
    SampleEditorFollowArrangeEvent(-1);
    WholeFile();
    EXPECT_EQ(SampleEditorViewOf().remembered_event, start + 2 * (3840 << 8));
    std::vector<std::pair<int32_t, std::string>> labels = SampleEditorRulerLabels();
    int32_t bar3 = -1;
    for (const auto& [x, text] : labels)
        if (text == "3") bar3 = x;
    EXPECT_NEAR(bar3, SampleEditorColumnX(60000), 1) << "the region's start sounds at bar 3";
    int32_t remembered = SampleEditorViewOf().remembered_event;
    EXPECT_EQ(RememberRegionEvent(root, id, 1, &remembered), 0) << "already the one";
    EXPECT_EQ(FirstAudioEventOfFile(root, id), ev);
}

// The step of region edits holds the selected entries whole: undo puts a region's bytes back and
// keeps the file open as it is now; with nothing selected no step is made.
TEST_F(RegionMarkersTest, ARegionUndoStepPutsTheRegionsBytesBack) {
    view::UndoAudio() = {AudioMixdownListClear, AudioUndoRestoreEntries, AudioMixdownUndoAsk};
    for (int32_t i = 0; i < 2; ++i)
        Region(i)[arg::kState] = 0;
    AudioFileById(id)[afe::kSelection] = 0;
    EXPECT_EQ(AudioRegionUndoStep("Region Edit"), 0) << "nothing selected: no step";
    Region(1)[arg::kState] = 1;
    const std::vector<uint8_t> before(Region(1), Region(1) + arg::kSize);
    ASSERT_EQ(AudioRegionUndoStep("Region Edit"), 1);
    put_le32(Region(1) + arg::kStart, 70000);
    put_le32(Region(1) + arg::kAnchor, 1234);
    AudioRegionSetName(Region(1), "Moved");
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(std::vector<uint8_t>(Region(1), Region(1) + arg::kSize), before);
    ASSERT_TRUE(view::RedoNextStep());
    EXPECT_EQ(Get(Region(1), arg::kStart), 70000);
    EXPECT_EQ(AudioRegionName(Region(1)), "Moved");
    view::UndoAudio() = {};
}

} // namespace
