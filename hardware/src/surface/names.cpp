// Element names, numbers and labels: the display name from the element's data, the module or the
// name saved when the data went; the number from the run's pattern; the label the windows show.
#include <algorithm>
#include <cstring>
#include <string>

#include "hardware/surface/device_undo.h"
#include "hardware/surface/files.h"
#include "hardware/surface/refresh.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
constexpr uint32_t kExtraNameField = 20; // the saved-name handle of an extra record

// Besides the element count, the handle must be large enough to hold the header and the elements
// up to and including k, so ElementAt() can be read after this check.
bool element_valid(int32_t k) {
    Handle d = L().current;
    return d && k >= 0 && k < ElementCount(d) && HasElements(d) &&
           app::HandleGetSize(d) >= kDeviceHeaderBytes + kElementBytes * uint32_t(k + 1);
}
// Zero has one digit; 127 gives 3.
int decimal_digits(uint32_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}
} // namespace

// Tries the element's data or the module first, then the saved name, and answers the terminator's
// position. An invalid k returns the buffer untouched, without a terminator, so callers check k or
// fill the buffer beforehand.
char* SurfaceElementDisplayName(char* buffer, int32_t k, int32_t capacity) {
    if (!buffer || capacity <= 0 || !element_valid(k)) return buffer;
    Handle d = L().current;
    SurfaceModInfo* mi = DeviceModInfo(d);
    const SurfaceElementType* t = SurfaceElementTypeAt(mi, ElementAt(d, k)[3]);
    // One place stays free for the terminator, whatever capacity the caller gives.
    const int32_t room = std::min(capacity - 1, kSurfaceLabelChars);
    const int32_t length = t ? std::min<int32_t>(t->name_length, room) : 0;
    int32_t n = 0;
    Handle data = ElementDataHandle(d, k);
    if (t && t->name_offset >= 0 && data) {
        // The name field as the type places it, but only what lies inside the element's data.
        const uint32_t size = app::HandleGetSize(data), at = uint32_t(t->name_offset);
        // With 100 bytes of data, the name at 96 and a length of 10, only 4 bytes are read. An
        // offset past the end gives 0.
        const int32_t inside = at < size ? int32_t(std::min<uint32_t>(size - at, uint32_t(length))) : 0;
        while (n < inside && data->data[at + uint32_t(n)])
            buffer[n] = char(data->data[at + uint32_t(n)]), ++n;
    } else if (mi && mi->element_name_entry) {
        char name[kSurfaceLabelChars + 1] = {};
        const int32_t written = mi->element_name_entry(reinterpret_cast<intptr_t>(name), k);
        // The module's count is not taken as it comes: a negative one becomes 0 and a long one is
        // cut to the type's length. Without a type the length is 0, which leads on to the saved
        // name.
        n = std::clamp(written, 0, length);
        std::memcpy(buffer, name, size_t(n));
    }
    // Also reached when the data holds an empty name, not only when there is no data.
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

// The pattern is pairs of a character and a radix, worked like a number with a different base at
// each place. Pairs 'A',8 and '1',8 with n = 10: the last place takes 10 % 8 = 2 and gives '3',
// the 1 left over turns 'A' into 'B', and the result is "B3". The answer is the terminator's
// position.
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
    // A zero character ends the pattern. Only the first byte of a pair is tested, as a radix may
    // be 0.
    while (pattern[2 * pairs] && pairs < 1024)
        ++pairs;
    uint32_t number = uint32_t(std::max(n, 0));
    for (size_t i = pairs; i-- > 0;) {
        const uint8_t raw = uint8_t(pattern[2 * i]), radix = uint8_t(pattern[2 * i + 1]);
        const bool suppress = raw & 0x80;
        const char c = char(raw & 0x7F);
        // A blank adds its radix to the number for the places to its left: '0',128 followed by '
        // ',1 makes n = 0 read "001".
        if (c == ' ') {
            number += radix;
            text += ' ';
            // Marked so that blanks at the end can be dropped later, while those from zero
            // suppression stay.
            from_blank += '1';
        } else if (radix == 0) {
            text += c;
            from_blank += '0';
        } else {
            const uint32_t r = number % radix;
            number /= radix;
            if (c >= '0' && c <= '9') {
                const uint32_t digit = uint32_t(c - '0'), value = digit + r;
                // The width comes from the largest value the place can reach, so a run lines up:
                // '1' with radix 128 goes up to 128 and always takes 3 digits.
                const int width = decimal_digits(radix - 1 + digit);
                uint32_t v = value;
                for (int w = 0; w < width; ++w) {
                    const bool leading = w > 0 && v == 0;
                    char out = char('0' + v % 10);
                    // A single digit goes blank only if nothing is left for the places before it:
                    // with two places of radix 10, 7 gives " 7" but 107 keeps its middle zero.
                    if (width == 1 && suppress && out == '0' && number == 0) out = ' ';
                    // The last digit is never blanked here, so a suppressed 0 in three places
                    // shows two blanks and a 0.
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
    // Numbers count from the run's first element, not from the start of the device.
    if (run && run->number_pattern)
        end = FormatSurfaceElementNumber(run, buffer, run->number_pattern, k - run->first, capacity);
    // An edit buffer that got no number shows 'E' in its place, if there is room beside the
    // terminator.
    if (end == buffer && (platform::le16(ElementAt(L().current, k)) & kElemEditBuffer) && capacity > 1)
        *end++ = 'E';
    *end = 0;
    return end;
}

// Joins "Edit ", type name, number and quoted name, leaving out the parts that are empty: Voice B3
// "Piano". The buffer must hold kSurfaceLabelChars + 1 bytes. An invalid element or a missing
// module gives an empty label.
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
    // Names may be padded with blanks; one made only of blanks adds no quotes at all.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (!name.empty()) label += " \"" + name + "\"";
    // The cut falls on the finished label, so a long name can lose its closing quote.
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

int32_t RenameSurfaceElementCommand(int32_t command) {
    Handle d = L().current;
    const SelectionSummary sel = CountSelectedSurfaceElements(d);
    // A rename needs exactly one selected element; none or several disable the command.
    const int32_t first = sel.all == 1 ? FirstSelectedSurfaceElement() : -1;
    const bool enabled = first >= 0 && CanRenameSurfaceElement(first);
    if (command & 0x100) return enabled ? 1 : 0;
    return enabled ? RenameSurfaceElement(first) : 0;
}

namespace {
// Text entry calls back without arguments, so the name and element wait here between
// RenameSurfaceElement() and FinishSurfaceElementRename(). There is room for one rename at a time.
char g_rename_name[256] = {};
int32_t g_rename_element = -1;
} // namespace
char* SurfaceRenameBuffer() {
    return g_rename_name;
}

// Starts the rename only: the current name is copied out, the message released and text entry
// begun. A 1 means that entry has begun, not that the name has changed.
int32_t RenameSurfaceElement(int32_t k) {
    if (!CanRenameSurfaceElement(k)) return 0;
    if (!SurfaceElementValueObject(k)) return 0;
    SurfaceMessageDescriptor d;
    if (!PrepareSurfaceMessage(&d, k)) return 0;
    Handle h = static_cast<Handle>(d.handle);
    const int32_t n = std::clamp<int32_t>(d.name_length, 0, 255);
    // A name field that does not lie wholly inside the message starts the entry with an empty
    // name.
    const bool inside = d.name_offset >= 0 && h && d.name_offset + n <= int32_t(app::HandleGetSize(h));
    std::memcpy(g_rename_name, inside ? h->data + d.name_offset : reinterpret_cast<const uint8_t*>(""),
                size_t(inside ? n : 0));
    g_rename_name[inside ? n : 0] = 0;
    ReleaseSurfaceMessage(&d);
    g_rename_element = k;
    SurfaceWindow* w = CurrentSurfaceWindow();
    const auto& sv = SurfaceWindowServicesSet();
    if (!w || !sv.begin_text_entry) return 0;
    return sv.begin_text_entry(*w, k, g_rename_name, 255, &FinishSurfaceElementRename) ? 1 : 0;
}

void FinishSurfaceElementRename() {
    const int32_t k = g_rename_element;
    // Cleared first, so a second call finds -1 and stops at the check below.
    g_rename_element = -1;
    if (!element_valid(k)) return;
    const int32_t n = int32_t(strnlen(g_rename_name, 255));
    uint32_t& state = SurfaceEngineState();
    const uint32_t kept = state;
    state |= 0x40;
    SurfaceMessageDescriptor d;
    if (!PrepareSurfaceMessage(&d, k)) {
        state = kept;
        return;
    }
    Handle h = static_cast<Handle>(d.handle);
    const int32_t old_length = d.name_length;
    // Room for the new name behind the old one; a shorter name gives up the old name's tail
    // (taken from behind the new length, inside the handle). A failure drops the rename.
    if (n == old_length || SurfaceInsertBytes(h, d.name_offset + std::min(n, old_length), n - old_length)) {
        // Anything above 127 becomes a blank, so the stored name stays within 7 bits.
        for (int32_t i = 0; i < n; ++i)
            if (uint8_t(g_rename_name[i]) > 127) g_rename_name[i] = ' ';
        std::memcpy(h->data + d.name_offset, g_rename_name, size_t(n));
        // A data position behind the name moves along with it: from 10 characters to 6 it goes
        // back by 4.
        if (d.offset > d.name_offset) d.offset += n - old_length;
        state |= 0x02;
        d.name_length = int16_t(n);
        BeginSurfaceUndo("Rename");
        // Recorded before the store, while the element still has its old contents.
        RecordSurfaceElementUndo(k);
        StoreSurfaceElementMessage(k, &d, SurfaceElementSource(k));
        uint8_t* e = ElementAt(L().current, k);
        // Set after the store, because StoreSurfaceElementMessage() clears this flag as its last
        // step.
        if (GetSurfaceElementDataSize(k) > 0)
            platform::put_le16(e, uint16_t(platform::le16(e) | kElemEdited));
    }
    ReleaseSurfaceMessage(&d);
    // Only the low half goes back to what it was; the high half keeps what the calls in between
    // left there.
    state = (state & 0xFFFF0000u) | (kept & 0xFFFF);
}

// Hands the message to the module's record entry, then updates marks and sends the element.
// Answers k, or -1 on failure.
int32_t StoreSurfaceElementMessage(int32_t k, SurfaceMessageDescriptor* d, int32_t source) {
    SurfaceModInfo* mi = DeviceModInfo(L().current);
    if (!mi || !mi->record_entry || !d || !element_valid(k)) return -1;
    uint32_t& state = SurfaceEngineState();
    const uint16_t base = uint16_t(state & 0xFFFF & ~0x20u);
    state = (state & 0xFFFF0000u) | base;
    // The low half of the state travels to the module in d->flags and back again, so the 0x10 test
    // further down sees what the module left there.
    d->flags = base;
    const intptr_t r = reinterpret_cast<intptr_t>(mi->record_entry(d, k));
    state = (state & 0xFFFF0000u) | d->flags;
    // Only this negative range counts as an error; zero and every other value mean the message was
    // taken.
    if (r >= -16777215 && r <= -1) return -1;
    uint8_t* e = ElementAt(L().current, k);
    if ((platform::le16(e) & kElemEditBuffer) && source != 0xFFFF) SurfaceElementSource(-k, source);
    if (!(state & 0x10)) MarkSurfaceElementDirty(k);
    if (SurfaceImportFlag()) platform::put_le16(e, uint16_t(platform::le16(e) | kElemSelected));
    if (!SurfaceRefreshSuspended()) SendSurfaceElementWhole(k);
    platform::put_le16(e, uint16_t(platform::le16(e) & ~kElemEdited));
    return k;
}

namespace {
int32_t (*g_value_object_finder)(int32_t) = nullptr;
}
void SetSurfaceValueObjectFinder(int32_t (*find)(int32_t k)) {
    g_value_object_finder = find;
}
// Answers 0 until a finder has been set, which makes RenameSurfaceElement() refuse.
int32_t SurfaceElementValueObject(int32_t k) {
    if (!element_valid(k)) return 0;
    return g_value_object_finder ? g_value_object_finder(k) : 0;
}

} // namespace mizar::hardware::surface
