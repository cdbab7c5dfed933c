#pragma once
// One running copy per user: a lock file in the user's private runtime folder, held with flock
// for the life of the process (the system drops it when the process ends, even on a crash), and
// beside it a local socket on which the running copy takes lines of text from later starts.
#include <string>
#include <vector>

namespace mizar::platform {

// $XDG_RUNTIME_DIR/mizar-obsidian, or else mizar-obsidian-<uid> in the temporary folder; created
// with mode 0700 and checked to be a real folder of this user that nobody else may enter. Empty
// when no such folder can be had.
std::string UserRuntimeDirectory();

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Acquired, AlreadyRunning, Failed };
    // Takes the lock named `name` and opens the socket. Failed (no private folder, no lock file)
    // lets the program run without the guard.
    Result acquire(const std::string& name);
    void release();
    bool held() const { return lock_fd_ >= 0; }
    // The listening socket (non-blocking), -1 when none; for a loop that waits on it.
    int socket_fd() const { return listen_fd_; }
    // Accepts waiting connections and answers the lines they sent (without line ends). Never blocks
    // for long: a peer gets 200 ms to send its text.
    std::vector<std::string> take_messages();

    // Sends one line to the copy that holds the lock `name`; false when none listens.
    static bool SendToRunning(const std::string& name, const std::string& line);

private:
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::string socket_path_;
};

} // namespace mizar::platform
