#pragma once
// What the converters of foreign banks share: a source file whose every read is checked against
// its size, and names from file content made safe to use as file and folder names.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "audio/engine/file_names.h"
#include "audio/files/pool_entry.h"

namespace mizar::sampler::detail {

inline uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline bool Is(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// The source's bytes: a memory image for files below `memory_limit`, else reads from the file.
class SourceFile {
public:
    bool Open(const std::string& path, int64_t memory_limit) {
        file_.open(path, std::ios::binary);
        if (!file_) return false;
        file_.seekg(0, std::ios::end);
        size_ = int64_t(file_.tellg());
        if (size_ < 0) return false;
        if (size_ < memory_limit) {
            image_.resize(size_t(size_));
            file_.seekg(0);
            if (!file_.read(reinterpret_cast<char*>(image_.data()), size_)) image_.clear();
            file_.clear();
        }
        return true;
    }
    bool Read(int64_t offset, void* out, int64_t count) {
        if (offset < 0 || count < 0 || offset > size_ || count > size_ - offset) return false;
        if (count == 0) return true;
        if (!image_.empty()) {
            std::memcpy(out, image_.data() + offset, size_t(count));
            return true;
        }
        file_.clear();
        file_.seekg(offset);
        return bool(file_.read(static_cast<char*>(out), count));
    }
    int64_t size() const { return size_; }
    bool in_memory() const { return !image_.empty(); }

private:
    std::ifstream file_;
    std::vector<uint8_t> image_;
    int64_t size_ = 0;
};

// A sanitized file or folder name of at most `length` characters: never empty, "." or "..".
inline std::string SafeName(std::string name, size_t length, const char* fallback) {
    const size_t end = name.find('\0');
    if (end != std::string::npos) name.resize(end);
    if (name.size() > length) name.resize(length);
    audio::FileNameSanitize(name, ' ');
    if (name.empty() || name == "." || name == "..") name = fallback;
    return name;
}

inline std::string WithExtension(const std::string& name, const std::string& extension) {
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
}

inline bool MakeFolder(app::FileSpec& spec) {
    return audio::files::FolderSpecMakeSubfolder(spec) == 0;
}

} // namespace mizar::sampler::detail
