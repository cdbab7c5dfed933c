// Audio files placed on arrange tracks: a WAVE made by sox becomes a region launch of the whole
// file at the snapped position; loop files without the loop library, tracks without an audio
// object and protected tracks place nothing; a split pair on the last track gains a track. Delete
// redundant audio tracks takes the right halves of split pairs off their tracks.
#include "arrange_fixture.h"

#include "app/menu_items.h"
#include "app/menus.h"
#include "app/mouse_input.h"
#include "app/platform/file_selector.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_prefs.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/background_jobs.h"
#include "audio/files/fades.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_events.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_process.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_edits.h"
#include "editors/arrange_fades.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/editor_link.h"
#include "editors/editor_shared_commands.h"
#include "editors/help_tag.h"
#include "editors/parameter_box.h"
#include "editors/place_audio.h"
#include "editors/track_protection.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "testsupport/testsupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace files = mizar::audio::files;

namespace {

// 983040 units are one 4/4 bar, 3840 ticks of 256 units, so a beat is 245760. At 120 BPM a bar
// lasts two seconds, which ties these units to the lengths of the files made by sox.
constexpr int32_t kBarUnits = 983040, kBeatUnits = kBarUnits / 4;

// Each test starts with an empty folder, no protected track, an empty alert log and a new
// temporary directory for its files.
class PlaceAudioTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        EnsureTracks(4);
        ResetTrackProtection();
        start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
        // mkdtemp writes the final name over the X characters, so the pattern must be an array
        // that can be changed, not a pointer to a literal. The slash added afterwards lets file
        // names be appended to dir directly.
        char pattern[] = "/tmp/mizar-place-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        app::AlertTestReset();
    }
    void TearDown() override {
        ArrangeTest::TearDown();
        // dir is empty when SetUp stopped before the directory was made; then there is nothing to
        // remove.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    void AudioTrack(int t) {
        // A track plays audio through the environment object its record names. The new object's
        // number, its slot's address less the table's start, replaces the one in the track record;
        // a track that has not been through this call refuses audio files in these tests.
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        platform::put_le16(Track(t) + kTrackObject,
                           uint16_t(slot - song::TableStart(song, song::kTableEnvironment)));
    }
    // A mono 16-bit 44.1 kHz sine of `seconds`.
    bool Sox(const std::string& name, const std::string& seconds, int hz) {
        // -n gives sox no input, so synth alone makes the samples, and seconds is pasted in as
        // text. The function returns false when sox ends with an error; its messages are thrown
        // away.
        const std::string command = "sox -q -n -r 44100 -c 1 -b 16 '" + dir + name + "' synth " + seconds +
                                    " sine " + std::to_string(hz) + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    // Returns addresses in list order, which is by position. They are good until the folder's
    // events change, so call this again after a placement, a deletion or an undo.
    std::vector<song::Addr> Regions() {
        std::vector<song::Addr> out;
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusRegionLaunch) out.push_back(e);
        return out;
    }
    // The launch stores its track as a negative number at byte 14, so track 2 is kept as -2.
    int TrackOf(song::Addr e) { return -song::ReadI16(song, e + 14); }
    // The mask removes the status in the low byte and the top bit, which leaves the position in
    // units.
    int32_t PositionOf(song::Addr e) { return int32_t(song::ReadU32(song, e) & 0x7fffff00u); }
    // Counts lines that contain part, not alerts: one alert with the text in two lines adds 2. The
    // log runs since the last AlertTestReset, so a later count in the same test includes the
    // earlier alerts.
    size_t Alerts(const std::string& part) {
        size_t n = 0;
        for (const app::ParsedAlert& a : app::AlertTestLog())
            for (const std::string& l : a.lines)
                n += l.find(part) != std::string::npos;
        return n;
    }
    app::FileSpec Spec(const std::string& name) const { return {0, dir, name}; }
    int32_t start = 0;
    std::string dir;
};

TEST_F(PlaceAudioTest, AWaveBecomesARegionLaunchAtTheSnappedPosition) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(2);
    ASSERT_TRUE(Sox("Take.wav", "1.5", 440));
    const app::FileSpec spec = Spec("Take.wav");
    // The position counts from the arrange's start. One bar, one beat and 512 units (two ticks)
    // snap back to the bar line, so the launch lies at start + kBarUnits.
    EXPECT_EQ(PlaceAudioFile(&spec, content, folder, 2, kBarUnits + kBeatUnits + 512, true), 1);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(TrackOf(r[0]), 2);
    EXPECT_EQ(PositionOf(r[0]), start + kBarUnits);
    uint8_t* region = files::AudioRegionOfEvent(song->ptr(r[0]));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(platform::le32(region + files::arg::kStart), 0u);
    // 1.5 seconds at 44100 frames a second are 66150 frames, so the region spans the whole file.
    EXPECT_EQ(platform::le32(region + files::arg::kLength), 66150u);
    uint8_t* entry = files::AudioFileById(song::ReadI16(song, r[0] + 12));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::le32(entry + files::afe::kRate), 44100u);
    EXPECT_EQ(files::AudioRegionName(region), "Take");
    // The same file again is the same pool entry with a region of its own.
    EXPECT_EQ(PlaceAudioFile(&spec, content, folder, 2, 3 * kBarUnits, true), 1);
    const std::vector<song::Addr> two = Regions();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(song::ReadI16(song, two[0] + 12), song::ReadI16(song, two[1] + 12));
    // Byte 12 of the launch holds the file's number in the pool and byte 22 the region's index in
    // that file. Both launches name the same file; the first plays region 0, so the new one plays
    // region 1.
    EXPECT_EQ(song::ReadI16(song, two[1] + 22), 1);
    EXPECT_EQ(files::AudioFileFindSame(spec), song::ReadI16(song, two[0] + 12));
}

// The parameter box of a selected region: the region's name, no MIDI rows, and a change of those
// rows leaves the region launch's own bytes (its region, fades) alone.
TEST_F(PlaceAudioTest, ASelectedRegionShowsItsNameInTheParameterBoxAndNoMidiRows) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(2);
    ASSERT_TRUE(Sox("Drums.wav", "1", 220));
    const app::FileSpec spec = Spec("Drums.wav");
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 2, kBarUnits, true), 1);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    song->ptr(r[0])[5] |= song::ev::kSelected;
    ResetParameterBox();
    GatherSequenceParameters(folder, 0);
    EXPECT_EQ(ParameterBoxTitle(folder), " Drums");
    EXPECT_TRUE(ParameterBox().region);
    // 36 bytes are the whole launch, six units of six bytes, so a stray write to one of the later
    // units is caught too.
    std::array<uint8_t, 36> before{};
    std::memcpy(before.data(), song->ptr(r[0]), before.size());
    for (int row = 2; row <= 5; ++row) { // Transpose, Velocity, Dynamics, Gate Time
        EXPECT_TRUE(ParameterRowIsMidiOnly(row));
        ChangeParameter(folder, row, 7);
    }
    EXPECT_EQ(0, std::memcmp(before.data(), song->ptr(r[0]), before.size()))
        << "the region launch is unchanged";
    // Drawn, the box lays out Qua, Loop and Delay only.
    Draw();
    const ParameterBoxState& g = ParameterBox();
    // A row that is not shown has a right edge that does not lie beyond its left edge.
    for (int row = 0; row < kArrangeParameterRows; ++row)
        EXPECT_EQ(g.row_right[size_t(row)] > g.row_left[size_t(row)], !ParameterRowIsMidiOnly(row)) << row;
}

// The selector's dialog as a user fills its list: each file added by name, then Done.
struct CollectingDialog : app::SelectorDialog {
    // The setters do nothing and the queries answer empty or 0, so the import runs on its
    // defaults. End keeps the code, which the runner in the test below hands back as the dialog's
    // result.
    void SetItemText(int, const std::string&) override {}
    void EnableItem(int, bool) override {}
    void ShowItem(int, bool) override {}
    void CheckItem(int, bool) override {}
    bool IsItemChecked(int) override { return false; }
    void SetItems(int, const std::vector<std::string>&, int) override {}
    int ComboSelection(int) override { return 0; }
    std::vector<int> ListSelection(int) override { return {}; }
    std::string CurrentFolder() override { return {}; }
    std::vector<std::string> FolderFiles() override { return {}; }
    std::vector<std::string> SelectedFiles() override { return {}; }
    void SetFileName(const std::string&) override {}
    void Refresh() override {}
    void End(int code) override { ended = code; }
    int ended = 0;
};

// Import Audio File with three files in the selector's list: the first is placed on the current
// track at the song position, and the other two are not dropped: they join the pool.
TEST_F(PlaceAudioTest, ImportingSeveralChosenFilesPlacesTheFirstAndPoolsTheRest) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(1);
    for (const char* name : {"One.wav", "Two.wav", "Three.wav"})
        ASSERT_TRUE(Sox(name, "0.5", 440));
    app::SetSelectorDialogRunner([&](const app::SelectorDialogSpec&, app::SelectorEvents& events) {
        CollectingDialog d;
        // The events reach the dialog through this pointer, so it is set before init. file_ok is
        // called once for each name, as the list is filled one file at a time, and Done comes
        // last; destroy may be unset and is checked first.
        events.dialog = &d;
        events.init();
        for (const char* name : {"One.wav", "Two.wav", "Three.wav"})
            events.file_ok({dir + name});
        events.command(app::selector_ids::kDone, app::selector_ids::kClicked);
        if (events.destroy) events.destroy();
        return d.ended;
    });
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 1);
    // At the song position: bar 3 of the song is bar 3 of the arrange.
    const int32_t at = song::ev::kBar1 + 2 * kBarUnits;
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(at));
    EXPECT_EQ(ImportAudioFile(content), 1);
    // The runner works on this test's own object and directory, so it is taken out before the test
    // ends.
    app::SetSelectorDialogRunner(nullptr);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    // The song position counts from kBar1 and the folder's events from start; SongToListPosition
    // turns the one into the other. Both checks must come to two bars after start.
    EXPECT_EQ(PositionOf(r[0]), int32_t(SongToListPosition(folder, at)));
    EXPECT_EQ(PositionOf(r[0]), start + 2 * kBarUnits);
    EXPECT_EQ(song::ReadI16(song, r[0] + 12), files::AudioFileFindSame(Spec("One.wav")));
    EXPECT_GE(files::AudioFileFindSame(Spec("Two.wav")), 0);
    EXPECT_GE(files::AudioFileFindSame(Spec("Three.wav")), 0);
}

TEST_F(PlaceAudioTest, ALoopFileWithoutTheLibraryIsRefused) {
    AudioTrack(1);
    // Four bytes hold no audio, so no region could come of this file in the first place; it is the
    // alert's text that shows it was turned away for the library and not for its content.
    std::ofstream(dir + "Beat.rx2") << "CAT ";
    const app::FileSpec spec = Spec("Beat.rx2");
    EXPECT_EQ(PlaceAudioFile(&spec, content, folder, 1, 0, true), 0);
    EXPECT_EQ(Alerts("REX library couldn't be loaded!"), 1u);
    EXPECT_TRUE(Regions().empty());
}

TEST_F(PlaceAudioTest, TracksWithoutAudioOrProtectedPlaceNothing) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    ASSERT_TRUE(Sox("Take.wav", "0.2", 440));
    const app::FileSpec spec = Spec("Take.wav");
    EXPECT_EQ(PlaceAudioFile(&spec, content, folder, 1, 0, true), 0);
    EXPECT_EQ(Alerts("Please select an Audio Track"), 1u);
    AudioTrack(3);
    Track(3)[kTrackFlags] |= kTrackProtected;
    EXPECT_EQ(PlaceAudioFile(&spec, content, folder, 3, 0, true), 0);
    const app::FileSpec missing = Spec("Nothing.wav");
    // The protection is taken off again, so that the refusal below has the absent file as its
    // cause. The answer is queued for an alert, which would otherwise wait for a user.
    Track(3)[kTrackFlags] &= uint8_t(~kTrackProtected);
    app::AlertTestAnswers({1});
    EXPECT_EQ(PlaceAudioFile(&missing, content, folder, 3, 0, true), 0);
    EXPECT_TRUE(Regions().empty());
}

TEST_F(PlaceAudioTest, ASplitPairOnTheLastTrackAppendsATrackForTheRightSide) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    ASSERT_TRUE(Sox("Pair.L.wav", "0.5", 440));
    ASSERT_TRUE(Sox("Pair.R.wav", "0.5", 660));
    const int32_t left = files::AudioPoolAddFile(Spec("Pair.L.wav"), files::kTypeWave, 0, false);
    const int32_t right = files::AudioPoolAddFile(Spec("Pair.R.wav"), files::kTypeWave, 0, false);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    // A pair is two mono files that name each other. The partner field holds the other file's
    // number plus 4, so number 1 is stored as 5, and a kSide of 1 marks the right one.
    platform::put_le32(files::AudioFileById(left) + files::afe::kPartner, uint32_t(right + 4));
    platform::put_le32(files::AudioFileById(right) + files::afe::kPartner, uint32_t(left + 4));
    files::AudioFileById(right)[files::afe::kSide] = 1;
    const int count = song::GetFolderTrackCount(folder);
    AudioTrack(count);
    // The right side given: the two swap, the left on the track.
    const app::FileSpec spec = Spec("Pair.R.wav");
    // The result is 1 though two launches come of it: a pair counts as one placed file. There is
    // no track below the last one yet, so one is appended for the right side, without the alert
    // about the right channel.
    EXPECT_EQ(PlaceAudioFile(&spec, content, folder, count, 0, true), 1);
    EXPECT_EQ(song::GetFolderTrackCount(folder), count + 1);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 2u);
    for (song::Addr e : r)
        EXPECT_EQ(song::ReadI16(song, e + 12), TrackOf(e) == count ? left : right);
    EXPECT_EQ(Alerts("right channel"), 0u);
}

TEST_F(PlaceAudioTest, DroppedAudioFilesLandOnTheTrackUnderTheMouseAtTheLeftEdge) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(2);
    ASSERT_TRUE(Sox("Drop.wav", "0.3", 440));
    const int32_t y = TrackRowTop(content, 2) + 2;
    // A MIDI file among them is not the arrange's: it stays the caller's to open.
    EXPECT_EQ(
        PlaceDroppedFiles(content, {dir + "Drop.wav", dir + "Song.mid"}, ObjectAreaLeft(content) + 200, y),
        1);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(TrackOf(r[0]), 2);
    // x was 200 pixels into the object area, yet the region lies at the arrange's start: the drop
    // takes its track from y, but x does not move the region.
    EXPECT_EQ(PositionOf(r[0]), start);
    EXPECT_EQ(PlaceDroppedFiles(content, {dir + "Song.mid"}, 0, y), 0);
    // Through the program's drop: the arrange under the mouse takes the audio file.
    app::WindowRecord* r0 = record;
    gui::Point at{ObjectAreaLeft(content) + 40, y};
    gui::ClientToScreen(r0->window, &at);
    // The hook takes screen coordinates, and the window under that point gets the files, so the
    // pointer is really moved there. Some displays do not let a program move it; reading the place
    // back shows that, and the rest is then skipped.
    if (!gui::SetCursorPos(at.x, at.y) || gui::GetCursorPos().x != at.x) GTEST_SKIP() << "no pointer to move";
    ASSERT_NE(app::MainLoop().hooks.files_dropped, nullptr);
    EXPECT_TRUE(app::MainLoop().hooks.files_dropped({dir + "Drop.wav"}, at.x, at.y));
    EXPECT_EQ(Regions().size(), 2u);
}

TEST_F(PlaceAudioTest, ARegionDraggedFromThePoolLandsOnTheTrackUnderTheRelease) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    ASSERT_TRUE(Sox("Verse.wav", "0.5", 440));
    const int32_t id = files::AudioPoolAddFile(Spec("Verse.wav"), files::kTypeWave, 0, false);
    ASSERT_GE(id, 0);
    // The file comes with region 0, and the duplicate gives it a second one, index 1 or higher, so
    // that the dragged region can be told from the first.
    ASSERT_GE(files::AudioRegionDuplicate(id, 0, false), 1);
    const int32_t y = TrackRowTop(content, 2) + 2;
    // A track without an audio object places nothing and says why.
    EXPECT_EQ(PlaceRegionAt(content, id, 0, ObjectAreaLeft(content), y), 0);
    EXPECT_EQ(Alerts("Please select an Audio Track"), 1u);
    AudioTrack(2);
    EXPECT_EQ(PlaceRegionAt(content, id, 1, ObjectAreaLeft(content), y), 1);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(TrackOf(r[0]), 2);
    EXPECT_EQ(song::ReadI16(song, r[0] + 12), id);
    EXPECT_EQ(song::ReadI16(song, r[0] + 22), 1) << "the dragged region, not the file's last one";
    // A region the file does not have places nothing.
    EXPECT_EQ(PlaceRegionAt(content, id, 5, ObjectAreaLeft(content), y), 0);
    EXPECT_EQ(Regions().size(), 1u);
}

} // namespace

namespace {

TEST_F(PlaceAudioTest, InstrumentColorsReachTheRegionsColourWord) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(2);
    ASSERT_TRUE(Sox("Take.wav", "0.5", 440));
    const app::FileSpec spec = Spec("Take.wav");
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 2, 0, true), 1);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    uint8_t* region = files::AudioRegionOfEvent(song->ptr(r[0]));
    ASSERT_NE(region, nullptr);
    // The region's own bit 15 and low byte stay.
    platform::put_le16(region + files::arg::kColour, 0x8000 | (5 << 8) | 0x12);
    const int32_t object = platform::le16(Track(2) + kTrackObject);
    song->ptr(song::EnvObjectByNumber(object))[environment::envobj::kColor] = 0x80 | 33;
    song->ptr(r[0])[5] |= song::ev::kSelected;
    InstrumentColoursToObjects(content);
    EXPECT_EQ(platform::le16(region + files::arg::kColour), 0x8000 | (33 << 8) | 0x12);
}

} // namespace

namespace {

// The number of pixels that differ between two grabs of one window.
int64_t Differ(gui::BitmapObject* a, gui::BitmapObject* b) {
    // Only the area common to both images is compared, so pixels that one of them has beyond the
    // other's edge do not count.
    const int32_t w = std::min(gui::BitmapWidth(a), gui::BitmapWidth(b)),
                  h = std::min(gui::BitmapHeight(a), gui::BitmapHeight(b));
    int64_t n = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            n += gui::BitmapPixel(a, x, y) != gui::BitmapPixel(b, x, y);
    return n;
}

TEST_F(PlaceAudioTest, APlacedFilesRegionShowsItsWaveformOnceTheOverviewIsBuilt) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    files::OverviewTableClear();
    files::BackgroundJobsReset();
    // With background on, placing queues the overview as a job and returns, so the first picture
    // shows the region without its waveform. The setting, the job list and the overview table are
    // global, hence the resets before and after.
    files::SampleProcessSettingsOf().background = true;
    AudioTrack(1);
    SetTrackZoom(folder, 1, 10);
    ASSERT_TRUE(Sox("Loud.wav", "4", 3));
    const app::FileSpec spec = Spec("Loud.wav");
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 1, 0, true), 1);
    ASSERT_EQ(files::BackgroundJobCount(), 1u) << "the overview is built in the background";
    Draw();
    gui::BitmapObject* before = gui::GrabWindowToBitmap(record->window);
    for (int i = 0; i < 10000 && files::BackgroundJobHead(); ++i) {
        // next_run 0 makes the job due at once instead of at its planned time. The bound of 10000
        // rounds turns a job that does not end into a failed count below, not a hanging test.
        files::BackgroundJobHead()->next_run = 0;
        files::BackgroundJobsRun();
    }
    ASSERT_EQ(files::BackgroundJobCount(), 0u);
    Draw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_waveform.png"));
    gui::BitmapObject* after = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(Differ(before, after), 100) << "the zero line became a waveform";
    gui::DeleteBitmap(before);
    gui::DeleteBitmap(after);
    files::SampleProcessSettingsOf().background = false;
    files::BackgroundJobsReset();
    files::OverviewTableClear();
}

} // namespace

namespace {

TEST_F(PlaceAudioTest, AStereoPairInsertsOnTheDropTrackAndTheNextWhicheverFileIsDragged) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    ASSERT_TRUE(Sox("Duo.L.wav", "0.5", 440));
    ASSERT_TRUE(Sox("Duo.R.wav", "0.5", 660));
    const int32_t left = files::AudioPoolAddFile(Spec("Duo.L.wav"), files::kTypeWave, 0, true);
    const int32_t right = files::AudioPoolAddFile(Spec("Duo.R.wav"), files::kTypeWave, 0, true);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    platform::put_le32(files::AudioFileById(left) + files::afe::kPartner, uint32_t(right + 4));
    platform::put_le32(files::AudioFileById(right) + files::afe::kPartner, uint32_t(left + 4));
    files::AudioFileById(right)[files::afe::kSide] = 1;
    AudioTrack(3);
    AudioTrack(4);
    const int32_t y = TrackRowTop(content, 3) + 2;
    // Dragging either half gives the same result, since the side and not the dragged file decides:
    // the left file goes on the drop track 3, the right one on track 4.
    for (int32_t dragged : {left, right}) {
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        EXPECT_EQ(InsertRegionIntoTrack(content, dragged, 0, 0, ObjectAreaLeft(content) + 10, y), 1);
        const std::vector<song::Addr> r = Regions();
        ASSERT_EQ(r.size(), 2u);
        for (song::Addr e : r) {
            EXPECT_EQ(song::ReadI16(song, e + 12), TrackOf(e) == 3 ? left : right);
            EXPECT_TRUE(TrackOf(e) == 3 || TrackOf(e) == 4);
        }
    }
    // A track whose family takes each track whole (family 1 in its universal track mode) gets the
    // dragged file alone.
    const uint32_t record = audio::AudioDriverPrefsRecordOffset(1);
    ASSERT_NE(record, 0u);
    const uint8_t kept = app::Preferences().bytes[record];
    app::Preferences().bytes[record] |= 0x40;
    const int32_t object3 = platform::le16(Track(3) + kTrackObject);
    // Byte 147 of an audio object names its driver family, so track 3 now belongs to family 1 and
    // the mode set above applies to it.
    song->ptr(song::EnvObjectByNumber(object3))[147] = 1;
    song::DeleteAllEvents(song::kTableSequences, folder, 0);
    EXPECT_EQ(InsertRegionIntoTrack(content, right, 0, 0, ObjectAreaLeft(content) + 10, y), 1);
    std::vector<song::Addr> alone = Regions();
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(TrackOf(alone[0]), 3);
    EXPECT_EQ(song::ReadI16(song, alone[0] + 12), right);
    app::Preferences().bytes[record] = kept;
    song->ptr(song::EnvObjectByNumber(object3))[147] = 0;
    // A protected track gets the alert and nothing.
    song::DeleteAllEvents(song::kTableSequences, folder, 0);
    Track(3)[kTrackFlags] |= kTrackProtected;
    EXPECT_EQ(InsertRegionIntoTrack(content, left, 0, 0, ObjectAreaLeft(content) + 10, y), 0);
    EXPECT_EQ(Alerts("protected"), 1u);
    EXPECT_TRUE(Regions().empty());
}

TEST_F(PlaceAudioTest, TheRightButtonInsertsAtTheSongPositionOnTheCurrentAudioTrack) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    ASSERT_TRUE(Sox("Hit.wav", "0.5", 440));
    const int32_t id = files::AudioPoolAddFile(Spec("Hit.wav"), files::kTypeWave, 0, true);
    ASSERT_GE(id, 0);
    MakeCurrent(2);
    // With the second button the point is not used, hence 0, 0; the current track and the song
    // position decide. -2 tells a current track without audio from the 0 that a protected track
    // gives.
    EXPECT_EQ(InsertRegionIntoTrack(content, id, 0, kModSecondButton, 0, 0), -2);
    EXPECT_EQ(Alerts("The current selected track is not an audio track."), 1u);
    EXPECT_TRUE(Regions().empty());
    AudioTrack(2);
    // Read before the insertion, because inserting moves the song position on by the region's
    // length.
    const int32_t at = int32_t(song::HeaderU32(song, song::hdr::kSongPosition));
    EXPECT_EQ(InsertRegionIntoTrack(content, id, 0, kModSecondButton, 0, 0), 1);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(TrackOf(r[0]), 2);
    EXPECT_EQ(PositionOf(r[0]), int32_t(SongToListPosition(folder, at)));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), at + song::GetEventLength(r[0]))
        << "standing still, the song position moves past the region";
}

// A region dragged out of the audio window: the help tag says "Insert Region" while the button is
// held, and the window under the release decides: the arrange inserts on the track there, a
// folder's event list at the song position on the current track, the audio window takes it
// without inserting, anywhere else nothing happens.
TEST_F(PlaceAudioTest, ADraggedRegionShowsItsTagAndLandsWhereTheWindowUnderTheReleaseSays) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    ASSERT_TRUE(Sox("Take.wav", "0.5", 440));
    const int32_t id = files::AudioPoolAddFile(Spec("Take.wav"), files::kTypeWave, 0, false);
    ASSERT_GE(id, 0);
    AudioTrack(2);
    gui::Point at{ObjectAreaLeft(content) + 40, TrackRowTop(content, 2) + 2};
    gui::ClientToScreen(record->window, &at);
    if (!gui::SetCursorPos(at.x, at.y) || gui::GetCursorPos().x != at.x) GTEST_SKIP() << "no pointer to move";
    int steps = 0;
    std::vector<std::string> tags;
    // The callback plays the part of the mouse button: the drag asks it again and again and ends
    // at the first false, here the fourth call. The first call comes before the tag is looked at,
    // so the texts are taken from the second call on, which gives three.
    EXPECT_EQ(TrackRegionDrag(id, 0,
                              [&] {
                                  if (steps > 0) tags.push_back(HelpTag().text);
                                  return ++steps <= 3;
                              }),
              1);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].substr(0, tags[0].find('\n')), "Insert Region");
    EXPECT_FALSE(HelpTag().shown) << "the tag goes with the release";
    std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(TrackOf(r[0]), 2);

    // While the song plays, the arrange under the drag lets go of Catch.
    SetWindowCatch(content, true);
    // Byte 230 of the song's data is the playing flag. It is set for this one drag and cleared
    // straight after, so the later insertions find the song stopped.
    song->data()[230] = 1; // playing
    steps = 0;
    TrackRegionDrag(id, 0, [&] { return ++steps <= 1; });
    song->data()[230] = 0;
    EXPECT_EQ(WindowLinks(content) & link::kCatch, 0);
    // The drag above dropped a region too, so the list is emptied before the drop at a screen
    // point is counted on its own.
    song::DeleteAllEvents(song::kTableSequences, folder, 0);
    ASSERT_EQ(DropRegionAtScreenPoint(id, 0, 0, at.x, at.y), 1);
    r = Regions();
    ASSERT_EQ(r.size(), 1u);

    // Off every window: nothing.
    EXPECT_EQ(DropRegionAtScreenPoint(id, 0, 0, -5000, -5000), 0);
    EXPECT_EQ(Regions().size(), 1u);

    // The folder's event list: at the song position on the current track, once that is audio.
    app::WindowRecord* list = view::OpenWindowOfType(kEventListWindowType, folder);
    ASSERT_NE(list, nullptr);
    // Side by side, so that the point lies in the list alone.
    gui::MoveWindow(record->window, 0, 0, 300, 300, true);
    gui::MoveWindow(list->window, 320, 0, 250, 250, true);
    gui::ShowWindow(list->window, gui::SW_SHOW);
    Pump();
    gui::Point in_list{120, 120};
    gui::ClientToScreen(list->window, &in_list);
    const song::Addr instrument = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(instrument, 0u);
    // Track 1 gets an instrument, so the drop on the list is refused with -2, the same answer and
    // alert that the second button gives for a current track without audio.
    platform::put_le16(Track(1) + kTrackObject,
                       uint16_t(instrument - song::TableStart(song, song::kTableEnvironment)));
    MakeCurrent(1);
    EXPECT_EQ(DropRegionAtScreenPoint(id, 0, 0, in_list.x, in_list.y), -2);
    EXPECT_EQ(Alerts("The current selected track is not an audio track."), 1u);
    MakeCurrent(2);
    const int32_t song_position = int32_t(song::HeaderU32(song, song::hdr::kSongPosition));
    EXPECT_EQ(DropRegionAtScreenPoint(id, 0, kModShiftKey, in_list.x, in_list.y), 1);
    r = Regions();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(TrackOf(r[1]), 2);
    EXPECT_EQ(PositionOf(r[1]), int32_t(SongToListPosition(folder, song_position)));
}

// Make Groove Template marks the folder's sequences and hands its first audio region launch to
// the audio quantize, which opens the sample editor on the region for a groove template; Remove
// clears the marks.
TEST_F(PlaceAudioTest, MakeGrooveTemplateMarksSequencesAndTakesTheFirstAudioRegion) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(2);
    ASSERT_TRUE(Sox("Beat.wav", "1", 440));
    const app::FileSpec spec = Spec("Beat.wav");
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 2, kBarUnits, true), 1);
    const song::Addr launch = song::CreateLaunch(folder, start, -1, 1, false);
    ASSERT_NE(launch, 0u);
    const int32_t sequence = song::ReadI16(song, launch + 12);
    const std::vector<song::Addr> r = Regions();
    ASSERT_EQ(r.size(), 1u);
    const int32_t id = song::ReadI16(song, r[0] + files::rev::kFileId);
    const int32_t region = song::ReadI16(song, r[0] + files::rev::kRegion);
    const int32_t at = PositionOf(r[0]);
    files::AudioQuantizeReset();
    // Starting from the engine mode, the groove mode checked below must come from the call.
    files::AudioQuantizeOf().mode = files::kQuantizeEngine;
    std::vector<std::pair<int32_t, int32_t>> opened, posted;
    files::AudioQuantizeHooks& h = files::AudioQuantizeOf().hooks;
    h.open_editor = [&](int32_t f, int32_t g) {
        opened.emplace_back(f, g);
        return true;
    };
    // Messages with other codes are ignored; 550 is the one that asks for an analysis, and it must
    // come once, with the file's number and the value 16.
    h.post = [&](int32_t message, int32_t f, int32_t value) {
        if (message == 550) posted.emplace_back(f, value);
    };
    // The mark is the bit of value 4 in the sequence's flags word. It is read anew through the
    // sequence's number on each call.
    auto marked = [&] {
        return (song::ReadI16(song, song::SequenceByNumber(sequence) + song::seq::kFlags) & 4) != 0;
    };
    EXPECT_EQ(MakeGrooveTemplate(folder, true), 1);
    EXPECT_TRUE(marked());
    EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{id, region}}));
    EXPECT_EQ(posted, (std::vector<std::pair<int32_t, int32_t>>{{id, 16}})) << "a new analysis asked for";
    EXPECT_EQ(files::AudioQuantizeOf().mode, files::kQuantizeGroove);
    EXPECT_EQ(files::SampleEditorViewOf().remembered_event, at) << "the notes go where the launch plays";
    EXPECT_EQ(MakeGrooveTemplate(folder, false), 1);
    EXPECT_FALSE(marked());
    EXPECT_EQ(opened.size(), 1u) << "removing opens nothing";
    // The hooks refer to opened and posted, which end with this test, so they are cleared before
    // that.
    files::AudioQuantizeOf().hooks = {};
    files::AudioQuantizeReset();
}

} // namespace

namespace mizar::editors {
// Declared by hand here; its name and parameter list must match the definition's, or the tests do
// not link.
app::MenuItem* ArrangeMenuBar();
}

namespace {

// Searches the menu tree depth first; a list ends at an item of kind 0. The kind is checked
// together with the title, so a submenu of the same title is not taken for the command, and its
// own list is searched instead. Returns null when nothing matches.
const app::MenuItem* RedundantMenuItem(const app::MenuItem* list, const char* title) {
    for (const app::MenuItem* i = list; i && i->kind; ++i) {
        if (i->title && std::strcmp(i->title, title) == 0 && i->kind == app::kMenuCommand) return i;
        if (i->kind == app::kMenuSubmenu)
            if (const app::MenuItem* found = RedundantMenuItem(i->list, title)) return found;
    }
    return nullptr;
}

constexpr int kRedundantFamily = 1;
// The leading space belongs to the menu's title; the comparison is exact and finds nothing without
// it.
constexpr const char* kRedundantItem = " Delete redundant audio tracks";

// Tracks 1.. on audio channels of one family: a mode per channel (-1: its mode byte not valid).
class RedundantTracksTest : public PlaceAudioTest {
protected:
    void SetUp() override {
        PlaceAudioTest::SetUp();
        audio::config::ResetAudioConfig();
        audio::config::AudioConfigInstall();
        // Family 1 is reported as the one family with a driver. Both fields and the result get the
        // same value, so a request for another family is told false and its info is marked as
        // absent.
        audio::config::AudioConfig().driver.slot = [](int family, audio::config::AudioConfigSlotInfo* info) {
            info->present = info->has_driver = family == kRedundantFamily;
            return info->present;
        };
        ASSERT_NE(audio::config::AudioConfigBlockGetOrCreate(kRedundantFamily), nullptr);
        // The tests below call SetUp again on the same object, once for each case. The files of
        // the case before are then gone, so Pair must add them anew.
        pair_left = 0;
    }
    void TearDown() override {
        PlaceAudioTest::TearDown();
        audio::config::ResetAudioConfig();
    }
    void Channels(std::initializer_list<int> modes) {
        namespace cfg = audio::config;
        int index = 0;
        for (int mode : modes) {
            // The block is asked for anew in each round, so the loop holds even if putting a
            // record moves it.
            uint8_t* h = cfg::AudioConfigBlockOfFamily(kRedundantFamily);
            std::vector<uint8_t> r(size_t(cfg::AudioConfigRecordSizeOfType(cfg::kTypeTrack)), 0);
            cfg::AudioConfigRecordInit(h, r.data(), cfg::kTypeTrack, index++);
            // The mode byte counts when kChannelModeValid is set. With -1 neither is written, so
            // the record stays as AudioConfigRecordInit left it and has no valid mode.
            if (mode >= 0) {
                platform::put_le32(r.data() + cfg::chn::kFlags, cfg::kChannelModeValid);
                r[cfg::chn::kMode] = uint8_t(mode);
            }
            // Pan 10 is off centre, so the tests can see whether a channel was centred to 64 or
            // left alone.
            r[cfg::chn::kPan] = 10;
            ASSERT_NE(cfg::AudioConfigPutRecord(h, h, r.data()), nullptr);
        }
    }
    // Track t plays channel `number` (1-based) of the family.
    void OnChannel(int t, int number) {
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        // The slot holds the address of the object's data. There, byte 147 is the family and the
        // word at 142 the channel's number. Two calls with one number make two objects on the same
        // channel, which is how the tests get duplicate tracks.
        uint8_t* o = song->ptr(song::ReadU32(song, slot));
        o[147] = kRedundantFamily;
        platform::put_le16(o + 142, uint16_t(number));
        platform::put_le16(Track(t) + kTrackObject,
                           uint16_t(slot - song::TableStart(song, song::kTableEnvironment)));
    }
    uint8_t* ChannelRecord(int number) {
        // Channel numbers count from 1 and slots from 0, so channel 1 is slot 0.
        return audio::config::AudioConfigRecordAtSlot(
            audio::config::AudioConfigBlockOfFamily(kRedundantFamily), number - 1);
    }
    int Mode(int number) { return ChannelRecord(number)[audio::config::chn::kMode]; }
    int Pan(int number) { return ChannelRecord(number)[audio::config::chn::kPan]; }
    // A split pair placed on track t: its left half there, its right half on t + 1.
    void Pair(int t, int32_t at) {
        if (!pair_left) {
            ASSERT_TRUE(Sox("Pair.L.wav", "0.5", 440));
            ASSERT_TRUE(Sox("Pair.R.wav", "0.5", 660));
            pair_left = files::AudioPoolAddFile(Spec("Pair.L.wav"), files::kTypeWave, 0, false);
            const int32_t right = files::AudioPoolAddFile(Spec("Pair.R.wav"), files::kTypeWave, 0, false);
            ASSERT_GE(pair_left, 0);
            ASSERT_GE(right, 0);
            platform::put_le32(files::AudioFileById(pair_left) + files::afe::kPartner, uint32_t(right + 4));
            platform::put_le32(files::AudioFileById(right) + files::afe::kPartner, uint32_t(pair_left + 4));
            files::AudioFileById(right)[files::afe::kSide] = 1;
        }
        const app::FileSpec spec = Spec("Pair.L.wav");
        ASSERT_EQ(PlaceAudioFile(&spec, content, folder, t, at, true), 1);
        // The file was in the pool already: both halves gain a region, of one index.
        std::vector<int> indexes;
        for (song::Addr e : Regions())
            if (TrackOf(e) == t || TrackOf(e) == t + 1) indexes.push_back(song::ReadI16(song, e + 22));
        ASSERT_EQ(indexes.size(), 2u);
        EXPECT_EQ(indexes[0], indexes[1]);
        EXPECT_EQ(indexes[0], 1);
    }
    void File(int t, const std::string& name, int channels, int32_t at) {
        const std::string command = "sox -q -n -r 44100 -c " + std::to_string(channels) + " -b 16 '" + dir +
                                    name + "' synth 0.3 sine 330 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const app::FileSpec spec = Spec(name);
        ASSERT_EQ(PlaceAudioFile(&spec, content, folder, t, at, true), 1);
    }
    int Run() {
        const app::MenuItem* item = RedundantMenuItem(ArrangeMenuBar(), kRedundantItem);
        EXPECT_NE(item, nullptr);
        if (!item) return -1;
        EXPECT_NE(item->handler, app::MenuNotBuilt);
        // The handler serves two calls: with kMenuAsksEnabled it tells whether the item can be
        // chosen, without it the command is carried out. -1 stands for an item not found and -2
        // for a grey one; otherwise the handler's own result is returned, where 0 means there was
        // nothing to delete.
        if (!item->handler(int16_t((item->parameter & 0xFF) | app::kMenuAsksEnabled))) return -2;
        return item->handler(int16_t(item->parameter & 0xFF));
    }
    std::vector<std::pair<int, int>> TracksAndSides() {
        // Gives track and side in list order: {1, 0} is a left or unpaired file on track 1, {2, 1}
        // a right half on track 2.
        std::vector<std::pair<int, int>> out;
        for (song::Addr e : Regions())
            out.push_back({TrackOf(e), files::AudioFileById(song::ReadI16(song, e + 12))[files::afe::kSide]});
        return out;
    }
    bool Posted(uint16_t code) {
        // The pending messages end with one of code 0. Looking does not take them out, so more
        // than one code can be asked for in turn.
        for (const view::InternalMessage* m = view::PendingMessages(); m->code; ++m)
            if (m->code == code) return true;
        return false;
    }
    int32_t pair_left = 0;
};

} // namespace

TEST_F(RedundantTracksTest, RightHalvesOfSplitPairsGoAndTheirChannelsChangeMode) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    // What else the right channel's track holds decides whether it stays and the mode it takes.
    struct Case {
        const char* name;
        // The modes are 0 mono, 1 stereo, 2 left and 3 right, as the names of the cases tell.
        int left_mode, right_mode;
        const char* extra; // a file of its own on the right track
        int extra_channels;
        bool right_track_stays;
        int right_mode_after;
    } cases[] = {
        {"left/right, nothing else", 2, 3, nullptr, 0, false, 0},
        {"stereo/mono, nothing else", 1, 0, nullptr, 0, false, 0},
        {"left/right with a mono region", 2, 3, "Solo.wav", 1, true, 0},
        {"left/right with a stereo region", 2, 3, "Wide.wav", 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once for the whole test, so each case ends the current state
        // and builds a new one. The framework's own TearDown then matches the last SetUp made
        // here.
        TearDown();
        SetUp();
        Channels({c.left_mode, c.right_mode});
        OnChannel(1, 1);
        OnChannel(2, 2);
        OnChannel(3, 2); // a duplicate track of the right channel, empty, further down
        Pair(1, 0);
        // Four bars in, the extra file lies clear of the pair, which lasts half a second from the
        // start.
        if (c.extra) File(2, c.extra, c.extra_channels, 4 * kBarUnits);
        ASSERT_EQ(TracksAndSides().size(), c.extra ? 3u : 2u);
        const int tracks = song::GetFolderTrackCount(folder);
        // The object's number identifies the duplicate, because its track number goes from 3 to 2
        // when track 2 is deleted.
        const uint16_t duplicate = platform::le16(Track(3) + kTrackObject);
        // Building the case may have queued messages; with the queue emptied here, what Posted
        // finds comes from Run.
        view::ResetMessageQueue();
        // The result is 1 when the right half goes but its track stays for the extra file, and 2
        // when the track goes as well.
        EXPECT_EQ(Run(), c.right_track_stays ? 1 : 2);
        view::UndoTrimForMemory();
        EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), "Delete redundant audio tracks");
        std::vector<std::pair<int, int>> want = {{1, 0}};
        if (c.extra) want.push_back({2, 0});
        EXPECT_EQ(TracksAndSides(), want);
        EXPECT_EQ(song::GetFolderTrackCount(folder), tracks - (c.right_track_stays ? 0 : 1));
        EXPECT_EQ(Posted(69), !c.right_track_stays) << "the track list hears of a deleted track";
        // The left half's channel now carries the pair, so it takes mode 1. The right channel
        // falls back to 0, mono, unless a stereo file is left on its track, which needs 1.
        EXPECT_EQ(Mode(1), 1);
        EXPECT_EQ(Pan(1), c.left_mode == 2 ? 64 : 10) << "a left channel becomes a centred stereo one";
        EXPECT_EQ(Mode(2), c.right_mode_after);
        // A channel that was stereo already is left as it is.
        EXPECT_EQ((platform::le32(ChannelRecord(1) + audio::config::chn::kFlags) &
                   audio::config::kChannelStereoOut) != 0,
                  c.left_mode == 2);
        // The duplicate of the right channel is not the pair's track: it stays.
        EXPECT_EQ(platform::le16(Track(c.right_track_stays ? 3 : 2) + kTrackObject), duplicate);
        // One step takes it all back: the events, the track and both channels.
        ASSERT_TRUE(view::UndoLastStep());
        EXPECT_EQ(song::GetFolderTrackCount(folder), tracks);
        EXPECT_EQ(TracksAndSides().size(), c.extra ? 3u : 2u);
        EXPECT_EQ(Mode(1), c.left_mode);
        EXPECT_EQ(Mode(2), c.right_mode);
        EXPECT_EQ(Pan(1), 10);
    }
}

TEST_F(RedundantTracksTest, WithoutARedundantPairNothingChangesAndNoStepIsMade) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    struct Case {
        const char* name;
        int mode1, mode2;
        int track1, track2; // the channels of tracks 1 and 2
        bool pair;
    } cases[] = {
        {"a pair's tracks on one channel twice", 2, 3, 1, 1, true},
        {"channels not in order", 2, 3, 2, 1, true},
        {"mode bytes not valid", -1, -1, 1, 2, true},
        {"a right channel before a left one", 3, 2, 1, 2, true},
        {"left/right tracks without regions", 2, 3, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Channels({c.mode1, c.mode2});
        OnChannel(1, c.track1);
        OnChannel(2, c.track2);
        if (c.pair) Pair(1, 0);
        const std::vector<song::Addr> before = Regions();
        // The events start out selected, so that the clearing can be seen. The last case has no
        // regions and so nothing to clear, and there message 563 must not come.
        for (song::Addr e : before)
            song->ptr(e)[5] |= song::ev::kSelected;
        const int tracks = song::GetFolderTrackCount(folder);
        const int step = view::UndoCurrentStep(), mode1 = Mode(1), mode2 = Mode(2);
        view::ResetMessageQueue();
        // 0 and not -2: the item can be chosen in these cases too, and the command then finds
        // nothing to do.
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(Regions().size(), before.size());
        for (song::Addr e : Regions())
            EXPECT_FALSE(song::UnitSelected(e)) << "the selection is cleared all the same";
        EXPECT_EQ(Posted(563), !before.empty()) << "a cleared selection is told";
        EXPECT_EQ(song::GetFolderTrackCount(folder), tracks);
        EXPECT_EQ(view::UndoCurrentStep(), step);
        EXPECT_EQ(Mode(1), mode1);
        EXPECT_EQ(Mode(2), mode2);
    }
}

// A recording remembers where its first region sounded; any region of the file goes back to where
// its audio stood in that take, and one that would land before the song start stays.
TEST_F(PlaceAudioTest, RegionsGoBackToTheirOriginalRecordPosition) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(2);
    ASSERT_TRUE(Sox("Take.wav", "2", 440));
    ASSERT_TRUE(Sox("Early.wav", "2", 220));
    const app::FileSpec take = Spec("Take.wav"), early = Spec("Early.wav");
    // Bars count from 1 and the placement's offset from 0, hence bar - 1. The take's two regions
    // go to bars 5 and 7 and the early file to bar 9, so in list order they are placed[0],
    // placed[1] and placed[2].
    for (const auto& [spec, bar] : {std::pair{&take, 5}, std::pair{&take, 7}, std::pair{&early, 9}})
        ASSERT_EQ(PlaceAudioFile(spec, content, folder, 2, (bar - 1) * kBarUnits, true), 1);
    const std::vector<song::Addr> placed = Regions();
    ASSERT_EQ(placed.size(), 3u);
    const int32_t take_id = song::ReadI16(song, placed[0] + 12),
                  early_id = song::ReadI16(song, placed[2] + 12);
    // The take was recorded at bar 2 with its first region from frame 0; region 1 starts half a
    // second (a beat at 120 BPM) later. The early file's first region started a second into it.
    uint8_t* t = files::AudioFileById(take_id);
    // The record position counts from kBar1, so this is bar 2. Region 0 starts at frame 0, where
    // the take's first region did, and goes to bar 2 itself. Region 1 starts at frame 22050, half
    // a second later, so it goes one beat, 245760 units, further.
    platform::put_le32(t + files::afe::kRecordPosition, uint32_t(song::ev::kBar1 + kBarUnits));
    platform::put_le32(t + files::afe::kRecorded1, 0);
    platform::put_le32(t + files::afe::kRecorded2, 0);
    platform::put_le32(files::RegionAt(t, 1) + files::arg::kStart, 22050);
    uint8_t* e = files::AudioFileById(early_id);
    platform::put_le32(e + files::afe::kRecordPosition, uint32_t(song::ev::kBar1));
    // The early file's region starts at frame 0, one second before frame 44100, which sounded at
    // bar 1. It would land half a bar before the song's start, so it is left at bar 9 and an alert
    // tells of it.
    platform::put_le32(e + files::afe::kRecorded1, 44100);
    for (song::Addr r : placed)
        song->ptr(r)[5] |= song::ev::kSelected;
    app::MenuItem* item = app::FindMenuItemByTitle(record, " Regions to original Record Position");
    ASSERT_NE(item, nullptr);
    // The handler is given no window, so the current content is set before it is asked or run.
    view::SetCurrentContent(content);
    ASSERT_EQ(item->handler(int16_t(app::kMenuAsksEnabled)), 1);
    app::AlertTestReset();
    EXPECT_EQ(item->handler(0), 2);
    // Looks the launch up by file and region, because moving the events changes their places in
    // the list. -1 means that there is no such launch.
    auto position_of = [&](int32_t id, int region) {
        for (song::Addr r : Regions())
            if (song::ReadI16(song, r + 12) == id && song::ReadI16(song, r + 22) == region)
                return PositionOf(r);
        return -1;
    };
    EXPECT_EQ(position_of(take_id, 0), start + kBarUnits);
    EXPECT_EQ(position_of(take_id, 1), start + kBarUnits + kBeatUnits);
    EXPECT_EQ(position_of(early_id, 0), start + 8 * kBarUnits) << "before the song start: it stays";
    EXPECT_EQ(Alerts("original position exceeds"), 1u);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), "Regions to Record Position");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(position_of(take_id, 0), start + 4 * kBarUnits) << "one undo step";
    EXPECT_EQ(position_of(take_id, 1), start + 6 * kBarUnits);
    // Nothing selected: grey.
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
    EXPECT_EQ(item->handler(int16_t(app::kMenuAsksEnabled)), 0);
}

// The fade tool on two touching regions: a click on the first's right part opens the Crossfade
// Edit dialog of the pair; its edits make a crossfade into the second as one undo step.
TEST_F(PlaceAudioTest, TheFadeToolsClickOpensTheCrossfadeEditorOfThePair) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    AudioTrack(2);
    ASSERT_TRUE(Sox("Bar.wav", "2", 440)); // one bar at 120 BPM
    const app::FileSpec spec = Spec("Bar.wav");
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 2, 0, true), 1);
    // The file is 88200 frames long, two seconds or one bar, so the second launch starts exactly
    // where the first one ends.
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 2, kBarUnits, true), 1);
    ASSERT_EQ(Regions().size(), 2u);
    content[arr::kTool] = kToolCrossfade;
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    gui::MoveWindow(record->window, 0, 0, 600, 300, true);
    SetTrackZoom(folder, 2, 10); // tall enough for the waveform and its fades
    Pump();
    // ClickArrangeObjects is passed neither the modifiers nor the kind of click, so both are put
    // into the global state beforehand, whatever an earlier test left there.
    app::MainLoop().modifierState = 0;
    app::Mouse().clickKind = 1;
    Draw();
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    ArrangeView v;
    v.content = content;
    const int32_t y = TrackRowTop(content, 2) + 4;
    ClickArrangeObjects(content, ArrangeXOfPosition(v, start + kBarUnits * 3 / 4), y);
    ASSERT_TRUE(CrossfadeEditIsOpen());
    EXPECT_TRUE(song::UnitSelected(Regions()[0]));

    CrossfadeEditSet(CrossfadeEditField::Type, 2);
    CrossfadeEditSet(CrossfadeEditField::Length, 400);
    CrossfadeEditSet(CrossfadeEditField::Offset, -101);
    const uint8_t* first = song->ptr(Regions()[0]);
    EXPECT_EQ(first[files::rev::kFadeOutFlags] & 7, 5);
    EXPECT_EQ(platform::le16(first + files::rev::kFadeOutLength), 400);
    EXPECT_EQ(files::FadeEventCrossOffset(Regions()[0]), -100) << "kept in even milliseconds";
    EXPECT_NE(song->ptr(Regions()[1])[files::rev::kFadeOutFlags] & 0x80, 0) << "the second is crossed into";
    files::FadeRanges r;
    EXPECT_EQ(files::FadeRangesOfEvent(&r, Regions()[0], 0, folder), 17640);
    // The crossfade is centred on the first region's end and then shifted by the offset. Half of
    // its 17640 frames (400 ms) is 8820, and the -100 ms are 4410 frames, so it begins at 88200 -
    // 8820 - 4410 = 74970.
    EXPECT_EQ(r.cross_first, 88200 - 8820 - 4410);
    CrossfadeEditSet(CrossfadeEditField::FadeIn, 300);
    CrossfadeEditSet(CrossfadeEditField::FadeInCurve, 40);
    Draw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(SaveCrossfadeEditPicture(out + "crossfade_edit.png"));
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_crossfade.png"));

    // Five edits, with pictures drawn after the last of them, must come to a single step, and one
    // undo must then clear the fade-out and the fade-in together.
    view::UndoTrimForMemory();
    ASSERT_EQ(view::UndoStepCount(), steps + 1) << "the dialog's edits are one step";
    EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), "Crossfade Edit");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song->ptr(Regions()[0])[files::rev::kFadeOutFlags] & 7, 0);
    EXPECT_EQ(platform::le16(song->ptr(Regions()[0]) + files::rev::kFadeOutLength), 0);
    EXPECT_EQ(platform::le16(song->ptr(Regions()[0]) + files::rev::kFadeInLength), 0);
    CloseCrossfadeEditWindow();
}
