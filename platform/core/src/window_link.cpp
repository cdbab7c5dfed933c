/*
 * Lets programs of one user exchange framed requests and answers over Unix stream sockets, one
 * connection per request. Opening binds a socket file named after a token in a common folder, and
 * peers are found by listing that folder. Sending connects to the peer's file, writes a five-word
 * header and the payload, then waits for a two-word reply. Incoming requests reach the registered
 * callback only from inside the poll function, which a waiting send also calls. All functions
 * share one global endpoint without a lock, so they belong on one thread.
 */
#include "platform/core/window_link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/instance_lock.h"

namespace mizar::platform {
namespace {

constexpr uint32_t kFrameMark = 0x4B4C5A4D; // "MZLK"
constexpr uint32_t kReadMs = 250;           // a connected peer gets this long to send its request
constexpr const char* kPrefix = "link-";

struct Endpoint {
    std::string folder;
    LinkToken token = 0;
    // Doubles as the open flag: -1 while closed.
    int fd = -1;
    LinkServe serve = nullptr;
    // Counts the poll calls now on the stack; a callback that sends can enter poll again.
    int depth = 0;
};
Endpoint g_end;

std::string path_of(LinkToken t) {
    // The folder must already end in '/', which opening ensures: "/run/x/" and 42 give
    // "/run/x/link-42".
    return g_end.folder + kPrefix + std::to_string(t);
}

bool address_of(const std::string& path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // Strictly shorter, so the zeroed buffer keeps a terminating zero after the copy.
    if (path.size() >= sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.c_str(), path.size());
    return true;
}

using Clock = std::chrono::steady_clock;
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped because poll takes a negative timeout as waiting forever. Less than a full
    // millisecond left truncates to 0 and counts as expired.
    return int(std::max<long long>(0, left));
}

// Reads or writes all of `n` bytes before the deadline.
bool transfer(int fd, void* buffer, size_t n, bool writing, Clock::time_point deadline) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        // The call is tried before any waiting, so the deadline matters only once the socket would
        // block. MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE.
        const ssize_t r =
            writing ? ::send(fd, p + done, n - done, MSG_NOSIGNAL) : ::recv(fd, p + done, n - done, 0);
        if (r > 0) {
            done += size_t(r);
            continue;
        }
        // The peer closed early; a partly moved block counts as failure.
        if (r == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd pf{fd, short(writing ? POLLOUT : POLLIN), 0};
        const int left = remaining_ms(deadline);
        if (left == 0 || ::poll(&pf, 1, left) <= 0) return false;
    }
    return true;
}

// Only programs of this user take part: the folder is private, and the peer is checked too.
bool same_user(int fd) {
    ucred c{};
    socklen_t len = sizeof c;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &len) == 0 && c.uid == ::geteuid();
}

void serve_one(int fd) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReadMs);
    uint32_t head[5];
    // The header words are mark, sender token, kind, code and payload size, in host byte order as
    // both ends share a machine. The size is checked before it decides an allocation.
    if (!same_user(fd) || !transfer(fd, head, sizeof head, false, deadline) || head[0] != kFrameMark ||
        head[4] > kLinkMaxRecord)
        return;
    std::vector<uint8_t> data(head[4]);
    if (head[4] && !transfer(fd, data.data(), data.size(), false, deadline)) return;
    LinkRequest request;
    request.sender = head[1];
    request.kind = head[2] == uint32_t(LinkKind::Probe) ? LinkKind::Probe : LinkKind::CopyData;
    request.code = head[3];
    // Points into the local vector, so a callback that keeps the bytes must copy them.
    request.data = data.empty() ? nullptr : data.data();
    request.size = head[4];
    const int32_t answer = g_end.serve ? g_end.serve(request) : 0;
    const uint32_t reply[2] = {kFrameMark, uint32_t(answer)};
    // The reply gets a fresh time limit, since the callback may have used up the first one.
    transfer(fd, const_cast<uint32_t*>(reply), sizeof reply, true,
             Clock::now() + std::chrono::milliseconds(kReadMs));
}

} // namespace

bool LinkEndpointOpen(const std::string& folder, LinkToken token) {
    // Must come before the folder and token change, because closing rebuilds the old socket's path
    // from them.
    LinkEndpointClose();
    g_end.folder = folder.empty() ? UserRuntimeDirectory() : folder;
    if (g_end.folder.empty()) return false;
    if (g_end.folder.back() != '/') g_end.folder += '/';
    g_end.token = token ? token : LinkToken(::getpid());
    sockaddr_un a;
    const std::string path = path_of(g_end.token);
    if (!address_of(path, &a)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    ::chmod(path.c_str(), 0600);
    // Stored only after listen succeeds, so a failed open leaves the endpoint closed.
    g_end.fd = fd;
    return true;
}

void LinkEndpointClose() {
    if (g_end.fd >= 0) {
        ::close(g_end.fd);
        ::unlink(path_of(g_end.token).c_str());
    }
    g_end.fd = -1;
}

bool LinkEndpointIsOpen() {
    return g_end.fd >= 0;
}
LinkToken LinkEndpointToken() {
    return g_end.fd >= 0 ? g_end.token : 0;
}
int LinkEndpointFd() {
    return g_end.fd;
}
void LinkEndpointSetServer(LinkServe serve) {
    // Opening and closing leave the callback in place; with null, requests are answered 0.
    g_end.serve = serve;
}

std::vector<LinkToken> LinkEndpointPeers() {
    std::vector<LinkToken> out;
    if (g_end.fd < 0) return out;
    DIR* d = ::opendir(g_end.folder.c_str());
    if (!d) return out;
    const size_t prefix = std::strlen(kPrefix);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Ten digits fit the largest token, 4294967295; the range check below rejects the likes of
        // 9999999999.
        if (name.compare(0, prefix, kPrefix) != 0 || name.size() == prefix || name.size() > prefix + 10)
            continue;
        if (name.find_first_not_of("0123456789", prefix) != std::string::npos) continue;
        const unsigned long t = std::stoul(name.substr(prefix));
        if (t == 0 || t > 0xFFFFFFFFul || LinkToken(t) == g_end.token) continue;
        // A file proves no live program: a stale one is listed until a send to it is refused.
        out.push_back(LinkToken(t));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

int32_t LinkEndpointSend(LinkToken to, LinkKind kind, uint32_t code, const void* data, uint32_t size,
                         uint32_t timeout_ms) {
    if (g_end.fd < 0 || to == 0 || size > kLinkMaxRecord || (size && !data)) return 0;
    sockaddr_un a;
    if (!address_of(path_of(to), &a)) return 0;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int32_t answer = 0;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS ||
              errno == EAGAIN;
    // Nobody listens: the endpoint of a program that ended without closing it.
    if (!ok && errno == ECONNREFUSED) ::unlink(path_of(to).c_str());
    if (ok) {
        uint32_t head[5] = {kFrameMark, g_end.token, uint32_t(kind), code, size};
        ok = transfer(fd, head, sizeof head, true, deadline) &&
             (size == 0 || transfer(fd, const_cast<void*>(data), size, true, deadline));
    }
    // While the answer is awaited, requests to this program are served: the peer may call back.
    while (ok) {
        // Rebuilt each round because a served callback may close or reopen the endpoint; poll
        // skips a negative descriptor.
        pollfd pf[2] = {{fd, POLLIN, 0}, {g_end.fd, POLLIN, 0}};
        const int left = remaining_ms(deadline);
        if (left == 0) break;
        const int r = ::poll(pf, 2, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (pf[1].revents & POLLIN) LinkEndpointPoll(0);
        // A hang-up without data also comes here; the read then fails and the answer stays 0.
        if (pf[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint32_t reply[2];
            if (transfer(fd, reply, sizeof reply, false, deadline) && reply[0] == kFrameMark)
                answer = int32_t(reply[1]);
            break;
        }
    }
    ::close(fd);
    // 0 can mean failure, timeout or a peer that answered 0.
    return answer;
}

int LinkEndpointPoll(uint32_t wait_ms) {
    if (g_end.fd < 0) return 0;
    // Nested serving stays shallow: a peer that keeps calling back cannot grow the stack forever.
    if (g_end.depth > 8) return 0;
    ++g_end.depth;
    int served = 0;
    if (wait_ms > 0) {
        pollfd pf{g_end.fd, POLLIN, 0};
        ::poll(&pf, 1, int(wait_ms));
    }
    // Drains the queue: the listening socket is non-blocking, so accept fails once nobody waits,
    // or once a callback has closed the endpoint.
    for (;;) {
        const int c = ::accept4(g_end.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) break;
        serve_one(c);
        ::close(c);
        // Counts accepted connections, including those dropped for a bad header or another user.
        ++served;
    }
    --g_end.depth;
    return served;
}

} // namespace mizar::platform
