#pragma once
// Profile files: sections of key=value lines, as WIN.INI. Section and key names compare without
// case. Writes replace the file atomically under a file lock; reads see the newest file.
#include <optional>
#include <string>
#include <vector>

namespace mizar::platform {

class ProfileFile {
public:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}
    // WIN.INI: win.ini in the Windows directory.
    static ProfileFile WinIni();

    std::string get_string(const std::string& section, const std::string& key, const std::string& fallback) const;
    // The leading decimal number of the value (with an optional sign), or `fallback` when the key is
    // missing; a value without digits reads 0.
    int get_int(const std::string& section, const std::string& key, int fallback) const;
    std::vector<std::string> keys(const std::string& section) const;
    std::vector<std::string> sections() const;

    // A value of nullopt deletes the key.
    bool write_string(const std::string& section, const std::string& key, const std::optional<std::string>& value);
    bool delete_section(const std::string& section);

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& fallback);
int GetProfileInt(const std::string& section, const std::string& key, int fallback);
bool WriteProfileString(const std::string& section, const std::string& key, const std::optional<std::string>& value);

} // namespace mizar::platform
