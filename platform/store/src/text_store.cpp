/*
 * Reads and edits whole text files. An edit holds an exclusive lock across read, callback and
 * write, so each writer starts from its predecessor's result.
 */
#include "text_store.h"

#include "platform/core/atomic_file.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mizar::platform::detail {

std::string ReadStoreText(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) text.clear();
    return text;
}

bool UpdateStoreText(const std::string& path, const std::function<bool(std::string&)>& edit) {
    std::string lock_path = path + ".lock";
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return false;
    // A signal can interrupt the wait with EINTR, which just waits again; other errors give up.
    while (flock(lock_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(lock_fd);
            return false;
        }
    }
    std::string text = ReadStoreText(path);
    bool ok = true;
    // When `edit` answers false nothing is written and the result stays true.
    if (edit(text)) ok = WriteFileAtomically(path, text.data(), text.size());
    flock(lock_fd, LOCK_UN);
    close(lock_fd);
    return ok;
}

std::string LowerAscii(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace mizar::platform::detail
