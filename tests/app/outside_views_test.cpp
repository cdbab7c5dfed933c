// The start-up settings that let a test or a machine without devices see what the program plays:
// the capture file, the input file and the audio device, run on the staged program.
#include "app/startup.h"
#include "platform/core/clock.h"
#include "platform/core/instance_lock.h"
#include "program_child.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// SetUp asserts that this path exists, so an unstaged program fails there by name rather than as
// an exec error in the child.
std::string program_path() {
    return mizar::test::TestBinaryDir() + "/stage/mizar-obsidian";
}

// Falls back to a PATH lookup when the fixed path is not executable.
std::string python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// A file that cannot be opened reads as an empty string, so it is safe to stream into a failure
// message before the child has written anything.
std::string read_all(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs one child program at a time: Start forks it, Running waits until it is up, the test signals
// pid_, and Wait collects the exit status. What the child writes to stderr lands in err_, which
// the tests print on failure and search for messages.
class OutsideViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(program_path())) << program_path();
        // The XDG convention wants the runtime directory accessible to its owner alone (mode
        // 0700).
        std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        env_ = {{"XDG_RUNTIME_DIR", runtime_.path()}, {"MIZAR_HOME", home_.path()}};
    }
    void TearDown() override {
        // The guard matters because kill with pid -1, the value before any Start, would signal
        // every process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Starts the program (offscreen) on `file` with the settings given on top of the test's own.
    void Start(const Env& extra, const std::string& file = "") {
        // Set before the fork, so parent and child agree on the path. Every Start opens it with
        // "w", so it holds the latest run's messages only.
        err_ = dir_.file("err.txt");
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [k, v] : env_)
                setenv(k.c_str(), v.c_str(), 1);
            // Applied after env_ with overwrite on, so a setting in `extra` wins over the same
            // name in env_.
            for (const auto& [k, v] : extra)
                setenv(k.c_str(), v.c_str(), 1);
            // Set last, so `extra` cannot replace the platform.
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (FILE* err = std::fopen(err_.c_str(), "w")) dup2(fileno(err), 2);
            const std::string program = program_path();
            if (file.empty())
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            else
                execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec failed. _exit keeps the forked copy from running the test
            // process's exit handlers; the 127 then shows up as a nonzero status.
            _exit(127);
        }
    }
    bool Running() {
        return mizar::test::WaitProgramRunning(runtime_.path());
    }
    int Wait(int timeout_ms) {
        return mizar::test::WaitProgramExit(pid_, timeout_ms);
    }
    // Writes four tracks on channels 0 to 3, each with a single one-beat note (60 to 63). Returns
    // an empty path when the script fails, which the caller turns into a skip.
    std::string MidoFile() {
        const std::string path = dir_.file("four.mid");
        const char* script = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
for ch, name in enumerate(["Piano", "Bass", "Drums", "Strings"]):
    t = mido.MidiTrack(); f.tracks.append(t)
    t.append(mido.MetaMessage('track_name', name=name))
    t.append(mido.Message('note_on', channel=ch, note=60 + ch, velocity=90, time=0))
    t.append(mido.Message('note_off', channel=ch, note=60 + ch, velocity=0, time=480))
f.save(sys.argv[1])
)";
        if (mizar::test::RunChild({python(), "-c", script, path}).status != 0) return {};
        return path;
    }

    mizar::test::ScopedHome home_;
    mizar::test::TempDir runtime_, dir_;
    Env env_;
    std::string err_;
    pid_t pid_ = -1;
};

} // namespace

TEST_F(OutsideViews, SigtermEndsTheProgramAsQuitDoesAndLeavesTheCaptureFileWhole) {
    const std::string song = MidoFile();
    if (song.empty()) GTEST_SKIP() << "python3-mido is not installed";
    const std::string capture = dir_.file("capture.mid");
    Start({{"MIZAR_MIDI_CAPTURE", capture}, {"MIZAR_QUIT_AFTER_MS", "60000"}}, song);
    ASSERT_TRUE(Running()) << read_all(err_);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(30000), 0) << read_all(err_);
    const auto read = mizar::test::RunChild(
        {python(), "-c",
         "import sys, mido\nf = mido.MidiFile(sys.argv[1])\n"
         "print(f.type, f.ticks_per_beat, [m.tempo for m in f.tracks[0] if m.type == 'set_tempo'])",
         capture});
    // Type 0, 1000 ticks a beat and a single tempo of 1,000,000 microseconds a beat: one tick is
    // one millisecond.
    EXPECT_EQ(read.out, "0 1000 [1000000]\n");
}

TEST_F(OutsideViews, TheAudioDeviceIsChosenByNameAndAnUnknownOneIsTold) {
    for (const char* device : {"Null", "Wave File", "No Such Card"}) {
        SCOPED_TRACE(device);
        Start({{"MIZAR_AUDIO_DEVICE", device},
               {"MIZAR_WAVE_OUTPUT", dir_.file("out.wav")},
               {"MIZAR_ALERT_ANSWERS", "1,1,1"},
               {"MIZAR_QUIT_AFTER_MS", "60000"}});
        ASSERT_TRUE(Running()) << read_all(err_);
        kill(pid_, SIGTERM);
        // An assertion, not an expectation: the next round reuses the runtime directory and
        // overwrites pid_, so this child must have ended first.
        ASSERT_EQ(Wait(30000), 0) << read_all(err_);
        const bool told = read_all(err_).find("Selected Driver not found") != std::string::npos;
        // Checks both directions: the message must appear for the unknown name and must be absent
        // for "Null" and "Wave File".
        EXPECT_EQ(told, std::string(device) == "No Such Card") << read_all(err_);
    }
}

TEST_F(OutsideViews, AnInputFileThatIsNoMidiFileIsToldAndTheProgramRuns) {
    const std::string bad = dir_.file("notes.txt");
    std::ofstream(bad) << "not a MIDI file";
    // Two failures in one run: the input is plain text, and the capture's folder "none" is never
    // created by the test.
    Start({{"MIZAR_MIDI_INPUT", bad},
           {"MIZAR_MIDI_CAPTURE", dir_.file("none/capture.mid")},
           {"MIZAR_QUIT_AFTER_MS", "60000"}});
    ASSERT_TRUE(Running()) << read_all(err_);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(30000), 0);
    // Read after the exit, so messages written during shutdown are included.
    const std::string err = read_all(err_);
    EXPECT_NE(err.find("MIZAR_MIDI_INPUT: " + bad + ": not a Standard MIDI File"), std::string::npos) << err;
    EXPECT_NE(err.find("MIZAR_MIDI_CAPTURE: " + dir_.file("none/capture.mid")), std::string::npos) << err;
}
