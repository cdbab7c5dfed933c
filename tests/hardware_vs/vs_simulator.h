#pragma once
// A VS recorder on the virtual MIDI ports: it reads what the program sent to "Capture" and
// answers through the "Loopback" input, as a recorder on a MIDI cable would. Its memory answers
// data requests; command blocks get the reply set up for them. Faults can be switched on.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "hardware/vs/vs_protocol.h"

namespace vstest {

using Bytes = std::vector<uint8_t>;
using mizar::hardware::vs::VsModel;

struct CommandReply {
    // 0x40 complete, 0x41 failed with `code`, else packets of that letter then completion.
    uint8_t kind = 0x40;
    uint8_t code = 0;
    std::vector<Bytes> packets; // packet payloads after the letter, track field and number
};

// A recorder song as the simulator keeps it in its memory.
struct SimTempo {
    uint32_t position = 0; // 16-sample units
    uint32_t length = 0;
    uint16_t tempo = 1200;  // 0.1 beat per minute
    uint16_t signature = 2; // (code AND 7) + 1 beats of 1 / 2^(code / 8)
};
struct SimEvent {
    uint32_t start = 0, end = 0, offset = 0; // samples, multiples of 16
    std::string name = "Take";
    uint8_t peak = 57; // the level its overview steps answer
};
struct SimSong {
    std::string name = "SONG 1";
    uint8_t rate_code = 1;
    uint8_t frame_code = 0;
    std::vector<SimTempo> tempo = {SimTempo{}};
    int tempo_count = -1; // announced; -1: the map's size
    int record_count = 3;
    std::vector<uint8_t> vtracks;              // per track
    std::vector<std::vector<SimEvent>> events; // per track, of its current V-track
};

class VsSimulator {
public:
    explicit VsSimulator(VsModel model, uint8_t device_id = 0x10);

    // Reads what the program sent since the last call and answers it.
    void Pump();
    // Sends raw bytes from the recorder, as they would arrive on the cable.
    void Send(const Bytes& bytes);
    // A data set from the recorder (a parameter the user changed there).
    void SendDataSet(uint32_t address, const Bytes& data);
    Bytes DataSet(uint32_t address, const Bytes& data, bool bad_checksum = false) const;
    // Puts a song into the memory at the model's addresses (byte-wise addresses as 0x010006).
    void LoadSong(const SimSong& song);
    void Poke(uint32_t address, const Bytes& data);
    uint8_t Peek(uint32_t address); // byte-wise address
    // The user moves a control on the recorder's panel: its memory changes and the recorder
    // reports it as a data set (byte-wise address).
    void Move(uint32_t address, uint8_t value);
    static uint32_t Linear(uint32_t address);
    // Effect slot i (block 04 i 00): the algorithm and one raw value per parameter, each a
    // signed 14-bit number in two groups.
    void LoadEffect(int slot, int algorithm, const std::vector<int>& values);
    int EffectWord(int slot, int offset); // the signed 14-bit number at that block offset

    // Addresses here are numbers of three 7-bit groups (01 02 03 is 0x4103), so data runs on.
    std::map<uint32_t, uint8_t> memory;
    std::deque<CommandReply> command_replies;
    std::vector<Bytes> received; // every message the program sent, in order
    int data_set_bytes = 32;     // data bytes per answering data set

    // The playlist the event list and record commands answer from (LoadSong sets it).
    std::vector<std::vector<SimEvent>> events;
    int events_per_list_packet = 40;
    // Edits applied, as (command, source track, destination track, start, end, position).
    struct Edit {
        uint8_t command;
        int source, destination;
        uint32_t start, end, position;
    };
    std::vector<Edit> edits;
    // Overview requests answered: (track, start, length) in samples.
    struct OverviewAsk {
        int track;
        uint32_t start, length;
    };
    std::vector<OverviewAsk> overview_asks;
    int peaks_per_packet = 100;
    int lose_overview_packet = -1; // the next overview answer leaves out this packet

    // Faults.
    int lose_record_packet = -1;  // the next record answer leaves out this packet
    int short_record_packet = -1; // ... or cuts this one short
    int extra_announced = 0;      // event lists announce this many events more than there are
    bool silent = false;
    bool wrong_identity_byte7 = false;
    int bad_checksums = 0; // the next n answers carry a wrong checksum
    bool busy = false;     // command blocks answer Busy

    VsModel model;
    uint8_t device_id;

private:
    void answer(const Bytes& m);
    bool answer_playlist(const Bytes& m);
    bool answer_edit(const Bytes& m);
    bool answer_overview(const Bytes& m);
    Bytes frame(uint8_t command, uint32_t address, const Bytes& data, bool bad) const;
    int header() const;
};

} // namespace vstest
