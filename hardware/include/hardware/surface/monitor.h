#pragma once
// The "MIDI Monitor": a log of the bytes the surface layer sends and receives, written by the
// surface MIDI paths while the window exists, and the window's model: lines of a hexadecimal dump
// under headers with time, direction and port, filtered by the view options of the preferences
// block, copied to the clipboard as text. The log takes one writer at a time without waiting (a
// second writer's bytes are dropped); the window reads it on the GUI thread up to the published
// write position.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::hardware::surface {

struct SurfaceWindow;

constexpr uint32_t kMonitorLogBytes = 0x40000;
constexpr uint8_t kMonitorMarker = 0xF5;
constexpr int kMonitorHeaderBytes = 8; // marker, code, port (16 bits), time (32 bits)
// View options: byte 317 of the preferences block (its other bits are not the monitor's) and the
// message-type byte 324 (bit n hides status 0x80 + 16 n).
constexpr int kMonitorOptionByte = 317, kMonitorTypeByte = 324;
constexpr uint8_t kMonitorHideTime = 0x04, kMonitorHideInput = 0x08, kMonitorHideOutput = 0x10,
                  kMonitorAllBytes = 0x20; // clear: time stamps only at status bytes
constexpr int kMonitorLineBytes = 16;

// ---- The log.
bool MonitorLogOpen();
// Appends bytes under a header (direction 0 input, 1 output) when the direction, the tick or the
// port differ from the last header's. False when the log is closed, full, or another writer holds
// it; a byte 0xF5 inside the bytes is left out, so that the log stays readable.
bool LogSurfaceMidi(uint8_t direction, uint16_t port, const uint8_t* bytes, int32_t count);
uint32_t MonitorLogUsed(); // the published write position
const uint8_t* MonitorLogData();
uint32_t MonitorLogDropped(); // writes given up because another writer held the log

// ---- Reading the log.
struct MonitorLineState {
    int direction = -1; // none yet
    uint16_t port = 0;
    uint32_t time = 0;
    bool time_known = false;
    uint32_t previous_time = 0; // the header before the current one
    bool previous_known = false;
    bool continuation = false;
    bool visible = true;         // the current header's direction is shown
    bool message_visible = true; // the current message's type is shown
    int32_t count = 0;           // bytes on the line being built
    bool in_sysex = false;
    int32_t sysex_offset = 0; // of the next byte within the SysEx message
};
// The header's text behind `buffer` (time, "(+n)", direction and port); answers the end.
char* MonitorHeaderText(const MonitorLineState& state, char* buffer);

struct MonitorLine {
    std::string header;  // empty for a line that continues without one
    std::string hex;     // "XX " per byte
    std::string chars;   // the bytes as characters, a point for the unprintable ones
    int32_t offset = -1; // inside a SysEx message: its first byte's offset there, else -1
};
// Lines of log bytes [from, to) with the given options, continuing `state`; `open` holds the line
// still being built (moved into `out` when it ends, left open at the end).
void BuildMonitorLines(const uint8_t* log, uint32_t from, uint32_t to, uint8_t options, uint8_t types,
                       MonitorLineState& state, MonitorLine& open, std::vector<MonitorLine>& out);
// The whole log as the clipboard takes it: header lines, then 16 bytes a line, CR LF.
std::string MonitorLogText(const uint8_t* log, uint32_t used, uint8_t options, uint8_t types);

// ---- The window.
void OpenMonitorWindow(SurfaceWindow& window);
void CloseMonitorWindow();
// Builds the lines logged since the last call (only those) and asks the window to scroll to the
// end and redraw. Answers the number of lines that came.
int32_t MonitorIdle();
// The lines the window shows, the open one last when it holds anything.
const std::vector<MonitorLine>& MonitorLines();
int32_t MonitorLineCount();
const MonitorLine& MonitorLineAt(int32_t k);
// What the window layer does when lines came or the view changed (may be null).
struct MonitorView {
    void (*changed)(bool scroll_to_end) = nullptr;
};
MonitorView& MonitorViewSet();

// Menu commands: bit 0x100 asks whether the item is enabled, 0x200 whether it is checked.
int32_t CopyMonitorLog(int32_t command);
int32_t CutMonitorLog(int32_t command);
int32_t ClearMonitorLog(int32_t command);
int32_t ToggleMonitorOption(int32_t command);      // the option bit in the low byte
int32_t ToggleMonitorMessageType(int32_t command); // the type number 0-7 in the low byte

} // namespace mizar::hardware::surface
