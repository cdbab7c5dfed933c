// The staged program with the staged interchange library on a virtual X server: a song with two
// sox-made regions on its first audio track is opened, "Export Song as OMF File..." is chosen from
// the File menu, the options window's OK and the save dialog are answered as a user would, and
// the OMF Toolkit stand-in lists the written file. The parent test runs this executable again
// under xvfb-run with only the screen test selected.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/core/paths.h"
#include "platform/vendor/omf/omf_toolkit.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace mizar {
namespace {

namespace afe = audio::files::afe;
namespace arg = audio::files::arg;
constexpr int32_t kBar1 = 0x960000;
constexpr int32_t kBeat = 960 * 256;

bool Have(const std::string& tool) {
    return test::RunChild({"sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

// A mono 16-bit file of `frames` at 44.1 kHz, in the song's pool with one region of it all.
int32_t PoolFile(const std::string& folder, const std::string& name, int32_t frames) {
    const std::string path = folder + name;
    if (test::RunChild({"sox", "-R", "-r", "44100", "-n", "-c", "1", "-b", "16", path, "synth",
                        std::to_string(frames) + "s", "sine", "440"})
            .status != 0)
        return -1;
    std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
    audio::files::AudioFileEntryInit(rec.data(), app::FileSpec{0, folder, name}, audio::files::kTypeWave);
    platform::put_le16(rec.data() + afe::kChannels, 1);
    platform::put_le16(rec.data() + afe::kBits, 16);
    platform::put_le32(rec.data() + afe::kRate, 44100);
    platform::put_le32(rec.data() + afe::kFrames, uint32_t(frames));
    platform::put_le32(rec.data() + afe::kDataOffset, 44);
    platform::put_le32(rec.data() + afe::kRegionCount, 1);
    uint8_t* r = audio::files::RegionAt(rec.data(), 0);
    platform::put_le32(r + arg::kStart, 0);
    platform::put_le32(r + arg::kLength, uint32_t(frames));
    return audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
}

// The program's new song with regions of `file` at two positions on track 1.
bool WriteSong(const std::string& folder, const std::string& path) {
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    audio::files::ResetAudioPool();
    audio::files::AudioPoolInstall();
    song::SongArena* s = song::CreateNewSong(song::file::kNewSongBlock);
    if (!s) return false;
    song::file::SongFileRead(s, 0, true, song::file::kReadKeepEngine);
    song::SetCurrentSong(s);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const int32_t file = PoolFile(folder, "Take.wav", 22050);
    if (file < 0) return false;
    // Track 1 plays through an audio object on the first channel of the family the program
    // starts on the "Null" device.
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    if (!slot) return false;
    uint8_t* audio_object = s->ptr(song::ReadU32(s, slot));
    audio_object[147] = 9;
    platform::put_le16(audio_object + 142, 1);
    const uint16_t object = uint16_t(slot - song::TableStart(s, song::kTableEnvironment));
    const song::Addr track = song::FolderTrackRecordOf(root, 1);
    if (!track) return false;
    platform::put_le16(s->ptr(track) + song::trk::kObject, object);
    const int audio_track = 1;
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    for (int32_t at : {0, 2 * kBeat}) {
        song::Addr e = song::CreateLaunch(root, at + song_start, -96, audio_track, false);
        if (!e) return false;
        uint8_t* p = s->ptr(e);
        platform::put_le16(p + 12, uint16_t(file));
        platform::put_le16(p + 16, object);
        platform::put_le16(p + 18, 0);
        platform::put_le16(p + 22, 0);
        p[4] = 0;
    }
    song::UpdateLaunchLengths(root);
    return song::file::SongFileWrite(s, path) == 0;
}

TEST(OmfProgram, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(test::RunSelfUnderXvfb("OmfProgramScreen.*"), 0);
}

// xdotool's answer, without its line break.
std::string Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = test::RunChild(argv).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The newest visible window named `name`, waited for up to a minute (a crowded machine's bound);
// empty when none came.
std::string WaitWindow(const std::string& name, const std::string& other_than = "", int tries = 1200) {
    for (int i = 0; i < tries; ++i) {
        std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", "^" + name + "$"}));
        std::string id, last;
        while (std::getline(ids, id))
            if (id != other_than) last = id;
        if (!last.empty()) return last;
        platform::SleepMilliseconds(50);
    }
    return "";
}

// A menu popup opened after `before` (the visible windows then), waited for.
std::string WaitPopup(const std::string& before, int tries = 200) {
    for (int i = 0; i < tries; ++i) {
        std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", ""}));
        std::string id, last;
        while (std::getline(ids, id))
            if (before.find(id) == std::string::npos) last = id;
        if (!last.empty()) return last;
        platform::SleepMilliseconds(50);
    }
    return "";
}

pid_t StartProgram(const std::vector<std::string>& env, const std::string& song) {
    std::vector<std::string> all_env(env);
    for (char** e = environ; *e; ++e)
        all_env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : all_env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = test::TestBinaryDir() + "/stage/mizar-obsidian", arg = song;
    char* argv[] = {program.data(), song.empty() ? nullptr : arg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry PositionOf(const std::string& window) {
    Geometry g;
    std::istringstream lines(Xdo({"getwindowgeometry", "--shell", window}));
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("X=", 0) == 0) g.x = std::atoi(l.c_str() + 2);
        if (l.rfind("Y=", 0) == 0) g.y = std::atoi(l.c_str() + 2);
        if (l.rfind("WIDTH=", 0) == 0) g.w = std::atoi(l.c_str() + 6);
        if (l.rfind("HEIGHT=", 0) == 0) g.h = std::atoi(l.c_str() + 7);
    }
    return g;
}

// The largest visible window named "Mizar Obsidian" (its notices are smaller), or empty.
std::string Frame() {
    std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", "^Mizar Obsidian$"}));
    std::string best;
    int area = 0;
    for (std::string id; std::getline(ids, id);) {
        const Geometry g = PositionOf(id);
        if (g.w * g.h > area) area = g.w * g.h, best = id;
    }
    return best;
}

// The visible windows with their names and places, for a failure's message.
std::string Windows() {
    std::string out;
    std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", ""}));
    for (std::string id; std::getline(ids, id);)
        out += id + " \"" + Xdo({"getwindowname", id}) + "\" " + Xdo({"getwindowgeometry", id}) + "\n";
    return out;
}

// The frame once one window of the name has been alone for a second, notices before it answered
// with Return; empty when none settled.
std::string SettledFrame() {
    for (int i = 0, alone = 0; i < 600; ++i) {
        const std::string ids = Xdo({"search", "--onlyvisible", "--name", "^Mizar Obsidian$"});
        if (ids.find('\n') != std::string::npos) {
            alone = 0;
            // Keys go to the window under the pointer (no window manager runs): the newest one.
            Xdo({"mousemove", "--window", ids.substr(ids.rfind('\n') + 1), "20", "20"});
            Xdo({"key", "Return"});
            platform::SleepMilliseconds(200);
        } else if (!ids.empty() && ++alone >= 20) {
            return ids;
        }
        platform::SleepMilliseconds(50);
    }
    return "";
}

// The staged program started on its own new song; stopped when this goes.
struct Program {
    pid_t pid;
    ~Program() {
        if (pid <= 0) return;
        // A termination request ends the program as Quit does; one stuck in a modal loop is killed.
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) return;
            platform::SleepMilliseconds(50);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
};

void Click(int x, int y) {
    Xdo({"mousemove", std::to_string(x), std::to_string(y)});
    Xdo({"click", "1"});
}

TEST(OmfProgramScreen, ExportSongAsOmfWritesWhatTheStandInLists) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir, home, runtime;
    const std::string song_path = dir.file("Demo.MZG"), omf_path = dir.file("Out.OMF");
    ASSERT_TRUE(WriteSong(dir.path(), song_path));
    Program program{StartProgram(
        {"MIZAR_HOME=" + home.path(), "XDG_RUNTIME_DIR=" + runtime.path(), "MIZAR_AUDIO_DEVICE=Null"},
        song_path)};
    ASSERT_GT(program.pid, 0);
    // The song's regions are converted to the crossfade format on opening: its notice is answered,
    // and the frame is the window of the name left.
    ASSERT_FALSE(WaitWindow("Mizar Obsidian").empty());
    // A notice may come a while after the frame, and an early window of the name may go: the
    // start is taken once one window of the name has been alone for a second, and the frame is
    // then the largest window of the name.
    std::string frame = SettledFrame();
    ASSERT_FALSE(frame.empty());
    // File > Export > "Export Song as OMF File...", by the items' places in their popups. A notice
    // that came late closes the menus: it is answered and the way is taken again, as is a click
    // the busy program missed.
    const auto answer_notices = [&] {
        for (int i = 0; i < 40; ++i) {
            const std::string notice = WaitWindow("Mizar Obsidian", frame, 1);
            if (notice.empty()) return;
            Xdo({"mousemove", "--window", notice, "20", "20"});
            Xdo({"key", "Return"});
            platform::SleepMilliseconds(250);
        }
    };
    std::string options;
    for (int attempt = 0; attempt < 6 && options.empty(); ++attempt) {
        if (const std::string largest = Frame(); !largest.empty()) frame = largest;
        answer_notices();
        if (attempt > 0) {
            Xdo({"key", "Escape"});
            Xdo({"key", "Escape"});
            platform::SleepMilliseconds(300);
        }
        std::string shown = Xdo({"search", "--onlyvisible", "--name", ""});
        const Geometry f = PositionOf(frame);
        Click(f.x + 20, f.y + 8);
        const std::string file_menu = WaitPopup(shown, 60);
        if (file_menu.empty()) continue;
        shown = Xdo({"search", "--onlyvisible", "--name", ""});
        const Geometry m = PositionOf(file_menu);
        Xdo({"mousemove", std::to_string(m.x + 50), std::to_string(m.y + 281)});
        const std::string export_menu = WaitPopup(shown, 60);
        if (export_menu.empty()) continue;
        const Geometry e = PositionOf(export_menu);
        Xdo({"mousemove", std::to_string(e.x + 40), std::to_string(e.y + 11)});
        Click(e.x + 80, e.y + 32);
        options = WaitWindow("OMF Export", "", 100);
    }
    ASSERT_FALSE(options.empty()) << "frame " << frame << "\n" << Windows();
    Xdo({"mousemove", "--window", options, "152", "180"});
    Xdo({"click", "1"});
    const std::string dialog = WaitWindow("Export File as:");
    ASSERT_FALSE(dialog.empty());
    Xdo({"type", "--window", dialog, "--delay", "20", omf_path});
    Xdo({"key", "--window", dialog, "Return"});
    bool exported = false;
    for (int i = 0; i < 1200 && !exported; ++i) {
        exported = Xdo({"search", "--onlyvisible", "--name", "^OMF Export$"}).empty() &&
                   std::filesystem::exists(omf_path) && std::filesystem::file_size(omf_path) > 0;
        platform::SleepMilliseconds(50);
    }
    ASSERT_TRUE(exported);

    const std::string list = omf::omfTestListFile(omf_path.c_str());
    EXPECT_NE(list.find("mob file \"Take\""), std::string::npos) << list;
    EXPECT_NE(list.find("  media track 1 rate 44100/1 bits 16 channels 1 samples 22050\n"), std::string::npos)
        << list;
    // Clip, filler of the gap, clip on the audio track.
    const size_t composition = list.find("mob composition");
    ASSERT_NE(composition, std::string::npos) << list;
    const std::string tail = list.substr(composition);
    EXPECT_NE(tail.find("clip length 22050"), std::string::npos) << list;
    const size_t filler = tail.find("      filler length 22050\n      clip length 22050");
    EXPECT_NE(filler, std::string::npos) << list;
    EXPECT_LT(tail.find("clip length 22050"), filler) << list;
}

// File > "Import OMF/OpenTL File to Song..." on the program's new song: an OMF file that refers to
// a 48 kHz file sox wrote, the folder for imported audio chosen, and the rate question answered
// with its default ("Convert"): the pool gains a copy at the song's 44.1 kHz in that folder.
TEST(OmfProgramScreen, ImportOmfConvertsMediaOfAnotherRate) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir, home, runtime;
    const std::string take = dir.file("Take48.wav"), omf_path = dir.file("In.omf");
    ASSERT_EQ(test::RunChild({"sox", "-R", "-n", "-r", "48000", "-b", "16", "-c", "1", take, "synth", "1",
                              "sine", "440", "vol", "0.5"})
                  .status,
              0);
    std::filesystem::create_directories(dir.file("Media"));
    {
        using namespace omf;
        omfProductIdentification_t ident;
        ident.companyName = ident.productName = ident.productVersionString = ident.platform = "test";
        omfSessionHdl_t session = nullptr;
        ASSERT_EQ(omfsBeginSession(&ident, &session), 0);
        omfHdl_t file = nullptr;
        ASSERT_EQ(omfsCreateFile(omf_path.c_str(), session, 2, &file), 0);
        omfDDefObj_t sound = nullptr;
        omfErr_t error = 0;
        ASSERT_EQ(omfiDatakindLookup(file, "omfi:data:Sound", &sound, &error), 0);
        omfMobObj_t file_mob = nullptr, master = nullptr;
        ASSERT_EQ(omfmFileMobNew(file, "Take", {48000, 1}, "WAVE", &file_mob), 0);
        ASSERT_EQ(omfmMasterMobNew(file, "Take", 1, &master), 0);
        ASSERT_EQ(omfmMobAddDOSLocator(file, file_mob, 1, take.c_str()), 0);
        omfCpntObj_t clip = nullptr;
        omfTrackObj_t track = nullptr;
        ASSERT_EQ(omfiSourceClipNew(file, sound, 48000, {}, &clip), 0);
        ASSERT_EQ(omfiMobAppendNewTrack(file, file_mob, {48000, 1}, clip, 0, 1, nullptr, &track), 0);
        ASSERT_EQ(omfmMobAddMasterTrack(file, master, sound, 1, 1, nullptr, file_mob), 0);
        omfMobID_t id;
        ASSERT_EQ(omfiMobGetMobID(file, master, &id), 0);
        omfMobObj_t composition = nullptr;
        ASSERT_EQ(omfiCompMobNew(file, "Song", 0, &composition), 0);
        omfSegObj_t s = nullptr;
        ASSERT_EQ(omfTestSequenceTrackNew(file, composition, 1, "Take", {44100, 1}, "omfi:data:Sound", &s),
                  0);
        ASSERT_EQ(omfTestAppendClip(s, 22050, {id, 1, 0}), 0);
        ASSERT_EQ(omfsCloseFile(file), 0);
        omfsEndSession(session);
    }
    Program program{StartProgram(
        {"MIZAR_HOME=" + home.path(), "XDG_RUNTIME_DIR=" + runtime.path(), "MIZAR_AUDIO_DEVICE=Null"}, "")};
    ASSERT_GT(program.pid, 0);
    ASSERT_FALSE(WaitWindow("Mizar Obsidian").empty());
    std::string frame = SettledFrame();
    ASSERT_FALSE(frame.empty());
    // File > "Import OMF/OpenTL File to Song...", by its place in the popup; a missed click is
    // taken again.
    std::string dialog;
    for (int attempt = 0; attempt < 6 && dialog.empty(); ++attempt) {
        if (const std::string largest = Frame(); !largest.empty()) frame = largest;
        if (attempt > 0) {
            Xdo({"key", "Escape"});
            platform::SleepMilliseconds(300);
        }
        const std::string shown = Xdo({"search", "--onlyvisible", "--name", ""});
        const Geometry f = PositionOf(frame);
        Click(f.x + 20, f.y + 8);
        const std::string file_menu = WaitPopup(shown, 60);
        if (file_menu.empty()) continue;
        const Geometry m = PositionOf(file_menu);
        Click(m.x + 100, m.y + 258);
        dialog = WaitWindow("Import OMF/OpenTL File to Song", "", 100);
    }
    ASSERT_FALSE(dialog.empty()) << Windows();
    Xdo({"type", "--window", dialog, "--delay", "20", omf_path});
    Xdo({"key", "--window", dialog, "Return"});
    const std::string folder = WaitWindow("Choose folder for imported audio data...");
    ASSERT_FALSE(folder.empty()) << Windows();
    // The name field holds the suggested "Audio Files": it is clicked into and replaced (keys go to
    // the window under the pointer).
    Xdo({"mousemove", "--window", folder, "300", "358"});
    Xdo({"click", "1"});
    platform::SleepMilliseconds(200);
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "--delay", "20", dir.file("Media/Audio Files")});
    // A Return the name's completion list takes is given again.
    for (int i = 0; i < 5 && !Xdo({"search", "--onlyvisible", "--name", "^Choose folder"}).empty(); ++i) {
        platform::SleepMilliseconds(300);
        Xdo({"key", "Return"});
        platform::SleepMilliseconds(700);
    }
    // The rate question (and any notice) is answered with its default, "Convert", until the copy
    // is there and the frame alone again.
    const std::string copy = dir.file("Media/Take48.wav");
    bool done = false;
    for (int i = 0; i < 600 && !done; ++i) {
        const std::string notice = WaitWindow("Mizar Obsidian", frame, 1);
        if (!notice.empty()) {
            Xdo({"mousemove", "--window", notice, "20", "20"});
            Xdo({"key", "Return"});
        }
        done = notice.empty() && std::filesystem::exists(copy);
        platform::SleepMilliseconds(100);
    }
    ASSERT_TRUE(done) << Windows();
    EXPECT_EQ(test::RunChild({"soxi", "-r", copy}).out, "44100\n");
    EXPECT_EQ(test::RunChild({"soxi", "-s", copy}).out, "44100\n");
    EXPECT_EQ(test::RunChild({"soxi", "-r", take}).out, "48000\n");
    EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
}

} // namespace
} // namespace mizar
