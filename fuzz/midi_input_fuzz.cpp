// MIDI input comes from outside devices: any bytes on any port, with MMC reception on, must parse,
// queue and route through the environment without reading or writing outside the rings, the
// parser's message or the objects. A SysEx in the input ring is whole: no other event's unit
// comes between its head and its end mark (a system status byte inside a SysEx ends it).
#include <cstdint>
#include <cstdlib>
#include <map>

#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/midi_input.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace {

using namespace mizar;

song::SongArena* g_song = nullptr;

void setup() {
    environment::InstallEnvironmentSongServices();
    g_song = song::CreateNewSong(512 * 1024);
    environment::EnvCreateObject(environment::kEnvTypeSequencerInput, -1, -1, 0);
    song::Addr inst = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    song::Addr loop = environment::EnvCreateObject(environment::kEnvTypeMmcControl, -1, -1, 0);
    int32_t inst_n = int32_t(inst - song::TableStart(g_song, song::kTableEnvironment));
    int32_t loop_n = int32_t(loop - song::TableStart(g_song, song::kTableEnvironment));
    (void)loop_n;
    environment::EnvCreateObject(environment::kEnvTypePhysicalInput, -1, -1, 0);
    uint8_t* pi = g_song->ptr(environment::EnvObjectOfSong(g_song, 24));
    platform::put_le16(pi + platform::le16(pi + 98), uint16_t(inst_n));
    song::SetEngineSongPointers(g_song);
    midi::SetSongByte(g_song, midi::songhdr::kSyncOptions, 0x80);
    midi::InitMidiRings();
}

// Whether each port word's SysEx is open, as read from the input ring.
std::map<uint16_t, bool> g_open;
uint32_t g_refused = 0;

void check_sysex_units() {
    uint8_t u[6];
    uint16_t port = 0;
    // A full ring drops units, end marks too: start the check afresh behind it.
    if (midi::InputRingRefused() != g_refused) {
        g_refused = midi::InputRingRefused();
        g_open.clear();
        midi::InputRingTakeB(midi::kTakeEmpty, nullptr, nullptr);
        return;
    }
    while (midi::InputRingTakeB(1, u, &port)) {
        bool& open = g_open[port];
        if (u[3] & 0x80) {
            if (u[4] & 0x80) open = false;
            continue;
        }
        if (open) abort(); // an event inside a SysEx that was never ended
        open = u[0] == 0xF0 && !(u[4] & 0x80);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_song) setup();
    if (size == 0) return 0;
    // The first byte picks the port and the sync source, so clock and MTC paths run too.
    int port = 1 + (data[0] & 3);
    midi::SetSongByte(g_song, midi::songhdr::kSyncSource,
                      uint8_t((data[0] >> 2) & 1   ? 1
                              : (data[0] >> 3) & 1 ? 8
                                                   : 0));
    midi::SetSongByte(g_song, midi::songhdr::kPlaying, uint8_t((data[0] >> 4) & 1));
    for (size_t i = 1; i < size; ++i) {
        midi::MidiInByteFromPort(port, data[i]);
        if ((i & 255) == 0) {
            midi::DrainMidiInput();
            check_sysex_units();
        }
    }
    midi::RunEngineTick();
    midi::DrainMidiInput();
    check_sysex_units();
    uint8_t unit[6];
    midi::InputMonitorTake(midi::kTakeEmpty, unit);
    return 0;
}
