#include <cstdio>
#include <cstring>

#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {
constexpr size_t kUniqueBaseLimit = 24;
constexpr int kUniqueTries = 100000;

// The name with one more step of numbering: a "#n" ending the base counts on, else "#counter"
// goes behind the base (cut at the limit) and the counter counts up.
std::string next_name(const std::string& name, int& counter) {
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    std::string base = name.substr(0, name.size() - extension.size());
    size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9')
        --digits;
    if (digits < base.size() && digits > 0 && base[digits - 1] == '#' && base.size() - digits < 10) {
        const long n = std::stol(base.substr(digits));
        return base.substr(0, digits - 1) + "#" + std::to_string(n + 1) + extension;
    }
    if (base.size() > kUniqueBaseLimit) base.resize(kUniqueBaseLimit);
    return base + "#" + std::to_string(counter++) + extension;
}
} // namespace

std::string MakeFileNameUnique(const std::string& name,
                               const std::function<bool(const std::string&)>& exists) {
    std::string candidate = name;
    int counter = 1;
    for (int i = 0; i < kUniqueTries && exists(candidate); ++i)
        candidate = next_name(candidate, counter);
    return candidate;
}

void OpenTlWriter::Append(std::string_view text) {
    if (fill_ + text.size() > kBufferSize) Flush();
    // A piece longer than the buffer goes out in buffer-sized parts.
    while (text.size() > kBufferSize) {
        std::memcpy(buffer_, text.data(), kBufferSize);
        fill_ = kBufferSize;
        Flush();
        text.remove_prefix(kBufferSize);
    }
    std::memcpy(buffer_ + fill_, text.data(), text.size());
    fill_ += text.size();
}

void OpenTlWriter::AppendNumber(int64_t value) {
    Append(std::to_string(value));
}

void OpenTlWriter::Flush() {
    if (fill_ == 0) return;
    if (ok_ && !write_(position_, buffer_, fill_)) ok_ = false;
    position_ += int64_t(fill_);
    fill_ = 0;
}

bool OpenTlWriter::Close() {
    Append("#");
    Flush();
    return ok_;
}

void OpenTlAppendFileBlock(OpenTlWriter& writer, const std::string& volume_type, uint32_t serial,
                           const std::string& path) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%x", unsigned(serial));
    writer.Append("FILE{VLTY(\"");
    writer.Append(volume_type);
    writer.Append("\")VLNM(\"");
    writer.Append(hex);
    writer.Append("\")DSNM(\"");
    writer.Append(OpenTlDoubleBackslashes(path));
    writer.Append("\")}");
}

} // namespace mizar::interchange
