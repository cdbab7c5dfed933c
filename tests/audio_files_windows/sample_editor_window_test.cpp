// The sample editor window on a 24-bit stereo file that sox wrote: both channels, an inverted
// selection, the rulers, the overview strip and the info field in its image; a drag selects with
// the help tag telling the range; Shift moves the nearer edge; zoom steps and sample-and-hold;
// the pencil's refusal; the menus' enable rules; the "permanent?" question on closing; and the
// same window on a virtual X server's screen.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/scratch_files.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/factory_params.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_functions.h"
#include "audio/files/sample_process.h"
#include "audio/files/windows/audio_quantize_window.h"
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/sample_editor_window.h"
#include "audio/files/windows/sample_function_dialogs.h"
#include "editors/arrange_window.h"
#include "editors/audio_process.h"
#include "editors/audio_process_window.h"
#include "editors/editor_contents.h"
#include "editors/tool_box.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"
// Last: Qt's keyword macros would rename the view engine's members.
#include "testsupport/gui_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace mizar;
using namespace mizar::audio::files;

namespace {

// The window's wave colour as the bitmap reads it (0x00BBGGRR), and its inverse.
constexpr uint32_t kWave = 0x8C4A1E, kWaveInverted = 0x73B5E1, kLaneBack = 0xFFFFFF;

// Handles at most 50 queued messages and stops earlier when the queue is empty, so a window that
// keeps posting to itself can't hang a test. The toolkit's own pending events follow.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Reads the file's bytes unchanged. A file that can't be opened gives an empty vector, so
// comparisons between two reads need the file to exist.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A drag from its start through the given x positions (the y stays).
struct Drag {
    // The positions exclude the starting point, which the test passes to the click itself.
    std::vector<int32_t> xs;
    size_t at = 0;
    int32_t y = 0;
    std::vector<std::string> help; // the help tag at every step
};
// Serves as the mouse for a click routine: it hands out the next position, or returns false for
// the button's release and leaves x and y alone. The tag is stored before that check, so there is
// one more entry than there are positions, and help[1] is the tag after the first move was
// handled.
bool DragStep(void* context, int32_t* x, int32_t* y) {
    auto* d = static_cast<Drag*>(context);
    d->help.push_back(SampleEditorSessionOf().help_text);
    if (d->at >= d->xs.size()) return false;
    *x = d->xs[d->at++];
    *y = d->y;
    return true;
}

// Each test starts with a new song, a visible main window and Wide.wav in the pool under id.
// record and content stay null until Open() or the test itself sets them. Edits go to the file on
// disk, so tests compare its bytes before and after.
class SampleEditorWindowTest : public ::testing::Test {
protected:
    // Looks for a part of a line in the alerts logged since the last reset, so the wording around
    // it may differ.
    static bool Alerted(const std::string& text) {
        for (const auto& a : app::AlertTestLog())
            for (const auto& line : a.lines)
                if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // State kept outside the fixture is reset before the matching parts are installed, then the
    // main window and a document are made, and the audio file joins the pool last. The final
    // assertions stop a test early if the song or the file is missing.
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
        app::ClipFilesDiscardAll();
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
        ASSERT_NE(song::CurrentSong(), nullptr);
        folder = dir.path();
        // The file name is appended directly to the folder, so it must end in a slash. The empty
        // check comes first because back() on an empty string is undefined.
        if (folder.empty() || folder.back() != '/') folder += '/';
        path = folder + "Wide.wav";
        // Half a second at 48 kHz is 24000 frames, the end position used by the image test. The
        // channels carry different tones, 220 and 330 Hz.
        ASSERT_EQ(test::RunChild({"sox", "-r", "48000", "-n", "-b", "24", "-c", "2", path, "synth", "0.5",
                                  "sine", "220", "sine", "330", "gain", "-2"})
                      .status,
                  0);
        const app::FileSpec spec{0, folder, "Wide.wav"};
        id = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
        ASSERT_GE(id, 0);
        // With confirmation off, the edits in these tests run without an alert answer being queued
        // for them.
        SampleEditorSessionOf().settings.confirm = false;
        SampleEditorSessionOf().settings.first_use = 0x8000;
    }
    // Clears the shared state that SetUp and the tests leave behind. The factory window hook and
    // its parameters are not in this list, so the test that installs them puts them back itself.
    void TearDown() override {
        SampleEditorSessionReset();
        SampleProcessReset();
        app::ClipFilesDiscardAll();
        view::ResetUndo();
        app::ResetShellState();
        view::ResetEditorWindows();
        view::ResetMessageQueue();
        OverviewTableClear();
        AudioLocateReset();
        app::AlertTestReset();
    }
    // The editor is opened twice: the first call creates the window, which is then resized, and
    // the second fits the view to the new width. Column and frame calculations in the tests depend
    // on that second call.
    void Open() {
        ASSERT_EQ(AudioOpenSampleEditor(id, -1), 1);
        record = view::FindOpenWindowOfType(kSampleEditorType, -1, 0);
        ASSERT_NE(record, nullptr);
        content = static_cast<uint8_t*>(record->content);
        gui::MoveWindow(record->window, 0, 0, 700, 420, true);
        Pump();
        ASSERT_EQ(AudioOpenSampleEditor(id, -1), 1) << "fitted to the new size";
    }
    // Invalidates the whole window without erasing and has it painted at once, so a grab taken
    // right after shows the current state instead of a paint still waiting in the queue.
    void Draw() {
        gui::InvalidateRect(record->window, nullptr, false);
        gui::UpdateWindow(record->window);
        Pump();
    }
    // A grab may include the window frame, while tests count in client coordinates. Half the extra
    // width is the side border, the bottom border is taken to be as thick, and the rest of the
    // extra height lies on top. A 708 x 450 grab of a 700 x 420 client gives side 4 and top 26.
    // Without a frame both are 0.
    void ClientOrigin(gui::BitmapObject* grab, int32_t* side, int32_t* top) {
        const gui::Rect client = gui::GetClientRect(record->window);
        *side = std::max(0, (gui::BitmapWidth(grab) - client.width()) / 2);
        *top = std::max(0, gui::BitmapHeight(grab) - client.height() - *side);
    }
    // Takes client coordinates and counts exact matches, with the colour given as 0x00BBGGRR. A
    // blended pixel at an edge doesn't count.
    int32_t Count(gui::BitmapObject* grab, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t colour) {
        int32_t side, top, n = 0;
        ClientOrigin(grab, &side, &top);
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x)
                n += gui::BitmapPixel(grab, side + x, top + y) == colour;
        return n;
    }
    // Counts what was drawn over a known background, whatever its colour, such as ruler marks or
    // text.
    int32_t Other(gui::BitmapObject* grab, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t colour) {
        return w * h - Count(grab, x0, y0, w, h, colour);
    }

    test::ScopedHome home_;
    test::TempDir dir;
    std::string folder, path;
    app::DocumentRecord* document = nullptr;
    app::WindowRecord* record = nullptr;
    uint8_t* content = nullptr;
    int32_t id = -1;
};

TEST_F(SampleEditorWindowTest, AStereoFileShowsBothChannelsTheSelectionRulersOverviewAndInfo) {
    Open();
    SampleEditorState& ed = SampleEditor();
    // The selection covers the second quarter of the 24000 frames, which leaves unselected wave on
    // both sides of it.
    ed.selection_start = 6000;
    ed.selection_end = 12000;
    Draw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    // Creating a folder that is already there is not an error, so repeated runs and other tests
    // can share it.
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "sample_editor.png"));
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    const SampleEditorView& v = SampleEditorViewOf();
    const int32_t lane = SampleEditorLaneHeight(v);
    const int32_t sx = SampleEditorColumnX(6000), ex = SampleEditorColumnX(12000),
                  end = SampleEditorColumnX(24000);
    // The areas below are inset by 2 columns at each side, so a selection of 20 columns or fewer
    // would leave too little to count.
    ASSERT_GT(ex - sx, 20);
    for (int32_t l = 0; l < 2; ++l) {
        const int32_t top = kSeWaveTop + l * lane;
        // The area right of the selection must show the plain wave colour; the inset keeps the
        // selection's edge and the file's end out of the count.
        EXPECT_GT(Count(img, ex + 2, top, end - ex - 4, lane, kWave), 200) << "lane " << l;
        // Inverting means subtracting each channel from 0xFF: 0x8C4A1E becomes 0x73B5E1.
        EXPECT_GT(Count(img, sx + 2, top, ex - sx - 4, lane, kWaveInverted), 200) << "inverted, lane " << l;
        // Anything that differs from the ruler's grey counts as marks or digits. The 4 rows left
        // out at the top and bottom keep the lane borders from passing the check alone.
        EXPECT_GT(Other(img, 0, top + 4, kSeLeftRuler - 2, lane - 8, 0xE4E4E4), 20)
            << "amplitude ruler " << l;
    }
    EXPECT_GT(Count(img, kSeInfoWidth + 6, kSeTop + 1, 400, kSeTopHeight - 2, kWave), 100)
        << "overview strip";
    EXPECT_GT(Other(img, 2, kSeTop + 2, kSeInfoWidth - 4, kSeTopHeight - 4, 0xE4E4E4), 30) << "info field";
    gui::DeleteBitmap(img);
}

// The steps build on one another: the drag selects x 100 to 300, the two Shift-clicks shrink that
// to 130 to 280, and the last drag moves what is left.
TEST_F(SampleEditorWindowTest, ADragSelectsWithTheHelpTagAndShiftMovesTheNearerEdge) {
    Open();
    const int32_t y = kSeWaveTop + 20;
    Drag d{{200, 260, 300}, 0, y, {}};
    SampleEditorClick(content, 100, y, 1, 0, DragStep, &d);
    const SampleEditorState& ed = SampleEditor();
    EXPECT_EQ(ed.selection_start, SampleEditorFrameAt(100));
    EXPECT_EQ(ed.selection_end, SampleEditorFrameAt(300));
    // The tag at index 0 was read before any move, so the check needs the one after it.
    ASSERT_GE(d.help.size(), 2u);
    const std::string& tag = d.help[1];
    // rfind with position 0 can match just at the beginning, so this tests that the tag starts
    // with the text.
    EXPECT_EQ(tag.rfind("Selection from Sample:", 0), 0u) << tag;
    EXPECT_NE(tag.find("Count:"), std::string::npos);
    // Shift-click inside: the nearer edge moves.
    const int32_t start = ed.selection_start, end = ed.selection_end;
    // Modifier 4 is Shift. x 130 is 30 columns from the start and 170 from the end, so the start
    // moves. There is no step function, so the click is not a drag.
    SampleEditorClick(content, 130, y, 1, 4, nullptr, nullptr);
    EXPECT_EQ(ed.selection_start, SampleEditorFrameAt(130));
    EXPECT_EQ(ed.selection_end, end);
    // x 280 is now 150 columns from the start and 20 from the end, so this time the end moves.
    SampleEditorClick(content, 280, y, 1, 4, nullptr, nullptr);
    EXPECT_EQ(ed.selection_end, SampleEditorFrameAt(280));
    EXPECT_NE(ed.selection_start, start);
    // Ctrl-drag inside moves the whole selection, its length kept.
    const int32_t length = ed.selection_end - ed.selection_start;
    // Modifier 8 is Ctrl. The press at x 200 lies between the edges at 130 and 280, which is what
    // makes the drag move the selection instead of starting a new one.
    Drag m{{220}, 0, y, {}};
    SampleEditorClick(content, 200, y, 1, 8, DragStep, &m);
    EXPECT_EQ(ed.selection_end - ed.selection_start, length);
}

TEST_F(SampleEditorWindowTest, TheRulerAndTheAuditionToolScrubUnderTheMouseAndMoveAnEdge) {
    Open();
    SampleEditorSession& session = SampleEditorSessionOf();
    std::vector<int32_t> heard;
    // Both start at -1, a value that neither a passed modifier nor a pixel count takes, so a call
    // that didn't happen shows up in the checks.
    int32_t modifiers = -1, line = -1;
    // The red line (read back as BGR) where the engine says the audio is (here: the click's frame).
    auto play_line = [&](int32_t frame) {
        // The window is repainted first, so the grab shows the line as it is now. A full line
        // fills the one-column, 40-row area and gives 40.
        Draw();
        gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
        const int32_t n = Count(img, SampleEditorColumnX(frame), kSeWaveTop, 1, 40, 0x2020D0);
        gui::DeleteBitmap(img);
        return n;
    };
    // Stands in for the audio engine. It takes the click's frame, then asks held for the frame
    // under the mouse until the button is released, and returns the last one as the place where
    // listening ended. It captures this test's locals by reference, so the session must drop it
    // before the test returns.
    session.audition_while_held = [&](int32_t frame, int32_t, int32_t, int32_t m,
                                      SampleEditorSession::HeldFn held, void* context) {
        heard = {frame};
        modifiers = m;
        // Passing the click's frame as the current position on each turn keeps the play line
        // there, so its column is known.
        for (int32_t f = 0; held(context, frame, &f);) {
            heard.push_back(f);
            // The line can be measured just while the mouse is held, so the first turn of the loop
            // takes the picture and later turns skip it.
            if (line < 0) line = play_line(frame);
        }
        return heard.back();
    };
    SampleEditorState& ed = SampleEditor();
    // The ruler: the frames under the mouse reach the engine; an insertion point goes where it ended.
    ed.selection_start = ed.selection_end = 10;
    Drag d{{150, 200}, 0, kSeRulerTop + 4, {}};
    SampleEditorClick(content, 100, kSeRulerTop + 4, 1, 0, DragStep, &d);
    EXPECT_EQ(heard, (std::vector<int32_t>{SampleEditorFrameAt(100), SampleEditorFrameAt(150),
                                           SampleEditorFrameAt(200)}));
    // Start and end were equal before the click, so there is no edge to choose and both go to the
    // last frame, the one at x 200.
    EXPECT_EQ(ed.selection_start, SampleEditorFrameAt(200));
    EXPECT_EQ(ed.selection_end, SampleEditorFrameAt(200));
    EXPECT_EQ(line, 40) << "the play line while held";
    EXPECT_EQ(play_line(SampleEditorFrameAt(100)), 0) << "and gone after";
    // The audition tool over the wave, moving the nearer edge of a selection; Ctrl is passed on.
    session.ruler_moves_nearer_edge = true;
    ed.selection_start = SampleEditorFrameAt(100);
    ed.selection_end = SampleEditorFrameAt(300);
    // Tool 12 makes a click in the wave area listen as the ruler does. The tool is kept in the
    // window's content block and set back to 0 at the end.
    content[view::kContentTool] = 12;
    Drag e{{280}, 0, kSeWaveTop + 20, {}};
    SampleEditorClick(content, 250, kSeWaveTop + 20, 1, 8, DragStep, &e);
    EXPECT_EQ(modifiers, 8);
    EXPECT_EQ(ed.selection_start, SampleEditorFrameAt(100));
    // Listening ended at x 280, which is 180 columns from the start and 20 from the end, so the
    // end moved.
    EXPECT_EQ(ed.selection_end, SampleEditorFrameAt(280));
    // Nothing reached (a plain pre-listen): the selection stays.
    session.audition_while_held = [](int32_t, int32_t, int32_t, int32_t, SampleEditorSession::HeldFn, void*) {
        return -1;
    };
    // The stub now returns -1 for no frame reached, and the editor must not take that as a
    // position.
    SampleEditorClick(content, 150, kSeWaveTop + 20, 1, 0, nullptr, nullptr);
    EXPECT_EQ(ed.selection_end, SampleEditorFrameAt(280));
    session.audition_while_held = nullptr;
    session.ruler_moves_nearer_edge = false;
    content[view::kContentTool] = 0;
}

// Zoom level and samples per column are different numbers: here level 6 gives 1 sample a column,
// level 8 gives 4 and level 9 gives 8. Below level 6 the value turns negative and counts columns
// per sample, so level 4 gives -4.
TEST_F(SampleEditorWindowTest, ZoomStepsSampleAndHoldAndThePencilsLimit) {
    Open();
    SampleEditorView& v = SampleEditorViewOf();
    SampleEditorState& ed = SampleEditor();
    ed.selection_start = ed.selection_end = 100;
    SampleEditorChangeZoom(v, 6, SampleEditorFrames(SampleEditorEntry()), SampleEditorViewWidth(), 100, 100);
    EXPECT_EQ(v.samples_per_column, 1);
    SampleEditorChangeZoom(v, 4, SampleEditorFrames(SampleEditorEntry()), SampleEditorViewWidth(), 100, 100);
    EXPECT_EQ(v.samples_per_column, -4);
    EXPECT_EQ(SampleEditorColumnX(101) - SampleEditorColumnX(100), 4) << "four columns a sample";
    // Show as Sample && Hold is offered only zoomed in; its steps are drawn.
    auto item = [](int menu, int32_t command) {
        for (const SampleMenuItem& i : SampleEditorMenu(menu))
            if (i.command == command) return i;
        return SampleMenuItem{};
    };
    EXPECT_TRUE(item(4, sec::kSampleAndHold).enabled);
    SampleEditorCommand(sec::kSampleAndHold);
    EXPECT_TRUE(item(4, sec::kSampleAndHold).checked);
    Draw();
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    // A step: four wave pixels in a row on one line somewhere in the first lane.
    int32_t runs = 0;
    int32_t side, top;
    // The loop reads the bitmap directly rather than through Count(), so it needs the client
    // area's offset itself.
    ClientOrigin(img, &side, &top);
    for (int32_t y = kSeWaveTop; y < kSeWaveTop + SampleEditorLaneHeight(v); ++y)
        for (int32_t x = kSeLeftRuler; x + 4 < 600; ++x) {
            // Each start position is tested for itself, so a level stretch of 6 pixels counts as 3
            // runs. At four columns a sample, held values give such stretches even where the wave
            // is steep.
            bool run = true;
            for (int32_t k = 0; k < 4 && run; ++k)
                run = gui::BitmapPixel(img, side + x + k, top + y) == kWave;
            runs += run;
        }
    gui::DeleteBitmap(img);
    EXPECT_GT(runs, 20);
    // The pencil, chosen from the tool row: refused at 8 samples a column, allowed at 4.
    editors::InstallToolBoxCommands();
    // The click lands 5 pixels into the third 16-pixel cell of the tool row. The assertion after
    // it makes sure that the pencil, tool 14, is what the next clicks use.
    SampleEditorClick(content, kSeToolRowX + 2 * 16 + 5, 6, 1, 0, nullptr, nullptr);
    ASSERT_EQ(content[view::kContentTool], 14);
    SampleEditorSetZoom(v, 9);
    // The bytes on disk decide whether the pencil drew, since an accepted stroke is written to the
    // file at once.
    const std::vector<uint8_t> before = Slurp(path);
    SampleEditorClick(content, 100, kSeWaveTop + 10, 1, 0, nullptr, nullptr);
    EXPECT_EQ(Slurp(path), before) << "refused";
    SampleEditorSetZoom(v, 8);
    // The stroke runs from x 100 to 140 at 4 samples a column, so it covers about 160 samples.
    Drag d{{140}, 0, kSeWaveTop + 10, {}};
    SampleEditorClick(content, 100, kSeWaveTop + 10, 1, 0, DragStep, &d);
    EXPECT_NE(Slurp(path), before) << "drawn";
    EXPECT_EQ(SampleUndo().kind, 30);
}

// Checks the enable rules in three states: an insertion point, a selection, and a selection after
// a copy.
TEST_F(SampleEditorWindowTest, MenusFollowTheSelectionAndTheClipboard) {
    Open();
    auto enabled = [](int menu, int32_t command) {
        for (const SampleMenuItem& i : SampleEditorMenu(menu))
            if (i.command == command) return i.enabled;
        return false;
    };
    SampleEditorState& ed = SampleEditor();
    // Equal start and end mean that nothing is selected. Commands that work on a range must be off
    // then, while Select All and the backup stay available.
    ed.selection_start = ed.selection_end = 100;
    EXPECT_FALSE(enabled(1, sec::kCut));
    EXPECT_FALSE(enabled(1, sec::kPaste));
    EXPECT_FALSE(enabled(2, sec::kNormalize));
    EXPECT_TRUE(enabled(1, sec::kSelectAll));
    EXPECT_FALSE(enabled(3, sec::kTimePitch)) << "the factory comes later";
    EXPECT_TRUE(enabled(0, sec::kCreateBackup)) << "a backup needs no selection";
    EXPECT_FALSE(enabled(0, sec::kRevertBackup)) << "not before a backup exists";
    // Moving the end makes a selection of 1900 frames; the menus pick it up on the next query with
    // no refresh call.
    ed.selection_end = 2000;
    EXPECT_TRUE(enabled(1, sec::kCut));
    EXPECT_TRUE(enabled(2, sec::kNormalize));
    // The Edit menu through its popup: Copy, then Paste is offered.
    gui::ChoosePopupCommandForTest(sec::kCopy);
    // The popup's choice is set before the click, because the click opens the popup and acts on
    // the choice within the same call.
    SampleEditorClick(content, 75, 4, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(enabled(1, sec::kPaste));
    // Key commands: the table ends with command 0.
    const SampleKeyCommand* k = SampleEditorKeyCommands();
    int n = 0;
    // The table has no stored length, so a reader has to stop at the entry whose number is 0.
    while (k[n].number)
        ++n;
    EXPECT_EQ(n, 35);
}

// The Factory menu, once the processing window is installed, opens it on the function's page with
// the shown file's rate and the selection's length.
TEST_F(SampleEditorWindowTest, TheFactoryMenuOpensTheProcessingWindowOnItsPage) {
    Open();
    auto enabled = [](int32_t command) {
        for (const SampleMenuItem& i : SampleEditorMenu(3))
            if (i.command == command) return i.enabled;
        return false;
    };
    // The editor reaches the processing window through this installed function alone, and the
    // Factory commands are offered while one is installed.
    FactoryWindowInstall(
        [](uint8_t* entry, int function) { editors::OpenAudioProcessWindow(entry, function); });
    SampleEditor().selection_start = 100;
    SampleEditor().selection_end = 4100;
    // The order matters: the index of a command is the page it must open.
    const int32_t commands[] = {sec::kTimePitch, sec::kGroove, sec::kEnergizer, sec::kRateConvert,
                                sec::kSilencer};
    for (int page = 0; page < 5; ++page) {
        EXPECT_TRUE(enabled(commands[page])) << page;
        // The window stays open between rounds, so from the second round on this also checks that
        // an open window changes its page.
        ASSERT_EQ(SampleEditorCommand(commands[page]), 1) << page;
        EXPECT_TRUE(editors::AudioProcessWindowOpen());
        EXPECT_EQ(editors::AudioProcess().page, page);
    }
    EXPECT_EQ(FactoryParamsOf().rateSource, 48000) << "the shown file's rate";
    // The selection from 100 to 4100 is 4000 frames long.
    EXPECT_EQ(FactoryParamsOf().sourceLength, 4000);
    editors::CloseAudioProcessWindow();
    // Passing null removes the function. The selection is still there, so the command goes off
    // because of the missing window and nothing else.
    FactoryWindowInstall(nullptr);
    EXPECT_FALSE(enabled(sec::kTimePitch));
    FactoryParamsReset();
    editors::AudioProcessReset();
}

// Covers both ways the gain command can go, through its window or directly, and the limits that
// the two percentage settings keep.
TEST_F(SampleEditorWindowTest, ChangeGainAndFunctionSettingsOpenTheirWindowsOverTheSessionsSettings) {
    Open();
    SampleEditor().selection_start = 100;
    SampleEditor().selection_end = 5000;
    const std::vector<uint8_t> before = Slurp(path);
    // Change Gain... asks in its window and leaves the file alone until Change is pressed.
    EXPECT_EQ(SampleEditorCommand(sec::kChangeGain), 1);
    Pump();
    EXPECT_TRUE(ChangeGainWindowOpen());
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(SampleEditorCommand(sec::kSettings), 1);
    Pump();
    EXPECT_TRUE(FunctionSettingsWindowOpen());
    // A reference to the session's settings, so the checks below see each value as the setters
    // store it.
    SampleFunctionSettings& st = SampleEditorSessionOf().settings;
    // Gain is stored in hundredths of a percent: -50.0 becomes -5000. Values outside -99 to +300
    // are pulled to the nearer limit and not refused.
    SampleChangeGainSetPercent(-50.0);
    EXPECT_EQ(st.change_gain, -5000);
    SampleChangeGainSetPercent(1000.0);
    EXPECT_EQ(st.change_gain, 30000) << "at most +300 %";
    SampleChangeGainSetPercent(-120.0);
    EXPECT_EQ(st.change_gain, -9900) << "at least -99 %";
    // The normalize target has a finer unit than the gain, 10000 to the percent: 50.0 becomes
    // 500000, and 0.0 is raised to 10000.
    SampleSettingsSetPercent(50.0);
    EXPECT_EQ(st.normalize_target, 500000);
    SampleSettingsSetPercent(0.0);
    EXPECT_EQ(st.normalize_target, 10000) << "at least 1 %";
    // Without the window the stored change applies at once.
    SampleEditorSessionOf().open_change_gain = nullptr;
    SampleChangeGainSetPercent(-50.0);
    EXPECT_EQ(SampleEditorCommand(sec::kChangeGain), 1);
    EXPECT_NE(Slurp(path), before);
}

// The edit changes the file at once, so closing has to ask whether to keep it; answering against
// that must bring the old bytes back.
TEST_F(SampleEditorWindowTest, ClosingWithAnUndoableEditAsksAndUndoRestoresTheFile) {
    Open();
    const std::vector<uint8_t> before = Slurp(path);
    SampleEditor().selection_start = 100;
    SampleEditor().selection_end = 5000;
    ASSERT_EQ(SampleEditorCommand(sec::kInvert), 1);
    ASSERT_NE(Slurp(path), before);
    // The answer is queued before the close request, as the question comes up while the window is
    // closing. Answer 2 is the one that undoes the edit.
    app::AlertTestAnswers({2});
    ASSERT_TRUE(app::RequestCloseWindowRecord(record));
    Pump();
    bool asked = false;
    for (const auto& a : app::AlertTestLog())
        for (const auto& line : a.lines)
            asked = asked || line.find("permanent?") != std::string::npos;
    EXPECT_TRUE(asked);
    EXPECT_EQ(Slurp(path), before);
    // A closed editor has no entry, and record must not be used after this point.
    EXPECT_EQ(SampleEditorEntry(), nullptr);
}

TEST_F(SampleEditorWindowTest, AFileUsedByAnotherSongIsNotDeleted) {
    uint8_t* e = AudioFileById(id);
    // The entry is marked first, as the test is about deleting the file of an entry that has
    // already been taken out of the list.
    e[afe::kSelection] = uint8_t(-1); // marked removed
    // The count includes the current song: 2 means that another song uses the file too and blocks
    // the delete, while 1 below lets it through.
    SampleEditorSessionOf().songs_using = [](const std::string&, const std::string&) { return 2; };
    EXPECT_EQ(AudioFileDeleteFromDisk(e, "Wide.wav"), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    bool alerted = false;
    for (const auto& a : app::AlertTestLog())
        for (const auto& line : a.lines)
            alerted = alerted || line.find("is used in other opened") != std::string::npos;
    EXPECT_TRUE(alerted);
    SampleEditorSessionOf().songs_using = [](const std::string&, const std::string&) { return 1; };
    // The same entry pointer is used again, which works because the refused call before it left
    // the entry in the pool.
    EXPECT_EQ(AudioFileDeleteFromDisk(e, "Wide.wav"), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SampleEditorWindowTest, ADoubleClickOnARegionsStripInTheAudioWindowOpensTheEditor) {
    // A file's regions have rows of their own while it is unfolded, so the flag is set before the
    // window opens and its rows are read.
    AudioFileById(id)[afe::kFlags] |= afe::kFlagUnfolded;
    app::WindowRecord* audio = view::OpenWindowOfType(kAudioWindowTemplate, -1);
    ASSERT_NE(audio, nullptr);
    gui::MoveWindow(audio->window, 0, 0, 620, 400, true);
    Pump();
    AudioWindowRow region;
    for (const AudioWindowRow& r : AudioWindowRows(AudioLayoutMetrics{}))
        if (r.id == id && r.region == 0) region = r;
    // Makes sure that the search found the region before its position is used for the click.
    ASSERT_EQ(region.region, 0);
    // Row positions count from the top of the list, so the list's own offset is added; half the
    // height aims at the middle of the row. The 2 is the click count of a double-click.
    AudioWindowClick(static_cast<uint8_t*>(audio->content), kAudioNamesColumn + 20,
                     kAudioListTop + region.y + region.height / 2, 2, 0, nullptr, nullptr);
    Pump();
    EXPECT_EQ(SampleEditorSessionOf().file_id, id);
    EXPECT_NE(view::FindOpenWindowOfType(kSampleEditorType, -1, 0), nullptr);
}

// Opening the editor again (Ctrl+0, the Audio menu's "Sample Editor...") while it is open tops
// that window on the selected region: the session is one, so a second window would show the
// first window's file under no name and close it with itself.
TEST_F(SampleEditorWindowTest, OpeningTheEditorAgainTopsItOnTheSelectedRegion) {
    Open();
    // A second file with another rate and length makes the switch visible: a quarter of a second
    // at 44.1 kHz is 11025 frames, against 24000 in the first file.
    ASSERT_EQ(test::RunChild({"sox", "-r", "44100", "-n", "-b", "16", "-c", "1", folder + "Other.wav",
                              "synth", "0.25", "sine", "440"})
                  .status,
              0);
    const app::FileSpec spec{0, folder, "Other.wav"};
    const int32_t other = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
    ASSERT_GE(other, 0);
    AudioFileById(other)[afe::kFlags] |= afe::kFlagUnfolded;
    // The command takes no file argument, so the region to open has to be the one selected in the
    // pool.
    AudioRegionSelectAlone(AudioFileById(other), 0);
    // Counts the open sample editors by walking the application's windows. A record that belongs
    // to no editor window gives null and is passed over before its content is read.
    const auto editors = [] {
        int n = 0;
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (view::EditorWindow* w = view::EditorWindowOfRecord(r);
                w && view::ContentType(w->content()) == kSampleEditorType)
                ++n;
        return n;
    };
    ASSERT_EQ(editors(), 1);
    EXPECT_TRUE(view::OpenWindowByType(0x116));
    Pump();
    EXPECT_EQ(editors(), 1);
    EXPECT_EQ(SampleEditorSessionOf().file_id, other);
    // record still refers to the window from Open(), so the new title shows that this window was
    // reused.
    EXPECT_EQ(gui::GetWindowText(record->window), "Sample Editor: Other.wav");
    EXPECT_EQ(SampleEditor().selection_end - SampleEditor().selection_start, 11025);
}

// The instrument editor's E button: the zone's file joins the pool with the zone's range as region 0,
// and the editor opens on it.
TEST_F(SampleEditorWindowTest, ASamplerZonesFileOpensOnItsRange) {
    ASSERT_EQ(test::RunChild({"sox", "-r", "48000", "-n", "-b", "16", "-c", "1", folder + "Zone.wav", "synth",
                              "0.5", "sine", "440"})
                  .status,
              0);
    // The zone gives start and end positions, while a region stores lengths: 20100 - 100 = 20000
    // frames, and the loop from 4000 to 8000 becomes a loop length of 4000.
    ASSERT_EQ(AudioOpenSampleEditorOnSamplerFile({0, folder, "Zone.wav"}, 100, 20100, 4000, 8000, 57), 1);
    const int32_t zone = SampleEditorSessionOf().file_id;
    // The zone's file must get an entry of its own and not replace Wide.wav.
    ASSERT_NE(zone, id);
    uint8_t* r = RegionAt(AudioFileById(zone), 0);
    EXPECT_EQ(100u, platform::le32(r + arg::kStart));
    EXPECT_EQ(20000u, platform::le32(r + arg::kLength));
    EXPECT_EQ(4000u, platform::le32(r + arg::kLoopLength));
    EXPECT_EQ(57, r[arg::kRootKey]);
    EXPECT_NE(view::FindOpenWindowOfType(kSampleEditorType, -1, 0), nullptr);
    // No file of this name was made, so the call fails with 0 before it touches the session.
    EXPECT_EQ(0, AudioOpenSampleEditorOnSamplerFile({0, folder, "Gone.wav"}, 0, 10, 0, 0, 0));
    EXPECT_EQ(zone, SampleEditorSessionOf().file_id) << "a missing file leaves the editor as it was";
}

TEST_F(SampleEditorWindowTest, TheScreenShowsTheEditorAsItsImage) {
    Open();
    // Inside the virtual screen's 640 x 480.
    gui::MoveWindow(record->window, 0, 0, 600, 380, true);
    Pump();
    // The window was resized after Open(), so the view is fitted once more before the selection is
    // set.
    ASSERT_EQ(AudioOpenSampleEditor(id, -1), 1);
    SampleEditor().selection_start = 3000;
    SampleEditor().selection_end = 9000;
    // The comparison needs a screen with nothing else on it, so it runs just in the child process
    // that the SampleEditorScreens tests start, where the variable is set.
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "outside the virtual X server";
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    const std::string shot = out + "sample_editor_screen.png";
    gui::HWND w = record->window;
    // The screen may lag behind the painting, so up to 40 rounds settle, redraw and compare again
    // until less than 2 % of the pixels differ. Starting at 1 makes sure that the first round
    // runs.
    double differ = 1;
    for (int i = 0; i < 40 && differ >= 0.02; ++i) {
        test::SettleScreen();
        Draw();
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(w);
        ASSERT_NE(grab, nullptr);
        int32_t side, top;
        ClientOrigin(grab, &side, &top);
        const gui::Rect client = gui::GetClientRect(w);
        gui::Point at{0, 0};
        // The grab is addressed from the client area's corner and the screenshot from the
        // screen's, so this corner links the two.
        gui::ClientToScreen(w, &at);
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        int64_t n = 0, all = 0;
        for (int32_t y = 0; y < client.height(); ++y)
            for (int32_t x = 0; x < client.width(); ++x, ++all) {
                // A pixel outside the screenshot counts as different, so a window partly off the
                // screen can't pass on its visible part.
                if (!screen.valid(at.x + x, at.y + y)) {
                    ++n;
                    continue;
                }
                const QRgb q = screen.pixel(at.x + x, at.y + y);
                // Packs the channels as the bitmap reads them, with red in the low byte: red 0x1E,
                // green 0x4A and blue 0x8C give 0x8C4A1E.
                const uint32_t px = uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 | uint32_t(qBlue(q)) << 16;
                n += gui::BitmapPixel(grab, side + x, top + y) != px;
            }
        gui::DeleteBitmap(grab);
        // An empty client area counts as fully different, so comparing no pixels can't pass.
        differ = all ? double(n) / double(all) : 1;
    }
    EXPECT_LT(differ, 0.02);
}

// The Quantize Engine on a click track sox made, 30 ms late on each beat: the dialog with its rows
// of values and buttons, the three rows below the waveform, a click that excludes an onset, and
// Process moving the clicks; Cancel ends it all.
TEST_F(SampleEditorWindowTest, TheQuantizeEngineShowsItsDialogAndRowsAndMovesTheClicks) {
    const std::string clicks = folder + "Clicks.wav";
    // One click takes 0.005 + 0.495 = 0.5 seconds and is repeated 3 times, which makes four. The
    // 0.53 seconds in front put them at 0.53, 1.03, 1.53 and 2.03. Option -D turns dither off, so
    // the gaps stay silent and add no onsets.
    ASSERT_EQ(test::RunChild({"sox",   "-D",    "-r",    "44100", "-n",     "-b",   "16",  "-c",  "1",
                              clicks,  "synth", "0.005", "sine",  "2000",   "fade", "t",   "0",   "0.005",
                              "0.005", "pad",   "0",     "0.495", "repeat", "3",    "pad", "0.53"})
                  .status,
              0);
    const app::FileSpec spec{0, folder, "Clicks.wav"};
    const int32_t clicks_id = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
    ASSERT_GE(clicks_id, 0);
    // Open() would show Wide.wav, so its steps are repeated here for the click track, including
    // the second call after the resize.
    ASSERT_EQ(AudioOpenSampleEditor(clicks_id, -1), 1);
    record = view::FindOpenWindowOfType(kSampleEditorType, -1, 0);
    ASSERT_NE(record, nullptr);
    content = static_cast<uint8_t*>(record->content);
    gui::MoveWindow(record->window, 0, 0, 600, 380, true);
    Pump();
    ASSERT_EQ(AudioOpenSampleEditor(clicks_id, -1), 1);
    AudioQuantizeReset();
    // Onsets depend on these settings, so the test starts from the defaults and not from what an
    // earlier test left.
    AudioQuantizeSettingsOf() = AudioQuantizeSettings{};
    const std::vector<uint8_t> before = Slurp(clicks);
    ASSERT_EQ(SampleEditorCommand(sec::kSelectAll), 1);
    auto enabled = [](int32_t command) {
        for (const SampleMenuItem& i : SampleEditorMenu(3))
            if (i.command == command) return i.enabled;
        return false;
    };
    EXPECT_TRUE(enabled(sec::kQuantize));
    ASSERT_EQ(SampleEditorCommand(sec::kQuantize), 1);
    Pump();
    // The dialog and the rows are looked at after the messages and one update cycle have run, and
    // the window is painted after both.
    view::RunUpdateCycle();
    Draw();
    ASSERT_TRUE(AudioQuantizeDialogOpen());
    EXPECT_FALSE(enabled(sec::kQuantize)) << "not while it runs";
    auto* dialog = static_cast<gui::HWND>(AudioQuantizeDialogWindow());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gui::GetWindowText(dialog), "Quantize for Clicks.wav");
    const std::string texts = AudioQuantizeDialogTexts();
    for (const char* t : {"Granulation:", "Attack Range:", "Smooth Release:", "Velocity Threshold:",
                          "Quantize by:", "Max. Range:", "Process", "Cancel"})
        EXPECT_NE(texts.find(t), std::string::npos) << t;
    const gui::Rect client = gui::GetClientRect(dialog);
    EXPECT_NEAR(client.width(), kQuantizeDialogWidth, 2);
    EXPECT_NEAR(client.height(), kQuantizeDialogHeight, 25) << "the template's dialog units";
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(dialog, out + "audio_quantize_dialog.png"));
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "audio_quantize_rows.png"));
    // The rows: an onset bar per click in "Audio", one move per click in "Result".
    const int32_t lane = SampleEditorLaneHeight(SampleEditorViewOf());
    // The file is mono, so the rows start below a single lane, shifted up by the vertical scroll.
    const int32_t rows_top = kSeWaveTop + lane - SampleEditorViewOf().v_scroll;
    // The last two rows are 18 pixels high each, and the Audio row gets what is left of the extra
    // height.
    const int32_t audio_h = SampleEditorExtraRows(SampleEditorViewOf(), true) - 36;
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    const uint32_t onset = 0xB06020, result = 0x40A020; // 0x00BBGGRR
    const gui::Rect wc = gui::GetClientRect(record->window);
    // The minimum asks for 8 pixels per onset, 32 in total.
    EXPECT_GT(Count(img, kSeLeftRuler, rows_top, wc.width() - kSeLeftRuler, audio_h, onset), 4 * 8)
        << "the four onsets' bars";
    // Skipping the Audio row and one 18-pixel row leads to the Result row; 6 pixels for each of
    // the four moves make 24.
    EXPECT_GT(Count(img, kSeLeftRuler, rows_top + audio_h + 18, wc.width() - kSeLeftRuler, 18, result), 4 * 6)
        << "the four moves";
    gui::DeleteBitmap(img);
    // A click on the second onset's bar excludes it; a second click takes it back.
    const AudioQuantizeState& q = AudioQuantizeOf();
    size_t second = 0;
    // The first and last records mark the ends and are left out of the search. Because it starts
    // at 1, an index of 0 afterwards means that no second onset was found.
    for (size_t i = 1, n = 0; i + 1 < q.records.size(); ++i)
        if (q.records[i].cls == kOnset && ++n == 2) second = i;
    ASSERT_GT(second, 0u);
    // The bar is drawn where the onset's attack starts, so the click's column is taken from there.
    const int32_t bx = SampleEditorColumnX(OnsetAttackStart(q.records, second));
    SampleEditorClick(content, bx, rows_top + audio_h - 3, 1, 0, nullptr, nullptr);
    EXPECT_EQ(q.records[second].cls, kOnsetExcluded);
    // Excluding one of four onsets leaves three moves, and the two end records bring the list to
    // 5.
    EXPECT_EQ(AudioQuantizeBuildMoves().size(), 5u) << "three moves and the end records";
    SampleEditorClick(content, bx, rows_top + audio_h - 3, 1, 0, nullptr, nullptr);
    EXPECT_EQ(q.records[second].cls, kOnset);
    // Process moves the clicks onto the beats and keeps the length; Undo restores the file.
    // The button itself, clicked once.
    gui::HWND process = nullptr;
    // Looks for the button by its caption among the control numbers 100 to 139, so the test
    // doesn't depend on its exact number.
    for (int id = 100; id < 140 && !process; ++id)
        if (gui::HWND c = gui::GetDlgItem(dialog, id); c && gui::GetWindowText(c) == "Process") process = c;
    ASSERT_NE(process, nullptr);
    // Sends the click message to the real button, which also shows that one press doesn't start
    // the process twice.
    gui::SendMessage(process, gui::BM_CLICK, 0, 0);
    Pump();
    EXPECT_FALSE(Alerted("Undo to previous")) << "one click processes once";
    EXPECT_TRUE(AudioQuantizeDialogOpen()) << "the engine stays for another pass";
    EXPECT_TRUE(AudioQuantizeOf().processed);
    // The clicks move inside the file, so its size must stay the same while the bytes change.
    EXPECT_EQ(Slurp(clicks).size(), before.size());
    EXPECT_NE(Slurp(clicks), before);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(clicks), before);
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        test::SettleScreen();
        Draw();
        ASSERT_TRUE(gui::GrabScreenToPng(out + "audio_quantize_screen.png"));
    }
    // Cancel has to end all three: the dialog, the engine's state and the session's running flag
    // that keeps the menu command off.
    AudioQuantizeDialogPress("Cancel");
    Pump();
    EXPECT_FALSE(AudioQuantizeDialogOpen());
    EXPECT_FALSE(AudioQuantizeOf().active);
    EXPECT_FALSE(SampleEditorSessionOf().quantize_running);
}

// The arrange's groove template from an audio region: the editor opens on the region, the notice
// starts the analysis and the dialog offers TRY and Use; TRY's sequence is taken back, Use's stays
// with a note per click and fillers on the sixteenths between them.
TEST_F(SampleEditorWindowTest, AGrooveTemplateFromARegionTriesThenUsesItsNotes) {
    const std::string clicks = folder + "Groove.wav";
    // The same four clicks as in the Quantize Engine test, but with exactly 0.5 seconds in front,
    // so they fall on the beats.
    ASSERT_EQ(test::RunChild({"sox",   "-D",    "-r",    "44100", "-n",     "-b",   "16",  "-c", "1",
                              clicks,  "synth", "0.005", "sine",  "2000",   "fade", "t",   "0",  "0.005",
                              "0.005", "pad",   "0",     "0.495", "repeat", "3",    "pad", "0.5"})
                  .status,
              0);
    const app::FileSpec spec{0, folder, "Groove.wav"};
    const int32_t groove_id = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
    ASSERT_GE(groove_id, 0);
    AudioQuantizeReset();
    AudioQuantizeSettingsOf() = AudioQuantizeSettings{};
    song::SongArena* s = song::CurrentSong();
    const int32_t start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    ASSERT_EQ(AudioGrooveFromRegion(groove_id, 0, start, 1), 1);
    // The dialog opens from a notice and not within the call above, so a few rounds of messages
    // and update cycles give it time; five without it fail the next check.
    for (int i = 0; i < 5 && !AudioQuantizeDialogOpen(); ++i) {
        Pump();
        view::RunUpdateCycle();
    }
    ASSERT_TRUE(AudioQuantizeDialogOpen());
    EXPECT_EQ(AudioQuantizeOf().mode, kQuantizeGroove);
    const std::string texts = AudioQuantizeDialogTexts();
    for (const char* t : {"Basis Quantize:", "Time Correction:", "TRY", "Use", "Cancel"})
        EXPECT_NE(texts.find(t), std::string::npos) << t;
    EXPECT_EQ(texts.find("Process"), std::string::npos);
    const int32_t root = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    // Tells whether the current folder holds a launch event for sequence n, by walking the
    // folder's event list to its end. The sequence number is the 16-bit value at offset 12.
    auto launched = [&](int32_t n) {
        const song::Addr list = song::EventsOfObject(song::kTableSequences, root);
        for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusLaunch &&
                int16_t(platform::le16(s->ptr(e + 12))) == n)
                return true;
        return false;
    };
    AudioQuantizeDialogPress("TRY");
    // The number of the trial sequence is kept after the sequence was taken back, which lets the
    // test look for its launch event.
    const int32_t tried = AudioQuantizeOf().last_sequence;
    ASSERT_GT(tried, 0);
    EXPECT_FALSE(launched(tried)) << "taken back after the trial";
    EXPECT_TRUE(AudioQuantizeDialogOpen());
    AudioQuantizeDialogPress("Use");
    Pump();
    EXPECT_FALSE(AudioQuantizeDialogOpen());
    const int32_t n = AudioQuantizeOf().last_sequence;
    ASSERT_GT(n, 0);
    EXPECT_TRUE(launched(n));
    std::vector<int32_t> at;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, n);
    // The low byte of the first word is the status, where 0x90 to 0x9F is a MIDI note-on, and the
    // upper 24 bits are the tick position.
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if ((platform::le32(s->ptr(e)) & 0xF0) == 0x90) at.push_back(int32_t(platform::le32(s->ptr(e)) >> 8));
    // Clicks on beats 2 to 5, three fillers between each two: 13 notes a sixteenth apart.
    ASSERT_EQ(at.size(), 13u);
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_NEAR(at[i], 38400 + 960 + 240 * int32_t(i), 12) << i;
}

// Runs this program again under a virtual X server with a filter that picks the one window test,
// and passes on its exit code. It stands outside the fixture, so the parent builds no windows for
// it.
TEST(SampleEditorScreens, VirtualXServerShowsTheAudioQuantize) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(test::RunSelfUnderXvfb("SampleEditorWindowTest.TheQuantizeEngine*"), 0);
}

TEST(SampleEditorScreens, VirtualXServerShowsTheSampleEditor) {
    // The child has the variable set, so this keeps it from starting another child if the filter
    // is widened.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(test::RunSelfUnderXvfb("SampleEditorWindowTest.TheScreen*"), 0)
        << "the screen differs; run it by hand";
}

} // namespace
