/*
 * Produces OpenTL text through a buffered writer and picks file names that are not taken yet.
 * Small helpers emit token(value) pieces, and the block functions string them together into
 * headers, tracks and events. Everything passes through Append, which hands full buffers to the
 * write callback with a running position. The two header functions leave a list brace open, so the
 * caller must close it after the last entry and before Close.
 */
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
    // At most nine digits are counted on, so the number fits even a 32-bit long. "Kick#9.wav"
    // becomes "Kick#10.wav"; a bare "#" without digits is not a number and takes the path below.
    if (digits < base.size() && digits > 0 && base[digits - 1] == '#' && base.size() - digits < 10) {
        const long n = std::stol(base.substr(digits));
        return base.substr(0, digits - 1) + "#" + std::to_string(n + 1) + extension;
    }
    if (base.size() > kUniqueBaseLimit) base.resize(kUniqueBaseLimit);
    return base + "#" + std::to_string(counter++) + extension;
}
} // namespace

// A free name comes back unchanged. Otherwise "Kick.wav" is tried as "Kick#1.wav", then
// "Kick#2.wav", because each candidate is built from the one before.
std::string MakeFileNameUnique(const std::string& name,
                               const std::function<bool(const std::string&)>& exists) {
    std::string candidate = name;
    int counter = 1;
    for (int i = 0; i < kUniqueTries && exists(candidate); ++i)
        candidate = next_name(candidate, counter);
    return candidate;
}

void OpenTlWriter::Append(std::string_view text) {
    // Flushing first keeps the pieces in order and leaves fill_ at 0, which the loop below relies
    // on when it copies to the start of the buffer.
    if (fill_ + text.size() > kBufferSize) Flush();
    // A piece longer than the buffer goes out in buffer-sized parts.
    while (text.size() > kBufferSize) {
        std::memcpy(buffer_, text.data(), kBufferSize);
        fill_ = kBufferSize;
        Flush();
        text.remove_prefix(kBufferSize);
    }
    // At most kBufferSize bytes remain here and they fit behind fill_; they stay in memory until a
    // later Flush.
    std::memcpy(buffer_ + fill_, text.data(), text.size());
    fill_ += text.size();
}

void OpenTlWriter::AppendNumber(int64_t value) {
    Append(std::to_string(value));
}

// The first failed write sticks: later data is dropped without calling write_, while the position
// still advances. Callers can therefore append without checking and look at the result of Close.
void OpenTlWriter::Flush() {
    if (fill_ == 0) return;
    if (ok_ && !write_(position_, buffer_, fill_)) ok_ = false;
    position_ += int64_t(fill_);
    fill_ = 0;
}

// The end mark must be the last text, so call this once, after every block is closed.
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
    // Only the path is doubled, so callers pass it with single backslashes.
    writer.Append(OpenTlDoubleBackslashes(path));
    writer.Append("\")}");
}

static void append_string(OpenTlWriter& w, const char* token, const std::string& text) {
    w.Append(token);
    w.Append("(\"");
    w.Append(text);
    w.Append("\")");
}

static void append_number(OpenTlWriter& w, const char* token, int64_t value) {
    w.Append(token);
    w.Append("(");
    w.AppendNumber(value);
    w.Append(")");
}

void OpenTlAppendMainHeader(OpenTlWriter& writer, const std::string& name, int32_t song_rate) {
    append_string(writer, "PJNM", name);
    append_number(writer, "SMRT", OpenTlSampleRateCode(song_rate));
    writer.Append("FRRT(2)SASI(2)SNTY(\"WAV\")PUSQ(0)TKSQ(0)TKLS{");
}

// track_count is the one-based number of this track: side 0 with count 3 gives the name "Audio L
// 3" and TKIN 2. A side other than 0 or 1 gives "Audio 3".
void OpenTlAppendTrack(OpenTlWriter& writer, int32_t side_index, int32_t track_count,
                       const OpenTlFileRef& file) {
    const char* side = side_index == 0 ? "L " : side_index == 1 ? "R " : "";
    writer.Append("TRAK{");
    append_string(writer, "TKNM", std::string("Audio ") + side + std::to_string(track_count));
    append_number(writer, "TKIN", track_count - 1);
    writer.Append("TKDS{");
    OpenTlAppendFileBlock(writer, file.volume_type, file.serial, file.path);
    writer.Append("}}");
}

void OpenTlAppendTrackFileHeader(OpenTlWriter& writer, int32_t track_count) {
    append_string(writer, "TKNM", "Track " + std::to_string(track_count));
    writer.Append("STTM(0)EDLS{");
}

void OpenTlAppendEvent(OpenTlWriter& writer, const std::string& name, int64_t start, int64_t length,
                       int64_t offset, const OpenTlFileRef& file) {
    writer.Append("EVNT{");
    append_string(writer, "EDNM", name);
    append_number(writer, "EDPT", start);
    append_number(writer, "EDLN", length);
    writer.Append("RULN(0)RUOF(0)RUSH(0)RDLN(0)RDOF(0)RDSH(0)INGN(1.000)FNGN(1.000)EVMU(0)");
    append_number(writer, "DSOF", offset);
    writer.Append("SNTY(\"WAV\")EVDS{");
    OpenTlAppendFileBlock(writer, file.volume_type, file.serial, file.path);
    writer.Append("}}");
}

} // namespace mizar::interchange
