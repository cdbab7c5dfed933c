// Element names, numbers and labels: the display name from the element's data, the module or the
// name saved when the data went; the number from the run's pattern; the label the windows show.
#include <algorithm>
#include <cstring>
#include <string>

#include "hardware/surface/refresh.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
constexpr uint32_t kExtraNameField = 20; // the saved-name handle of an extra record

bool element_valid(int32_t k) {
    Handle d = L().current;
    return d && k >= 0 && k < ElementCount(d) && HasElements(d) &&
           app::HandleGetSize(d) >= kDeviceHeaderBytes + kElementBytes * uint32_t(k + 1);
}
int decimal_digits(uint32_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}
} // namespace

char* SurfaceElementDisplayName(char* buffer, int32_t k, int32_t capacity) {
    if (!buffer || capacity <= 0 || !element_valid(k)) return buffer;
    Handle d = L().current;
    SurfaceModInfo* mi = DeviceModInfo(d);
    const SurfaceElementType* t = SurfaceElementTypeAt(mi, ElementAt(d, k)[3]);
    const int32_t room = std::min(capacity - 1, kSurfaceLabelChars);
    const int32_t length = t ? std::min<int32_t>(t->name_length, room) : 0;
    int32_t n = 0;
    Handle data = ElementDataHandle(d, k);
    if (t && t->name_offset >= 0 && data) {
        // The name field as the type places it, but only what lies inside the element's data.
        const uint32_t size = app::HandleGetSize(data), at = uint32_t(t->name_offset);
        const int32_t inside = at < size ? int32_t(std::min<uint32_t>(size - at, uint32_t(length))) : 0;
        while (n < inside && data->data[at + uint32_t(n)])
            buffer[n] = char(data->data[at + uint32_t(n)]), ++n;
    } else if (mi && mi->element_name_entry) {
        char name[kSurfaceLabelChars + 1] = {};
        const int32_t written = mi->element_name_entry(reinterpret_cast<intptr_t>(name), k);
        n = std::clamp(written, 0, length);
        std::memcpy(buffer, name, size_t(n));
    }
    if (n == 0) {
        if (const uint8_t* x = FindSurfaceElementExtra(k)) {
            Handle saved = static_cast<Handle>(SurfaceObjectOf(platform::le32(x + kExtraNameField)));
            if (saved) {
                n = int32_t(std::min<uint32_t>(app::HandleGetSize(saved), uint32_t(length ? length : room)));
                std::memcpy(buffer, saved->data, size_t(n));
                n = int32_t(strnlen(buffer, size_t(n)));
            }
        }
    }
    buffer[n] = 0;
    return buffer + n;
}

char* FormatSurfaceElementNumber(const SurfaceElementRun*, char* buffer, const char* pattern, int32_t n,
                                 int32_t capacity) {
    if (!buffer || capacity <= 0) return buffer;
    if (!pattern) {
        *buffer = 0;
        return buffer;
    }
    // Positions are written from the least significant pattern pair backwards.
    std::string text;       // reversed
    std::string from_blank; // reversed, 1 where a blank pattern character produced the position
    size_t pairs = 0;
    while (pattern[2 * pairs] && pairs < 1024)
        ++pairs;
    uint32_t number = uint32_t(std::max(n, 0));
    for (size_t i = pairs; i-- > 0;) {
        const uint8_t raw = uint8_t(pattern[2 * i]), radix = uint8_t(pattern[2 * i + 1]);
        const bool suppress = raw & 0x80;
        const char c = char(raw & 0x7F);
        if (c == ' ') {
            number += radix;
            text += ' ';
            from_blank += '1';
        } else if (radix == 0) {
            text += c;
            from_blank += '0';
        } else {
            const uint32_t r = number % radix;
            number /= radix;
            if (c >= '0' && c <= '9') {
                const uint32_t digit = uint32_t(c - '0'), value = digit + r;
                const int width = decimal_digits(radix - 1 + digit);
                uint32_t v = value;
                for (int w = 0; w < width; ++w) {
                    const bool leading = w > 0 && v == 0;
                    char out = char('0' + v % 10);
                    if (width == 1 && suppress && out == '0' && number == 0) out = ' ';
                    if (leading && suppress) out = ' ';
                    text += out;
                    from_blank += '0';
                    v /= 10;
                }
            } else {
                text += char(c + char(r));
                from_blank += '0';
            }
        }
    }
    std::reverse(text.begin(), text.end());
    std::reverse(from_blank.begin(), from_blank.end());
    size_t end = text.size();
    while (end && from_blank[end - 1] == '1')
        --end;
    // A pattern longer than the buffer is cut at the buffer.
    end = std::min(end, size_t(capacity - 1));
    std::memcpy(buffer, text.data(), end);
    buffer[end] = 0;
    return buffer + end;
}

char* SurfaceElementNumberLabel(char* buffer, int32_t k, int32_t capacity) {
    if (!buffer || capacity <= 0) return buffer;
    *buffer = 0;
    if (!element_valid(k)) return buffer;
    char* end = buffer;
    const SurfaceElementRun* run = SurfaceElementRunOf(k);
    if (run && run->number_pattern)
        end = FormatSurfaceElementNumber(run, buffer, run->number_pattern, k - run->first, capacity);
    if (end == buffer && (platform::le16(ElementAt(L().current, k)) & kElemEditBuffer) && capacity > 1)
        *end++ = 'E';
    *end = 0;
    return end;
}

char* SurfaceElementLabel(char* buffer, int32_t k) {
    constexpr int32_t kCapacity = kSurfaceLabelChars + 1;
    *buffer = 0;
    Handle d = L().current;
    SurfaceModInfo* mi = DeviceModInfo(d);
    if (!mi || !element_valid(k)) return buffer;
    std::string label;
    const uint16_t flags = platform::le16(ElementAt(d, k));
    if ((flags & kElemEditBuffer) && !(flags & kElemNoSelectMark)) label += "Edit ";
    const SurfaceElementType* t = SurfaceElementTypeAt(mi, ElementAt(d, k)[3]);
    if (t && t->name) label += t->name;
    char part[kCapacity];
    if (SurfaceElementNumberLabel(part, k, kCapacity) != part) label += std::string(" ") + part;
    char* name_end = SurfaceElementDisplayName(part, k, kCapacity);
    std::string name(part, size_t(name_end - part));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (!name.empty()) label += " \"" + name + "\"";
    if (label.size() > size_t(kSurfaceLabelChars)) label.resize(size_t(kSurfaceLabelChars));
    std::memcpy(buffer, label.data(), label.size());
    buffer[label.size()] = 0;
    return buffer + label.size();
}

std::string SurfaceElementLabelText(int32_t k) {
    char b[kSurfaceLabelChars + 1];
    char* end = SurfaceElementLabel(b, k);
    std::string s(b, size_t(end - b));
    if (s.size() > 79) s.resize(79);
    return s;
}

int32_t CanRenameSurfaceElement(int32_t k) {
    if (!element_valid(k)) return 0;
    if (platform::le16(ElementAt(L().current, k)) & kElemReadOnly) return 0;
    return GetSurfaceElementDataSize(k) > 0 ? 1 : 0;
}

} // namespace mizar::hardware::surface
