// Small services of the surface layer that modules and windows use: integer sine and cosine,
// compact texts over word lists, rectangles, the packed date and time, the cancel key, field copies.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hardware/surface/refresh.h"
#include "platform/gui/application.h"
#include "platform/gui/plain_window.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// T[x] = round(100 cos x) for x = 0..90 degrees.
constexpr int8_t kCosTable[91] = {
    100, 100, 100, 100, 100, 100, 99, 99, 99, 99, 98, 98, 98, 97, 97, 97, 96, 96, 95, 95, 94, 93, 93,
    92,  91,  91,  90,  89,  88,  87, 87, 86, 85, 84, 83, 82, 81, 80, 79, 78, 77, 75, 74, 73, 72, 71,
    69,  68,  67,  66,  64,  63,  62, 60, 59, 57, 56, 54, 53, 52, 50, 48, 47, 45, 44, 42, 41, 39, 37,
    36,  34,  33,  31,  29,  28,  26, 24, 22, 21, 19, 17, 16, 14, 12, 10, 9,  7,  5,  3,  2,  0};

// The layer's own words for compact texts (1-based references).
const uint8_t kBuiltInWords[] = "Volume\0Pan\0Mute\0Solo\0Send\0Track\0Channel\0Bank\0Group\0Mode\0Value\0"
                                "Level\0Record\0Play\0Stop\0Insert\0Plug-In\0Fader\0Knob\0Switch\0Display\0"
                                "Memory\0Edit\0Buffer\0Patch\0Program\0Device\0Module\0Setup\0Global\0";
// Must equal the number of words in the table above, since references up to this count are looked
// up without testing for an empty word.
constexpr int kBuiltInCount = 30;
constexpr int kMaxWordDepth = 16;

// Steps over the zero-terminated words one by one and returns a pointer into the list, not a copy.
// References start at 1, so 3 in the built-in words gives "Mute". With a limit of 0 the list must
// end with an empty word.
const uint8_t* nth_text(const uint8_t* list, int n, int count_limit) {
    if (!list || n < 1 || (count_limit > 0 && n > count_limit)) return nullptr;
    const uint8_t* p = list;
    for (int i = 1; i < n; ++i) {
        p += std::strlen(reinterpret_cast<const char*>(p)) + 1;
        // The caller's list ends with an empty word: a reference beyond it is past the list.
        if (count_limit <= 0 && !*p) return nullptr;
    }
    return *p ? p : nullptr;
}

// State shared by all levels of one expansion: nested words write through the same output
// position, and a stop set at one depth ends the levels above it too.
struct Expansion {
    char* begin;
    char* out;
    char* limit; // the last byte, kept for the terminator
    const uint8_t* words;
    std::vector<const uint8_t*> open; // words being expanded, so none refers to itself
    bool stop = false;
    void put(char c) {
        if (out < limit) *out++ = c;
    }
};

// Bytes E0 to E3 take one to four references to the built-in words, E4 to E7 the same from the
// caller's words; each reference is a byte that follows. A word is expanded by recursion and so
// gets its own closing blank: E1 01 02 gives "Volume Pan ".
void expand(Expansion& x, const uint8_t* text) {
    bool closing_blank = true;
    for (const uint8_t* p = text; *p && !x.stop;) {
        const uint8_t b = *p++;
        if (b >= 0xE0 && b <= 0xE7) {
            const bool own = b <= 0xE3;
            for (int i = 0; i < (b & 3) + 1 && *p && !x.stop; ++i) {
                const uint8_t ref = *p++;
                const uint8_t* word =
                    own ? nth_text(kBuiltInWords, ref, kBuiltInCount) : nth_text(x.words, ref, 0);
                if (!word || x.open.size() >= size_t(kMaxWordDepth) ||
                    std::find(x.open.begin(), x.open.end(), word) != x.open.end()) {
                    x.stop = true; // past the list, or a word that refers to itself
                    break;
                }
                x.open.push_back(word);
                expand(x, word);
                x.open.pop_back();
            }
        } else if (b == 0xE8) {
            // Ends this level only: an enclosing text carries on and may still add its own blank.
            closing_blank = false;
            break;
        } else if (b == 0xE9) {
            // Takes back the last character, such as the blank after a word: E0 01 E9 and "s" give
            // "Volumes ".
            if (x.out > x.begin) --x.out;
        } else if (b == 0xEA) {
            if (!p[0] || !p[1]) break;
            const char c = char(p[0]);
            const int n = p[1];
            p += 2;
            for (int i = 0; i < n; ++i)
                x.put(c);
        } else {
            x.put(char(b));
        }
    }
    if (closing_blank && !x.stop && x.out > x.begin && x.out[-1] != ' ') x.put(' ');
}
} // namespace

// Returns 100 times the sine, using sin a = cos(a - 90) so that one quarter of the cosine serves
// the whole circle. Angle 30 reads entry 60 and gives 50; 210 reads entry |210 - 270| = 60 and
// gives -50.
int32_t SinDegrees(int32_t angle) {
    int32_t a = int16_t(angle) % 360;
    // The remainder of a negative angle is negative; without this step -90 would ask for entry 180
    // of a table that ends at 90.
    if (a < 0) a += 360;
    return a < 180 ? kCosTable[std::abs(a - 90)] : -kCosTable[std::abs(a - 270)];
}
int32_t CosDegrees(int32_t angle) {
    return SinDegrees(int16_t(angle) + 90);
}

const uint8_t* SurfaceBuiltInWords() {
    return kBuiltInWords;
}

// The index of the text counts from 0, unlike word references, and must lie within the list
// because its end is not tested. Output beyond the capacity is dropped. The returned pointer
// stands on the terminator, so more text can be appended there.
char* ExpandCompactText(char* destination, const uint8_t* texts, const uint8_t* words, int32_t capacity,
                        int32_t index) {
    if (!destination || capacity <= 0) return destination;
    Expansion x{destination, destination, destination + capacity - 1, words, {}};
    const uint8_t* t = texts;
    for (int32_t i = 0; t && i < index; ++i)
        t += std::strlen(reinterpret_cast<const char*>(t)) + 1;
    if (t) expand(x, t);
    *x.out = 0;
    return x.out;
}

// Replaces b with the overlap even when there is none: spans 0 to 10 and 15 to 25 leave left 15
// and width -5, and the result is false.
bool IntersectSurfaceRects(const SurfaceRect* a, SurfaceRect* b) {
    const int l = std::max(a->left, b->left), t = std::max(a->top, b->top);
    const int r = std::min(a->left + a->width, b->left + b->width),
              d = std::min(a->top + a->height, b->top + b->height);
    *b = SurfaceRect{int16_t(l), int16_t(t), int16_t(r - l), int16_t(d - t)};
    return b->width >= 1 && b->height >= 1;
}
bool UniteSurfaceRects(const SurfaceRect* a, SurfaceRect* b) {
    const int l = std::min(a->left, b->left), t = std::min(a->top, b->top);
    const int r = std::max(a->left + a->width, b->left + b->width),
              d = std::max(a->top + a->height, b->top + b->height);
    *b = SurfaceRect{int16_t(l), int16_t(t), int16_t(r - l), int16_t(d - t)};
    return b->width >= 1 && b->height >= 1;
}

// Year, month and day go into the upper 16 bits, hour, minute and second into the lower. Seconds
// are halved to fit five bits: 13:45:30 becomes 13 << 11 | 45 << 5 | 15 = 0x6DAF. Years before
// 1980 count as 1980.
uint32_t PackSurfaceDateTime(const std::tm& t) {
    return uint32_t(std::max(t.tm_year + 1900 - 1980, 0) & 0x7F) << 25 |
           uint32_t((t.tm_mon + 1) & 0xF) << 21 | uint32_t(t.tm_mday & 0x1F) << 16 |
           uint32_t(t.tm_hour & 0x1F) << 11 | uint32_t(t.tm_min & 0x3F) << 5 |
           uint32_t((t.tm_sec / 2) & 0x1F);
}
uint32_t SurfaceDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return PackSurfaceDateTime(local);
}

namespace {
bool (*g_app_active)() = nullptr;
}
void SetSurfaceAppActiveTest(bool (*active)()) {
    g_app_active = active;
}
int32_t SurfaceUserAbort() {
    if (g_app_active && !g_app_active()) return 0; // keys of other programs are not ours
    return gui::GetAsyncKeyState(0x1B) < 0 ? 1 : 0;
}

// Writes exactly n bytes and no terminator: the text up to its end, then the fill byte. Returns
// the position after the field, so fields can be written in a row.
char* FillSurfaceField(char* destination, const char* text, int32_t n, int32_t fill) {
    int32_t i = 0;
    for (; i < n && text && text[i]; ++i)
        destination[i] = text[i];
    for (; i < n; ++i)
        destination[i] = char(fill);
    return destination + std::max(n, 0);
}
// Takes the text length from the caller, so zero bytes within it are copied rather than ending it
// as in FillSurfaceField.
char* BlankSurfaceField(char* destination, const char* text, int32_t n, int32_t length) {
    if (n <= 0) return destination;
    std::memset(destination, ' ', size_t(n));
    if (text && length > 0) std::memcpy(destination, text, size_t(std::min(n, length)));
    return destination + n;
}
char* CopySurfaceText(char* destination, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    std::memcpy(destination, text, n);
    return destination + n;
}
void StripTrailingByte(char* text, int32_t byte) {
    size_t n = std::strlen(text);
    while (n && text[n - 1] == char(byte))
        text[--n] = 0;
}

// Turns the type into text from its highest byte down: 0x41420043 ends the name with AB%00C.
std::string SurfaceClipboardMime(uint32_t type) {
    std::string s = "application/x-mizar-surface-";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t c = uint8_t(type >> shift);
        // A type is four printable characters; others are written in hex so that no MIME type breaks.
        if (c > 32 && c < 127 && c != '/' && c != ';') {
            s += char(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            s += b;
        }
    }
    return s;
}
int32_t ClipboardClear() {
    return gui::SetClipboardText(std::string()) ? 0 : -1;
}
namespace {
constexpr uint32_t kPlainTextType = 0x54455854; // 'TEXT' travels as the system's plain text
}
int32_t ClipboardPutData(int32_t n, uint32_t type, const void* bytes) {
    if (n < 0 || (n > 0 && !bytes)) return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (type == kPlainTextType) {
        const char* c = static_cast<const char*>(bytes);
        return gui::SetClipboardText(std::string(c, c ? strnlen(c, size_t(n)) : 0)) ? 0 : -1;
    }
    return gui::SetClipboardData(SurfaceClipboardMime(type), std::vector<uint8_t>(p, p + n)) ? 0 : -1;
}
// Returns the size in bytes or a negative code. With a null handle nothing is copied, so a caller
// can ask for the size first.
int32_t ClipboardGetData(Handle into, uint32_t type) {
    std::vector<uint8_t> data;
    if (type == kPlainTextType) {
        const std::string text = gui::ClipboardText();
        if (text.empty()) return -102;
        data.assign(text.begin(), text.end());
    } else if (!gui::ClipboardData(SurfaceClipboardMime(type), data)) {
        return -102; // no data of that type
    }
    if (!into) return int32_t(data.size());
    if (!SurfaceSetHandleSize(into, uint32_t(data.size())) && !data.empty()) return -108;
    if (!data.empty()) std::memcpy(into->data, data.data(), data.size());
    return int32_t(data.size());
}

} // namespace mizar::hardware::surface
