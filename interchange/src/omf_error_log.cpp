/*
 * Writes numbered import messages to a log file that is created on the first message, replacing an
 * old one, so a run without messages leaves the folder untouched.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "interchange/interchange.h"

namespace mizar::interchange {

std::string OmfErrorLog::path() const {
    std::string p = folder_;
    if (!p.empty() && p.back() != '/') p += '/';
    return p + kName;
}

void OmfErrorLog::Log(const std::string& message) {
    if (!tried_) {
        tried_ = true;
        const std::string p = path();
        if (unlink(p.c_str()) != 0 && errno != ENOENT)
            DebugTrace("The old OMF error log could not be deleted\n");
        // Mode "x" refuses an existing file, so a log that could not be deleted is not
        // overwritten; messages are then counted as dropped.
        file_ = std::fopen(p.c_str(), "wx");
    }
    if (!file_) {
        ++dropped_;
        return;
    }
    const std::string entry = std::to_string(logged_ + 1) + " : " + message;
    // Each entry is flushed, so the log holds what happened even when the import goes no further.
    if (std::fwrite(entry.data(), 1, entry.size(), file_) != entry.size() || std::fflush(file_) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        ++dropped_;
        return;
    }
    ++logged_;
}

OmfErrorLog::~OmfErrorLog() {
    if (file_) std::fclose(file_);
}

} // namespace mizar::interchange
