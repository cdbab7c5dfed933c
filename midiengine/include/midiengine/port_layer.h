#pragma once
// The engine's MIDI ports: one record per input and output device, opened at start-up with a
// crash guard kept in WIN.INI (section "Mizar"), SysEx output buffers on a free list that the
// driver thread refills, and the driver callbacks that feed the input parser. Ports count from 1
// in the order they were kept; output port 0 means every port. Port arrays change only while the
// real-time thread is stopped. GUI thread unless a function says otherwise.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "midiengine/midi_input.h"
#include "platform/midi/midi_ports.h"

namespace mizar::midi {

constexpr uint32_t kGuardEnabled = 1, kGuardInProgress = 2, kGuardProven = 4, kGuardCrashed = 8;
constexpr int kGuardMissing = 9999;
constexpr uint32_t kSysExBufferBytes = 4096;
constexpr int kInitialSysExBuffers = 64;
constexpr int kMoreSysExBuffers = 32;
constexpr int kInputHeaders = 100;
constexpr uint32_t kClassInput = 0x100;
constexpr uint32_t kFirstMemberNone = 0x7fef0000;

struct MidiInPortRecord {
    uint32_t class_word = 0;
    uint32_t guard = 0;
    platform::HMIDIIN handle = nullptr;
    platform::MidiInCaps caps;
    std::array<platform::MidiHdr, kInputHeaders> headers{};
    InputParserState parser; // each port parses its own stream
};

struct MidiOutPortRecord {
    uint32_t class_word = 0;
    uint32_t guard = 0;
    platform::HMIDIOUT handle = nullptr;
    platform::MidiOutCaps caps;
};

struct SysExBuffer {
    platform::MidiHdr hdr;
    SysExBuffer* next = nullptr;
    platform::HMIDIOUT prepared_for = nullptr;
    std::array<uint8_t, kSysExBufferBytes> data{};
};

// OpenMidiPorts, CloseMidiPorts and MidiPortsOpen are declared in engine_lifecycle.h.
bool MidiInStartAll(int buffer_count, int buffer_size);
void MidiInResetAll();
// Real-time thread (or GUI inside a tick): a buffer prepared for the port, or null.
SysExBuffer* MidiOutGetBuffer(platform::HMIDIOUT handle);
void MidiOutSendBuffer(SysExBuffer* buffer);
void MidiOutBufferAdd();
uint32_t MidiPortCrashGuard(bool input, const char* name, uint32_t* guard_out = nullptr);
bool MidiPortErrorAlert(bool input, const char* name, const char* function, platform::MMRESULT error);
uint32_t ClassifyMidiPort(const uint16_t* mid_pid, const char* name);
void ClassifyMidiPortReset();
std::string MidiPortKey(bool input, const char* name);
// Any thread: marks or clears guard bits of a port. The word is written to WIN.INI at once,
// except from the engine's tick (no file work there): then MidiPortSaveGuards writes it.
void MidiPortSetGuard(bool input, int index, uint32_t bits);
void MidiPortClearGuard(bool input, int index, uint32_t bits);
// GUI thread (the engine notices' pass and the ports' close): writes the guard words that the
// engine's tick changed.
void MidiPortSaveGuards();

bool MidiOutPortName(char* text, size_t size, int port);
int MidiOutPortCount();
bool MidiOutPortIsOpen(int index);
std::string MidiInPortName(int index);
uint32_t MidiOutPortFlags(int index);
int MidiInPortCount();
void MidiPortReportErrors();
// Where new instruments play: the first open output that is a real port, else the virtual
// "Capture" output (never "Loopback", whose output comes back as input); 0 when neither is open.
int DefaultMidiOutputPort();

// The maker id of the maker's own MIDI interfaces (a setting).
uint16_t& InterfaceMakerId();

struct PortLayerState {
    std::vector<MidiInPortRecord> inputs;
    std::vector<MidiOutPortRecord> outputs;
    bool open = false;
    std::atomic<SysExBuffer*> free_list{nullptr};
    std::vector<SysExBuffer*> all_buffers; // every buffer made, freed at close
    std::atomic<uint32_t> long_sent{0};
    std::atomic<bool> out_of_buffers{false};
    std::atomic<bool> input_error{false};
    bool no_more_input_warnings = false, no_more_buffer_warnings = false;
    bool errors_silenced = false;
    std::atomic<bool> input_reset{false};
    std::atomic<bool> guards_unsaved{false}; // a tick changed a guard word
    uint32_t first_member = kFirstMemberNone;
    int buffers_added = 0;
    // The classification's memory of the previous port.
    bool prev_valid = false;
    uint16_t prev_mid = 0, prev_pid = 0;
    char prev_name[32] = {};
    uint32_t prev_class = 0;
    uint16_t prev_interface = 0xFFFF;
    // Control-surface hooks (installed by the external-hardware layer; null: nothing reserved).
    bool (*surface_port_reserved)(int index) = nullptr;
    void (*surface_ports_opened)() = nullptr;
};
PortLayerState& Ports();

} // namespace mizar::midi
