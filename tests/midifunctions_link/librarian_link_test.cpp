// The librarian link between two processes: the program (this test) and a librarian of our own
// started beside it. Hello and hello back fill both sides, the librarian names programs, takes the
// MIDI routed to the link byte by byte and drives the sequencer by remote commands; goodbyes,
// strangers and a link switched off change nothing.
#include "midifunctions/librarian_link.h"
#include "testsupport/checkout_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace song = mizar::song;
using namespace mizar;

namespace {

// A librarian process with its standard input and output as pipes.
class Librarian {
public:
    // Starts the child with its pipes and waits for its ready line. If a pipe can't be made, pid_
    // stays -1 and the token 0, which tests check before they rely on the link.
    explicit Librarian(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            // execv needs writable, null-terminated strings, so the program path and a copy of the
            // arguments live in locals until the child's image is replaced.
            std::string program = TEST_LIBRARIAN;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        ::fcntl(from_, F_SETFL, O_NONBLOCK);
        const std::string ready = Read();
        // "ready 1234" gives token 1234, the text behind the first six characters. Any other line,
        // "timeout" included, gives 0.
        token_ = ready.rfind("ready ", 0) == 0 ? uint32_t(std::stoul(ready.substr(6))) : 0;
    }
    ~Librarian() {
        if (pid_ > 0) {
            // The child leaves on "quit" without printing a line, so waiting for an answer would
            // only run into the timeout.
            Ask("quit", false);
            ::close(to_);
            int status = 0;
            // Gives the child 100 rounds of 10 ms to leave by itself, serving the link in each so
            // that its shutdown isn't held up by this side.
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                mf::LinkPoll(), ::usleep(10000);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            ::close(from_);
        }
    }
    // One line from the librarian; the program serves the link meanwhile, as its idle loop does.
    std::string Read() {
        // Each round waits at most 10 ms, so with nothing arriving the call gives up after about
        // five seconds.
        for (int i = 0; i < 500; ++i) {
            // The buffer is searched before the pipe is read, because one read can bring several
            // lines. What follows the newline stays for the next call.
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            // While it works on a command the librarian may send to this process and wait for the
            // result, so the link must be served here or both sides would wait for each other.
            // With the link closed the descriptor is negative and only the pipe is polled.
            pollfd pf[2] = {{from_, POLLIN, 0}, {platform::LinkEndpointFd(), POLLIN, 0}};
            ::poll(pf, pf[1].fd >= 0 ? 2 : 1, 10);
            if (pf[1].fd >= 0 && (pf[1].revents & POLLIN)) platform::LinkEndpointPoll(0);
            char b[512];
            // The pipe is non-blocking, so a round with nothing to read returns -1 and is passed
            // over.
            const ssize_t n = ::read(from_, b, sizeof b);
            if (n > 0) buffer_.append(b, size_t(n));
        }
        return "timeout";
    }
    // Commands and answers go strictly in turn, one line each. With answer false no line is
    // awaited, so use it only for a command that prints none, or the next Ask would get the wrong
    // line.
    std::string Ask(const std::string& line, bool answer = true) {
        const std::string l = line + "\n";
        if (::write(to_, l.data(), l.size()) < 0) return "gone";
        return answer ? Read() : std::string();
    }
    uint32_t token() const { return token_; }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    uint32_t token_ = 0;
    std::string buffer_;
};

// Gives each test its own runtime directory, a new song and hooks that record what the link asks
// of the sequencer. The directory is set before a Librarian is started, so the child inherits it
// and both processes use the same one.
class LibrarianLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        song::ResetSongModel();
        env::InstallEnvironmentSongServices();
        mf::ProgramNames() = {};
        mf::InstallProgramNames();
        mf::ResetProgramNames();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        mf::LibrarianLinkHooks() = mf::LinkHooks{};
        mf::LibrarianLinkHooks().locate = [](int32_t p, int32_t) { located = p; };
        mf::LibrarianLinkHooks().send_bytes = [](uint32_t d, uint32_t, const uint8_t* b, uint32_t n) {
            // The bytes are copied out so that a test can examine them after the call has
            // returned.
            destination = d;
            sent.assign(b, b + n);
        };
        // These members are static, so the hooks can reach them without a capture, but their
        // values would otherwise carry over from the test before.
        located = -1;
        sent.clear();
    }
    void TearDown() override {
        // The link stops first, so no request can arrive while the hooks, names and song are being
        // taken away.
        mf::LinkStop();
        mf::LibrarianLinkHooks() = mf::LinkHooks{};
        mf::ProgramNames() = {};
        song::ResetSongModel();
    }
    int32_t Instrument(int port, int channel) {
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        // The new object's number is the distance of its slot from the start of the environment
        // table.
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = s->ptr(env::EnvObjectOfSong(s, n));
        o[env::envobj::kChannel] = uint8_t(channel);
        o[env::envobj::kPort] = uint8_t(port);
        return n;
    }
    static inline int32_t located = -1;
    static inline uint32_t destination = 0;
    static inline std::vector<uint8_t> sent;
    test::TempDir dir;
    song::SongArena* s = nullptr;
};

TEST_F(LibrarianLinkTest, HelloAndHelloBackLinkBothSidesAndTheProviderNamesInstruments) {
    Librarian lib({"--names", "--name", "Librarian Piano"});
    ASSERT_NE(lib.token(), 0u);
    ASSERT_TRUE(mf::LinkStart(true)) << "the program greets the librarian it finds";
    // Besides checking the librarian's side, this serves the link, so a hello back still waiting
    // is taken in before the ring is examined.
    EXPECT_EQ(lib.Ask("partners"), "partners 1");
    ASSERT_EQ(mf::LibrarianLink().ring.size(), 1u);
    EXPECT_EQ(mf::LibrarianLink().ring[0].window(), lib.token());
    EXPECT_EQ(mf::LibrarianLink().slots[mf::kLinkNameProviderSlot], lib.token());
    const int32_t inst = Instrument(3, 5);
    EXPECT_STREQ(mf::GetProgramName(inst, 7, 5), " Librarian Piano");
    // A second provider leaves slot 1 with the first; when the first leaves the slot stays empty.
    {
        Librarian second({"--names", "--name", "Other"});
        EXPECT_EQ(second.Ask("hello"), "greeted 2") << "the program and the first librarian";
        EXPECT_EQ(mf::LibrarianLink().ring.size(), 2u);
        EXPECT_EQ(mf::LibrarianLink().slots[mf::kLinkNameProviderSlot], lib.token());
        // The first librarian says goodbye to the program and to the second. The second stays in
        // the ring but isn't moved into the freed provider slot, so the name falls back to
        // unknown.
        EXPECT_EQ(lib.Ask("goodbye"), "left");
        EXPECT_EQ(mf::LibrarianLink().ring.size(), 1u);
        EXPECT_EQ(mf::LibrarianLink().slots[mf::kLinkNameProviderSlot], 0u);
        EXPECT_STREQ(mf::GetProgramName(inst, 7, 5), " (unknown)");
    }
    // A goodbye for a window not in the ring changes nothing.
    const size_t before = mf::LibrarianLink().ring.size();
    // The same layout as a librarian's own record: the magic at 0 and the window's token at 12.
    uint8_t record[40] = {};
    platform::put_le32(record, mf::kLinkMagic);
    platform::put_le32(record + 12, 0x7777);
    mf::LinkReceive(0x7777, mf::linkcode::kGoodbye, record, sizeof record);
    EXPECT_EQ(mf::LibrarianLink().ring.size(), before);
}

TEST_F(LibrarianLinkTest, MidiRoutedToTheLinkReachesTheMidiServiceByteByByte) {
    Librarian lib({"--midi"});
    ASSERT_TRUE(mf::LinkStart(true));
    EXPECT_EQ(lib.Ask("partners"), "partners 1");
    ASSERT_EQ(mf::LibrarianLink().midi_service, lib.token());
    // Each MIDI byte travels as a 32-bit word in a record of its own, and the librarian logs it in
    // decimal: 0x90 comes back as 144, 0xF7 as 247.
    for (uint32_t b : {0x90u, 60u, 100u, 0xF0u, 0x43u, 0x10u, 0xF7u})
        mf::LinkSendCopyData(nullptr, mf::kLinkMidiByteCode, 4, &b);
    EXPECT_EQ(lib.Ask("bytes"), "bytes 144 60 100 240 67 16 247");
}

TEST_F(LibrarianLinkTest, RemoteCommandsFromAPartnerAndNothingFromStrangers) {
    Librarian lib({});
    // Not linked yet: the librarian is a stranger, its commands do nothing.
    ASSERT_TRUE(mf::LinkStart(false) == false);
    // The space after the 0 belongs to the answer line, and nothing follows it because no answer
    // record with a text came.
    EXPECT_EQ(lib.Ask("send 0xC852"), "answer 0 ") << "the link is off";
    mf::LinkStop();
    platform::LinkEndpointOpen();
    mf::LinkStart(true);
    EXPECT_EQ(lib.Ask("partners"), "partners 1");
    EXPECT_EQ(lib.Ask("send 0xC852"), "answer 516 ");
    EXPECT_EQ(lib.Ask("send 0xC84D 983040 0"), "answer 0 ");
    EXPECT_EQ(located, 983040);
    EXPECT_EQ(lib.Ask("send 0xC85C 4"), "answer " + std::to_string(platform::le16s(s->data() + 4)) + " ");
    EXPECT_EQ(lib.Ask("send 0xC85D 2030"), "answer 0 ") << "past the header";
    // MIDI bytes to a port: the count follows the record's size.
    EXPECT_EQ(lib.Ask("send 0x35DA8 0x7FEF0002 0 144 60 100"), "answer 0 ");
    // The hook gets a destination one above the one sent, 0x7FEF0003 for 0x7FEF0002.
    EXPECT_EQ(destination, 0x7FEF0003u);
    // The record is five words, 20 bytes. Less the destination and the word after it, 12 remain,
    // since each of the three MIDI values fills a whole word.
    EXPECT_EQ(sent.size(), 12u);
    EXPECT_EQ(lib.Ask("send 0x35DA8 1"), "answer 0 ") << "a short record";
    // A created instrument takes the record's text as its name.
    const std::string made = lib.Ask("send 0xC851 2 4 \"Strings");
    // Skips "answer " and lets stoi stop at the space behind the number, so a text after it does
    // no harm.
    const int32_t n = std::stoi(made.substr(7));
    ASSERT_GT(n, 0);
    // The same two numbers that created the instrument must find it again.
    EXPECT_EQ(lib.Ask("send 0xC84F 2 4"), "answer " + std::to_string(n) + " ");
    // Without a song only the version answers.
    song::ResetSongModel();
    EXPECT_EQ(lib.Ask("send 0xC852"), "answer 516 ");
    EXPECT_EQ(lib.Ask("send 0xC84D 5 0"), "answer 0 ");
    // The text comes in a separate answer record, so it can be there although the call itself
    // returned 0.
    EXPECT_EQ(lib.Ask("send 0xC849 0"), "answer 0 No Song");
}

} // namespace

// The sequencer tells its partners of a loaded song and asks them for the librarian and for an
// instrument's sounds; without a partner, or without port and channel, the user is told instead.
TEST_F(LibrarianLinkTest, PartnersHearOfSongsAndAreAskedForTheLibrarianAndAnInstrument) {
    app::AlertTestReset();
    app::AlertTestAnswers({});
    // No librarian runs yet, so the link starts with an empty ring and the request below ends in
    // an alert.
    ASSERT_TRUE(mf::LinkStart(true));
    EXPECT_EQ(mf::LinkOpenLibrarian(), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "Matesync not active.");
    EXPECT_EQ(mf::LinkSongLoaded(), 0) << "nobody to tell";

    Librarian lib({});
    ASSERT_NE(lib.token(), 0u);
    // LinkStart has already done its greeting, so this librarian, started later, must make the
    // first move.
    EXPECT_EQ(lib.Ask("hello"), "greeted 1");
    EXPECT_EQ(lib.Ask("partners"), "partners 1");
    const std::string own = std::to_string(mf::LibrarianLink().own.window()),
                      code = std::to_string(mf::kLinkWindowCode);
    mf::LinkSongLoaded();
    mf::LinkOpenLibrarian();
    EXPECT_EQ(lib.Ask("heard"), "heard | 0x35D9F " + own + " " + code + " " + own + " | 0x35DA1 " + own +
                                    " " + code + " " + own);

    // A stored port of 0 means none is chosen, so the user is alerted and no record goes out.
    EXPECT_EQ(mf::LinkShowInstrument(Instrument(0, 3)), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 2u);
    EXPECT_EQ(app::AlertTestLog()[1].lines[0], "Please select MIDI") << "no port";
    EXPECT_EQ(mf::LinkShowInstrument(Instrument(2, 3)), int32_t(lib.token())) << "the librarian came forward";
    // Stored port 2 is sent as 1. The previous "heard" emptied the list, so this record stands
    // alone.
    EXPECT_EQ(lib.Ask("heard"), "heard | 0x35DA2 1 3 (Instrument)") << "port 0-based, channel, name";
    app::AlertTestEnd();
}
