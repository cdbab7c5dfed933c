#pragma once
// The Portix MIDI interface: its version, its parameters and its settings, exchanged as System
// Exclusive messages through one output port, the replies read back from the input monitor.
// GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::midi {

// The interface's manufacturer identifiers (requests and replies, and the settings family).
// Our own choice, the same in every message.
constexpr uint8_t kPortixMaker[3] = {0x00, 0x20, 0x7A};
constexpr uint8_t kPortixFamily[3] = {0x00, 0x20, 0x7B};
constexpr uint8_t kPortixDevice = 0x64;
constexpr int kPortixTvFormat = 35, kPortixLtcFreewheel = 32, kPortixVitcFreewheel = 34;

// Kept in memory while the program runs; read from the interface when its page opens.
struct PortixSettings {
    std::string version = "0.0.0"; // empty: the interface did not answer
    int smpte_mode = 0;
    int smpte_type = 0;
    int tv_format = 0;
    uint16_t refresh = 0;
    int ltc_freewheel = 0;
    int vitc_freewheel = 0;
    int vitc_line1 = 0; // 0-4 off, 5 scan, 6 and up the line
    int vitc_line2 = 0;
    int horizontal = 0, vertical = 0, size = 0, style = 0;
    int port = 0;
};
PortixSettings& Portix();

// One wait step while a reply is awaited; null: a millisecond's sleep.
struct PortixHooks {
    void (*idle)() = nullptr;
};
PortixHooks& PortixHookSet();

// Asks the interface its version: the version as a number (digits 1 2 3 give 123), 0 when none
// answered within 60 ms.
int PortixVersionQuery();
// The version as the page shows it.
std::string PortixVersionText();
// A parameter's value, or -1 when no answer came within 40 ms.
int PortixReadParameter(int parameter);
void PortixWriteParameter(int parameter, int value);
void PortixSendAllSettings(int song_frame_rate);
// The page opens: the port is remembered, the version asked and, when it answered, the
// parameters read.
void PortixOpen(int port);
// A field of the page changed: every setting goes to the interface; `smpte_type_changed` with
// Jam Sync in force tells the user that time-code jumps are ignored.
void PortixSettingChanged(bool smpte_type_changed, int song_frame_rate, int validate_mtc);

} // namespace mizar::midi
