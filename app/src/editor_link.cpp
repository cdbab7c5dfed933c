/*
 * Links this program with sample editors on the same machine through Unix datagram sockets in one
 * shared folder, where a socket's file name is the peer's name. Initialization binds a socket,
 * announces it to the peers found there and starts a timer that polls for messages. Polling checks
 * each datagram and hands it to the handler for its kind; the handlers maintain the list of linked
 * editors and the primary one. Release says goodbye before closing the socket, since sending needs
 * it open.
 */
#include "app/editor_link.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/platform/startup_status.h"
#include "app/shell_globals.h"
#include "platform/core/paths.h"
#include "platform/gui/screens.h"
#include "platform/gui/window.h"

namespace mizar::app {

namespace {

constexpr char kTag[4] = {'C', 'm', 'L', 'k'};
constexpr uintptr_t kPollTimerId = 0x4C4B;
constexpr uint32_t kPollPeriodMs = 100;

// One datagram: the tag, the kind and the two values, little-endian as the machine stores them.
struct Packet {
    char tag[4];
    uint16_t kind;
    uint16_t reserved;
    int32_t wparam;
    // Fills the gap before the 8-byte value, so the fields add up to 24 bytes with no hidden
    // padding.
    int32_t pad;
    int64_t lparam;
};
static_assert(sizeof(Packet) == 24);
// A hand-over's path rides behind the message, as long as a global atom's text.
constexpr size_t kMaxHandOverPath = 255;

struct Socket {
    int fd = -1;
    std::string self;
    std::string path;
};
Socket& S() {
    static Socket s;
    return s;
}

// Fails when the path and its terminating zero do not fit. On Linux sun_path holds 108 bytes, so
// folder and name together may take 107.
bool make_address(const std::string& name, sockaddr_un* addr, socklen_t* len) {
    const std::string path = EditorLinkFolder() + name;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Every peer socket in the folder but this program's own.
std::vector<EditorPeer> all_peers() {
    std::vector<EditorPeer> peers;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(EditorLinkFolder(), ec)) {
        if (!entry.is_socket(ec)) continue;
        const std::string name = entry.path().filename().string();
        if (name != S().self) peers.push_back(name);
    }
    std::sort(peers.begin(), peers.end());
    return peers;
}

void broadcast(EditorMessage kind, int32_t wparam, int64_t lparam) {
    for (const EditorPeer& peer : all_peers())
        if (!SendEditorMessage(peer, kind, wparam, lparam)) {
            // A socket nobody listens on any more is left by a program that ended without closing.
            sockaddr_un addr;
            socklen_t len;
            if (make_address(peer, &addr, &len)) {
                const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (probe >= 0) {
                    // A send can also fail because the peer's queue is full, so the file is
                    // removed only when connecting is refused, which means no socket is bound to
                    // it any more.
                    if (connect(probe, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno == ECONNREFUSED)
                        unlink(addr.sun_path);
                    close(probe);
                }
            }
        }
}

bool linked(const EditorPeer& peer) {
    const auto& l = EditorLink().linked;
    return std::find(l.begin(), l.end(), peer) != l.end();
}

void poll_timer(gui::HWND, uint32_t, uintptr_t, uint32_t) {
    PollExternalEditorLink();
}

} // namespace

EditorLinkState& EditorLink() {
    static EditorLinkState s;
    return s;
}

// The result ends in a slash, because names are appended to it directly and polling strips it as a
// prefix. With XDG_RUNTIME_DIR set to /run/user/1000 it is /run/user/1000/mizar-editor-link/;
// unset or empty, a folder under /tmp carrying the user id is used.
std::string EditorLinkFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder =
        runtime && *runtime ? std::string(runtime) : "/tmp/mizar-" + std::to_string(getuid());
    if (folder.back() != '/') folder += '/';
    return folder + "mizar-editor-link/";
}

const std::string& EditorLinkSelf() {
    return S().self;
}

bool SendEditorMessage(const EditorPeer& peer, EditorMessage kind, int32_t wparam, int64_t lparam) {
    // A name with a slash would lead out of the link folder, so it is refused.
    if (S().fd < 0 || peer.empty() || peer.find('/') != std::string::npos) return false;
    sockaddr_un addr;
    socklen_t len;
    if (!make_address(peer, &addr, &len)) return false;
    Packet p{};
    std::memcpy(p.tag, kTag, 4);
    p.kind = uint16_t(kind);
    p.wparam = wparam;
    p.lparam = lparam;
    // Does not block: a full queue at the peer makes the send fail, and the caller gets false.
    return sendto(S().fd, &p, sizeof p, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                  len) == ssize_t(sizeof p);
}

// Calling it again while the socket is open does nothing and returns true. On failure the state
// goes back to no socket, which makes the sending and polling functions do nothing.
bool InitExternalEditorLink() {
    Socket& s = S();
    if (s.fd >= 0) return true;
    ShowStartupStatus("Initializing External Sample Editor communication");
    const std::string folder = EditorLinkFolder();
    platform::MakeDirectories(folder);
    s.self = "mizar-" + std::to_string(getpid());
    sockaddr_un addr;
    socklen_t len;
    bool ok = make_address(s.self, &addr, &len);
    if (ok) {
        s.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Process ids are reused, and bind fails on an existing file, so a leftover of the same
        // name has to go first.
        unlink(addr.sun_path);
        ok = s.fd >= 0 && bind(s.fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    }
    if (!ok) {
        if (s.fd >= 0) close(s.fd);
        s = Socket{};
    } else {
        // Stored only after a successful bind, so the reset removes a file this program made
        // itself.
        s.path = addr.sun_path;
        broadcast(EditorMessage::Open, kEditorHello, 0);
        // Without a frame window there is no timer, and messages wait until something else calls
        // PollExternalEditorLink.
        if (gui::HWND frame = Shell().frameWindow)
            gui::SetTimer(frame, kPollTimerId, kPollPeriodMs, poll_timer);
    }
    ShowStartupStatus("");
    return ok;
}

void BroadcastEditorClose() {
    if (S().fd >= 0) broadcast(EditorMessage::Close, 0, 0);
}

void ReleaseExternalEditorLink() {
    BroadcastEditorClose();
    if (gui::HWND frame = Shell().frameWindow) gui::KillTimer(frame, kPollTimerId);
    EditorLinkTestReset();
}

// Returns the sum of the handlers' answers, so messages that were ignored do not count. Rejected
// datagrams still use up one of the 64 turns.
int PollExternalEditorLink() {
    int handled = 0;
    // A bounded number per call, so a flood of datagrams cannot hold the GUI thread.
    for (int i = 0; i < 64 && S().fd >= 0; ++i) {
        Packet p;
        sockaddr_un from;
        socklen_t from_len = sizeof from;
        // A longer datagram is cut to the packet's size by recvfrom, so one with a path behind it
        // passes the size test and is handled as its first 24 bytes.
        const ssize_t n =
            recvfrom(S().fd, &p, sizeof p, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) break;
        if (n != ssize_t(sizeof p) || std::memcmp(p.tag, kTag, 4) != 0) continue;
        // The sender's name: the last part of its bound path (an unbound sender has none).
        EditorPeer peer;
        if (from_len > offsetof(sockaddr_un, sun_path)) {
            // The kernel need not terminate the path, so the search for its end is bounded by the
            // returned length. A sender outside the link folder keeps an empty name, which the
            // open handler turns down.
            const size_t path_len = strnlen(from.sun_path, from_len - offsetof(sockaddr_un, sun_path));
            const std::string path(from.sun_path, path_len);
            if (path.rfind(EditorLinkFolder(), 0) == 0) peer = path.substr(EditorLinkFolder().size());
        }
        switch (EditorMessage(p.kind)) {
        case EditorMessage::Open:
            handled += OnEditorOpenMessage(p.wparam, peer);
            break;
        case EditorMessage::Close:
            handled += OnEditorCloseMessage(p.wparam, peer);
            break;
        case EditorMessage::Sync:
            handled += OnEditorSyncMessage(p.wparam, p.lparam);
            break;
        case EditorMessage::Parameter:
            handled += OnEditorParameterMessage(p.wparam, p.lparam);
            break;
        }
    }
    return handled;
}

// An editor already linked gets no answer, and that ends the exchange. A announces itself, B links
// A and answers, A links B and answers, and B finds A already linked and stays silent.
int OnEditorOpenMessage(int32_t wparam, const EditorPeer& peer) {
    EditorLinkState& l = EditorLink();
    if (peer.empty() || peer == S().self || peer.find('/') != std::string::npos || linked(peer)) return 0;
    // The list holds ten: an eleventh editor is refused and not answered.
    if (int(l.linked.size()) >= kMaxLinkedEditors) return 0;
    l.linked.push_back(peer);
    if (wparam == 1) l.primary = peer;
    // Answered directly, so that an editor started after this program also learns of it.
    SendEditorMessage(peer, EditorMessage::Open, kEditorHello, 0);
    return 1;
}

int OnEditorCloseMessage(int32_t, const EditorPeer& peer) {
    EditorLinkState& l = EditorLink();
    // Cleared before the list is searched, so the primary editor is forgotten even if the list
    // does not hold it.
    if (l.primary == peer) l.primary.clear();
    const auto it = std::find(l.linked.begin(), l.linked.end(), peer);
    if (it == l.linked.end()) return 0;
    l.linked.erase(it);
    return 1;
}

int OnEditorSyncMessage(int32_t wparam, int64_t lparam) {
    EditorLinkState& l = EditorLink();
    if (l.linked.empty()) return 0;
    l.sync_flags |= 1;
    if (wparam == kEditorPlaceFrame) {
        // The frame takes the screen below the editor's strip at the top.
        if (gui::HWND frame = Shell().frameWindow) {
            const gui::Rect screen = gui::PrimaryMonitor().screen;
            // The top comes from another program: kept on the screen with room for the caption.
            constexpr int32_t kKeepHeight = 32;
            const int64_t lowest = int64_t(screen.bottom) - kKeepHeight;
            // On a screen from 0 to 1080 the lowest top is 1048: a request for 5000 gives 1048 and
            // one for -50 gives 0. The inner maximum keeps the bounds in order on a screen lower
            // than 32, as std::clamp requires.
            const int32_t top =
                int32_t(std::clamp<int64_t>(lparam, screen.top, std::max<int64_t>(screen.top, lowest)));
            gui::MoveWindow(frame, screen.left, top, screen.right - screen.left,
                            screen.bottom - screen.top - top, true);
            gui::SetForegroundWindow(frame);
        }
    }
    return 1;
}

int OnEditorParameterMessage(int32_t, int64_t) {
    EditorLinkState& l = EditorLink();
    if (l.linked.empty()) return 0;
    l.sync_flags |= 1;
    return 1;
}

void SendToExternalEditors(int32_t wparam, int64_t lparam) {
    for (const EditorPeer& peer : EditorLink().linked)
        SendEditorMessage(peer, EditorMessage::Sync, wparam, lparam);
}

void AnnounceToExternalEditors() {
    if (S().fd >= 0) broadcast(EditorMessage::Open, kEditorHello, 0);
}

// Sends the packet with the path's bytes directly behind it and no terminating zero; lparam
// carries their number. A path of 20 bytes makes a datagram of 44. True means that at least one
// linked editor's socket accepted it.
bool SendPathToExternalEditors(int32_t wparam, const std::string& path) {
    if (S().fd < 0 || path.size() > kMaxHandOverPath) return false;
    Packet p{};
    std::memcpy(p.tag, kTag, 4);
    p.kind = uint16_t(EditorMessage::Sync);
    p.wparam = wparam;
    p.lparam = int64_t(path.size());
    std::vector<char> datagram(sizeof p + path.size());
    std::memcpy(datagram.data(), &p, sizeof p);
    std::memcpy(datagram.data() + sizeof p, path.data(), path.size());
    bool any = false;
    for (const EditorPeer& peer : EditorLink().linked) {
        sockaddr_un addr;
        socklen_t len;
        if (peer.find('/') != std::string::npos || !make_address(peer, &addr, &len)) continue;
        any |= sendto(S().fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<sockaddr*>(&addr), len) == ssize_t(datagram.size());
    }
    return any;
}

// A single linked editor is the answer even if it never declared itself primary. With none or
// several, the primary is returned, which may be empty.
EditorPeer LinkedEditorWindow() {
    const EditorLinkState& l = EditorLink();
    return l.linked.size() == 1 ? l.linked.front() : l.primary;
}

// Sends no close message, so peers learn of the end only if BroadcastEditorClose ran before.
void EditorLinkTestReset() {
    Socket& s = S();
    if (s.fd >= 0) close(s.fd);
    if (!s.path.empty()) unlink(s.path.c_str());
    s = Socket{};
    EditorLink() = EditorLinkState{};
}

} // namespace mizar::app
