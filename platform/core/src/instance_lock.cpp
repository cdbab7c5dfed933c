/*
 * Lets one copy per user and name hold a lock, and lets later copies send it a line of text.
 * acquire takes a file lock in a private folder and then listens on a socket beside it;
 * SendToRunning derives the same socket path and writes there, and the holder collects the lines
 * with take_messages. The lock alone decides who runs: if the socket cannot be set up, acquire
 * still succeeds, but no messages arrive.
 */
#include "platform/core/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mizar::platform {
namespace {

constexpr size_t kMaxLine = 4096;
// Limits each wait for data, not the time for a whole line.
constexpr int kPeerTimeoutMs = 200;

// True when `path` is a folder (not a link) of this user with no access for others.
bool private_folder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

// A folder that already exists is accepted only if it passes the same ownership and mode check,
// since anyone may create names in a shared place such as /tmp.
bool make_private_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return private_folder(path);
}

// Lock names become file names: anything but letters, digits, '-' and '_' turns into '_'.
std::string file_stem(const std::string& name) {
    // Different names can give the same stem: "a b" and "a_b" both become "a_b" and so share one
    // lock.
    std::string out;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
        out.push_back(ok ? c : '_');
    }
    return out.empty() ? std::string("instance") : out;
}

bool socket_address(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // A path that fills sun_path is refused too, which leaves room for the closing zero set by
    // memset.
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    return true;
}

// Stops at a newline, at the size limit, when the peer closes or when a wait times out. Text
// without a newline is returned as it stands; anything after the first newline is dropped.
std::string read_line(int fd) {
    std::string text;
    char buf[512];
    while (text.size() < kMaxLine) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kPeerTimeoutMs) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
        if (text.find('\n') != std::string::npos) break;
    }
    size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    // The last read can overshoot: 4095 bytes held plus 512 read make 4607.
    if (text.size() > kMaxLine) text.resize(kMaxLine);
    return text;
}

} // namespace

// Returns the folder with a trailing slash, or an empty string when no private one can be had. For
// user id 1000 without either variable it is "/tmp/mizar-obsidian-1000/".
std::string UserRuntimeDirectory() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && private_folder(xdg)) {
        std::string dir = std::string(xdg) + "/mizar-obsidian";
        if (make_private_folder(dir)) return dir + "/";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string dir = base + "/mizar-obsidian-" + std::to_string(geteuid());
    if (make_private_folder(dir)) return dir + "/";
    return {};
}

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Result InstanceLock::acquire(const std::string& name) {
    release();
    std::string dir = UserRuntimeDirectory();
    if (dir.empty()) return Result::Failed;
    std::string stem = file_stem(name);
    int fd = open((dir + stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only a lock held through another descriptor means a running copy; other errors are
        // failures.
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::AlreadyRunning : Result::Failed;
    }
    lock_fd_ = fd;
    // Holding the lock makes any socket left by a crashed copy ours to replace.
    socket_path_ = dir + stem + ".socket";
    sockaddr_un addr;
    if (!socket_address(socket_path_, &addr)) return Result::Acquired;
    unlink(socket_path_.c_str());
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return Result::Acquired;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 8) != 0) {
        close(s);
        return Result::Acquired;
    }
    listen_fd_ = s;
    return Result::Acquired;
}

void InstanceLock::release() {
    // The socket goes before the lock. In the other order a new copy could take the lock and bind
    // its socket, and this unlink would then remove it.
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
        listen_fd_ = -1;
    }
    // The lock file stays on disk. If it were deleted, one copy could hold the old file while
    // another locked a new one of the same name.
    if (lock_fd_ >= 0) {
        close(lock_fd_); // drops the flock
        lock_fd_ = -1;
    }
}

std::vector<std::string> InstanceLock::take_messages() {
    std::vector<std::string> lines;
    if (listen_fd_ < 0) return lines;
    for (;;) {
        // The listening socket is non-blocking, so accept4 fails at once when the queue is empty,
        // which ends the loop.
        int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        // Only this user can reach the folder; the peer check guards against a passed descriptor.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid())
            lines.push_back(read_line(c));
        close(c);
    }
    return lines;
}

// True means that the line was handed to the socket, not that the running copy has read it.
bool InstanceLock::SendToRunning(const std::string& name, const std::string& line) {
    std::string dir = UserRuntimeDirectory();
    if (dir.empty()) return false;
    sockaddr_un addr;
    if (!socket_address(dir + file_stem(name) + ".socket", &addr)) return false;
    // Non-blocking: a copy that stopped accepting must not hang the sender.
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return false;
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        std::string text = line.substr(0, kMaxLine) + "\n";
        ok = send(s, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    close(s);
    return ok;
}

} // namespace mizar::platform
