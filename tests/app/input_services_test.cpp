/*
 * Exercises notification sounds, audio files of the song's pool, tool choice by mouse button, the
 * sample clipboard and the cursor. Test hooks take the place of the user and the sound output: a
 * sink collects waves, alerts get queued answers, and a runner plays the file selector. These
 * hooks are global, so they are removed before the objects their lambdas capture go away. The pool
 * tests install the services, reset and install the pool, reset the model and create a song before
 * they add an entry.
 */
#include "app/input_services.h"

#include "app/platform/audio_files.h"
#include "app/platform/file_selector.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "platform/audio/notification_sound.h"
#include "platform/gui/application.h"
#include "resources/resources.h"
#include "shell_fixture.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_tools.h"
#include "viewengine/preferences.h"

#include <filesystem>
#include <fstream>

using namespace mizar;
using namespace mizar::app;

namespace {

// The sounds go to a sink: what would play, and how often the system beeped instead.
class Sounds : public ShellTest {
protected:
    std::vector<platform::WaveData> played;
    void SetUp() override {
        ShellTest::SetUp();
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        platform::SetNotificationSoundSink([this](const platform::WaveData& w) { played.push_back(w); });
    }
    void TearDown() override {
        platform::SetNotificationSoundSink(nullptr);
        // Preferences outlive the test; a bit left set here would silence the sounds of the tests
        // that follow.
        view::Preferences().block[13148] = 0;
        ShellTest::TearDown();
    }
};

TEST_F(Sounds, ResourceSoundsPlayUnlessDisabledAndMissingOnesBeep) {
    PlayResourceSound(kSoundNameFunctions);
    PlayResourceSound(kSoundEngineNotice);
    ASSERT_EQ(played.size(), 2u);
    for (const platform::WaveData& w : played) {
        EXPECT_EQ(w.channels, 1);
        // The bounds scale with the rate: at 22050 Hz they are 441 and 11025 samples.
        EXPECT_GT(w.samples[0].size(), size_t(w.rate) / 50) << "longer than 20 ms";
        EXPECT_LT(w.samples[0].size(), size_t(w.rate) / 2) << "shorter than half a second";
    }
    EXPECT_GT(played[1].samples[0].size(), played[0].samples[0].size());

    // The beep counter is shared by the whole program, so the checks compare with its value at
    // this point and not with zero.
    const uint32_t beeps = gui::MessageBeepCount();
    PlayResourceSound(102); // the control surfaces' sound, which the program lacks
    EXPECT_EQ(gui::MessageBeepCount(), beeps + 1);

    // With this bit set a missing sound is silent too: resource 102 beeped above, but now the
    // count stays at beeps + 1.
    view::Preferences().block[13148] = 0x02; // "Disable Notification Sounds"
    PlayResourceSound(kSoundNameFunctions);
    PlayResourceSound(102);
    EXPECT_EQ(played.size(), 2u);
    EXPECT_EQ(gui::MessageBeepCount(), beeps + 1);

    BeepAndDelay(0); // the beep is not a notification sound
    EXPECT_EQ(gui::MessageBeepCount(), beeps + 2);
}

// The selector's preview plays WAVE files the same way; other files do not play.
TEST_F(Sounds, PreviewPlaysAWaveFile) {
    test::TempDir dir;
    const resources::ResourceEntry* r = resources::FindResource(platform::fourcc("WAVE"), 129);
    ASSERT_NE(r, nullptr);
    // The resource's bytes are written out unchanged as a file. The stream is a temporary, closed
    // at the end of the statement, so the data is on disk before the preview reads it.
    std::ofstream(dir.file("Click.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(r->data), r->size);
    std::ofstream(dir.file("notes.wav")) << "not a sound";
    EXPECT_TRUE(platform::PlaySoundFile(dir.file("Click.wav")));
    // The extension is not enough: this file is named .wav but holds plain text, so it is refused
    // and nothing reaches the sink.
    EXPECT_FALSE(platform::PlaySoundFile(dir.file("notes.wav")));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].rate, 22050);
}

class AudioInUse : public ShellTest {};

// A file of the open song's pool is kept with the alert and -47; one the pool does not name goes.
TEST_F(AudioInUse, DeleteAsksThePoolOfTheOpenSong) {
    InstallAudioFileServices();
    audio::files::ResetAudioPool();
    audio::files::AudioPoolInstall();
    song::ResetSongModel();
    ASSERT_NE(song::CreateNewSong(0x40000), nullptr);
    test::TempDir dir;
    // The file on disk is Take.WAV while the pool entry below is named take.wav, so the lookup has
    // to match names without regard to case.
    const FileSpec used{0, dir.path(), "Take.WAV"}, free_file{0, dir.path(), "Other.wav"};
    for (const FileSpec& s : {used, free_file})
        std::ofstream(s.path()) << "RIFF";
    std::vector<uint8_t> rec(audio::files::afe::kHeadSize + audio::files::arg::kSize, 0);
    audio::files::AudioFileEntryInit(rec.data(), FileSpec{0, dir.path(), "take.wav"},
                                     audio::files::kTypeWave);
    ASSERT_GE(audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true), 0);

    // The answer is queued before the call that raises the alert, since the alert takes it while
    // the deletion is still running.
    AlertTestAnswers({1});
    EXPECT_EQ(DeleteAudioFileIfUnused(used), kFileBusyErr);
    EXPECT_TRUE(std::filesystem::exists(used.path()));
    ASSERT_FALSE(AlertTestLog().empty());
    EXPECT_EQ(AlertTestLog().back().lines.at(0), "Can't delete audio file");

    // No pool entry names Other.wav, so it is deleted and the result is 0.
    EXPECT_EQ(DeleteAudioFileIfUnused(free_file), 0);
    EXPECT_FALSE(std::filesystem::exists(free_file.path()));
    song::ResetSongModel();
}

// The selector's dialog as a user answers it: the file named is taken, nothing else is done.
struct NamingDialog : SelectorDialog {
    std::string folder;
    void SetItemText(int, const std::string&) override {}
    void EnableItem(int, bool) override {}
    void ShowItem(int, bool) override {}
    void CheckItem(int, bool) override {}
    bool IsItemChecked(int) override { return false; }
    void SetItems(int, const std::vector<std::string>&, int) override {}
    // -1 and the empty lists report that nothing is selected, so the chosen file can reach the
    // selector only through the file_ok call.
    int ComboSelection(int) override { return -1; }
    std::vector<int> ListSelection(int) override { return {}; }
    std::string CurrentFolder() override { return folder; }
    std::vector<std::string> FolderFiles() override { return {}; }
    std::vector<std::string> SelectedFiles() override { return {}; }
    void SetFileName(const std::string&) override {}
    void Refresh() override {}
    void End(int) override {}
};

// "Manually" in the missing-file question opens the selector; the file chosen there is the
// entry's from then on.
TEST_F(AudioInUse, AMissingFileIsChosenManuallyInTheSelector) {
    InstallAudioFileServices();
    audio::files::ResetAudioPool();
    audio::files::AudioPoolInstall();
    song::ResetSongModel();
    ASSERT_NE(song::CreateNewSong(0x40000), nullptr);
    test::TempDir dir;
    // The trailing slash matters: file names are appended directly, and the search state's folder
    // is later compared with this exact string.
    const std::string moved = dir.path() + "/moved/";
    std::filesystem::create_directories(moved);
    const resources::ResourceEntry* r = resources::FindResource(platform::fourcc("WAVE"), 129);
    ASSERT_NE(r, nullptr);
    std::ofstream(moved + "Click.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(r->data), r->size);
    std::vector<uint8_t> rec(audio::files::afe::kInitSize, 0);
    // The entry points into a folder that is never created, which makes the file missing although
    // a Click.wav exists under moved.
    audio::files::AudioFileEntryInit(rec.data(), FileSpec{0, dir.path() + "/gone/", "Click.wav"},
                                     audio::files::kTypeWave);
    const int32_t id = audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    ASSERT_GE(id, 0);

    int shown = 0;
    // Plays the selector's whole life in one call: the dialog is attached before init, then the
    // file is accepted, then destroy runs if it is set. The dialog is a local object, so the
    // events must be finished with it before the runner returns.
    SetSelectorDialogRunner([&](const SelectorDialogSpec& spec, SelectorEvents& events) {
        ++shown;
        EXPECT_FALSE(spec.save);
        NamingDialog d;
        events.dialog = &d;
        events.init();
        const bool taken = events.file_ok({moved + "Click.wav"});
        if (events.destroy) events.destroy();
        return taken ? 1 : 0;
    });
    AlertTestAnswers({3}); // Manually
    audio::files::AudioSearchState state;
    EXPECT_EQ(audio::files::AudioFileLocate(audio::files::AudioFileById(id), &state, false), 1);
    // The runner holds references to this test's locals and must not stay installed after they are
    // gone.
    SetSelectorDialogRunner(nullptr);
    FileSelectorFreeState();
    EXPECT_EQ(shown, 1);
    FileSpec now;
    audio::files::AudioFileGetSpec(now, audio::files::AudioFileById(id));
    EXPECT_EQ(now.path(), moved + "Click.wav");
    EXPECT_EQ(state.folder, moved);
    song::ResetSongModel();
}

// The button that went down picks its tool; a change becomes the content's tool and redraws the
// tool box once.
class ButtonTool : public ShellTest {
protected:
    WindowRecord* record = nullptr;
    // Plain bytes serve as the window's content; the tests read the chosen tool at offset
    // kContentTool.
    uint8_t content[600] = {};
    int redraws = 0;
    void SetUp() override {
        ShellTest::SetUp();
        RegisterWindowClasses();
        CreateMainWindow();
        record = NewWindowRecord(kFlagFloating | kFlagNoDocument, 0);
        ASSERT_NE(CreateWindowRecord(record, gui::Rect{10, 10, 210, 160}, "Tools"), nullptr);
        record->content = content;
        SetButtonToolSource([](WindowRecord*, ButtonTools& t) {
            t = {14, 3}; // pencil on the left, eraser on the right
            return true;
        });
        SetToolBoxRedraw([this](WindowRecord*) { ++redraws; });
    }
    void TearDown() override {
        // The content is memory of this fixture, so it is detached from the record before the base
        // class tears the shell down.
        record->content = nullptr;
        SetButtonToolSource(nullptr);
        SetToolBoxRedraw(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(ButtonTool, TheButtonThatWentDownChoosesTheTool) {
    // SendMessage returns only after the window procedure has handled the press, so the tool can
    // be checked at once.
    gui::SendMessage(record->window, gui::WM_RBUTTONDOWN, gui::MK_RBUTTON, gui::MakeLParam(5, 5));
    EXPECT_EQ(CurrentTool(), 3);
    EXPECT_EQ(content[view::kContentTool], 3);
    gui::SendMessage(record->window, gui::WM_RBUTTONUP, 0, gui::MakeLParam(5, 5));
    // A second right press picks tool 3 again, which is already the content's tool, so the redraw
    // count stays at 1.
    gui::SendMessage(record->window, gui::WM_RBUTTONDOWN, gui::MK_RBUTTON, gui::MakeLParam(5, 5));
    EXPECT_EQ(redraws, 1) << "the same tool again draws nothing";
    gui::SendMessage(record->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(5, 5));
    EXPECT_EQ(CurrentTool(), 14);
    EXPECT_EQ(content[view::kContentTool], 14);
    EXPECT_EQ(redraws, 2);
}

} // namespace

#include "app/platform/scratch_files.h"

namespace {

// The clipboard of 16-bit samples read at its own width directly and at 24 and 8 bits through
// the audio files' conversion.
TEST_F(AudioInUse, ClipboardFramesAreConvertedToTheAskedWidth) {
    InstallAudioFileServices();
    const int16_t samples[3] = {0x1234, -2, 0x7FFF};
    ASSERT_EQ(ClipFileCreate(sizeof samples), 0);
    ASSERT_EQ(ClipFileWriteAt(samples, 0, sizeof samples), 0);
    int16_t same[2] = {};
    // Position and count are in frames, not bytes: starting at frame 1 skips 0x1234 and yields -2
    // and 0x7FFF.
    ASSERT_EQ(ClipFileReadFrames(same, 1, 2, 16), 0);
    EXPECT_EQ(same[0], -2);
    EXPECT_EQ(same[1], 0x7FFF);
    uint8_t wide[9] = {};
    ASSERT_EQ(ClipFileReadFrames(wide, 0, 3, 24), 0);
    // Each sample moves up by one byte and is stored low byte first: 0x1234 becomes 00 34 12, and
    // -2, which is 0xFFFE, becomes 00 FE FF.
    EXPECT_EQ(std::vector<uint8_t>(wide, wide + 9),
              (std::vector<uint8_t>{0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF, 0x00, 0xFF, 0x7F}));
    int8_t narrow[3] = {};
    ASSERT_EQ(ClipFileReadFrames(narrow, 0, 3, 8), 0);
    // Going down to 8 bits keeps the high byte: 0x1234 gives 0x12 and 0x7FFF gives 0x7F.
    EXPECT_EQ(narrow[0], 0x12);
    EXPECT_EQ(narrow[2], 0x7F);
    EXPECT_EQ(ClipFileReadFrames(narrow, 0, 3, 0), -1); // no such width
    ScratchFilesCloseAll();
}

} // namespace

#include "app/cursors.h"
#include "platform/gui/cursor.h"

namespace {

// Over an edit field its text beam shows; back over the window the program's shape again, which
// the field never changed.
TEST_F(ButtonTool, CursorUnderTheMouseFollowsTheWindowBelowIt) {
    gui::ShowWindow(record->window, gui::SW_SHOW);
    gui::HWND edit = gui::CreateWindowEx(0, "Edit", "", gui::WS_CHILD | gui::WS_VISIBLE, 10, 10, 80, 20,
                                         record->window, 7, nullptr);
    ASSERT_NE(edit, nullptr);
    gui::ProcessPendingEvents();
    SetCrossCursor();
    const uintptr_t shape = CurrentCursorShape();
    // The field covers x 10 to 90 and y 10 to 30 of the client area, so (20, 15) lies inside it
    // and (150, 100) outside. Both are converted to screen coordinates before use.
    gui::Point over_edit{20, 15}, over_client{150, 100};
    gui::ClientToScreen(record->window, &over_edit);
    gui::ClientToScreen(record->window, &over_client);
    UpdateCursorUnderMouseAt(over_edit, 1);
    EXPECT_EQ(gui::GetCursor(), gui::LoadSystemCursor(gui::IDC_IBEAM));
    // The beam is only what is displayed; the program's own shape is still the cross, which is why
    // the move back over the window can bring it up again.
    EXPECT_EQ(CurrentCursorShape(), shape);
    UpdateCursorUnderMouseAt(over_client, 1);
    EXPECT_EQ(gui::GetCursor(), gui::LoadSystemCursor(gui::IDC_CROSS));
    // The shape is program-wide state, so the arrow is put back for later tests.
    SetArrowCursor();
}

} // namespace
