// The loop import's windows and clipboard under the toolkit: "ReCycle file import" and "MIDI
// Sequence creation" with their fields, a region copied out as WAVE data, and a loop pasted in.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../sampler_convert/rex/rex_loop_format.h"
#include "app/platform/alert.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "editors/place_audio.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/paint.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "sampler/convert/convert.h"
#include "sampler/convert/rex_import.h"
#include "sampler/instrument.h"
#include "sampler/windows/sampler_windows.h"
#include "sampler_test_support.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/checkout_paths.h"

using namespace mizar::sampler;
namespace gui = mizar::gui;
namespace rexloop = mizar::test::rexloop;
namespace files = mizar::audio::files;
namespace sg = mizar::song;
using mizar::app::FileSpec;

namespace {

// Gives each test a new song, fresh import state and hooks with fixed answers. The import state,
// hooks and song model are global, so SetUp and TearDown both reset them.
class RexWindowsTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        static char arg0[] = "sampler_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        RexReleaseLibrary();
        // Blank hooks come first, then the install calls, then the test's own answers. Blanking
        // later would wipe whatever was installed, and the answers below must have the last word.
        RexHooksOf() = RexHooks{};
        InstallSamplerWindows();
        SamplerConvertInstall();
        RexHooksOf().sample_rate = [] { return 48000; };
        RexHooksOf().tempo = [] { return 1200000; };
        // This hook holds the fixture's pointer in a global, so TearDown has to blank the hooks
        // before the fixture goes away.
        RexHooksOf().target_folder = [this] { return Folder("audio"); };
        // Positions come back unchanged, so a drop lands exactly where the test puts it.
        RexHooksOf().snap_position = [](int32_t p, int32_t) { return p; };
        RexArrange() = RexArrangeState{};
        RexSequences() = RexSequenceState{};
        sg::ResetSongModel();
        song_ = sg::CreateNewSong(512 * 1024);
        ASSERT_TRUE(song_);
        mizar::environment::InstallEnvironmentSongServices();
    }
    void TearDown() override {
        // Windows are still open here only if a test stopped early or left them. They are closed
        // and their messages handled while the hooks, import state and song still exist.
        for (void* w : {RexImportWindowHandle(), RexSequenceWindowHandle()})
            if (w) gui::SendMessage(static_cast<gui::HWND>(w), gui::WM_CLOSE, 0, 0);
        Pump();
        RexArrangeImportCancel();
        RexSequences() = RexSequenceState{};
        RexHooksOf() = RexHooks{};
        RexReleaseLibrary();
        sg::ResetSongModel();
        SamplerTest::TearDown();
    }
    static void Pump() {
        gui::Msg m;
        // Ends when the queue is empty or after 50 messages, so a message that keeps posting
        // itself cannot hang the test.
        for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
            gui::DispatchMessage(&m);
        gui::ProcessPendingEvents();
    }
    // The dialog is laid out in dialog units of its font: its client size comes within a few
    // pixels of the one asked for.
    static void ExpectSize(gui::HWND w, int width, int height) {
        EXPECT_NEAR(gui::GetClientRect(w).width(), width, 20);
        EXPECT_NEAR(gui::GetClientRect(w).height(), height, 20);
    }
    // The control of a dialog showing `text`.
    static int IdOf(gui::HWND w, const std::string& text) {
        // Searches ids 100 to 119 and returns 0 when no control shows the text. Tests add 1 to a
        // label's id to reach its field.
        for (int id = 100; id < 120; ++id)
            if (gui::GetDlgItem(w, id) && gui::GetDlgItemText(w, id) == text) return id;
        return 0;
    }
    // Dark pixels of a window: its texts.
    static int Ink(gui::HWND w) {
        // The grabbed image belongs to the caller and is deleted below. A pixel counts when its
        // two lowest bytes are both under 100: 0x202020 counts, 0xF0F0F0 does not.
        gui::HBITMAP image = gui::GrabWindowToBitmap(w);
        int n = 0;
        const gui::Rect r = gui::GetClientRect(w);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (const uint32_t p = gui::BitmapPixel(image, x, y);
                    (p & 0xFF) < 100 && (p >> 8 & 0xFF) < 100)
                    ++n;
        gui::DeleteBitmap(image);
        return n;
    }
    int32_t Root() const { return int32_t(sg::HeaderU32(song_, sg::hdr::kRootFolder)); }
    sg::SongArena* song_ = nullptr;
};

TEST_F(RexWindowsTest, TheImportWindowShowsItsFieldsAndRunsTheImportOnOk) {
    const FileSpec loop{0, Folder("loops"), "Win.rex"};
    rexloop::Loop l = rexloop::Even(3, 1, 4, 0);
    // Long slices set close together make the overlap the window asks about. Slice 1 starts 7680
    // after slice 0, but slice 2 starts at 46080, a gap of 38400, so one additional track is
    // enough.
    for (rexloop::Slice& s : l.slices)
        s.samples.assign(30000, 1000);
    l.slices[1].ppq = 7680;
    l.slices[2].ppq = 3 * 15360;
    Write(loop, rexloop::Write(l));
    const int32_t root = Root();
    // Tops the folder up to two tracks before the drop: with one track present it appends 2 - 1 =
    // 1, with two or more it appends nothing.
    if (sg::GetFolderTrackCount(root) < 2)
        sg::AppendFolderTracks(root, 2 - sg::GetFolderTrackCount(root), -1);
    // The drop returns with the window open and the import still waiting; the OK button below
    // carries it out.
    ASSERT_EQ(RexDropOnArrange(&loop, root, 1, int32_t(sg::HeaderU32(song_, sg::hdr::kSongStart)), false), 1);
    const auto w = static_cast<gui::HWND>(RexImportWindowHandle());
    ASSERT_TRUE(w);
    gui::ProcessPendingEvents();
    ExpectSize(w, kRexImportWindowWidth, kRexImportWindowHeight);
    EXPECT_EQ(gui::GetWindowText(w), "ReCycle file import");
    for (const char* text : {"Slices may overlap. How should Mizar fix it?", "Use fix method",
                             "Crossfade length", "Number of additional audio tracks", "Cancel", "OK"})
        EXPECT_NE(IdOf(w, text), 0) << text;
    ASSERT_TRUE(gui::GrabWindowToPng(w, std::string(MIZAR_SCREENSHOT_DIR) + "/recycle_file_import.png"));
    // Controls can report their texts without drawing them, so the pixels are counted as well.
    EXPECT_GT(Ink(w), 200);
    // " Crossfade" chosen for the overlap, one additional track.
    const int method = IdOf(w, "Use fix method") + 1;
    // The crossfade is already selected when the window opens; the test never sets it.
    EXPECT_EQ(gui::SendDlgItemMessage(w, method, gui::CB_GETCURSEL, 0, 0), kRexCrossfade);
    EXPECT_EQ(gui::GetDlgItemText(w, IdOf(w, "Number of additional audio tracks") + 1), "1");

    gui::SendMessage(w, gui::WM_COMMAND, gui::WPARAM(IdOf(w, "OK")), 0);
    Pump();
    EXPECT_FALSE(RexImportWindowHandle());
    EXPECT_FALSE(RexArrange().active);
    // The file takes the loop's name, "Win.rex" to "Win.wav", in the folder the target hook
    // returns.
    EXPECT_TRUE(std::filesystem::exists(Folder("audio") + "Win.wav"));
    EXPECT_EQ(RexArrangeLastOptions().method, kRexCrossfade);
}

TEST_F(RexWindowsTest, TheSequenceWindowAsksTheVelocityFactorAndWritesOnOk) {
    const FileSpec loop{0, Folder("loops"), "Seq.rex"};
    Write(loop, rexloop::Write(rexloop::Even(2, 1, 4, 100)));
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    // Returns 1 while the sequence window is still open, so the instrument import does not wait
    // for the velocity factor.
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), 1);
    const auto w = static_cast<gui::HWND>(RexSequenceWindowHandle());
    ASSERT_TRUE(w);
    gui::ProcessPendingEvents();
    ExpectSize(w, kRexSequenceWindowWidth, kRexSequenceWindowHeight);
    EXPECT_EQ(gui::GetWindowText(w), "MIDI Sequence creation");
    EXPECT_NE(IdOf(w, "Velocity Factor"), 0);
    const int ok = IdOf(w, "OK");
    // A missing button would give id 0, and the command sent below would then reach no button.
    ASSERT_NE(ok, 0);
    ASSERT_TRUE(gui::GrabWindowToPng(w, std::string(MIZAR_SCREENSHOT_DIR) + "/midi_sequence_creation.png"));
    EXPECT_GT(Ink(w), 100);
    gui::SetDlgItemText(w, IdOf(w, "Velocity Factor") + 1, "-100");
    gui::SendMessage(w, gui::WM_COMMAND, gui::WPARAM(ok), 0);
    Pump();
    EXPECT_FALSE(RexSequenceWindowHandle());
    EXPECT_EQ(g_rex_velocity_factor, -100);
    EXPECT_TRUE(RexSequences().notes.empty());
    // This global is not reset by TearDown, so the test puts it back to 0 for the ones after it.
    g_rex_velocity_factor = 0;
}

TEST_F(RexWindowsTest, ARegionGoesToTheClipboardAsWaveAndTenMegabytesAreRefused) {
    const FileSpec wav{0, Folder("audio"), "tone.wav"};
    ASSERT_TRUE(Sox(wav, 48000, 48000, 16, 2, "wav"));
    const int32_t id = files::AudioPoolAddFile(wav, files::kTypeWave, -1, false);
    ASSERT_GE(id, 0);
    uint8_t* e = files::AudioFileById(id);
    // Points into the pool entry's own record, so the lengths written through it here and further
    // down are what CopyRegionToClipboard(e, 0) sees.
    uint8_t* r = files::RegionAt(e, 0);
    mizar::platform::put_le32(r + files::arg::kStart, 1000);
    mizar::platform::put_le32(r + files::arg::kLength, 12345);
    ASSERT_EQ(CopyRegionToClipboard(e, 0), 1);
    std::vector<uint8_t> data;
    ASSERT_TRUE(gui::ClipboardData("audio/wav", data));
    const FileSpec back{0, Folder("audio"), "back.wav"};
    Write(back, data);
    SF_INFO info{};
    SNDFILE* f = sf_open(back.path().c_str(), SFM_READ, &info);
    ASSERT_TRUE(f);
    // Two interleaved samples for each frame, as the file is stereo.
    std::vector<short> got(size_t(info.frames * 2));
    sf_readf_short(f, got.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.frames, 12345);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    SF_INFO whole_info{};
    SNDFILE* g = sf_open(wav.path().c_str(), SFM_READ, &whole_info);
    std::vector<short> whole(size_t(whole_info.frames * 2));
    sf_readf_short(g, whole.data(), whole_info.frames);
    sf_close(g);
    // The region starts at frame 1000, which is sample 1000 * 2 = 2000 of the interleaved source.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2000));
    std::string frames;
    // A second reader, the soxi tool, has to find the same frame count in the header. It prints a
    // line break after the number, hence the one in the expected text.
    if (FILE* p = popen(("soxi -s '" + back.path() + "'").c_str(), "r")) {
        char buf[32] = {};
        if (fgets(buf, sizeof buf, p)) frames = buf;
        pclose(p);
    }
    EXPECT_EQ(frames, "12345\n");

    // 2,621,441 stereo 16-bit frames pass 10 MB by four bytes.
    mizar::platform::put_le32(r + files::arg::kLength, 2621441);
    mizar::app::AlertTestReset();
    EXPECT_EQ(CopyRegionToClipboard(e, 0), 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0],
              "The region to be copied would occupy more than 10 MB of RAM. Please select a smaller region.");
    // 2,621,440 * 4 bytes = 10,485,760, exactly the limit; one frame more was refused above.
    mizar::platform::put_le32(r + files::arg::kLength, 2621440);
    EXPECT_EQ(RegionClipboardBytes(e, r), kRexClipboardLimit);
}

TEST_F(RexWindowsTest, ALoopOnTheClipboardEnablesPastingAndImportsAsReCycleLoop) {
    // Plain text must not pass for a loop. The sampler's check and the editors' check are asked
    // side by side, since both have to give the same answer.
    ASSERT_TRUE(gui::SetClipboardText("no loop"));
    EXPECT_FALSE(RexClipboardHasLoop());
    EXPECT_FALSE(mizar::editors::ReCycleLoopInClipboard());
    ASSERT_TRUE(gui::SetClipboardData(kRexClipboardFormat, rexloop::Write(rexloop::Even(4, 2, 4, 200))));
    EXPECT_TRUE(RexClipboardHasLoop());
    EXPECT_TRUE(mizar::editors::ReCycleLoopInClipboard());
    // Without this hook the import runs through with no sequence window to answer.
    RexHooksOf().open_sequence_window = nullptr;
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    // No file is given and the fifth argument is true, so the loop comes from the clipboard. With
    // no file name to use, the audio file and zones are called "ReCycle Loop".
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), nullptr, false, true, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(Folder("audio") + "ReCycle Loop.wav"));
    // Each of the four slices becomes a zone, and the numbers in their names start at 0.
    ASSERT_EQ(in->u32(inst::kZoneCount), 4u);
    EXPECT_EQ(SamplerInstrumentObjectAt(in.get(), kKindZone, 0)->name(), "ReCycle Loop - 0");
}

} // namespace
