// The interchange link: file kinds, loading the program folder's library (version check, sticky
// failure, a missing entry kept at its stub), the host table the library binds, and the OMF
// export options and their one export per OK.
#include "app/documents.h"
#include "app/interchange.h"
#include "editors/midi_clipboard.h"

#include "app/platform/alert.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "interchange/host_table.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mizar::app {
namespace {

std::string StandinPath() {
    return platform::ProgramDirectory() + "Xchange.so";
}

// The stand-in as the link loaded it (no second copy).
template <typename F> F Standin(const char* name) {
    void* h = dlopen(StandinPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return nullptr;
    F f = reinterpret_cast<F>(dlsym(h, name));
    dlclose(h);
    return f;
}

int32_t Exports(std::vector<int32_t>* last) {
    int32_t args[6] = {};
    auto f = Standin<int32_t (*)(int32_t*)>("XT_Exports");
    if (!f) return -1;
    const int32_t n = f(args);
    last->assign(args, args + 6);
    return n;
}

class InterchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("XCHANGE_STANDIN_VERSION");
        unsetenv("XCHANGE_STANDIN_GREET");
        InterchangeTestReset();
        AlertTestReset();
        AlertTestAnswers({});
    }
    void TearDown() override {
        InterchangeTestReset();
        AlertTestEnd();
    }
};

TEST_F(InterchangeTest, FileKindsFollowTheLastExtension) {
    EXPECT_EQ(InterchangeFileKind("a.omf"), int32_t(0x4F4D4649));
    EXPECT_EQ(InterchangeFileKind("/x/y/B.Tl"), int32_t(0x4F50544C));
    EXPECT_EQ(InterchangeFileKind("x.omf.bak"), -1);
    EXPECT_EQ(InterchangeFileKind("omf"), -1);
    EXPECT_EQ(InterchangeFileKind("song.TL"), InterchangeFileKind(".tl"));
}

// The MIDI file export's chooser starts beside the song, named after it: a saved song's folder,
// or for a file opened from a MIDI file the folder it came from; not the program's folder.
TEST_F(InterchangeTest, TheMidiExportChooserStartsBesideTheSongWithItsName) {
    InitDocumentList();
    DocumentRecord* saved = CreateDocument("Verse.MZG");
    saved->folder = "/songs/";
    SetCurrentDocument(saved);
    gui::FileDialogSpec spec = MidiFileExportDialog();
    EXPECT_TRUE(spec.save);
    EXPECT_EQ(spec.folder, "/songs/");
    EXPECT_EQ(spec.suggested, "Verse.mid");
    DocumentRecord* imported = CreateDocument("From take.mid");
    imported->defaultFolder = "/midi/";
    SetCurrentDocument(imported);
    spec = MidiFileExportDialog();
    EXPECT_EQ(spec.folder, "/midi/");
    EXPECT_EQ(spec.suggested, "From take.mid");
    CloseDocument(imported);
    CloseDocument(saved);
}

TEST_F(InterchangeTest, LoadsTheProgramFolderCopyAndBindsTheHostTable) {
    setenv("XCHANGE_STANDIN_GREET", "1", 1);
    ASSERT_EQ(LoadInterchangeLibrary(), 1);
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines, std::vector<std::string>{"Stand-in ready"});
    auto table = Standin<void* const* (*)()>("XT_Table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table(), HostServiceTable());
    EXPECT_EQ(RE_MizarFun(), HostServiceTable());
    // Slots without a routine point at the stub.
    EXPECT_EQ(HostServiceTable()[0], reinterpret_cast<void*>(&HostTableStub));
    EXPECT_EQ(HostServiceTable()[254], reinterpret_cast<void*>(&HostTableStub));
    // The movie slots: no settings without an open movie window, and the enable query of the
    // commands follows whether a song is open.
    auto settings = reinterpret_cast<uint8_t* (*)()>(HostServiceTable()[14]);
    auto command = reinterpret_cast<int (*)(int)>(HostServiceTable()[15]);
    EXPECT_EQ(settings(), nullptr);
    EXPECT_EQ(command(0x100), song::CurrentSong() != nullptr ? 1 : 0);
    // A second load is the same library.
    EXPECT_EQ(LoadInterchangeLibrary(), 1);
    EXPECT_EQ(AlertTestLog().size(), 1u);
}

TEST_F(InterchangeTest, TheSongPointerRingRestoresTheSongsInTurn) {
    alignas(16) static char a[64], b[64];
    auto* song_a = reinterpret_cast<song::SongArena*>(a);
    auto* song_b = reinterpret_cast<song::SongArena*>(b);
    auto push = reinterpret_cast<void (*)()>(HostServiceTable()[244]);
    auto pop = reinterpret_cast<void (*)()>(HostServiceTable()[245]);
    song::SetCurrentSong(song_a);
    push();
    song::SetCurrentSong(song_b);
    push();
    song::SetCurrentSong(nullptr);
    pop();
    EXPECT_EQ(song::CurrentSong(), song_b);
    pop();
    EXPECT_EQ(song::CurrentSong(), song_a);
    EXPECT_EQ(HostServiceTable()[43], &song::SongModel().current);
    song::SetCurrentSong(nullptr);
}

// Slot 251 writes a MIDI file header through the caller's writer and answers its status.
TEST_F(InterchangeTest, Slot251WritesTheMidiFileHeader) {
    using Write = int32_t (*)(editors::MidiFileWriter*, int32_t, const void*, const void*);
    auto write = reinterpret_cast<Write>(HostServiceTable()[251]);
    std::vector<uint8_t> out;
    editors::MidiFileWriter w;
    w.output = &out;
    w.format = 0, w.tracks = 1, w.division = 96;
    EXPECT_EQ(write(&w, 0, nullptr, nullptr), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60}));
    editors::MidiFileWriter none;
    EXPECT_EQ(write(&none, 0, nullptr, nullptr), editors::kMidiWriterNoRoom);
    EXPECT_EQ(write(nullptr, 0, nullptr, nullptr), editors::kMidiWriterNoRoom);
}

TEST_F(InterchangeTest, WrongVersionAlertsOnceAndStaysRefused) {
    setenv("XCHANGE_STANDIN_VERSION", "1059", 1);
    EXPECT_EQ(LoadInterchangeLibrary(), 0);
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines,
              std::vector<std::string>{
                  "OMF DLL has wrong version (1059). Please install the correct version of the OMF DLL."});
    EXPECT_EQ(AlertTestLog()[0].buttons, std::vector<std::string>{"Cancel"});
    // Refused for the rest of the run, without a second alert, even once the version is right.
    unsetenv("XCHANGE_STANDIN_VERSION");
    EXPECT_EQ(LoadInterchangeLibrary(), 0);
    EXPECT_EQ(OmfExportCommand(0x100), 0);
    EXPECT_EQ(AlertTestLog().size(), 1u);
}

TEST_F(InterchangeTest, SplitStereoNeedsIncludeAudio) {
    EXPECT_EQ(OmfOptions().split_stereo, 1);
    OmfSetIncludeAudio(false);
    EXPECT_EQ(OmfOptions().split_stereo, 0);
    OmfSetSplitStereo(true);
    EXPECT_EQ(OmfOptions().split_stereo, 0);
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines,
              std::vector<std::string>{"Only if 'include audio' option is switched on"});
    OmfSetIncludeAudio(true);
    OmfSetSplitStereo(true);
    EXPECT_EQ(OmfOptions().split_stereo, 1);
    EXPECT_EQ(AlertTestLog().size(), 1u);
}

TEST_F(InterchangeTest, OkExportsOnceWithTheOptionsInOrder) {
    ASSERT_EQ(LoadInterchangeLibrary(), 1);
    // OK pressed again while the export runs does nothing.
    auto during = Standin<void (*)(void (*)())>("XT_DuringExport");
    ASSERT_NE(during, nullptr);
    during([] { OmfExportOk(); });
    OmfExportOk();
    during(nullptr);
    std::vector<int32_t> last;
    EXPECT_EQ(Exports(&last), 1);
    EXPECT_EQ(last, (std::vector<int32_t>{1, 1, 1, 0, 0, 0}));
    OmfOptions().pan_tracks = 1;
    OmfOptions().to_16_bit = 1;
    OmfSetIncludeAudio(false);
    OmfExportOk();
    EXPECT_EQ(Exports(&last), 2);
    EXPECT_EQ(last, (std::vector<int32_t>{1, 0, 0, 1, 0, 1}));
}

TEST_F(InterchangeTest, MissingEntryStaysAtItsStub) {
    ASSERT_EQ(LoadInterchangeLibrary(), 1);
    // The stand-in has no OpenTL export: the command needs a song, and the stub only reports.
    EXPECT_EQ(OpenTlExportCommand(0x100), 0);
    // With a song the command is enabled; running it reaches the stub, which only reports.
    alignas(16) static char song[64];
    song::SetCurrentSong(reinterpret_cast<song::SongArena*>(song));
    EXPECT_EQ(OpenTlExportCommand(0x100), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenTlExportCommand(0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Function pointer not initialized"),
              std::string::npos);
    song::SetCurrentSong(nullptr);
    EXPECT_TRUE(AlertTestLog().empty());
}

} // namespace
} // namespace mizar::app

namespace mizar::app {
namespace {

// Every slot the OMF export and the shared routines call has its routine (or its data).
TEST(InterchangeHostTable, TheExportsSlotsAreNoStubs) {
    for (int slot : interchange::kOmfExportSlots) {
        EXPECT_NE(HostServiceTable()[slot], reinterpret_cast<void*>(&HostTableStub)) << "slot " << slot;
        EXPECT_NE(HostServiceTable()[slot], nullptr) << "slot " << slot;
    }
    for (int slot : interchange::kOmfImportSlots) {
        EXPECT_NE(HostServiceTable()[slot], reinterpret_cast<void*>(&HostTableStub))
            << "import slot " << slot;
        EXPECT_NE(HostServiceTable()[slot], nullptr) << "import slot " << slot;
    }
    // A slot routine answers a failure for what it cannot take, instead of reaching past it.
    const auto* view = reinterpret_cast<const interchange::HostServiceTableView*>(HostServiceTable());
    EXPECT_EQ(view->AudioFileById(-1), nullptr);
    EXPECT_EQ(view->EnvObjectByNumber(12345), nullptr);
    EXPECT_STREQ(view->TrackRecordName(nullptr), "");
    char path[8];
    app::FileSpec spec{0, "/a/", "LongerThanEight.wav"};
    EXPECT_EQ(view->FileSpecToPath(path, sizeof path, &spec), 0);
    EXPECT_STREQ(path, "/a/Long");
}

// Slot 106: a stereo file's split halves, checked for and made on request.
TEST(InterchangeHostTable, TheSplitPairSlotChecksForAndMakesTheHalves) {
    const auto* view = reinterpret_cast<const interchange::HostServiceTableView*>(HostServiceTable());
    test::TempDir dir;
    const std::string path = dir.file("Wide.wav");
    ASSERT_EQ(test::RunChild({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth", "0.05",
                              "sine", "300", "sine", "500"})
                  .status,
              0);
    std::vector<uint8_t> entry(audio::files::afe::kInitSize, 0);
    const FileSpec spec{0, dir.path(), "Wide.wav"};
    audio::files::AudioFileEntryInit(entry.data(), spec, audio::files::kTypeWave);
    ASSERT_EQ(audio::files::AudioFileOpen(entry.data()), 0);
    ASSERT_EQ(audio::files::AudioFileDetectType(entry.data(), spec, -1), 1);
    audio::files::AudioFileClose(entry.data());
    FileSpec left, right;
    EXPECT_EQ(view->AudioFileSplitPairPrepare(entry.data(), 0, &left, &right, 1), 0) << "no halves yet";
    EXPECT_EQ(left.name, "Wide.wal");
    EXPECT_EQ(right.name, "Wide.war");
    EXPECT_FALSE(std::filesystem::exists(dir.file("Wide.wal"))) << "only checked";
    EXPECT_EQ(view->AudioFileSplitPairPrepare(entry.data(), 0, &left, &right, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("Wide.wal")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("Wide.war")));
    EXPECT_EQ(view->AudioFileSplitPairPrepare(entry.data(), 0, &left, &right, 1), 1) << "both halves exist";
    platform::put_le16(entry.data() + audio::files::afe::kChannels, 1);
    EXPECT_EQ(view->AudioFileSplitPairPrepare(entry.data(), 0, &left, &right, 0), 0) << "a mono file";
}

} // namespace
} // namespace mizar::app
