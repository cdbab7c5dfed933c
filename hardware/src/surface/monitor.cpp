// The MIDI monitor's log and the window's model. The writers are the surface MIDI paths; one of
// them at a time holds the log through an atomic flag and gives up at once when another holds it,
// so no writer ever waits. The write position is published with release after the bytes and read
// with acquire by the window, which reads no further.
#include "hardware/surface/monitor.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "hardware/surface/files.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface/transfer.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"

namespace mizar::hardware::surface {

namespace {

// Bytes fill the buffer from the start and nothing wraps: once it is full, later MIDI is refused
// and the oldest stays. A null buffer means no logging. The plain last_ fields need the busy flag,
// the atomics can be read without it.
struct MonitorLog {
    std::atomic<uint8_t*> buffer{nullptr};
    std::atomic<uint32_t> write{0};
    std::atomic<bool> busy{false};
    // Counts calls turned away because another writer held the log; a closed or full log is not
    // counted here.
    std::atomic<uint32_t> dropped{0};
    // The last header, touched only by the writer that holds the log.
    uint8_t last_code = 2;
    uint32_t last_tick = 0;
    uint16_t last_port = 0;
};
MonitorLog& MonLog() {
    static MonitorLog g;
    return g;
}

// Taken by the GUI side to clear or free the log: writers are a few copies long.
void hold_log() {
    // Unlike a writer this side spins until it gets the flag, since a clear or a free cannot be
    // given up halfway.
    while (MonLog().busy.exchange(true, std::memory_order_acquire)) {
    }
}
void release_log() {
    // Release pairs with the acquire of the next exchange, so the next holder sees the plain last_
    // fields as they were left.
    MonLog().busy.store(false, std::memory_order_release);
}

// The lines are built piece by piece: state and open carry an unfinished message and line from one
// MonitorIdle() to the next, and drawn says where to go on. These three are reset together, or the
// next build would start in the wrong state.
struct MonitorWindowModel {
    uint32_t drawn = 0; // the log position the lines were built up to
    MonitorLineState state;
    MonitorLine open;
    std::vector<MonitorLine> lines;
    std::vector<MonitorLine> shown; // lines and the open one, as MonitorLines() answers
    bool shown_stale = true;
    int windows = 0;
    MonitorView view;
};
MonitorWindowModel& MonModel() {
    static MonitorWindowModel w;
    return w;
}

uint8_t option_byte() {
    return SurfaceGlobalPrefs()[kMonitorOptionByte];
}
uint8_t type_byte() {
    return SurfaceGlobalPrefs()[kMonitorTypeByte];
}

constexpr char kMonitorHex[] = "0123456789ABCDEF";
constexpr uint32_t kMonitorTextType = 0x54455854; // 'TEXT'

std::string monitor_port_name(int direction, uint16_t port) {
    std::string n;
    if (direction == 1)
        n = OutputPortNameAt(port);
    else
        n = InputPortNameAt(port);
    // Ports count from 0 but show from 1, so a nameless port 0 reads "Port 1".
    if (n.empty()) n = "Port " + std::to_string(port + 1);
    return n;
}

bool monitor_is_status(uint8_t b) {
    return b >= 0x80;
}

// A header's place in the lines: true when it starts a new line.
struct HeaderRecord {
    uint8_t code;
    uint16_t port;
    uint32_t time;
};
// Layout after the marker byte: code at 1, port at 2 and time at 4, both little-endian. A code of
// 0x81 is output (low nibble 1) going on from the header before it (high bit).
HeaderRecord read_header(const uint8_t* p) {
    return {p[1], platform::le16(p + 2), platform::le32(p + 4)};
}
// A changed direction, port or, unless times are hidden, time makes a new line due. With both the
// all-bytes and hide-time options clear, a header followed by a data byte or F7 in the same
// direction joins the current line instead: a tick change in mid message before 0x40 returns
// false. The state is updated either way. A first_byte of -1 never joins.
bool header_step(MonitorLineState& s, const HeaderRecord& h, int first_byte, uint8_t options) {
    const int d = h.code & 0x0F;
    const bool hide_time = options & kMonitorHideTime;
    const bool status_only = !(options & kMonitorAllBytes) && !hide_time;
    const bool due =
        d != s.direction || (!hide_time && (!s.time_known || h.time != s.time)) || h.port != s.port;
    const bool joins = status_only && d == s.direction && first_byte >= 0 &&
                       (!monitor_is_status(uint8_t(first_byte)) || first_byte == 0xF7);
    // Kept before the overwrite below, because MonitorHeaderText() prints the difference between
    // the two times.
    s.previous_time = s.time;
    s.previous_known = s.time_known;
    if (d != s.direction) s.count = 0;
    s.direction = d;
    s.port = h.port;
    s.time = h.time;
    s.time_known = true;
    s.continuation = (h.code & 0x80) != 0;
    s.visible = !((options & kMonitorHideInput) && d == 0) && !((options & kMonitorHideOutput) && d == 1);
    return due && !joins;
}
// A byte's effect on the message state: answers whether it is shown.
bool byte_step(MonitorLineState& s, uint8_t b, uint8_t types) {
    if (monitor_is_status(b) && b < 0xF8) {
        if (b != 0xF7) {
            s.in_sysex = b == 0xF0;
            s.sysex_offset = 0;
        }
        s.message_visible = !(types & (1u << ((b - 0x80) >> 4)));
    }
    return s.visible && s.message_visible;
}
// Runs after the byte has been placed, so F0 itself has offset 0 and the closing F7 still counts
// as part of the sysex.
void after_byte(MonitorLineState& s, uint8_t b) {
    if (!s.in_sysex) return;
    ++s.sysex_offset;
    if (b == 0xF7) s.in_sysex = false;
}
// Answers -1 when the range ends or another header follows at once, so that header_step() has no
// byte to judge by.
int first_byte_after(const uint8_t* log, uint32_t at, uint32_t to) {
    return at < to && log[at] != kMonitorMarker ? log[at] : -1;
}

} // namespace

// ---- The log.
bool MonitorLogOpen() {
    return MonLog().buffer.load(std::memory_order_acquire) != nullptr;
}
// All bytes below the answered position are complete, as the writer stores it only after them.
uint32_t MonitorLogUsed() {
    return MonLog().write.load(std::memory_order_acquire);
}
const uint8_t* MonitorLogData() {
    return MonLog().buffer.load(std::memory_order_acquire);
}
uint32_t MonitorLogDropped() {
    return MonLog().dropped.load(std::memory_order_relaxed);
}

// Answers true when the record was started, even if the end of the log cut its bytes short.
// Directions 0 and 1 are read back as input and output.
bool LogSurfaceMidi(uint8_t direction, uint16_t port, const uint8_t* bytes, int32_t count) {
    MonitorLog& g = MonLog();
    // A cheap way out while no log is open. It decides nothing for good: the buffer is loaded
    // again under the flag, because CloseMonitorWindow() may have taken it in between.
    if (count <= 0 || !bytes || !g.buffer.load(std::memory_order_relaxed)) return false;
    if (g.busy.exchange(true, std::memory_order_acquire)) {
        g.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    uint8_t* buf = g.buffer.load(std::memory_order_relaxed);
    bool written = false;
    if (buf) {
        uint32_t w = g.write.load(std::memory_order_relaxed);
        const uint32_t tick = SurfaceTicks();
        const uint8_t code = direction & 0x0F;
        // Calls with the same direction, port and tick run on under one header, so a burst within
        // a tick costs eight header bytes less each time.
        const bool same_header = code == (g.last_code & 0x0F) && tick == g.last_tick && port == g.last_port;
        // A header is written only together with at least one byte.
        const uint32_t need = same_header ? 1 : kMonitorHeaderBytes + 1;
        if (w + need <= kMonitorLogBytes) {
            if (!same_header) {
                // Here only the tick has changed, so the header is marked as going on and the
                // reader leaves the port name out.
                const bool continuation = code == (g.last_code & 0x0F) && port == g.last_port;
                buf[w] = kMonitorMarker;
                buf[w + 1] = uint8_t(code | (continuation ? 0x80 : 0));
                platform::put_le16(buf + w + 2, port);
                platform::put_le32(buf + w + 4, tick);
                w += kMonitorHeaderBytes;
                g.last_code = code;
                g.last_tick = tick;
                g.last_port = port;
            }
            // A byte equal to the marker is left out, as the readers take each marker for the
            // start of a header and would parse the bytes after it as port and time.
            for (int32_t i = 0; i < count && w < kMonitorLogBytes; ++i)
                if (bytes[i] != kMonitorMarker) buf[w++] = bytes[i];
            // One store for header and bytes together: the window sees the whole record or none of
            // it.
            g.write.store(w, std::memory_order_release);
            written = true;
        }
    }
    g.busy.store(false, std::memory_order_release);
    return written;
}

// ---- Reading.
char* MonitorHeaderText(const MonitorLineState& s, char* buffer) {
    char* p = buffer;
    if (!(option_byte() & kMonitorHideTime)) {
        const uint32_t t = s.time;
        // Time is in milliseconds: 3723004 gives "01:02:03.004".
        p += std::snprintf(p, 32, "%02u:%02u:%02u.%03u", unsigned(t / 3600000u), unsigned(t / 60000u % 60u),
                           unsigned(t / 1000u % 60u), unsigned(t % 1000u));
        if (s.previous_known && s.time_known && s.previous_time != s.time)
            p += std::snprintf(p, 24, " (+%u)", unsigned(s.time - s.previous_time));
    }
    if (!s.continuation) {
        const std::string name = monitor_port_name(s.direction, s.port);
        // The name is cut at 40 characters, so this part takes at most 49 of its 64 and the length
        // snprintf answers is what was really written.
        p += std::snprintf(p, 64, " %s %.40s", s.direction == 1 ? "Output:" : "Input:", name.c_str());
    }
    *p = 0;
    return p;
}

// Reads the bytes from 'from' up to 'to' and appends finished lines to out. The caller passes s
// and open back unchanged for the next stretch, so a message split over two calls continues on its
// line.
void BuildMonitorLines(const uint8_t* log, uint32_t from, uint32_t to, uint8_t options, uint8_t types,
                       MonitorLineState& s, MonitorLine& open, std::vector<MonitorLine>& out) {
    // A line that never got a byte (its header's messages all hidden) is not kept.
    auto end_line = [&] {
        // Hidden bytes add no hex, so an empty hex string means there is nothing to show, even if
        // a header was set.
        if (!open.hex.empty()) out.push_back(std::move(open));
        open = MonitorLine{};
        s.count = 0;
    };
    for (uint32_t i = from; i < to;) {
        const uint8_t b = log[i];
        if (b == kMonitorMarker) {
            if (i + kMonitorHeaderBytes > to) break;
            const HeaderRecord h = read_header(log + i);
            i += kMonitorHeaderBytes;
            if (header_step(s, h, first_byte_after(log, i, to), options)) {
                end_line();
                if (s.visible) {
                    char text[160];
                    MonitorHeaderText(s, text);
                    open.header = text[0] == ' ' ? text + 1 : text;
                }
            }
            continue;
        }
        ++i;
        // A new status byte ends the line before byte_step() decides on its visibility, so a
        // hidden message also breaks the line. The count test keeps the first message after a
        // header on that header's line.
        if (monitor_is_status(b) && b != 0xF7 && b < 0xF8 && s.count > 0) end_line();
        if (byte_step(s, b, types)) {
            // The line remembers where in the sysex its first byte lies: 0 for F0, higher on the
            // lines that follow, and -1 outside a sysex.
            if (open.hex.empty()) open.offset = s.in_sysex ? s.sysex_offset : -1;
            open.hex += kMonitorHex[b >> 4];
            open.hex += kMonitorHex[b & 15];
            open.hex += ' ';
            open.chars += b >= 0x20 && b < 0x7F ? char(b) : '.';
            if (++s.count == kMonitorLineBytes) {
                // The continue below skips the common after_byte(), so a byte that fills the line
                // has to be counted here.
                after_byte(s, b);
                end_line();
                continue;
            }
        }
        after_byte(s, b);
    }
}

// Renders the log from its start with a state of its own, leaving the window's state alone.
// Headers get a line to themselves here, while BuildMonitorLines() stores them beside the bytes. A
// null log gives an empty text.
std::string MonitorLogText(const uint8_t* log, uint32_t used, uint8_t options, uint8_t types) {
    std::string text;
    if (!log) return text;
    text.reserve(1024);
    MonitorLineState s;
    auto crlf = [&] { text += "\r\n"; };
    for (uint32_t i = 0; i < used;) {
        const uint8_t b = log[i];
        if (b == kMonitorMarker) {
            if (i + kMonitorHeaderBytes > used) break;
            const HeaderRecord h = read_header(log + i);
            i += kMonitorHeaderBytes;
            const int first = first_byte_after(log, i, used);
            // Taken before header_step(), which zeroes the count on a change of direction; without
            // it the unfinished text line would not be ended.
            const int32_t counted = s.count;
            if (header_step(s, h, first, options) && s.visible) {
                if (counted > 0) crlf();
                char line[160];
                MonitorHeaderText(s, line);
                text += line[0] == ' ' ? line + 1 : line;
                crlf();
                // Data that goes on with the message keeps its column.
                if (first >= 0 && !monitor_is_status(uint8_t(first))) {
                    // Each byte takes two digits and a blank, so after 5 bytes the next one starts
                    // behind 15 blanks.
                    text.append(size_t(3 * s.count), ' ');
                } else {
                    s.count = 0;
                }
            }
            continue;
        }
        ++i;
        const bool shown = byte_step(s, b, types);
        if (!shown) {
            after_byte(s, b);
            continue;
        }
        // Hidden bytes have already been skipped, so in this text only a shown status byte breaks
        // the line.
        if (monitor_is_status(b) && b != 0xF7 && b < 0xF8 && s.count > 0) {
            crlf();
            s.count = 0;
        }
        text += kMonitorHex[b >> 4];
        text += kMonitorHex[b & 15];
        text += ' ';
        after_byte(s, b);
        if (++s.count == kMonitorLineBytes) {
            crlf();
            s.count = 0;
        }
    }
    if (s.count > 0) crlf();
    return text;
}

// ---- The window.
void OpenMonitorWindow(SurfaceWindow& window) {
    MonitorLog& g = MonLog();
    MonitorWindowModel& m = MonModel();
    window.title = "MIDI Monitor"; // Fa
    // Counted even if the allocation below fails, so that each close has its open to match.
    ++m.windows;
    if (g.buffer.load(std::memory_order_acquire)) return; // a second window shares the log
    auto* buf = new (std::nothrow) uint8_t[kMonitorLogBytes];
    if (!buf) return; // nothing is logged
    hold_log();
    g.write.store(0, std::memory_order_relaxed);
    // Neither input (0) nor output (1), so the first record gets a header and that header is not
    // marked as a continuation.
    g.last_code = 2;
    g.last_tick = 0;
    g.last_port = 0;
    g.buffer.store(buf, std::memory_order_release);
    release_log();
    m.drawn = 0;
    m.state = MonitorLineState{};
    m.open = MonitorLine{};
    m.lines.clear();
    m.shown_stale = true;
}

// Only the last window to close frees the log; the others just lower the count.
void CloseMonitorWindow() {
    MonitorWindowModel& m = MonModel();
    if (m.windows > 0) --m.windows;
    if (m.windows > 0) return;
    MonitorLog& g = MonLog();
    hold_log();
    // Swapped out under the flag: a writer already at work has finished by now, and a later one
    // finds null when it loads the buffer again. The delete can then wait until the flag is
    // released.
    uint8_t* buf = g.buffer.exchange(nullptr, std::memory_order_acq_rel);
    g.write.store(0, std::memory_order_relaxed);
    release_log();
    delete[] buf;
    m.lines.clear();
    m.shown.clear();
    m.open = MonitorLine{};
    m.state = MonitorLineState{};
    m.drawn = 0;
}

namespace {
// Options and types apply to bytes already logged too, so the lines are built again from position
// 0. The view is told with false after MonitorIdle() may have told it with true; on an empty log
// MonitorIdle() returns early and this is the only call.
void rebuild_lines() {
    MonitorWindowModel& m = MonModel();
    m.lines.clear();
    m.open = MonitorLine{};
    m.state = MonitorLineState{};
    m.drawn = 0;
    m.shown_stale = true;
    MonitorIdle();
    if (m.view.changed) m.view.changed(false);
}
} // namespace

int32_t MonitorIdle() {
    MonitorWindowModel& m = MonModel();
    const uint8_t* log = MonitorLogData();
    if (!log) return 0;
    // Read once, so that the stretch built and the new drawn position agree while writers go on.
    const uint32_t used = MonitorLogUsed();
    if (used == m.drawn) return 0;
    const size_t before = m.lines.size();
    const bool had_open = !m.open.hex.empty();
    BuildMonitorLines(log, m.drawn, used, option_byte(), type_byte(), m.state, m.open, m.lines);
    m.drawn = used; // the writers publish whole records
    m.shown_stale = true;
    // Finished lines added, plus one if an open line has appeared where there was none: from 4
    // finished and an open one to 6 finished and an open one gives 2.
    const int32_t came = int32_t(m.lines.size() - before) + (!had_open && !m.open.hex.empty() ? 1 : 0);
    if (m.view.changed) m.view.changed(true);
    return came;
}

const std::vector<MonitorLine>& MonitorLines() {
    MonitorWindowModel& m = MonModel();
    if (m.shown_stale) {
        // The copy is made only when someone asks after a change. The answered reference shows the
        // new lines only after the next call.
        m.shown = m.lines;
        if (!m.open.hex.empty()) m.shown.push_back(m.open);
        m.shown_stale = false;
    }
    return m.shown;
}
int32_t MonitorLineCount() {
    const MonitorWindowModel& m = MonModel();
    return int32_t(m.lines.size()) + (m.open.hex.empty() ? 0 : 1);
}
const MonitorLine& MonitorLineAt(int32_t k) {
    const MonitorWindowModel& m = MonModel();
    // Any k outside the finished lines, a negative one included, answers the open line, which may
    // be empty.
    return size_t(k) < m.lines.size() ? m.lines[size_t(k)] : m.open;
}
MonitorView& MonitorViewSet() {
    return MonModel().view;
}

int32_t CopyMonitorLog(int32_t command) {
    // With 0x100 set, a command only asks whether it is available and changes nothing; the other
    // commands here do the same.
    if (command & 0x100) return 1;
    ClipboardClear();
    ClearSurfaceClipboard();
    const std::string text = MonitorLogText(MonitorLogData(), MonitorLogUsed(), option_byte(), type_byte());
    if (text.empty()) return 0;
    return ClipboardPutData(int32_t(text.size()), kMonitorTextType, text.c_str()) == 0 ? 1 : 0;
}

int32_t ClearMonitorLog(int32_t command) {
    if (command & 0x100) return MonitorLogUsed() > 0 ? 1 : 0;
    if (!MonitorLogOpen()) return 0;
    MonitorLog& g = MonLog();
    hold_log();
    // The buffer stays and only the position goes back. The last port can stay too, since the code
    // 2 below already rules out a match.
    g.write.store(0, std::memory_order_release);
    g.last_code = 2;
    g.last_tick = 0;
    release_log();
    // Needed after the clear, as drawn still points into the old contents and new bytes would be
    // read from the wrong place.
    rebuild_lines();
    return 1;
}

int32_t CutMonitorLog(int32_t command) {
    // The copy always reports itself available, so the clear's answer decides: there must be bytes
    // in the log.
    if (command & 0x100) return ClearMonitorLog(command);
    CopyMonitorLog(command);
    return ClearMonitorLog(command);
}

int32_t ToggleMonitorOption(int32_t command) {
    // The low byte is the option's mask itself, not its number. With 0x200 the answer is the check
    // mark, which is on while the bit is clear.
    const uint8_t bit = uint8_t(command & 0xFF);
    uint8_t& options = SurfaceGlobalPrefs()[kMonitorOptionByte];
    if (command & 0x200) return (options & bit) ? 0 : 1;
    // The status-bytes-only mode belongs to the time stamps.
    if (command & 0x100) return bit == kMonitorAllBytes ? ((options & kMonitorHideTime) ? 0 : 1) : 1;
    options ^= bit;
    rebuild_lines();
    return 1;
}

int32_t ToggleMonitorMessageType(int32_t command) {
    // The low three bits number the type as byte_step() does: command 1 flips mask 0x02, which
    // hides or shows 0x90 to 0x9F.
    const uint8_t bit = uint8_t(1u << (command & 7));
    uint8_t& types = SurfaceGlobalPrefs()[kMonitorTypeByte];
    if (command & 0x200) return (types & bit) ? 0 : 1;
    if (command & 0x100) return 1;
    types ^= bit;
    rebuild_lines();
    return 1;
}

} // namespace mizar::hardware::surface
