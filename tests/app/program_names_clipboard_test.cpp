// The name commands' text on the system clipboard, read and written by another program (xclip)
// under a virtual X server.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/program_name_links.h"
#include "environment/env_objects.h"
#include "midifunctions/program_names.h"
#include "platform/gui/application.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "shell_fixture.h"
#include "song/model_state.h"
#include "song/sequence.h"

// Handed to posix_spawnp so that xclip inherits DISPLAY and reaches the same X server as this
// process.
extern char** environ;

namespace {

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace song = mizar::song;

// Runs xclip with `input` on its standard input and answers its output, serving the clipboard
// (this process owns it) while xclip runs.
bool Xclip(const std::vector<std::string>& args, const std::string& input, std::string* output) {
    // `in` feeds the child's input and `out` collects its output; index 0 is the read end, 1 the
    // write end.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // If the child kept the write end of its own input, it would never see that input end.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {"xclip"};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) return false;
    if (!input.empty() && write(in[1], input.data(), input.size()) != ssize_t(input.size())) return false;
    // Closing the pipe is the end of input that xclip -i waits for.
    close(in[1]);
    // A blocking read would deadlock: xclip -o waits for this process to deliver the clipboard,
    // which happens only in the event call below.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    int status = 0;
    // At most 1000 turns of 5 ms, about five seconds. The child's exit ends the loop, not the end
    // of its output, because xclip -i leaves a background copy that can hold the pipe open.
    for (int i = 0; i < 1000; ++i) {
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, size_t(n));
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        mizar::gui::ProcessPendingEvents();
        usleep(5000);
    }
    // Picks up what the child wrote between the last read and its exit.
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        output->append(buffer, size_t(n));
    close(out[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class NamesClipboardTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        song::ResetSongModel();
        // The services and links are in place before the song is created.
        env::InstallEnvironmentSongServices();
        mizar::app::InstallProgramNameLinks();
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        env::EnvObjects().init_multi_instrument = nullptr;
        song::ResetSongModel();
        ShellTest::TearDown();
    }
    song::SongArena* s = nullptr;
};

} // namespace

TEST(NamesClipboard, UnderXvfb) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    // Starts this executable again under the virtual server. The filter doesn't match this test's
    // own suite, NamesClipboard, so the run can't start itself again.
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("NamesClipboardTest.*"), 0);
}

TEST_F(NamesClipboardTest, AnotherProgramReadsAndWritesTheNames) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip is not installed";
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeMultiInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    // The name commands take the object's offset from the start of the environment table, not its
    // address in the arena.
    const int32_t m = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    mf::CopyAllNames(m);
    std::string read;
    ASSERT_TRUE(Xclip({"-o", "-selection", "clipboard"}, "", &read));
    EXPECT_EQ(read, mf::NamesAsText(m));
    // 12 characters of name, 7 blanks, the digit and the line end make 22.
    EXPECT_EQ(read.substr(0, 22), " Grand Piano" + std::string(7, ' ') + "0\r\n");
    // Lines another program put there replace the first slots only.
    std::string none;
    // Mixes both line ends and leaves three blanks after the last name, of which one is kept.
    ASSERT_TRUE(Xclip({"-i", "-selection", "clipboard"}, " Lead\r\n Pad\n Bass   \r\n", &none));
    // This process learns that it lost the clipboard from the server's next events.
    for (int i = 0; i < 400 && mizar::gui::ClipboardText() == read; ++i) {
        mizar::gui::ProcessPendingEvents();
        usleep(5000);
    }
    mf::PasteAllNames(m);
    EXPECT_EQ(mf::NameSlotText(m, 0, 0), " Lead");
    EXPECT_EQ(mf::NameSlotText(m, 0, 1), " Pad");
    EXPECT_EQ(mf::NameSlotText(m, 0, 2), " Bass ");
    // Three lines were pasted, so the fourth slot keeps its former name.
    EXPECT_EQ(mf::NameSlotText(m, 0, 3), " HonkyTonkPno.");
}
