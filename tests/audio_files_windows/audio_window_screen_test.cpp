// The audio window of a song with a mono, a stereo and a split pair of files: its rows, the
// waveform strips drawn from the overviews with the parts outside a region dimmed, a selected
// row, the file infos; and under a virtual X server the screen compared with the window's image.
#include "app/documents.h"
#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/file_formats.h"
#include "audio/files/optimize.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/pool_undo.h"
#include "audio/files/region_events.h"
#include "audio/files/view_options.h"
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/optimize_settings.h"
#include "audio/files/windows/strip_silence_window.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "editors/place_audio.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/text_fields.h"
#include "viewengine/undo.h"
#include "viewengine/value_popups.h"
// Last: Qt's keyword macros would rename the view engine's members.
#include "testsupport/gui_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using namespace mizar;
using namespace mizar::audio::files;

namespace {

constexpr uint16_t kAudioWindowType = kAudioWindowTemplate;
// The window's colours as the bitmap reads them (0x00BBGGRR).
constexpr uint32_t kWave = 0x703A20, kRowBack = 0xDCDCDC, kSelectedBack = 0x9A5F3A, kStripBack = 0xE8E8E8;

void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

int Sox(const std::vector<std::string>& args) {
    std::vector<std::string> a{"sox"};
    a.insert(a.end(), args.begin(), args.end());
    return test::RunChild(a).status;
}

void MakeSine(const std::string& path, double seconds, int channels, int bits, int rate, int frequency) {
    ASSERT_EQ(
        Sox({"-r", std::to_string(rate), "-n", "-b", std::to_string(bits), "-c", std::to_string(channels),
             "-t", "wav", path, "synth", std::to_string(seconds), "sine", std::to_string(frequency)}),
        0);
}

class AudioWindowScreenTest : public ::testing::Test {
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
        InstallAudioWindow();
        view::SetMonitorsForTest({});
        app::InstallSongDocuments();
        app::RegisterWindowClasses();
        app::CreateMainWindow();
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 900, 640, true);
        gui::ShowWindow(app::Shell().frameWindow, gui::SW_SHOW);
        ASSERT_EQ(app::NewDocumentFromAutoload(false, &document), 0);
        Pump();
        ASSERT_NE(song::CurrentSong(), nullptr);

        std::string f = dir.path();
        if (f.empty() || f.back() != '/') f += '/';
        MakeSine(f + "Sine.wav", 1.0, 1, 16, 44100, 440);
        MakeSine(f + "Wide.wav", 0.5, 2, 24, 48000, 220);
        MakeSine(f + "Guitar.wal", 0.5, 1, 16, 44100, 330);
        MakeSine(f + "Guitar.war", 0.5, 1, 16, 44100, 660);
        MakeSine(f + "Loop", 0.25, 1, 16, 44100, 110);
        for (const char* name : {"Sine.wav", "Wide.wav", "Guitar.wal", "Loop"}) {
            const app::FileSpec spec{0, f, name};
            const int32_t id = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
            ASSERT_GE(id, 0) << name;
            ids.push_back(id);
        }
        ids.push_back(AudioFileFindSame(app::FileSpec{0, f, "Guitar.war"}));
        ASSERT_GE(ids.back(), 0);

        record = view::OpenWindowOfType(kAudioWindowType, -1);
        ASSERT_NE(record, nullptr);
        content = static_cast<uint8_t*>(record->content);
        gui::MoveWindow(record->window, 0, 0, 620, 400, true);
        Pump();
    }
    void TearDown() override {
        view::ResetUndo();
        app::ResetShellState();
        view::ResetEditorWindows();
        view::ResetMessageQueue();
        OverviewTableClear();
        AudioLocateReset();
        app::AlertTestReset();
    }
    void Draw() {
        gui::InvalidateRect(record->window, nullptr, false);
        gui::UpdateWindow(record->window);
        Pump();
    }
    static AudioLayoutMetrics Metrics() {
        AudioLayoutMetrics m;
        app::SetFontSize(0);
        if (app::Gdi().line_height > 0) m.font0 = app::Gdi().line_height;
        app::SetFontSize(2);
        if (app::Gdi().line_height > 0) m.font2 = app::Gdi().line_height;
        return m;
    }
    // The row of a file (region -1) or of one of its regions, in client coordinates.
    AudioWindowRow Row(int32_t id, int32_t region) {
        for (const AudioWindowRow& r : AudioWindowRows(Metrics()))
            if (r.id == id && r.region == region) {
                AudioWindowRow out = r;
                out.y += kAudioListTop;
                return out;
            }
        return {};
    }
    // The offset of the client area inside the window's image: an MDI child's image holds its frame.
    void ClientOrigin(gui::BitmapObject* grab, int32_t* side, int32_t* top) {
        const gui::Rect client = gui::GetClientRect(record->window);
        *side = std::max(0, (gui::BitmapWidth(grab) - client.width()) / 2);
        *top = std::max(0, gui::BitmapHeight(grab) - client.height() - *side);
    }
    uint32_t Pixel(gui::BitmapObject* grab, int32_t x, int32_t y) {
        int32_t side, top;
        ClientOrigin(grab, &side, &top);
        return gui::BitmapPixel(grab, side + x, top + y);
    }
    // Pixels of one colour in a rectangle of the client area.
    int32_t Count(gui::BitmapObject* grab, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t colour) {
        int32_t n = 0;
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x)
                n += Pixel(grab, x, y) == colour;
        return n;
    }
    void Click(int32_t x, int32_t y, int modifiers = 0) {
        AudioWindowClick(content, x, y, 1, modifiers, nullptr, nullptr);
        Pump();
        Draw();
    }

    test::ScopedHome home_;
    test::TempDir dir;
    app::DocumentRecord* document = nullptr;
    app::WindowRecord* record = nullptr;
    uint8_t* content = nullptr;
    std::vector<int32_t> ids;
};

TEST_F(AudioWindowScreenTest, FilesShowAsRowsAndUnfoldedOnesShowTheirRegionsOverTheWaveform) {
    EXPECT_EQ(AudioFileDisplayName(AudioFileById(ids[2]), true), " Guitar(L) ");
    EXPECT_EQ(AudioFileDisplayName(AudioFileById(ids[4]), true), " Guitar(R) ");
    EXPECT_EQ(AudioFileDisplayName(AudioFileById(ids[3]), true), " Loop ");
    Draw();
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    for (int32_t id : ids) {
        const AudioWindowRow r = Row(id, -1);
        ASSERT_GT(r.height, 0) << id;
        EXPECT_EQ(Pixel(img, kAudioNamesColumn - 4, r.y + 1), kRowBack) << "file row " << id;
    }
    gui::DeleteBitmap(img);

    // The first region of Sine.wav covers its first half; unfolding the file shows it.
    const int32_t frames = int32_t(platform::le32(AudioFileById(ids[0]) + afe::kFrames));
    ASSERT_EQ(frames, 44100);
    AudioRegionSetSpan(ids[0], 0, RegionSpan{0, frames / 2, 0});
    Click(4, Row(ids[0], -1).y + 4);
    EXPECT_TRUE(AudioFileById(ids[0])[afe::kFlags] & afe::kFlagUnfolded);
    const AudioWindowRow region = Row(ids[0], 0);
    ASSERT_GT(region.height, 0) << "a region row under the unfolded file";
    img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    const int32_t strip_x = kAudioNamesColumn + 8, strip_w = AudioListWidth(0) - 16;
    const int32_t p = StripSamplesPerPixel(AudioListWidth(0), AudioFileById(ids[0]));
    const int32_t half = frames / 2 / p;
    ASSERT_GT(half, 8);
    // The waveform shows fully inside the region and dimmed outside it.
    const int32_t inside = Count(img, strip_x + 2, region.y, half - 4, region.height, kWave);
    const int32_t outside =
        Count(img, strip_x + half + 2, region.y, std::min(half, strip_w - half) - 4, region.height, kWave);
    EXPECT_GT(inside, 0) << "the waveform inside the region";
    EXPECT_LT(outside, inside) << "dimmed past the region's end";
    EXPECT_GT(Count(img, strip_x, region.y, strip_w, region.height, kStripBack), 0);

    gui::DeleteBitmap(img);

    // The picture with the infos' titles and columns beside the rows.
    EXPECT_EQ(AudioWindowKey(content, 'I', 8), 1);
    Pump();
    Draw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, out + "audio_window.png"));
}

TEST_F(AudioWindowScreenTest, AClickedFileRowShowsSelectedAndTheInfosShowBesideTheRows) {
    const AudioWindowRow wide = Row(ids[1], -1);
    Click(60, wide.y + 3);
    EXPECT_EQ(AudioFirstSelectedFile(), ids[1]);
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(Pixel(img, kAudioNamesColumn - 4, wide.y + 1), kSelectedBack);
    EXPECT_EQ(Pixel(img, kAudioNamesColumn - 4, Row(ids[0], -1).y + 1), kRowBack);
    // Without the infos the view column of a file row is the window's plain background.
    const int32_t x0 = kAudioNamesColumn + 8, w = 280;
    const uint32_t plain = Pixel(img, x0 + 4, wide.y + 2);
    const int32_t before = Count(img, x0, wide.y, w, wide.height, plain);
    gui::DeleteBitmap(img);

    EXPECT_EQ(AudioWindowKey(content, 'I', 8), 1);
    Pump();
    Draw();
    EXPECT_TRUE(AudioWindowSongByte(awin::kLengthLine) & awin::kShowInfos);
    img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    const int32_t after = Count(img, x0, wide.y, w, wide.height, plain);
    EXPECT_LT(after, before) << "rate, bits, channels, size and folder drawn";
    gui::DeleteBitmap(img);

    // Down selects the next file row in the list's order; Up goes back.
    EXPECT_EQ(AudioWindowKey(content, 0x26, 0), 1);
    EXPECT_NE(AudioFirstSelectedFile(), ids[1]);
    EXPECT_EQ(AudioWindowKey(content, 0x28, 0), 1);
    EXPECT_EQ(AudioFirstSelectedFile(), ids[1]);
}

TEST_F(AudioWindowScreenTest, DeleteTakesTheSelectedRegionAndAFileLeftWithoutRegions) {
    ASSERT_EQ(AudioRegionDuplicate(ids[0], 0, false), 1);
    Click(4, Row(ids[0], -1).y + 4);
    Click(60, Row(ids[0], 1).y + 3);
    int32_t id = -1;
    EXPECT_EQ(AudioFirstSelectedRegion(&id), 1);
    EXPECT_EQ(AudioWindowKey(content, 0x2E, 0), 1);
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(ids[0])), 1);
    EXPECT_EQ(Row(ids[0], 1).height, 0) << "the row went";
    Click(60, Row(ids[0], 0).y + 3);
    EXPECT_EQ(AudioWindowKey(content, 0x2E, 0), 1);
    EXPECT_EQ(AudioFileById(ids[0]), nullptr) << "the file went with its last region";
    EXPECT_EQ(AudioWindowKey(content, 0x2E, 0), 0) << "nothing selected";
}

// Copy of a selected region remembers it and Paste adds a copy of it; Cut of a selected file puts
// it on the clipboard and takes it out of the song, and Paste brings it back; Copy with nothing
// selected says so.
TEST_F(AudioWindowScreenTest, CutCopyAndPasteMoveFilesAndRegions) {
    auto deselect = [&] {
        for (int32_t id : ids)
            if (uint8_t* e = AudioFileById(id)) {
                e[afe::kSelection] = 0;
                for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
                    RegionAt(e, i)[arg::kState] = 0;
            }
    };
    deselect();
    app::AlertTestAnswers({1});
    EXPECT_EQ(AudioCopyCommand(), 0);
    EXPECT_EQ(app::AlertTestLog().size(), 1u) << "nothing selected";

    RegionAt(AudioFileById(ids[1]), 0)[arg::kState] = 1;
    EXPECT_EQ(AudioCopyCommand(), 1);
    EXPECT_EQ(AudioPasteCommand(), 1);
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(ids[1])), 2);

    deselect();
    AudioFileById(ids[0])[afe::kSelection] = 1;
    const std::string f = dir.path() + (dir.path().back() == '/' ? "" : "/");
    EXPECT_GT(AudioCutCommand(), 0);
    EXPECT_EQ(AudioFileFindSame(app::FileSpec{0, f, "Sine.wav"}), -1) << "cut out of the song";
    EXPECT_EQ(view::Clipboard().kind, view::kClipAudioFiles);
    EXPECT_EQ(AudioPasteCommand(), 1);
    EXPECT_GE(AudioFileFindSame(app::FileSpec{0, f, "Sine.wav"}), 0) << "pasted back";
}

TEST_F(AudioWindowScreenTest, TheWindowBringsItsMenusAndTheirItemsRunTheCommands) {
    ASSERT_EQ(record->menus, AudioWindowMenuBar());
    const auto* bar = static_cast<const app::MenuItem*>(AudioWindowMenuBar());
    std::vector<std::string> titles;
    for (const app::MenuItem* m = bar; m->kind; ++m)
        titles.push_back(m->title);
    EXPECT_EQ(titles, (std::vector<std::string>{" &Audio File ", " &Edit ", " &View ", " &Options "}));
    // View > Show File Infos: asked, it answers the check; chosen, it toggles.
    const app::MenuItem* infos = nullptr;
    for (const app::MenuItem* m = bar[2].list; m->kind; ++m)
        if (m->title && std::string(m->title) == " Show File Infos") infos = m;
    ASSERT_NE(infos, nullptr);
    const int16_t before = infos->handler(int16_t(infos->parameter | kAskChecked));
    infos->handler(int16_t(infos->parameter & 0xFF));
    EXPECT_NE(infos->handler(int16_t(infos->parameter | kAskChecked)), before);
    infos->handler(int16_t(infos->parameter & 0xFF));
    EXPECT_EQ(infos->handler(int16_t(infos->parameter | kAskChecked)), before);
    // Edit > Redo is the song's: with nothing undone there is nothing to redo.
    const app::MenuItem* redo = nullptr;
    for (const app::MenuItem* m = bar[1].list; m->kind; ++m)
        if (m->title && std::string(m->title) == "&Redo|^Y") redo = m;
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(redo->handler(int16_t(redo->parameter | kAskEnabled)), 0);
    // Options > Sample Rate holds the six rates, one of them checked.
    const app::MenuItem* rates = bar[3].list[0].list;
    int checked = 0, count = 0;
    for (const app::MenuItem* m = rates; m->kind; ++m, ++count)
        checked += m->handler(int16_t(m->parameter | kAskChecked)) != 0;
    EXPECT_EQ(count, 6);
    EXPECT_EQ(checked, 1);
}

TEST_F(AudioWindowScreenTest, TheScreenShowsTheWindowAsItsImage) {
    Click(4, Row(ids[0], -1).y + 4);
    Click(4, Row(ids[2], -1).y + 4);
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "outside the virtual X server";
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    const std::string shot = out + "audio_window_screen.png";
    gui::HWND w = record->window;
    double differ = 1;
    for (int i = 0; i < 40 && differ >= 0.02; ++i) {
        test::SettleScreen();
        Draw();
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        // The client area only: the frame's look is the window system's.
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(w);
        ASSERT_NE(grab, nullptr);
        int32_t side, top;
        ClientOrigin(grab, &side, &top);
        const gui::Rect client = gui::GetClientRect(w);
        gui::Point at{0, 0};
        gui::ClientToScreen(w, &at);
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        int64_t n = 0, all = 0;
        for (int32_t y = 0; y < client.height(); ++y)
            for (int32_t x = 0; x < client.width(); ++x, ++all) {
                if (!screen.valid(at.x + x, at.y + y)) {
                    ++n;
                    continue;
                }
                const QRgb q = screen.pixel(at.x + x, at.y + y);
                const uint32_t s = uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 | uint32_t(qBlue(q)) << 16;
                n += gui::BitmapPixel(grab, side + x, top + y) != s;
            }
        gui::DeleteBitmap(grab);
        differ = all ? double(n) / double(all) : 1;
    }
    EXPECT_LT(differ, 0.02);
}

TEST(AudioWindowScreens, VirtualXServerShowsTheAudioWindow) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(test::RunSelfUnderXvfb("AudioWindowScreenTest.*"), 0) << "the screen differs; run it by hand";
}

} // namespace

namespace {

// A press held over a scripted run of mouse x positions (and y positions, when given), released
// after the last.
struct HeldMouse {
    explicit HeldMouse(std::vector<int32_t> x, std::vector<int32_t> y = {})
        : xs(std::move(x)), ys(std::move(y)) {}
    std::vector<int32_t> xs, ys;
    size_t at = 0;
    static bool Step(void* context, int32_t* x, int32_t* y) {
        auto* m = static_cast<HeldMouse*>(context);
        if (m->at >= m->xs.size()) return false;
        if (m->at < m->ys.size()) *y = m->ys[m->at];
        *x = m->xs[m->at++];
        return true;
    }
};

} // namespace

TEST_F(AudioWindowScreenTest, StripDragsMoveThePairLocksHoldAndUndoGoesBothWays) {
    const int32_t left = ids[2], right = ids[4];
    AudioFileById(left)[afe::kFlags] |= afe::kFlagUnfolded;
    AudioRegionSetSpan(left, 0, RegionSpan{8000, 8000, 0});
    Draw();
    const int64_t p = StripSamplesPerPixel(AudioListWidth(0), AudioFileById(left));
    const AudioWindowRow row = Row(left, 0);
    ASSERT_GT(row.height, 0);
    const int32_t x0 = kAudioNamesColumn + 8, sx = int32_t(8000 / p), y = row.y + row.height / 2;
    uint8_t& view_options = app::Preferences().bytes[kPrefAudioViewOptions];
    const uint8_t options_before = view_options;
    view_options |= kViewNoZeroCrossings;
    HeldMouse drag{{x0 + sx + 2, x0 + sx + 5}};
    AudioWindowClick(content, x0 + sx, y, 1, 0, HeldMouse::Step, &drag);
    const RegionSpan moved = AudioRegionSpan(left, 0);
    EXPECT_EQ(moved.start, 8000 + 5 * p);
    EXPECT_EQ(moved.start + moved.length, 16000) << "the end stays";
    EXPECT_EQ(AudioRegionSpan(right, 0), moved) << "the partner follows";
    EXPECT_EQ(AudioWindowUndoState().kind, 1);
    EXPECT_EQ(AudioWindowUndo(), 1);
    EXPECT_EQ(AudioRegionSpan(left, 0), (RegionSpan{8000, 8000, 0}));
    EXPECT_EQ(AudioRegionSpan(right, 0), (RegionSpan{8000, 8000, 0}));
    EXPECT_EQ(AudioWindowUndo(), 1);
    EXPECT_EQ(AudioRegionSpan(left, 0), moved) << "a second undo brings the drag back";

    // With Search Zero Crossings the released border goes back to the rising crossing before it.
    view_options &= uint8_t(~kViewNoZeroCrossings);
    AudioRegionSetSpan(left, 0, RegionSpan{8000, 8000, 0});
    HeldMouse snapped{{x0 + sx + 5}};
    AudioWindowClick(content, x0 + sx, y, 1, 0, HeldMouse::Step, &snapped);
    const RegionSpan crossing = AudioRegionSpan(left, 0);
    EXPECT_LE(crossing.start, 8000 + 5 * p);
    EXPECT_GT(crossing.start, 8000 + 5 * p - 1023);
    EXPECT_GE(crossing.start + crossing.length, 16000) << "the end goes on to its crossing";
    std::vector<int16_t> around(2);
    ASSERT_EQ(AudioFileOpen(AudioFileById(left)), 0);
    ASSERT_EQ(AudioFileReadFrames(AudioFileById(left), around.data(), int32_t(crossing.start) - 1, 2, 16, 0),
              0);
    AudioFileClose(AudioFileById(left));
    EXPECT_LE(around[0], 0);
    EXPECT_GT(around[1], 0) << "a rising zero crossing";
    EXPECT_EQ(AudioRegionSpan(right, 0), crossing);
    view_options = options_before;
    AudioRegionSetSpan(left, 0, moved);

    // A double click on the lock flips it once and edits no name; the locked region stays put.
    AudioWindowClick(content, 8, y, 1, 0, nullptr, nullptr);
    AudioWindowClick(content, 8, y, 2, 0, nullptr, nullptr);
    EXPECT_EQ(RegionAt(AudioFileById(left), 0)[arg::kLock], 1);
    EXPECT_EQ(RegionAt(AudioFileById(right), 0)[arg::kLock], 1);
    EXPECT_EQ(AudioWindowRenameField(), nullptr);
    const int32_t now = int32_t(moved.start / p);
    HeldMouse locked{{x0 + now + 10, x0 + now + 20}};
    AudioWindowClick(content, x0 + now, y, 1, 0, HeldMouse::Step, &locked);
    EXPECT_EQ(AudioRegionSpan(left, 0), moved);

    // A double click on the region's name edits it in place; the partner's region takes it too.
    AudioWindowClick(content, 60, y, 2, 0, nullptr, nullptr);
    ASSERT_NE(AudioWindowRenameField(), nullptr);
    app::TextFieldSetText(AudioWindowRenameField(), "Chorus");
    AudioWindowEndRename(true);
    EXPECT_EQ(AudioWindowRenameField(), nullptr);
    EXPECT_EQ(AudioRegionName(RegionAt(AudioFileById(left), 0)), "Chorus");
    EXPECT_EQ(AudioRegionName(RegionAt(AudioFileById(right), 0)), "Chorus");
}

TEST_F(AudioWindowScreenTest, StripToolsDeletePreListenAndDragIntoTheArrange) {
    AudioWindowCommandHooks saved = AudioWindowCommands();
    std::vector<std::vector<int32_t>> played;
    std::vector<std::pair<int32_t, int32_t>> inserted;
    int stops = 0;
    AudioWindowCommands().prelisten = [&](int32_t id, int32_t start, int32_t end, bool loop) {
        played.push_back({id, start, end, loop});
        return true;
    };
    AudioWindowCommands().prelisten_stop = [&] { ++stops; };
    AudioWindowCommands().prelistening = [] { return true; };
    AudioWindowCommands().insert_region = [&](int32_t id, int32_t region) {
        inserted.push_back({id, region});
        return true;
    };
    const int32_t sine = ids[0];
    AudioFileById(sine)[afe::kFlags] |= afe::kFlagUnfolded;
    AudioRegionSetSpan(sine, 0, RegionSpan{22050, 11025, 0});
    Draw();
    const AudioWindowRow row = Row(sine, 0);
    const int32_t x0 = kAudioNamesColumn + 8, y = row.y + row.height / 2;

    // Left of the region, outside its handles: held, it pre-listens the whole region until released.
    HeldMouse held{{x0 + 2, x0 + 2, x0 + 2}};
    AudioWindowClick(content, x0 + 2, y, 1, 0, HeldMouse::Step, &held);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], (std::vector<int32_t>{sine, 22050, 33075, 0}));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(AudioWindowSongByte(awin::kPrelisten) & awin::kPlay) << "the play switch pops up";
    AudioWindowClick(content, x0 + 2, y, 1, 0, nullptr, nullptr);
    EXPECT_EQ(played.size(), 1u) << "a click without the button held plays nothing";

    // The region drag tool hands the region to the arrange.
    content[view::kContentTool] = 18;
    const int64_t p = StripSamplesPerPixel(AudioListWidth(0), AudioFileById(sine));
    HeldMouse drag{{x0 + 400}};
    AudioWindowClick(content, x0 + int32_t(22050 / p) + 3, y, 1, 0, HeldMouse::Step, &drag);
    EXPECT_EQ(inserted, (std::vector<std::pair<int32_t, int32_t>>{{sine, 0}}));
    // With the editors' drag installed, the drag goes there while the button is held.
    int dragged = 0, held_steps = 0;
    AudioWindowCommands().drag_region = [&](int32_t id, int32_t region, const std::function<bool()>& held) {
        while (held())
            ++held_steps;
        dragged += id == sine && region == 0;
        return true;
    };
    HeldMouse tracked{{x0 + 400, x0 + 410, x0 + 420}};
    AudioWindowClick(content, x0 + int32_t(22050 / p) + 3, y, 1, 0, HeldMouse::Step, &tracked);
    EXPECT_EQ(dragged, 1);
    EXPECT_EQ(held_steps, 2) << "the steps after the grab";
    EXPECT_EQ(inserted.size(), 1u);

    // The eraser on a file's only region takes the file out of the pool.
    content[view::kContentTool] = 3;
    AudioWindowClick(content, x0 + 2, y, 1, 0, nullptr, nullptr);
    EXPECT_EQ(AudioFileById(sine), nullptr);
    content[view::kContentTool] = 0;
    AudioWindowCommands() = saved;
}

TEST_F(AudioWindowScreenTest, MessagesTheWindowPostedItselfDoNotRedrawItAgain) {
    view::InternalMessage m;
    m.song = song::CurrentSong();
    struct Case {
        uint16_t code;
        bool own;
        bool redraws;
    };
    for (const Case& k : {Case{515, true, false}, Case{515, false, true}, Case{515 | 0x80, false, true},
                          Case{68, true, false}, Case{535, true, false}, Case{1041, false, true},
                          Case{557, true, true}, Case{526, true, true}, Case{600, false, false}}) {
        m.code = k.code;
        m.target = k.own ? content : nullptr;
        EXPECT_EQ(AudioWindowMessageConcerns(m, content), k.redraws) << k.code << (k.own ? " own" : "");
    }
    // Another song's messages count only for overviews.
    song::SongArena* other = reinterpret_cast<song::SongArena*>(&m);
    m.song = other, m.target = nullptr;
    m.code = 515;
    EXPECT_FALSE(AudioWindowMessageConcerns(m, content));
    m.code = 557;
    EXPECT_TRUE(AudioWindowMessageConcerns(m, content));

    // The pool's own changes reach this window even while it is the current one.
    view::SetCurrentContent(content);
    view::ResetMessageQueue();
    AudioPoolPost(68, ids[0]);
    bool pool_change_seen = false;
    for (const view::InternalMessage* q = view::PendingMessages(); q && q->code; ++q)
        pool_change_seen |= q->code == 68 && AudioWindowMessageConcerns(*q, content);
    EXPECT_TRUE(pool_change_seen);

    // Scrolling to a row below the view brings it to the top.
    for (int32_t id : ids)
        AudioFileById(id)[afe::kFlags] |= afe::kFlagUnfolded;
    view::SetCurrentContent(content);
    view::SetContentU16(content, view::content::kHeight, uint16_t(kAudioListTop + 40));
    const AudioWindowRow last = Row(ids.back(), 0);
    AudioScrollToRow(ids.back(), 0, false);
    EXPECT_EQ(int32_t(view::ContentU32(content, view::content::kVPosition)), last.y - kAudioListTop);
}

TEST_F(AudioWindowScreenTest, KeyCommandsRunTheWindowsCommands) {
    view::InstallCommandCatalogue();
    InstallAudioWindow();
    auto run = [](int number, int parameter = 0) {
        const view::CommandRecord* r = view::FindCommandEntry(number);
        return r && r->handler ? r->handler(parameter) : -1;
    };
    AudioDeselectAll();
    EXPECT_EQ(run(401, 0x100), 1) << "enabled with a song";
    run(401);
    const std::vector<AudioWindowRow> rows = AudioWindowRows(Metrics());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(AudioFirstSelectedFile(), rows.back().id) << "next with nothing selected: the last row";
    run(400);
    EXPECT_EQ(AudioFirstSelectedFile(), rows[rows.size() - 2].id);

    const int32_t id = AudioFirstSelectedFile();
    run(404);
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(id)), 2) << "Add Region";
    run(410);
    for (int32_t f : ids)
        EXPECT_TRUE(AudioFileById(f)[afe::kFlags] & afe::kFlagUnfolded) << "Show All Regions";

    AudioWindowCommandHooks saved = AudioWindowCommands();
    int played = 0;
    AudioWindowCommands().prelisten = [&](int32_t, int32_t, int32_t, bool) { return ++played, true; };
    run(402);
    EXPECT_EQ(played, 1);
    EXPECT_TRUE(AudioWindowSongByte(awin::kPrelisten) & awin::kPlay);
    AudioWindowCommands() = saved;
    AudioWindowPrelistenEnded();
}

TEST_F(AudioWindowScreenTest, TheOptimizeSettingsWindowHoldsThePreservation) {
    ASSERT_TRUE(OpenOptimizeSettingsWindow());
    EXPECT_TRUE(OptimizeSettingsWindowOpen());
    OptimizeSetPreservation(20000);
    EXPECT_EQ(AudioOptimize().preservation_ms, 10000) << "at most 10 s";
    OptimizeSetPreservation(-5);
    EXPECT_EQ(AudioOptimize().preservation_ms, 0);
    // The Settings answer of the command's question opens it too.
    ASSERT_TRUE(OpenOptimizeSettingsWindow());
    EXPECT_TRUE(OptimizeSettingsWindowOpen()) << "one window, opened again";
}

TEST_F(AudioWindowScreenTest, StripSilenceShowsThePartsFramedWithTheGapsDimmedAndOkAddsThem) {
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    ASSERT_EQ(Sox({"-r", "44100", "-n", "-b", "16", "-c", "1", folder + "Gap.wav", "synth", "0.5", "sine",
                   "440", "gain", "-6", "pad", "0", "0.25", "repeat", "1"}),
              0);
    const app::FileSpec spec{0, folder, "Gap.wav"};
    const int32_t id = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
    ASSERT_GE(id, 0);
    uint8_t* e = AudioFileById(id);
    if (!OverviewOfEntry(e)) OverviewSetEntry(e, OverviewCreate(e, false, 0));
    ASSERT_NE(OverviewOfEntry(AudioFileById(id)), nullptr);
    AudioDeselectAll();
    EXPECT_EQ(StripSilenceAudioCommand(), 0) << "no region selected";
    AudioFileById(id)[afe::kFlags] |= afe::kFlagUnfolded;
    RegionAt(AudioFileById(id), 0)[arg::kState] = 1;
    StripSilenceSettings() = StripSilenceParams{};
    ASSERT_EQ(StripSilenceAudioCommand(), 1);
    ASSERT_TRUE(StripSilenceWindowOpen());
    const std::vector<FoundRegion> found = StripSilenceFound();
    ASSERT_EQ(found.size(), 2u);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(StripSilenceWindow(), out + "strip_silence.png"));

    // The picture: the parts framed from top to bottom, the zero line dimmed between them.
    app::Handle h = OverviewOfEntry(AudioFileById(id));
    const int32_t frames = int32_t(platform::le32(AudioFileById(id) + afe::kFrames));
    const int32_t width = frames / 256 + 1;
    const OverviewPicture p =
        StripSilencePicture(app::HandleData(h), int32_t(app::HandleGetSize(h)), 0, frames, width, found);
    ASSERT_FALSE(p.bits.empty());
    auto bit = [&](int32_t row, int32_t column) {
        return (p.bits[size_t(row) * size_t(p.row_bytes) + size_t(column / 8)] >> (7 - column % 8)) & 1;
    };
    const int32_t end0 = (found[0].start + found[0].length) / 256, start1 = found[1].start / 256;
    ASSERT_GT(start1 - end0, 8);
    int32_t frame_rows = 0, gap_line = 0;
    for (int32_t row = 0; row < kStripSilenceRows; ++row)
        frame_rows += bit(row, end0);
    for (int32_t c = end0 + 2; c < start1 - 2; ++c)
        gap_line += bit(kStripSilenceRows / 2, c);
    EXPECT_EQ(frame_rows, kStripSilenceRows) << "the right edge of the first part";
    EXPECT_GT(gap_line, 0);
    EXPECT_LT(gap_line, start1 - end0 - 4) << "the silence between the parts dimmed";

    // A threshold above the half-scale tone finds no part; OK then adds the two parts found again.
    StripSilenceParams loud;
    loud.threshold = 60;
    StripSilenceSetParams(loud);
    EXPECT_TRUE(StripSilenceFound().empty());
    StripSilenceSetParams(StripSilenceParams{});
    EXPECT_EQ(StripSilenceFound().size(), 2u);
    view::UndoAudio().restore_entries = AudioUndoRestoreEntries;
    EXPECT_EQ(StripSilenceOk(), 2);
    EXPECT_FALSE(StripSilenceWindowOpen());
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(id)), 3);
    // One undo step, "Strip", takes the parts away again.
    view::UndoTrimForMemory();
    ASSERT_EQ(view::UndoStepCount(), 1);
    EXPECT_EQ(view::UndoStepText(1), "Strip");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(id)), 1);

    // Replacing the arrange's event: the step takes the arrange too, so undo gives the event its
    // region back rather than leaving it on a part that is gone.
    song::SongArena* sg = song::CurrentSong();
    const int32_t root = int32_t(song::HeaderU32(sg, song::hdr::kRootFolder));
    const song::Addr ev =
        song::CreateLaunch(root, int32_t(song::HeaderU32(sg, song::hdr::kSongStart)), -96, 1, false);
    ASSERT_NE(ev, 0u);
    platform::put_le16(sg->ptr(ev) + rev::kFileId, uint16_t(id));
    platform::put_le16(sg->ptr(ev) + rev::kRegion, 0);
    ASSERT_EQ(AudioRegionEventCount(id, 0), 1);
    ASSERT_EQ(StripSilenceAudioCommand(), 1);
    app::AlertTestAnswers({2});
    EXPECT_EQ(StripSilenceOk(), 2);
    EXPECT_EQ(AudioRegionEventCount(id, 0), 0);
    EXPECT_EQ(AudioRegionEventCount(id, 1) + AudioRegionEventCount(id, 2), 2);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(id)), 1);
    EXPECT_EQ(AudioRegionEventCount(id, 0), 1);
    EXPECT_EQ(AudioRegionEventCount(id, 1), 0);

    // From the arrange: the selected region event's region, its events replaced without asking.
    EXPECT_EQ(StripSilenceArrangeCommand(root, 0x100), 0) << "no region event selected";
    const song::Addr again =
        song::FindEventByStatus(song::FirstEventOfSequence(root), song::ev::kStatusRegionLaunch);
    ASSERT_NE(again, 0u);
    sg->ptr(again)[5] |= song::ev::kSelected;
    EXPECT_EQ(StripSilenceArrangeCommand(root, 0x100), 1);
    app::AlertTestReset();
    ASSERT_EQ(StripSilenceArrangeCommand(root, 0), 1);
    ASSERT_TRUE(StripSilenceWindowOpen());
    EXPECT_EQ(StripSilenceOk(), 2);
    EXPECT_TRUE(app::AlertTestLog().empty()) << "the arrange's own command asks no question";
    EXPECT_EQ(AudioRegionEventCount(id, 0), 0);
    EXPECT_EQ(AudioRegionEventCount(id, 1) + AudioRegionEventCount(id, 2), 2);
    view::UndoAudio().restore_entries = nullptr;
}

namespace {

constexpr uint32_t kDivider = 0x808080;

// The popup's answer in place of the user, and what it was offered.
struct PopupScript {
    int answer = -1;
    int opened = 0, current = -1;
    std::vector<std::string> items;
};
PopupScript& Popup() {
    static PopupScript p;
    return p;
}
int ScriptedPopup(const std::vector<std::string>& items, int current) {
    PopupScript& p = Popup();
    ++p.opened, p.current = current, p.items = items;
    return p.answer;
}

} // namespace

// The divider between the names and the waveforms follows a held press; it stops at 60 and at the
// window's right edge, and a double click puts it back at 153. The strips move with it.
TEST_F(AudioWindowScreenTest, TheNamesColumnDividerFollowsTheMouseWithinItsLimits) {
    AudioFileById(ids[0])[afe::kFlags] |= afe::kFlagUnfolded;
    Draw();
    const AudioWindowRow region = Row(ids[0], 0);
    const int32_t y = region.y + region.height / 2;
    const int32_t widest = view::ContentU16(content, view::content::kWidth) - 8;
    struct Case {
        int32_t dx;
        int clicks;
        int32_t width;
    };
    const Case cases[] = {{50, 1, kAudioNamesColumn + 50}, {-300, 1, kAudioNamesColumnMin},
                          {0, 2, kAudioNamesColumn},       {2000, 1, widest},
                          {0, 2, kAudioNamesColumn},       {-40, 1, kAudioNamesColumn - 40}};
    for (const Case& c : cases) {
        const int32_t at = AudioNamesColumnWidth(content) + 1;
        HeldMouse held({at + c.dx / 2, at + c.dx});
        AudioWindowClick(content, at, y, c.clicks, 0, HeldMouse::Step, &held);
        EXPECT_EQ(AudioNamesColumnWidth(content), c.width) << c.dx << " x" << c.clicks;
    }
    EXPECT_EQ(view::ContentI16(content, view::content::kListColumnWidth), kAudioNamesColumn - 40)
        << "kept with the window (and its screensets)";
    Draw();
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    const int32_t names = kAudioNamesColumn - 40;
    EXPECT_EQ(Pixel(img, names, y), kDivider);
    EXPECT_NE(Pixel(img, kAudioNamesColumn, y), kDivider) << "the old place shows the strip";
    EXPECT_GT(Count(img, names + 8, region.y, 40, region.height, kWave), 0)
        << "the strip starts at the divider";
    gui::DeleteBitmap(img);
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, out + "audio_window_divider.png"));
    // A click on the strip now finds the strip at its new place: a double click there opens
    // nothing else than the strip's own press (the region is selected alone).
    AudioWindowClick(content, names + 20, y, 1, 0, nullptr, nullptr);
    int32_t id = -1;
    EXPECT_EQ(AudioFirstSelectedRegion(&id), 0);
    EXPECT_EQ(id, ids[0]);
}

// A press on the empty list deselects and draws a band: dragged past the bottom the list scrolls
// and the band takes in every row down to the last; with Shift the band flips only what it meets.
TEST_F(AudioWindowScreenTest, TheRubberBandSelectsWhatItMeetsAndScrollsAtTheBottom) {
    for (int32_t id : ids)
        AudioFileById(id)[afe::kFlags] |= afe::kFlagUnfolded;
    gui::MoveWindow(record->window, 0, 0, 620, 160, true);
    Pump();
    Draw();
    const int32_t height = view::ContentU16(content, view::content::kHeight);
    ASSERT_GT(AudioListHeight(Metrics()), height) << "the list is taller than the window";
    const int32_t x = kAudioNamesColumn + 120, y = Row(ids[0], -1).y + 3;
    std::vector<int32_t> xs(60, x + 30), ys(60, height + 30);
    ys.back() = height - 4;
    HeldMouse band(xs, ys);
    view::ResetMessageQueue();
    AudioWindowClick(content, x, y, 1, 0, HeldMouse::Step, &band);
    EXPECT_GT(int32_t(view::ContentU32(content, view::content::kVPosition)), 0) << "scrolled down";
    for (const AudioWindowRow& r : AudioWindowRows(Metrics())) {
        const uint8_t* e = AudioFileById(r.id);
        EXPECT_EQ(
            r.region < 0 ? e[afe::kSelection] : RegionAt(const_cast<uint8_t*>(e), r.region)[arg::kState], 1)
            << r.id << "/" << r.region;
    }
    bool told = false;
    for (const view::InternalMessage* q = view::PendingMessages(); q && q->code; ++q)
        told |= q->code == 535;
    EXPECT_TRUE(told) << "the selection change is posted";

    // A click without a drag on the empty list deselects everything.
    view::SetContentU32(content, view::content::kVPosition, 0);
    AudioWindowClick(content, x, y, 1, 0, nullptr, nullptr);
    EXPECT_EQ(AudioFirstSelectedFile(), -1);
    int32_t none = -1;
    EXPECT_EQ(AudioFirstSelectedRegion(&none), -1);
    // With Shift the band keeps the selection and flips the rows it meets: the first file on,
    // the selected second file off.
    AudioFileById(ids[1])[afe::kSelection] = 1;
    const int32_t second = Row(ids[1], -1).y + 2;
    HeldMouse shift({x + 10, x + 20}, {y + 2, second});
    AudioWindowClick(content, x, y, 1, 4, HeldMouse::Step, &shift);
    EXPECT_EQ(AudioFileById(ids[0])[afe::kSelection], 1);
    EXPECT_EQ(AudioFileById(ids[1])[afe::kSelection], 0);
    EXPECT_EQ(RegionAt(AudioFileById(ids[0]), 0)[arg::kState], 1) << "the region row between them";
}

// Ctrl on the strip outside the region's handles (or anywhere on it with the region drag tool)
// opens the shading popup: its choice sets the shading of every strip, drawn as it says.
TEST_F(AudioWindowScreenTest, CtrlOnTheStripOpensTheShadingPopup) {
    const int32_t sine = ids[0];
    AudioFileById(sine)[afe::kFlags] |= afe::kFlagUnfolded;
    AudioRegionSetSpan(sine, 0, RegionSpan{0, 11025, 0});
    AudioWindowSetSongByte(awin::kShading, 0x80);
    // A press on the span without a drag then leaves the borders where they are.
    uint8_t& view_options = app::Preferences().bytes[kPrefAudioViewOptions];
    const uint8_t options_before = view_options;
    view_options |= kViewNoZeroCrossings;
    Draw();
    view::SetPopupChooser(ScriptedPopup);
    const AudioWindowRow row = Row(sine, 0);
    const int64_t p = StripSamplesPerPixel(AudioListWidth(0), AudioFileById(sine));
    const int32_t x0 = kAudioNamesColumn + 8, ex = int32_t(11025 / p), y = row.y + row.height / 2;
    const int32_t outside = x0 + ex + 60, on_span = x0 + ex / 2;
    struct Case {
        int tool, modifiers;
        int32_t x;
        int answer;
        bool opens;
        uint8_t shading;
    };
    const Case cases[] = {
        {0, 8, outside, 1, true, 0x81},  {0, 8, outside, -1, true, 0x81},  {18, 8, on_span, 3, true, 0x83},
        {0, 0, outside, 2, false, 0x83}, {0, 12, outside, 2, false, 0x83}, {0, 8, on_span, 2, false, 0x83},
    };
    for (const Case& c : cases) {
        content[view::kContentTool] = uint8_t(c.tool);
        Popup() = PopupScript{};
        Popup().answer = c.answer;
        const uint8_t before = AudioWindowSongByte(awin::kShading);
        AudioWindowClick(content, c.x, y, 1, c.modifiers, nullptr, nullptr);
        EXPECT_EQ(Popup().opened, c.opens ? 1 : 0) << c.tool << "/" << c.modifiers << " at " << c.x;
        EXPECT_EQ(AudioWindowSongByte(awin::kShading), c.shading) << c.tool << "/" << c.modifiers;
        if (c.opens) {
            EXPECT_EQ(Popup().current, before & 3) << "the current shading checked";
            EXPECT_EQ(Popup().items,
                      std::vector<std::string>(std::begin(kAudioShadingItems), std::end(kAudioShadingItems)));
        }
    }
    content[view::kContentTool] = 0;
    EXPECT_EQ(AudioRegionSpan(sine, 0), (RegionSpan{0, 11025, 0})) << "no Ctrl drag without a held button";

    // The four shadings as drawn: the waveform past the region keeps 1/2 (Dark), 3/4 (Middle),
    // 7/8 (Bright) and all (None) of its points.
    Popup() = PopupScript{};
    std::vector<int32_t> kept;
    for (int shading : {1, 0, 3, 2}) {
        Popup().answer = shading;
        AudioWindowClick(content, outside, y, 1, 8, nullptr, nullptr);
        Draw();
        gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
        ASSERT_NE(img, nullptr);
        kept.push_back(Count(img, x0 + ex + 4, row.y, 200, row.height, kWave));
        gui::DeleteBitmap(img);
    }
    EXPECT_GT(kept[0], 0);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()) && kept[0] < kept[1] && kept[2] < kept[3])
        << kept[0] << " " << kept[1] << " " << kept[2] << " " << kept[3];
    EXPECT_EQ(AudioWindowSongByte(awin::kShading), 0x82) << "bit 7 stays";
    view::SetPopupChooser(nullptr);
    view_options = options_before;
}

// A held press drags a region out of the window from the names column (a file row offers its
// first region), and a pre-listen that leaves the strip's row turns into such a drag; a quick
// click or a press on the lock drags nothing.
TEST_F(AudioWindowScreenTest, HeldNamesAndAPreListenLeavingTheStripDragTheRegionOut) {
    AudioWindowCommandHooks saved = AudioWindowCommands();
    std::vector<std::pair<int32_t, int32_t>> dragged;
    int stops = 0;
    AudioWindowCommands().drag_region = [&](int32_t id, int32_t region, const std::function<bool()>& held) {
        while (held()) {
        }
        dragged.push_back({id, region});
        return true;
    };
    AudioWindowCommands().prelisten = [](int32_t, int32_t, int32_t, bool) { return true; };
    AudioWindowCommands().prelisten_stop = [&] { ++stops; };
    AudioWindowCommands().prelistening = [] { return true; };
    const int32_t sine = ids[0], wide = ids[1];
    AudioFileById(sine)[afe::kFlags] |= afe::kFlagUnfolded;
    ASSERT_EQ(AudioRegionDuplicate(sine, 0, false), 1);
    AudioRegionSetSpan(sine, 1, RegionSpan{22050, 11025, 0});
    Draw();
    const AudioWindowRow file = Row(wide, -1), second = Row(sine, 1);
    using Drag = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* what;
        int32_t x, y;
        std::vector<int32_t> xs;
        Drag expected;
    };
    const Case cases[] = {
        {"file row, moved", 60, file.y + 3, {64, 90, 120}, {{wide, 0}}},
        {"file row, quick click", 60, file.y + 3, {}, {}},
        {"region name, moved", 60, second.y + 5, {70, 100}, {{sine, 1}}},
        {"lock", 8, second.y + second.height / 2, {20, 40}, {}},
    };
    for (const Case& c : cases) {
        dragged.clear();
        HeldMouse held(c.xs);
        AudioWindowClick(content, c.x, c.y, 1, 0, HeldMouse::Step, &held);
        EXPECT_EQ(dragged, c.expected) << c.what;
    }
    RegionAt(AudioFileById(sine), 1)[arg::kLock] = 0;
    // Pressed left of the region, the pre-listen plays; moved up out of the row, it stops and the
    // region goes along with the mouse.
    dragged.clear();
    const int32_t x0 = kAudioNamesColumn + 8, y = second.y + second.height / 2;
    HeldMouse leave({x0 + 2, x0 + 2, x0 + 2, x0 + 2}, {y, y, second.y - 6, second.y - 30});
    AudioWindowClick(content, x0 + 2, y, 1, 0, HeldMouse::Step, &leave);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(dragged, (Drag{{sine, 1}}));
    EXPECT_FALSE(AudioWindowSongByte(awin::kPrelisten) & awin::kPlay);
    AudioWindowCommands() = saved;
}

// Over an arrange the dragged region's outline stands on the track row under the mouse from the
// snapped position, as wide as the region plays there.
TEST_F(AudioWindowScreenTest, TheDraggedRegionsOutlineIsAsWideAsTheRegionPlays) {
    song::SongArena* sg = song::CurrentSong();
    const int32_t root = int32_t(song::HeaderU32(sg, song::hdr::kRootFolder));
    app::WindowRecord* arrange = view::OpenWindowOfType(editors::kArrangeWindowType, root);
    ASSERT_NE(arrange, nullptr);
    gui::MoveWindow(arrange->window, 0, 0, 800, 400, true);
    Pump();
    auto* ac = static_cast<uint8_t*>(arrange->content);
    const int32_t sine = ids[0];
    const int32_t x = editors::ObjectAreaLeft(ac) + 30, y = editors::TrackRowTop(ac, 1) + 3;
    int32_t top = 0, height = 0;
    ASSERT_EQ(editors::TrackRowAtY(ac, y, &top, &height), 1);
    editors::RegionOutline second, half;
    AudioRegionSetSpan(sine, 0, RegionSpan{0, 44100, 0});
    ASSERT_TRUE(editors::RegionOutlineAt(ac, sine, 0, x, y, &second));
    EXPECT_EQ(second.y, top);
    EXPECT_EQ(second.h, height);
    EXPECT_LE(second.x, x) << "from the snapped position at or before the mouse";
    AudioRegionSetSpan(sine, 0, RegionSpan{0, 22050, 0});
    ASSERT_TRUE(editors::RegionOutlineAt(ac, sine, 0, x, y, &half));
    EXPECT_EQ(half.x, second.x);
    EXPECT_GT(half.w, 4);
    EXPECT_NEAR(second.w, 2 * half.w, 2) << "twice the frames, twice as wide";
    EXPECT_FALSE(editors::RegionOutlineAt(ac, sine, 5, x, y, &half)) << "no such region";
    EXPECT_FALSE(editors::RegionOutlineAt(ac, sine, 0, x, editors::RowsTop(ac) - 4, &half))
        << "no track there";
}

// A border held past the window's right edge scrolls the strips left under it and goes on moving
// with the scroll; back inside the view column nothing scrolls.
TEST_F(AudioWindowScreenTest, ABorderDraggedPastTheWindowsEdgeScrollsTheStrips) {
    std::string f = dir.path();
    if (f.back() != '/') f += '/';
    MakeSine(f + "Long.wav", 10.0, 1, 16, 44100, 220);
    const app::FileSpec spec{0, f, "Long.wav"};
    const int32_t id = AudioFileAddFromSpec(nullptr, 0, &spec, kTypeWave, true);
    ASSERT_GE(id, 0);
    AudioFileById(id)[afe::kFlags] |= afe::kFlagUnfolded;
    uint8_t& view_options = app::Preferences().bytes[kPrefAudioViewOptions];
    const uint8_t options_before = view_options;
    view_options |= kViewNoZeroCrossings;
    const int64_t p = StripSamplesPerPixel(AudioListWidth(0), AudioFileById(id));
    ASSERT_GT(p, 256) << "the file fills the strip";
    AudioRegionSetSpan(id, 0, RegionSpan{0, 100 * p, 0});
    Draw();
    const AudioWindowRow row = Row(id, 0);
    ASSERT_GT(row.height, 0);
    const int32_t x0 = kAudioNamesColumn + 8, y = row.y + row.height / 2;
    const int32_t width = view::ContentU16(content, view::content::kWidth);
    ASSERT_LT(width, kAudioNamesColumn + AudioListWidth(0)) << "the strips reach past the window";
    const int32_t press = x0 + 100 + 2;
    HeldMouse held(std::vector<int32_t>(10, width + 10));
    AudioWindowClick(content, press, y, 1, 0, HeldMouse::Step, &held);
    const int32_t scrolled = int32_t(view::ContentU32(content, view::content::kHPosition));
    EXPECT_GT(scrolled, 0);
    const RegionSpan span = AudioRegionSpan(id, 0);
    EXPECT_EQ(span.length, (100 + width + 10 + scrolled - press) * p) << "the mouse's way plus the scroll";
    Draw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, out + "audio_window_scrolled.png"));
    // Inside the view column the strips stay where they are.
    HeldMouse inside({press - 40, press - 20});
    AudioWindowClick(content, kAudioNamesColumn + 20, y, 1, 0, HeldMouse::Step, &inside);
    EXPECT_EQ(int32_t(view::ContentU32(content, view::content::kHPosition)), scrolled);
    view_options = options_before;
}
