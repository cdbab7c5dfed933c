// Runs the staged program as the user does: under a virtual X server where one is at hand.
#include "app/startup.h"
#include "platform/core/clock.h"
#include "platform/core/instance_lock.h"
#include "song/arena.h"
#include "song/file/song_file.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Composes the path afresh on each call; the program is expected in the `stage` folder below the
// folder of the test binary.
std::string ProgramPath() {
    return mizar::test::TestBinaryDir() + "/stage/mizar-obsidian";
}

// `command -v` ends with 0 only if the shell finds xvfb-run, so a machine without it skips the
// test that needs a display instead of failing it.
bool HaveXvfb() {
    return std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
}

// Stays a plain record with no destructor: ending and collecting the process is left to Wait or to
// a Reaper.
struct Child {
    pid_t pid = -1;
    std::string err_path;
};

// Starts the program with the environment given on top of ours; under xvfb-run when `x11`.
Child Start(const std::vector<std::pair<std::string, std::string>>& env, bool x11,
            const std::string& err_path, const std::string& file = "", const std::string& program_path = "") {
    // After fork() both processes run on from here. The parent returns `c` with the child's pid at
    // once, without knowing whether the program could be started; the child never returns from
    // this function.
    Child c;
    c.err_path = err_path;
    c.pid = fork();
    if (c.pid == 0) {
        // Set in the child only, so the test process keeps its own environment. The last argument
        // 1 lets these values win over inherited ones.
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        FILE* err = std::fopen(err_path.c_str(), "w");
        // Standard error goes to the file because the tests read the program's alerts from it. The
        // redirection survives the exec.
        if (err) dup2(fileno(err), 2);
        std::string program = program_path.empty() ? ProgramPath() : program_path;
        if (x11) {
            // A platform setting inherited from the test run would keep Qt off the virtual
            // display. `file` plays no part in this branch; only the offscreen one passes it on.
            unsetenv("QT_QPA_PLATFORM");
            execlp("xvfb-run", "xvfb-run", "-a", program.c_str(), static_cast<char*>(nullptr));
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (file.empty())
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            else
                execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when exec failed. _exit skips the exit handlers and buffered output copied
        // from the test process, and Wait then reports 127.
        _exit(127);
    }
    return c;
}

// The exit code, or -1 when it did not end within the time-out (it is killed then).
int Wait(Child& c, int timeout_ms) {
    // Time is counted in polls of 50 ms, so 30000 gives up to 600 of them. Two negative results
    // stay apart from real exit codes, which run from 0 to 255: -2 for a child ended by a signal,
    // -1 for the time-out.
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        int status = 0;
        // WNOHANG makes waitpid give 0 while the child runs. Once it gives the pid, the child is
        // collected and that pid must not be waited for again.
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        mizar::platform::SleepMilliseconds(50);
    }
    kill(c.pid, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    waitpid(c.pid, nullptr, 0);
    return -1;
}

// A file that does not exist yet reads as an empty string, so callers can poll for text in a file
// before the program has written it.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Ends a child that a test left running, however the test ends.
struct Reaper {
    // Must be the pid of a child of this process. Declare the Reaper right after Start: a failing
    // ASSERT_ returns from the test body, and only the destructor still runs then.
    pid_t pid;
    ~Reaper() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// Gives each test its own runtime folder and home, so that the copies started in one test find
// each other but no copy from another test or from the user's session.
class Program : public ::testing::Test {
protected:
    // Waits until the first copy listens beside its lock. Probing with the lock itself would take
    // it for a moment and could turn the first copy away.
    bool ListensBesideItsLock() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Copied into a string first, because the pointer from getenv may no longer be valid after
        // the setenv below.
        std::string old_runtime = old ? old : "";
        // The lock is looked for from the test process itself, so it needs the same runtime folder
        // as the child for the time of the probe.
        setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
        bool running = false;
        // Up to 600 tries with 50 ms between them, about 30 seconds for a slow start. The first
        // message that gets through ends the loop.
        for (int i = 0; i < 600 && !running; ++i) {
            running = mizar::platform::InstanceLock::SendToRunning(mizar::app::kInstanceLockName, "");
            if (!running) mizar::platform::SleepMilliseconds(50);
        }
        // Restored whatever the outcome, as the environment is shared by the whole test process. A
        // variable that was set but empty comes back as unset.
        if (old_runtime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
        return running;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing program is
        // reported once with its path.
        ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
        runtime_ = std::make_unique<mizar::test::TempDir>();
        // `replace` sets the mode to exactly 0700, whatever the folder was created with; the XDG
        // rules ask this of a runtime folder.
        std::filesystem::permissions(runtime_->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // The base for every start. Tests that need more copy it and append to the copy.
        env_ = {{"XDG_RUNTIME_DIR", runtime_->path()}, {"MIZAR_HOME", home_.path()}};
    }
    mizar::test::ScopedHome home_;
    std::unique_ptr<mizar::test::TempDir> runtime_;
    std::vector<std::pair<std::string, std::string>> env_;
};

TEST_F(Program, StartsShowsTheSplashAndTheFrameAndQuits) {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    std::string out = mizar::test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    // The output folder outlives the run, so pictures left by an earlier one would satisfy the
    // checks below.
    std::filesystem::remove(out + "/splash.png");
    std::filesystem::remove(out + "/frame.png");
    auto env = env_;
    env.push_back({"MIZAR_SCREENSHOT_DIR", out});
    env.push_back({"MIZAR_QUIT_AFTER_MS", "300"});
    Child c = Start(env, true, runtime_->file("err.txt"));
    // Wait ends the child in either case, by collecting it or by killing it at the time-out, so no
    // Reaper is needed here.
    EXPECT_EQ(Wait(c, 60000), 0) << ReadAll(c.err_path);
    EXPECT_TRUE(std::filesystem::exists(out + "/splash.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "/frame.png"));
}

TEST_F(Program, ASecondStartShowsTheAlertAndEndsWithCodeZero) {
    auto first_env = env_;
    // Long enough for the first copy to be still there when the second has come and gone; the
    // Reaper normally ends it far sooner.
    first_env.push_back({"MIZAR_QUIT_AFTER_MS", "60000"});
    Child first = Start(first_env, false, runtime_->file("first.txt"));
    Reaper reaper{first.pid};

    // The second copy may start only after this. Started too early, it could take the lock itself
    // and become the running copy.
    ASSERT_TRUE(ListensBesideItsLock()) << ReadAll(first.err_path);

    auto second_env = env_;
    // Answers the alert without a user; otherwise the second copy would stand waiting until the
    // time-out.
    second_env.push_back({"MIZAR_ALERT_ANSWERS", "1"});
    Child second = Start(second_env, false, runtime_->file("second.txt"));
    EXPECT_EQ(Wait(second, 30000), 0);
    EXPECT_NE(ReadAll(second.err_path).find("alert: This program is already running. [Exit]"),
              std::string::npos)
        << ReadAll(second.err_path);

    // The first copy is untouched: it still runs, and ends when told to.
    int status = 0;
    // 0 means the child exists and has not ended. Had it ended, waitpid would give its pid.
    EXPECT_EQ(waitpid(first.pid, &status, WNOHANG), 0);
}

TEST_F(Program, ASecondStartWithAFileHandsItToTheRunningCopy) {
    std::string song_path = runtime_->file("Handed Over.MZG");
    {
        // Writes a real song file before either copy starts, since the running copy has to be able
        // to load it. The arena belongs to the test and is freed once the file is written.
        mizar::song::SongArena* song = mizar::song::CreateNewSong(mizar::song::file::kNewSongBlock);
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(mizar::song::file::SongFileWrite(song, song_path), 0);
        mizar::song::FreeSongArena(song);
    }
    auto first_env = env_;
    first_env.push_back({"MIZAR_QUIT_AFTER_MS", "60000"});
    // The file is opened in the first copy, so alerts raised by opening it would appear there; the
    // answers go to that copy and not to the second.
    first_env.push_back({"MIZAR_ALERT_ANSWERS", "1,1,1,1"});
    Child first = Start(first_env, false, runtime_->file("first.txt"));
    Reaper reaper{first.pid};
    ASSERT_TRUE(ListensBesideItsLock()) << ReadAll(first.err_path);

    Child second = Start(env_, false, runtime_->file("second.txt"), song_path);
    EXPECT_EQ(Wait(second, 30000), 0);
    // Exit code 0 is also what the second copy gives after the alert, so only the absence of this
    // text shows that the file was handed over.
    EXPECT_EQ(ReadAll(second.err_path).find("already running"), std::string::npos)
        << ReadAll(second.err_path);
    // The running copy opened it: the song is at the top of its recent files.
    std::string hive = home_.path() + "registry-user.ini";
    bool listed = false;
    // The second copy can end before the first has finished opening the song, so the file is
    // polled for up to 10 seconds.
    for (int i = 0; i < 200 && !listed; ++i) {
        listed = ReadAll(hive).find("Handed Over.MZG") != std::string::npos;
        if (!listed) mizar::platform::SleepMilliseconds(50);
    }
    EXPECT_TRUE(listed) << ReadAll(hive) << ReadAll(first.err_path);
}

TEST_F(Program, AFileNamedFromTheStartingFolderOpens) {
    // The program moves to its own folder while it starts; a name relative to where it was started
    // must still find the file.
    const std::string song_path = runtime_->file("From Here.MZG");
    {
        mizar::song::SongArena* song = mizar::song::CreateNewSong(mizar::song::file::kNewSongBlock);
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(mizar::song::file::SongFileWrite(song, song_path), 0);
        mizar::song::FreeSongArena(song);
    }
    auto env = env_;
    env.push_back({"MIZAR_QUIT_AFTER_MS", "60000"});
    env.push_back({"MIZAR_ALERT_ANSWERS", "1,1,1,1"});
    const std::filesystem::path here = std::filesystem::current_path();
    // The child inherits the working folder at fork(), so changing it around Start is enough.
    // Going back at once does not move the child and keeps later tests in their usual folder.
    std::filesystem::current_path(runtime_->path());
    Child c = Start(env, false, runtime_->file("err.txt"), "From Here.MZG");
    std::filesystem::current_path(here);
    Reaper reaper{c.pid};
    ASSERT_TRUE(ListensBesideItsLock()) << ReadAll(c.err_path);
    const std::string hive = home_.path() + "registry-user.ini";
    bool listed = false;
    for (int i = 0; i < 200 && !listed; ++i) {
        listed = ReadAll(hive).find("From Here.MZG") != std::string::npos;
        if (!listed) mizar::platform::SleepMilliseconds(50);
    }
    EXPECT_TRUE(listed) << ReadAll(hive) << ReadAll(c.err_path);
}

TEST_F(Program, ATerminationRequestClosesTheFrameAndShutsDownCleanly) {
    auto env = env_;
    // The timer is longer than the 30 seconds waited below, so after a prompt start a lost request
    // shows as -1 and not as a normal end by the timer.
    env.push_back({"MIZAR_QUIT_AFTER_MS", "60000"}); // a bound in case the request is lost
    Child c = Start(env, false, runtime_->file("err.txt"));
    std::string old_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
    bool running = false;
    for (int i = 0; i < 600 && !running; ++i) {
        running = mizar::platform::InstanceLock::SendToRunning(mizar::app::kInstanceLockName, "");
        if (!running) mizar::platform::SleepMilliseconds(50);
    }
    if (old_runtime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
    ASSERT_TRUE(running);
    mizar::platform::SleepMilliseconds(200); // into the main loop
    kill(c.pid, SIGTERM);
    // A program that did not handle SIGTERM would be ended by the signal itself and give -2; 0
    // shows that it went through its own exit.
    EXPECT_EQ(Wait(c, 30000), 0) << ReadAll(c.err_path);
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> TreeOf(const std::string& root) {
    std::set<std::string> entries;
    // Symbolic links to folders are listed but not entered. Only names are gathered, so a changed
    // file under an old name would not show.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        entries.insert(std::filesystem::relative(e.path(), root).string());
    return entries;
}

// Touches folders only: adding or removing an entry needs write permission on the folder that
// holds it, not on the files. Making the tree writable again grants it to group and others too.
void SetTreeWritable(const std::string& root, bool writable) {
    namespace fs = std::filesystem;
    const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
    const auto bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory()) fs::permissions(e.path(), bits, how);
    // The iterator does not visit `root` itself.
    fs::permissions(root, bits, how);
}

TEST_F(Program, ARunFromAReadOnlyProgramFolderKeepsItsFilesInTheUsersFolders) {
    // A copy of the whole program folder, as installed for several users: nothing may be added to
    // it, and the program's caches and folders go under the user's folder instead.
    namespace fs = std::filesystem;
    mizar::test::TempDir install;
    const std::string folder = install.file("program");
    fs::create_directories(folder);
    for (const char* entry :
         {"mizar-obsidian", "Res", "Control Surface Plug-ins 5.5.1", "Xchange.so", "SFMAN32.so", "ReWire.so",
          "Fxbridge2.so", "VSM Manager.so", "ymix2416.so", "DirectIOLink.so"}) {
        const fs::path from = fs::path(mizar::test::TestBinaryDir()) / "stage" / entry;
        ASSERT_TRUE(fs::exists(from)) << from;
        // `recursive` matters for entries that are folders, whose subfolders would be left out
        // without it; for a plain file it changes nothing.
        fs::copy(from, fs::path(folder) / entry, fs::copy_options::recursive);
    }
    // Compared with the tree after the run, which also catches writes when the tests run as root,
    // whom the permission bits do not stop.
    const std::set<std::string> before = TreeOf(folder);
    SetTreeWritable(folder, false);
    auto env = env_;
    env.push_back({"MIZAR_QUIT_AFTER_MS", "1500"});
    env.push_back({"MIZAR_AUDIO_DEVICE", "Null"});
    Child c = Start(env, false, runtime_->file("err.txt"), "", folder + "/mizar-obsidian");
    const int code = Wait(c, 60000);
    // Given back before the checks, since a folder without write permission could not be emptied
    // when the temporary copy is removed.
    SetTreeWritable(folder, true);
    EXPECT_EQ(code, 0) << ReadAll(c.err_path);
    const std::set<std::string> after = TreeOf(folder);
    std::vector<std::string> added;
    // Both sets are sorted, as set_difference requires. With {Res} before and {Res, Res/x} after,
    // `added` holds Res/x.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(added.empty()) << "written into the program folder: " << added.front();
    const std::string home = home_.path();
    EXPECT_TRUE(fs::exists(home + "cache/MizarObsidianGraphic2.db")) << ReadAll(c.err_path);
    EXPECT_TRUE(fs::exists(home + "cache/MizarObsidianGraphic2.idx"));
    EXPECT_TRUE(fs::is_directory(home + "data/Sampler Instruments"));
    EXPECT_TRUE(fs::is_directory(home + "VstPlugIns"));
}

} // namespace

TEST_F(Program, AMidiFileLongerThanASongOpensAndSaysWhatWasLeftOut) {
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-mido is missing";
    // A note in the last bar a song holds (bar 2157 at 4/4, 96 per quarter) and two notes far behind it.
    const std::string mid = runtime_->file("Long.mid");
    // mido wants the distance from the previous event, hence the sum of the times so far. The
    // first note starts at 2156 bars x 384 ticks = 827904 and ends at 828000; the second then gets
    // 900000 - 828000 = 72000, the third 950000 - 900096 = 49904.
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=96)
t = mido.MidiTrack(); f.tracks.append(t)
for at, ch in ((827904, 0), (900000, 1), (950000, 2)):
    t.append(mido.Message('note_on', channel=ch, note=60, velocity=90, time=at - sum(m.time for m in t)))
    t.append(mido.Message('note_off', channel=ch, note=60, velocity=0, time=96))
f.save(sys.argv[1])
)";
    // With -c, Python puts the argument after the script into sys.argv[1], which is the path the
    // script saves to.
    ASSERT_EQ(mizar::test::RunChild({"/usr/bin/python3", "-c", make, mid}).status, 0);
    auto env = env_;
    env.push_back({"MIZAR_QUIT_AFTER_MS", "2000"});
    env.push_back({"MIZAR_ALERT_ANSWERS", "1,1,1,1"});
    Child c = Start(env, false, runtime_->file("err.txt"), mid);
    Reaper reaper{c.pid};
    ASSERT_EQ(Wait(c, 120000), 0) << ReadAll(c.err_path);
    const std::string err = ReadAll(c.err_path);
    // Two notes lie behind the end, each with a note-on and a note-off, which makes the 4 events.
    // The first note ends 96 ticks into its bar, so none is held across the end.
    EXPECT_NE(
        err.find("alert: The MIDI File goes on behind|the last position of a song:|4 events there were left "
                 "out,|0 notes held across it end there. [OK]"),
        std::string::npos)
        << err;
}
