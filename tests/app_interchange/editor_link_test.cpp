// The sample editor link: peers in the shared folder announce themselves, are linked once in
// order (ten at most), get answered, receive the sync messages and leave again.
#include "app/editor_link.h"

#include "app/shell_globals.h"
#include "platform/gui/application.h"
#include "platform/gui/screens.h"
#include "platform/gui/window.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mizar::app {
namespace {

// Drives the editor link from the other side: datagram sockets bound in the link folder play
// outside editors, and the tests compare what each one gets back. Send() only queues a message at
// the link's own socket; the link acts on it when PollExternalEditorLink() runs, and its replies
// wait in the editor's socket until Received() empties it. So a test initialises the link first,
// then sends, polls and reads, in that order. Packet is the 24-byte header both directions share,
// with explicit reserved and pad fields so that lparam sits at offset 16 without hidden padding.
struct Packet {
    char tag[4];
    uint16_t kind;
    uint16_t reserved;
    int32_t wparam;
    int32_t pad;
    int64_t lparam;
};

// An outside editor: its own socket in the link folder.
class Editor {
public:
    explicit Editor(const std::string& name) : name_(name) {
        // Non-blocking, because Received() reads until nothing is left and would otherwise hang on
        // an empty queue.
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un a = address(name);
        // bind() fails when the path already exists, so a socket file left under this name has to
        // go first.
        unlink(a.sun_path);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Editor() {
        unlink(address(name_).sun_path);
        close(fd_);
    }
    // The link's socket must already be bound, so this works only after InitExternalEditorLink().
    // A failed ASSERT here returns from Send() alone; the calling test carries on.
    void Send(EditorMessage kind, int32_t wparam, int64_t lparam = 0) {
        Packet p{};
        std::memcpy(p.tag, "CmLk", 4);
        p.kind = uint16_t(kind);
        p.wparam = wparam;
        p.lparam = lparam;
        sockaddr_un a = address(EditorLinkSelf());
        ASSERT_EQ(sendto(fd_, &p, sizeof p, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), ssize_t(sizeof p));
    }
    // Every message waiting, as (kind, wparam, lparam).
    std::vector<std::vector<int64_t>> Received() {
        // Reading also empties the queue, so each call reports only what came since the last one.
        // The loop ends at the first result that is not exactly 24 bytes, normally the -1 of an
        // empty queue. A longer datagram is cut to its header and the rest is lost.
        std::vector<std::vector<int64_t>> out;
        Packet p;
        while (recv(fd_, &p, sizeof p, 0) == ssize_t(sizeof p))
            out.push_back({p.kind, p.wparam, p.lparam});
        return out;
    }
    const std::string& name() const { return name_; }
    int fd() const { return fd_; }

private:
    static sockaddr_un address(const std::string& name) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Folder and name are joined with no separator, so the folder string has to end in its own
        // slash. A path too long for sun_path is cut short, not reported.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s%s", EditorLinkFolder().c_str(), name.c_str());
        return a;
    }
    std::string name_;
    int fd_ = -1;
};

using Msgs = std::vector<std::vector<int64_t>>;

// Gives each test a fresh runtime directory and a reset link. Editors are locals of the test body,
// so their sockets are closed and unlinked before TearDown() removes the folder.
class EditorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/editor_link_XXXXXX";
        // mkdtemp() replaces the X's in place, which is why the pattern is a writable array and
        // not a string literal.
        folder_ = mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        ASSERT_EQ(mkdir(EditorLinkFolder().c_str(), 0700), 0);
        EditorLinkTestReset();
    }
    void TearDown() override {
        EditorLinkTestReset();
        std::string cmd = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string folder_;
};

TEST_F(EditorLinkTest, RunningEditorsHearTheOpenAndLinkOnceInOrder) {
    Editor a("editor-a"), b("editor-b"), c("editor-c");
    ASSERT_TRUE(InitExternalEditorLink());
    // The announcement reaches every socket in the folder.
    EXPECT_EQ(a.Received(), (Msgs{{0, 30, 0}}));
    EXPECT_EQ(c.Received(), (Msgs{{0, 30, 0}}));
    b.Received();
    a.Send(EditorMessage::Open, 0);
    b.Send(EditorMessage::Open, 1);
    c.Send(EditorMessage::Open, 0);
    a.Send(EditorMessage::Open, 0); // a second open links nothing and is not answered
    // Four messages were queued but the repeated open does not count, hence 3.
    EXPECT_EQ(PollExternalEditorLink(), 3);
    EXPECT_EQ(EditorLink().linked, (std::vector<std::string>{"editor-a", "editor-b", "editor-c"}));
    EXPECT_EQ(a.Received(), (Msgs{{0, 30, 0}}));
    // Only b opened with wparam 1, which makes it the primary although a linked first.
    EXPECT_EQ(LinkedEditorWindow(), "editor-b");
    // Removing the first keeps the others' order; the primary going clears it.
    a.Send(EditorMessage::Close, 0);
    b.Send(EditorMessage::Close, 0);
    EXPECT_EQ(PollExternalEditorLink(), 2);
    EXPECT_EQ(EditorLink().linked, (std::vector<std::string>{"editor-c"}));
    // c opened with 0, yet it is returned: with no primary, a sole linked editor stands in.
    EXPECT_EQ(LinkedEditorWindow(), "editor-c");
    ReleaseExternalEditorLink();
    EXPECT_EQ(c.Received(), (Msgs{{0, 30, 0}, {1, 0, 0}}));
}

TEST_F(EditorLinkTest, SyncNeedsALinkAndGoesToEveryLinkedEditor) {
    // idle has a socket in the folder but never opens, so it hears announcements and must get no
    // sync messages.
    Editor a("editor-a"), b("editor-b"), idle("editor-idle");
    ASSERT_TRUE(InitExternalEditorLink());
    EXPECT_EQ(OnEditorSyncMessage(1, 2), 0);
    EXPECT_EQ(OnEditorParameterMessage(1, 2), 0);
    EXPECT_EQ(EditorLink().sync_flags, 0);
    a.Send(EditorMessage::Open, 0);
    b.Send(EditorMessage::Open, 0);
    a.Send(EditorMessage::Parameter, 7, 8);
    EXPECT_EQ(PollExternalEditorLink(), 3);
    EXPECT_EQ(EditorLink().sync_flags, 1);
    EXPECT_EQ(LinkedEditorWindow(), "") << "two linked and none primary";
    // Drains the announcements and the answers to the opens, so the comparisons below see the sync
    // message alone.
    a.Received();
    b.Received();
    idle.Received();
    // A value beyond 32 bits shows that lparam crosses the link at full width.
    SendToExternalEditors(5, int64_t(1) << 40);
    EXPECT_EQ(a.Received(), (Msgs{{2, 5, int64_t(1) << 40}}));
    EXPECT_EQ(b.Received(), (Msgs{{2, 5, int64_t(1) << 40}}));
    EXPECT_TRUE(idle.Received().empty());
}

TEST_F(EditorLinkTest, AHandedOverPathFollowsItsSyncMessage) {
    Editor a("editor-a");
    ASSERT_TRUE(InitExternalEditorLink());
    EXPECT_FALSE(SendPathToExternalEditors(202, "/x.wav")) << "nobody linked";
    a.Send(EditorMessage::Open, 0);
    EXPECT_EQ(PollExternalEditorLink(), 1);
    a.Received();
    const std::string path = "/tmp/my \"take\" 1.wav";
    EXPECT_TRUE(SendPathToExternalEditors(306, path));
    char buffer[512];
    // Header and path travel in one datagram, here 24 + 20 = 44 bytes. Received() would keep just
    // the header, so the test reads the socket itself with a larger buffer.
    const ssize_t n = recv(a.fd(), buffer, sizeof buffer, 0);
    ASSERT_EQ(n, ssize_t(sizeof(Packet) + path.size()));
    Packet p;
    std::memcpy(&p, buffer, sizeof p);
    EXPECT_EQ(p.kind, uint16_t(EditorMessage::Sync));
    EXPECT_EQ(p.wparam, 306);
    EXPECT_EQ(p.lparam, int64_t(path.size()));
    EXPECT_EQ(std::string(buffer + sizeof p, path.size()), path);
    // The editor is still linked here, so the refusal comes from the length of 256 and not from a
    // missing peer.
    EXPECT_FALSE(SendPathToExternalEditors(202, std::string(256, 'a'))) << "longer than an atom";
    // A fresh announcement reaches every socket again.
    AnnounceToExternalEditors();
    EXPECT_EQ(a.Received(), (Msgs{{0, 30, 0}}));
}

TEST_F(EditorLinkTest, PlaceFramePutsTheFrameBelowTheEditorAndKeepsItOnTheScreen) {
    static char arg0[] = "app_interchange_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    gui::WindowClass c;
    c.name = "EditorLinkTestFrame";
    c.proc = gui::DefWindowProc;
    // Window classes outlast a single test, so a repeated run in the same process finds the name
    // already registered.
    if (!gui::IsWindowClassRegistered(c.name)) {
        ASSERT_TRUE(gui::RegisterWindowClass(c));
    }
    // Starts at 10,10 and 300 wide, so the checks on top, left and width can pass only if the
    // frame was really moved and resized.
    gui::HWND frame = gui::CreateWindowEx(0, c.name, "Frame", gui::WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                          nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    gui::ShowWindow(frame, gui::SW_SHOW);
    Shell().frameWindow = frame;
    Editor a("editor-a");
    ASSERT_TRUE(InitExternalEditorLink());
    a.Send(EditorMessage::Open, 1);
    a.Send(EditorMessage::Sync, kEditorPlaceFrame, 200);
    EXPECT_EQ(PollExternalEditorLink(), 2);
    gui::ProcessPendingEvents();
    const gui::Rect screen = gui::PrimaryMonitor().screen;
    gui::Rect r = gui::GetWindowRect(frame);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.left, screen.left);
    // Across the screen (the window system's frame may add its border on each side).
    EXPECT_NEAR(r.right - r.left, screen.right - screen.left, 8);
    // A top below the screen keeps the frame's top strip on it.
    a.Send(EditorMessage::Sync, kEditorPlaceFrame, 1000000);
    EXPECT_EQ(PollExternalEditorLink(), 1);
    gui::ProcessPendingEvents();
    r = gui::GetWindowRect(frame);
    EXPECT_LT(r.top, screen.bottom);
    EXPECT_GE(r.top, screen.top);
    ReleaseExternalEditorLink();
    // Cleared before the window is destroyed, so the shell never holds a handle to a dead window.
    Shell().frameWindow = nullptr;
    gui::DestroyWindow(frame);
    gui::ProcessPendingEvents();
}

TEST_F(EditorLinkTest, TheEleventhEditorIsRefused) {
    ASSERT_TRUE(InitExternalEditorLink());
    // Held by pointer because an Editor owns its descriptor and socket file: a copy made as the
    // vector grows would close and unlink them when the old element is destroyed.
    std::vector<std::unique_ptr<Editor>> editors;
    for (int i = 0; i < 11; ++i) {
        editors.push_back(std::make_unique<Editor>("editor-" + std::to_string(i)));
        editors.back()->Send(EditorMessage::Open, 0);
    }
    EXPECT_EQ(PollExternalEditorLink(), 10);
    EXPECT_EQ(EditorLink().linked.size(), 10u);
    // The editors were created after the link's announcement, so an empty queue means the eleventh
    // open went unanswered.
    EXPECT_TRUE(editors.back()->Received().empty());
    // Messages that are not the link's, and opens from nobody, are dropped.
    EXPECT_EQ(OnEditorOpenMessage(0, ""), 0);
    EXPECT_EQ(OnEditorOpenMessage(0, EditorLinkSelf()), 0);
}

} // namespace
} // namespace mizar::app
