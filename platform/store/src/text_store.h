#pragma once
// Text files shared between processes: read whole; changed under an exclusive lock on a companion
// ".lock" file and replaced atomically, so concurrent writers never lose each other's changes.
#include <functional>
#include <string>

namespace mizar::platform::detail {

std::string ReadStoreText(const std::string& path);
// Calls `edit` with the current text; when it answers true the new text is written. False when the
// lock, the edit or the write failed.
bool UpdateStoreText(const std::string& path, const std::function<bool(std::string&)>& edit);
std::string LowerAscii(std::string s);

} // namespace mizar::platform::detail
