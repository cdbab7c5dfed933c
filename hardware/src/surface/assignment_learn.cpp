// Learning a moved control: the selected records take the messages that arrive while learning is
// on; when it ends, stray messages are dropped and the record is completed from the template of
// the device element that sends its message.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "assignment_state.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface_input.h"
#include "state.h"

namespace mizar::hardware::surface {

using detail::A;
using detail::R;

namespace {
constexpr uint32_t kLearnLimit = 256; // the bytes the matcher compares
constexpr uint32_t kLearnTemplateBytes = 4096;
constexpr int32_t kLearnTemplateGap = 32;

// Mode 0 is off, 1 is running and 2 is requested, which RefreshLearnMode turns into 1.
// limit_reported is cleared when learning starts, while limit_reports counts on until
// ResetLearnMode.
struct LearnState {
    std::atomic<int32_t> mode{0};
    bool learned = false, held = false, hint = false, limit_reported = false;
    int32_t display_width = 0;
    int32_t limit_reports = 0;
};
LearnState& LS() {
    static LearnState s;
    return s;
}
// Tells where a message begins inside a learned byte string. The value marks and the closing 0xF7
// do not begin one.
bool is_status(uint8_t b) {
    return b >= 0x80 && b != kValueByte && b != kHighByte && b != 0xF7;
}
bool same_message(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb) {
    if (na != nb) return false;
    for (uint32_t i = 0; i < na; ++i) {
        // Either value mark matches the other, but not a plain data byte. No value ranges are
        // looked at here.
        const bool pa = a[i] == kValueByte || a[i] == kHighByte, pb = b[i] == kValueByte || b[i] == kHighByte;
        if (pa || pb) {
            if (pa != pb) return false;
            continue;
        }
        if (a[i] != b[i]) return false;
    }
    return true;
}
} // namespace

int32_t LearnMode() {
    return LS().mode.load(std::memory_order_acquire);
}
bool& LearnedSomething() {
    return LS().learned;
}
bool& LearnWhileHeld() {
    return LS().held;
}
int32_t& LearnDisplayWidth() {
    return LS().display_width;
}
bool& LearnHintShown() {
    return LS().hint;
}
const char* LearnHintText() {
    return "Slowly move a slider,|turn the knob or press a button.|Then disable button \"Learn Message\"";
}
int32_t LearnedMessageLimitReports() {
    return LS().limit_reports;
}

// The new mode is stored before LearnModeSwitched runs, so LearnMode already gives the new value
// to whatever that calls. Setting the current mode again does nothing, which keeps the records
// from being prepared or finished twice.
void SetLearnMode(int32_t value) {
    LearnState& s = LS();
    const int32_t previous = s.mode.load();
    if (previous == value) return;
    s.mode.store(value, std::memory_order_release);
    QueueSurfaceRefresh(nullptr, reinterpret_cast<intptr_t>(&s.mode), -4);
    LearnModeSwitched(value, previous);
}

int32_t LearnMenuHandler(int32_t parameter) {
    // With bit 0x200 the call only reports the state. Otherwise it switches, and a mode of 1 or 2
    // both go to 0.
    if (parameter & 0x200) return LearnMode();
    SetLearnMode(LearnMode() ? 0 : 1);
    return 1;
}

void LearnModeSwitched(int32_t on, int32_t previous) {
    LearnState& s = LS();
    if (on && previous) return; // requested became running
    if (on) {
        s.learned = false;
        s.hint = false;
        s.limit_reported = false;
        s.held = SurfaceModifierWord() != 0;
        // The undo step is requested before the records are prepared, because preparing takes
        // their messages away.
        RequestSurfaceUndoStep();
        ApplyToSelectedAssignments(&PrepareRecordForLearning, 0);
        return;
    }
    s.held = false;
    s.hint = false;
    if (!s.learned) {
        // The records lost their messages when learning started: without new ones they go.
        DeleteSelectedAssignments(nullptr);
        RebuildAssignmentWindow();
        return;
    }
    ApplyToSelectedAssignments(&FinishLearnedRecord, 0);
    RebuildAssignmentWindow();
}

// Empties the message and sets a placeholder name, which FinishLearnedRecord replaces when it
// finds a matching element with a name. The statistics are cleared too; this happens again for
// each selected record, before any message has arrived.
int32_t PrepareRecordForLearning(Handle record, intptr_t) {
    ResetLearnStatistics();
    uint8_t* r = R(record);
    if ((r[asg::kModeFlags] & kModeMask) != kModeDirect)
        r[asg::kModeFlags] = uint8_t((r[asg::kModeFlags] & ~0x05) | 0x02);
    r[asg::kFormat] = 0;
    static const char kLearned[] = "Learned";
    SetAssignmentItem(record, kItemName, reinterpret_cast<const uint8_t*>(kLearned), 7);
    SetAssignmentItem(record, kItemMessage, nullptr, 0);
    return 1;
}

// Status 0 asks for the highest count of all entries. Any other status asks for its own entry and
// gives 0 when there is none. The table ends at the first entry whose status is 0.
int32_t LearnHistogramCount(uint8_t status, uint8_t data1) {
    const LearnEntry* h = LearnHistogram();
    int32_t best = 0;
    // Program change and channel pressure carry their value in the first data byte, so it does not
    // tell two controls apart and is ignored.
    const bool no_data = status >= 0xC0 && status <= 0xDF;
    for (int i = 0; i < kLearnEntries && h[i].status; ++i) {
        if (status == 0) {
            best = std::max(best, int32_t(h[i].count));
        } else if (h[i].status == status && (no_data || h[i].data1 == data1)) {
            return int32_t(h[i].count);
        }
    }
    return best;
}

// The text is cut to size - 1 characters and always ended with a zero: a buffer of 200 holds at
// most 199. The return value is the length after cutting.
int32_t CopyAssignmentItemText(char* buffer, int32_t size, Handle record, uint8_t tag) {
    if (!buffer || size < 1) return 0;
    buffer[0] = '\0';
    const std::string s = AssignmentItemString(record, tag);
    const int32_t n = std::min(int32_t(s.size()), size - 1);
    std::memcpy(buffer, s.data(), size_t(n));
    buffer[n] = '\0';
    return n;
}

void SetAssignmentItemText(Handle record, const char* text, uint8_t tag) {
    StoreTextItem(record, tag, text ? text : "");
}

void SetAbbreviatedLabel(Handle record, const char* text, int32_t width) {
    const std::string s = AbbreviateDisplayName(std::string(text ? text : ""), width);
    SetAssignmentItem(record, kItemLabel, reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
}

// Searches the templates of the devices on the record's input port for one with the same message.
// The caller owns the result and must free it; null means no element matched.
Handle FindLearnedElement(Handle record) {
    const uint8_t* msg = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(record, kItemMessage, &msg, &n)) return nullptr;
    std::vector<uint8_t> want(msg, msg + n);
    const uint8_t input = R(record)[asg::kInput];
    // Searching changes the selected device, so the loops leave by break or continue and not by
    // return, and the selection is restored at the end.
    Handle previous = CurrentSurfaceDevice();
    Handle found = nullptr;
    for (Handle d = SurfaceDeviceListHead(); d && !found; d = NextSurfaceDevice(d)) {
        const uint8_t port = d->data[devhdr::kInPort];
        if (port != input && !(port == 0 && input == 255)) continue;
        SelectSurfaceDevice(d);
        SurfaceModInfo* mi = BindSurfaceDevice(false);
        if (!mi || !mi->dispatch_entry) continue;
        // Modules number their controls with gaps (the program's own surface has none from 116 to
        // 127): a short run of elements without templates is stepped over, a long one ends the device.
        int32_t empty_run = 0;
        for (int32_t k = 0; k < 4096 && !found; ++k) {
            bool any = false;
            for (int32_t j = 0; j < 4 && !found; ++j) {
                const intptr_t got = SurfaceDispatch(d, 1, k, j);
                // 0 means that this variant has no template. 1 to 100 is no template address
                // either, but it does show that the element exists, so the run of empty elements
                // is broken.
                if (got == 0) continue;
                any = true;
                if (got > 0 && got < 101) continue;
                Handle t = AssignmentFromBytes(reinterpret_cast<const uint8_t*>(got), kLearnTemplateBytes);
                if (!t) continue;
                const uint8_t* tm = nullptr;
                uint32_t tn = 0;
                if (AssignmentItem(t, kItemMessage, &tm, &tn) &&
                    same_message(tm, tn, want.data(), uint32_t(want.size()))) {
                    // Device and element are written into the template because FinishLearnedRecord
                    // copies them from there.
                    SetAsgDevice(R(t), SurfaceIdOf(d));
                    SetAsgElement(R(t), uint32_t(k));
                    LS().display_width = int32_t(SurfaceDispatch(d, 3, k, 1));
                    found = t;
                } else {
                    app::HandleFree(t);
                }
            }
            empty_run = any ? 0 : empty_run + 1;
            if (empty_run >= kLearnTemplateGap) break;
        }
    }
    SelectSurfaceDevice(previous);
    return found;
}

// Drops messages that came in too rarely to belong to the moved control, then fills in the record
// from the matching element. Returns 2 when nothing changed, 1 when the record changed and 0 when
// the shortened message could not be stored.
int32_t FinishLearnedRecord(Handle record, intptr_t) {
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(record, kItemMessage, &d, &n) || n == 0) return 2;
    std::vector<uint8_t> m(d, d + n);
    const int32_t most = LearnHistogramCount(0, 0);
    // With a highest count of 40, a message needs 10 to stay; with 7 it needs 3. The larger share
    // at low counts allows for the few messages a single button press sends.
    const int32_t threshold = most >= 8 ? most / 4 : most / 2;
    bool changed = false;
    size_t marked = std::string::npos;
    for (size_t i = 0; i < m.size(); ++i) {
        if (!is_status(m[i])) continue;
        const int32_t count = LearnHistogramCount(m[i], i + 1 < m.size() ? m[i + 1] : 0);
        if (marked != std::string::npos) {
            // The end of a rare message is known only when the next status byte turns up. In 90 3C
            // 40 B0 07 10, with 90 rare, index 0 is marked, B0 at index 3 triggers the removal,
            // and i goes back to 0, where B0 now stands.
            m.erase(m.begin() + long(marked), m.begin() + long(i));
            i = marked;
            marked = std::string::npos;
            changed = true;
        }
        if (count < threshold) marked = i;
    }
    // A rare message at the very end has no status byte after it, so it is cut off here.
    if (marked != std::string::npos) {
        m.resize(marked);
        changed = true;
    }
    // The shortened message must be stored before the search, since FindLearnedElement reads it
    // from the record.
    if (changed && !SetAssignmentItem(record, kItemMessage, m.data(), uint32_t(m.size()))) return 0;
    Handle t = FindLearnedElement(record);
    if (!t) return changed ? 1 : 2;
    uint8_t* r = R(record);
    const uint8_t* tr = R(t);
    r[asg::kFormat] = tr[asg::kFormat];
    r[asg::kLo7Min] = tr[asg::kLo7Min];
    r[asg::kLo7Max] = tr[asg::kLo7Max];
    // A direct record keeps its own factor and takes the template's flags without the mode bits.
    // Any other record takes both flags and factor whole.
    if ((r[asg::kModeFlags] & kModeMask) != kModeDirect) {
        r[asg::kModeFlags] = tr[asg::kModeFlags];
        SetAsgFactor(r, AsgFactor(tr));
    } else {
        r[asg::kModeFlags] = uint8_t(tr[asg::kModeFlags] & ~kModeMask);
    }
    r[asg::kFlags] |= kAsgSelected;
    SetAsgDevice(r, AsgDevice(tr));
    SetAsgElement(r, AsgElement(tr));
    char text[200];
    if (CopyAssignmentItemText(text, sizeof text, t, kItemName) > 0)
        SetAssignmentItem(record, kItemName, reinterpret_cast<const uint8_t*>(text),
                          uint32_t(std::strlen(text)));
    // The record's own flash text becomes the label, shortened to the width FindLearnedElement got
    // for this element.
    if (CopyAssignmentItemText(text, sizeof text, record, kItemFlash) > 0)
        SetAbbreviatedLabel(record, text, LS().display_width);
    app::HandleFree(t);
    RebuildAssignmentIndexes(1);
    return 1;
}

namespace {
// Carries one message through the single intptr_t argument of ApplyToSelectedAssignments. It lives
// on the caller's stack and is valid only during that call.
struct LearnMessage {
    const uint8_t* bytes;
    int32_t length;
    int32_t port;
};
// Adds the message to one record and undoes the addition if the result exceeds 256 bytes; exactly
// 256 is still kept. The old bytes are copied first, as LearnInputMessage changes the record. The
// notice appears once per learning run, even with several records selected.
int32_t learn_routine(Handle record, intptr_t a) {
    const auto* m = reinterpret_cast<const LearnMessage*>(a);
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    std::vector<uint8_t> before;
    if (AssignmentItem(record, kItemMessage, &d, &n)) before.assign(d, d + n);
    const int32_t r = LearnInputMessage(record, m->bytes, m->length, m->port);
    if (r == 1 && AssignmentItem(record, kItemMessage, &d, &n) && n > kLearnLimit) {
        // Longer messages could never match: the record keeps what it had.
        SetAssignmentItem(record, kItemMessage, before.data(), uint32_t(before.size()));
        LearnState& s = LS();
        if (!s.limit_reported) {
            s.limit_reported = true;
            ++s.limit_reports;
            if (auto show = SurfaceWindowServicesSet().show_status)
                show("The learned message is longer than a control can send; later messages are ignored.");
        }
        return 2;
    }
    return r;
}
} // namespace

int32_t LearnIncomingMessage(const uint8_t* bytes, int32_t length, int32_t port) {
    if (!bytes || length <= 0) return 0;
    // Counted here and not in learn_routine, so a message counts once however many records are
    // selected.
    CountLearnMessage(bytes[0], length > 1 ? bytes[1] : 0);
    // From now on, ending the learn mode finishes the selected records instead of deleting them.
    LS().learned = true;
    LearnMessage m{bytes, length, port};
    return ApplyToSelectedAssignments(&learn_routine, reinterpret_cast<intptr_t>(&m));
}

int32_t LearnFromSurfaceInput() {
    if (!LearnMode()) return 0;
    SurfaceMidiResetInput();
    std::vector<uint8_t> msg;
    for (;;) {
        // Bytes are read as 16 bits so that the end mark 0xFFFF stays distinct from the byte 0xFF.
        uint16_t b = SurfaceMidiReadByte();
        if (b == 0xFFFF) break;
        if (b < 0x80 || b == 0xF7) continue; // data without a status
        msg.assign(1, uint8_t(b));
        if (b == 0xF0) {
            while ((b = SurfaceMidiReadByte()) != 0xFFFF) {
                msg.push_back(uint8_t(b));
                if (b == 0xF7 || msg.size() > 4096) break;
            }
        } else {
            // The number of data bytes by status: B0 takes 2, C0 and D0 take 1, F2 takes 2, F1 and
            // F3 take 1, and the others from F0 up take none.
            int need = b < 0xF0 ? ((b >= 0xC0 && b <= 0xDF) ? 1 : 2)
                                : (b == 0xF2                  ? 2
                                   : (b == 0xF1 || b == 0xF3) ? 1
                                                              : 0);
            while (need-- > 0) {
                b = SurfaceMidiReadByte();
                if (b == 0xFFFF) break;
                // A status byte in place of data belongs to the next message. It is put back for
                // the outer loop, and the short message is passed on as it is.
                if (b >= 0x80) {
                    SurfaceMidiUngetByte();
                    break;
                }
                msg.push_back(uint8_t(b));
            }
        }
        LearnIncomingMessage(msg.data(), int32_t(msg.size()), SurfaceCurrentPort() & 255);
    }
    SurfaceMidiResetInput();
    const int port = SurfaceCurrentPort();
    // The result is 1 when an online device listens on the current port, whether or not a record
    // took a message.
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (DeviceOnline(d) && d->data[devhdr::kInPort] == (port & 255)) return 1;
    return 0;
}

// Handles learning that was started with modifier keys held: once they are released, it ends if
// something was learned. The held flag is cleared first, so this happens once per start.
void RefreshLearnMode() {
    LearnState& s = LS();
    if (s.mode.load() == 2) SetLearnMode(1);
    if (!s.held || !s.mode.load() || SurfaceModifierWord() != 0) return;
    s.held = false;
    if (s.learned) {
        SetLearnMode(0);
        return;
    }
    // Nothing moved while the keys were held: learning stays on and the window says what to do.
    s.hint = true;
    OpenSurfaceWindowKind(kAssignmentWindow);
    for (const auto& w : SurfaceWindows())
        if (w->kind == kAssignmentWindow) SetSurfaceWindowStatus(*w, LearnHintText());
}

namespace detail {
void ResetLearnMode() {
    LearnState& s = LS();
    // The mode is stored directly, not through SetLearnMode, so the selected records are neither
    // finished nor deleted.
    s.mode.store(0);
    s.learned = s.held = s.hint = s.limit_reported = false;
    s.display_width = 0;
    s.limit_reports = 0;
}
} // namespace detail

} // namespace mizar::hardware::surface
