/*
 * Plays the recorder's side of a MIDI conversation for the tests. Pump takes the captured messages
 * and answer sorts them into identity requests, data requests, parameter writes and command
 * blocks; replies are built by frame and go back through Send. Parameters live in one map keyed by
 * linear addresses, which LoadSong, LoadEffect and Poke fill and data requests read. Command
 * blocks take a queued CommandReply first and otherwise work on the playlist in events. Edits
 * change that same playlist, so the order of commands decides what later lists, records and
 * overviews show.
 */
#include "vs_simulator.h"

#include <algorithm>

#include "platform/midi/midi_ports.h"

namespace vstest {

using namespace mizar::hardware::vs;

namespace {
constexpr uint32_t kCommandLinear = 5u << 14; // 05 00 00 as a number of 7-bit groups
}

VsSimulator::VsSimulator(VsModel m, uint8_t id) : model(m), device_id(id) {}

// The length counts the three address bytes, so it is also the offset of the first data byte: the
// address starts at header() - 3 and the command byte sits at header() - 4.
int VsSimulator::header() const {
    return VsModelInfoOf(model).header_length;
}

// The address must be linear, because VsPack7 splits it into 7-bit groups; a byte-wise address has
// to pass through Linear first.
Bytes VsSimulator::frame(uint8_t command, uint32_t address, const Bytes& data, bool bad) const {
    const VsModelInfo& info = VsModelInfoOf(model);
    Bytes m = {0xF0, kRolandId, device_id};
    if (info.zero_after_device) m.push_back(0);
    m.push_back(info.model_id);
    m.push_back(command);
    uint8_t a[3];
    VsPack7(a, address, 3);
    m.insert(m.end(), a, a + 3);
    m.insert(m.end(), data.begin(), data.end());
    // The sum covers the address and the data, not the bytes before them, so it can only be taken
    // once both are in place.
    uint8_t sum = RolandChecksum(m.data() + header() - 3, m.size() - size_t(header() - 3));
    // Adding one and masking gives a sum that surely differs yet stays a 7-bit data byte, so only
    // the checksum test can reject the message.
    m.push_back(bad ? uint8_t((sum + 1) & 0x7F) : sum);
    m.push_back(0xF7);
    return m;
}

Bytes VsSimulator::DataSet(uint32_t address, const Bytes& data, bool bad) const {
    return frame(kVsDataSet, address, data, bad);
}

void VsSimulator::Send(const Bytes& bytes) {
    mizar::platform::MidiLoopbackInject(bytes.data(), bytes.size());
}

void VsSimulator::SendDataSet(uint32_t address, const Bytes& data) {
    Send(DataSet(address, data));
}

// Messages are recorded in received even when silent is set, so a test can still check what was
// sent to a recorder that does not answer.
void VsSimulator::Pump() {
    mizar::platform::MidiDriverIdle(1000);
    for (auto& c : mizar::platform::MidiCaptureTake()) {
        received.push_back(c.bytes);
        if (!silent) answer(c.bytes);
    }
    mizar::platform::MidiDriverIdle(1000);
}

void VsSimulator::answer(const Bytes& m) {
    const VsModelInfo& info = VsModelInfoOf(model);
    if (m == Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}) {
        // Flipping the lowest bit makes the byte differ from the model's own, whatever that is.
        uint8_t b7 = wrong_identity_byte7 ? uint8_t(info.identity_byte7 ^ 1) : info.identity_byte7;
        Send({0xF0, 0x7E, device_id, 0x06, 0x02, kRolandId, info.model_id, b7, 0, 0, 1, 0, 0, 0xF7});
        return;
    }
    int h = header();
    if (m.size() < size_t(h) + 2 || m[1] != kRolandId) return;
    uint8_t command = m[size_t(h - 4)];
    uint32_t address = VsUnpack7(m.data() + h - 3, 3);
    // Uses up one planned bad checksum per call, so it must be called exactly once for each frame
    // sent.
    auto next_bad = [&] { return bad_checksums > 0 ? (--bad_checksums, true) : false; };
    if (command == kVsDataRequest) {
        uint32_t size = VsUnpack7(m.data() + h, 3);
        // Splits the answer into runs of data_set_bytes, each with its own address: 40 bytes at 32
        // per set go out as 32 at address and 8 at address + 32. data_set_bytes must be above zero
        // or done would not advance. Bytes that were not written before read as 0.
        for (uint32_t done = 0; done < size;) {
            uint32_t n = std::min<uint32_t>(uint32_t(data_set_bytes), size - done);
            Bytes data;
            for (uint32_t i = 0; i < n; ++i)
                data.push_back(memory[address + done + i]);
            Send(frame(kVsDataSet, address + done, data, next_bad()));
            done += n;
        }
        return;
    }
    if (command != kVsDataSet) return;
    if (address != kCommandLinear) {
        // The bound leaves out the last two bytes, the checksum and F7, which would otherwise land
        // in memory as data.
        for (size_t i = size_t(h); i + 2 < m.size(); ++i)
            memory[address + uint32_t(i - size_t(h))] = m[i];
        return;
    }
    // Comes before the queue and the playlist, so a refused command uses up no prepared reply and
    // changes no event. Identity and data requests were handled above and are still answered.
    if (busy) {
        Send(frame(kVsDataSet, kCommandLinear, {0x41, kVsErrorBusy}, false));
        return;
    }
    // A queued reply takes the command away from the playlist: an edit answered this way is not
    // applied. With no queue, a command that none of the three knows gets the default reply, a
    // plain completion.
    if (command_replies.empty() && (answer_playlist(m) || answer_edit(m) || answer_overview(m))) return;
    CommandReply r;
    if (!command_replies.empty()) {
        r = command_replies.front();
        command_replies.pop_front();
    }
    if (r.kind == 0x41) {
        Send(frame(kVsDataSet, kCommandLinear, {0x41, r.code}, next_bad()));
        return;
    }
    int track_bytes = model == VsModel::Vs880 ? 1 : 2;
    for (size_t p = 0; p < r.packets.size(); ++p) {
        Bytes data = {r.kind};
        // Echoes the track field that follows the command byte; a command too short to hold it
        // gets zeros instead of its checksum or F7.
        for (int i = 0; i < track_bytes; ++i)
            data.push_back(size_t(h + 1 + i) < m.size() - 2 ? m[size_t(h + 1 + i)] : 0);
        // The packet number goes out as two 7-bit groups, high first: packet 130 is 01 02.
        data.push_back(uint8_t(p >> 7));
        data.push_back(uint8_t(p & 0x7F));
        data.insert(data.end(), r.packets[p].begin(), r.packets[p].end());
        Send(frame(kVsDataSet, kCommandLinear, data, next_bad()));
    }
    Send(frame(kVsDataSet, kCommandLinear, {0x40}, next_bad()));
}

// Linear numbers let data run across a group boundary: 0x01007F becomes 0x407F, and one more is
// 0x4080, which is 01 01 00. Adding one to the byte-wise form would give 0x010080, whose low byte
// is no 7-bit value.
uint32_t VsSimulator::Linear(uint32_t address) {
    return ((address >> 16) & 0x7F) << 14 | ((address >> 8) & 0x7F) << 7 | (address & 0x7F);
}

uint8_t VsSimulator::Peek(uint32_t address) {
    return memory[Linear(address)];
}

// Poke wants the byte-wise address and SendDataSet the linear one, hence the conversion in the
// second call only.
void VsSimulator::Move(uint32_t address, uint8_t value) {
    Poke(address, {value});
    SendDataSet(Linear(address), {value});
}

void VsSimulator::LoadEffect(int slot, int algorithm, const std::vector<int>& values) {
    // Keeps the low 14 bits, high group first: 200 becomes 01 48 and -1 becomes 7F 7F.
    auto word = [](int v) { return Bytes{uint8_t((uint32_t(v) >> 7) & 0x7F), uint8_t(uint32_t(v) & 0x7F)}; };
    uint32_t base = 0x040000 | uint32_t(slot) << 8;
    Poke(base, word(algorithm));
    // The offset is added to a byte-wise address, so it must stay below 128. That leaves room for
    // 57 values; one more would wrap to offset 0 and overwrite the algorithm.
    for (size_t i = 0; i < values.size(); ++i)
        Poke(base + 14 + 2 * uint32_t(i), word(values[i]));
}

int VsSimulator::EffectWord(int slot, int offset) {
    // The offset is added after the conversion: 0 reads the algorithm, 14 the first value, 16 the
    // second.
    uint32_t at = Linear(0x040000 | uint32_t(slot) << 8) + uint32_t(offset);
    uint8_t b[2] = {memory[at], memory[at + 1]};
    return VsUnpackSigned14(b);
}

// Only the start is converted; the bytes then follow in linear order, so a block may be longer
// than 128 bytes. Bytes outside the block keep their old values.
void VsSimulator::Poke(uint32_t address, const Bytes& data) {
    uint32_t linear = Linear(address);
    for (size_t i = 0; i < data.size(); ++i)
        memory[linear + uint32_t(i)] = data[i];
}

void VsSimulator::LoadSong(const SimSong& s) {
    auto groups = [](uint32_t v, int n) {
        Bytes b(static_cast<size_t>(n));
        VsPack7(b.data(), v, n);
        return b;
    };
    bool big = model == VsModel::Vs1680;
    // The name is padded with spaces or cut to 12 characters, then the rate code and a zero make
    // the block 14 bytes. At 0x010006 the rate code thus falls on 0x010012, the address written
    // separately below.
    Bytes name(12, ' ');
    std::copy(s.name.begin(), s.name.begin() + long(std::min<size_t>(12, s.name.size())), name.begin());
    name.push_back(s.rate_code);
    name.push_back(0);
    Poke(big ? 0x010000 : 0x010006, name);
    Poke(0x010012, {s.rate_code});
    Poke(0x000020, {s.frame_code});
    // The announced count may differ from the entries written, so a test can claim more tempos
    // than the map holds.
    int count = s.tempo_count < 0 ? int(s.tempo.size()) : s.tempo_count;
    Poke(0x000648, {uint8_t(count), 0, 0, 0});
    Bytes map;
    for (const SimTempo& t : s.tempo) {
        // Each entry takes 16 bytes. The map starts at linear 40 and the count sits at 840, so 50
        // entries fit; a 51st would overwrite the count, which is written first.
        for (Bytes part : {groups(t.position, 4), groups(t.length, 4), groups(t.tempo, 2),
                           groups(t.signature, 2), groups(0, 2), groups(0, 2)})
            map.insert(map.end(), part.begin(), part.end());
    }
    Poke(0x000028, map);
    Poke(big ? 0x010022 : 0x010016, groups(uint32_t(s.record_count), 2));
    Poke(big ? 0x020010 : model == VsModel::Vs880Ex ? 0x020008 : 0x020048, s.vtracks);
    events = s.events;
}

// Event lists and event records in the model's packet layout; false for other commands.
bool VsSimulator::answer_playlist(const Bytes& m) {
    bool big = model == VsModel::Vs1680;
    int h = header();
    if (m.size() < size_t(h) + 4) return false;
    uint8_t command = m[size_t(h)];
    bool list = command == (big ? 16 : 17), records = command == (big ? 14 : 15);
    if (!list && !records) return false;
    int track_bytes = model == VsModel::Vs880 ? 1 : 2;
    Bytes track_field(m.begin() + h + 1, m.begin() + h + 1 + track_bytes);
    uint32_t code = track_bytes == 1 ? track_field[0] : VsUnpack7(track_field.data(), 2);
    // A track's V-tracks have consecutive codes, 16 per track on the Vs1680 and 8 on the others:
    // code 35 is track 2 there and track 4 here. The remainder is dropped, as events holds one
    // list per track.
    size_t track = big ? code / 16 : code / 8;
    static const std::vector<SimEvent> none;
    // A track outside the playlist answers as an empty one.
    const std::vector<SimEvent>& ev = track < events.size() ? events[track] : none;
    auto groups = [](Bytes& b, uint32_t v, int n) {
        uint8_t g[4];
        VsPack7(g, v, n);
        b.insert(b.end(), g, g + n);
    };
    std::vector<Bytes> packets;
    if (list && big) {
        // This model's list is a single packet that carries the number of events, not their
        // numbers.
        Bytes d = {'H'};
        d.insert(d.end(), track_field.begin(), track_field.end());
        groups(d, 1, 3);
        groups(d, 0, 3);
        groups(d, uint32_t(ev.size() + size_t(extra_announced)), 3);
        packets.push_back(d);
    } else if (list) {
        size_t n = ev.size() + size_t(extra_announced);
        // Event numbers start at 1 and run on across packets: 90 events at 40 per packet give 1 to
        // 40, 41 to 80 and 81 to 90. With no events only the completion is sent.
        for (size_t first = 0, p = 0; first < n; first += size_t(events_per_list_packet), ++p) {
            Bytes d = {'F'};
            d.insert(d.end(), track_field.begin(), track_field.end());
            groups(d, uint32_t(p), 2);
            for (size_t i = first; i < std::min(n, first + size_t(events_per_list_packet)); ++i)
                groups(d, uint32_t(i + 1), 3);
            packets.push_back(d);
        }
    } else {
        for (size_t i = 0; i < ev.size(); ++i) {
            const SimEvent& e = ev[i];
            Bytes d = {uint8_t(big ? 'F' : 'D')};
            d.insert(d.end(), track_field.begin(), track_field.end());
            groups(d, uint32_t(i), 2);
            groups(d, uint32_t(i + 1), 3);
            // Times travel in units of 16 samples, so a value that is no multiple of 16 would lose
            // its remainder here.
            groups(d, e.start / 16, 4);
            groups(d, e.end / 16, 4);
            groups(d, e.offset / 16, 4);
            // These offsets count from the F0 of the whole message, so h is subtracted wherever
            // they index d.
            size_t flag_at = big ? 43 : model == VsModel::Vs880 ? 56 : 58;
            size_t name_at = big ? 55 : flag_at + 1;
            size_t name_len = big ? 15 : 11;
            // The sum comes to name_at - h + name_len: the packet ends right after the name field,
            // and every byte not set below is zero.
            d.resize(flag_at - size_t(h) + 1 + name_len + (name_at - flag_at - 1), 0);
            d[flag_at - size_t(h)] = 1;
            for (size_t k = 0; k < name_len && k < e.name.size(); ++k)
                d[name_at - size_t(h) + k] = uint8_t(e.name[k]);
            if (int(i) == short_record_packet) d.resize(d.size() - 5);
            // The packets after a lost one keep their own numbers, so the gap is visible to the
            // receiver.
            if (int(i) != lose_record_packet) packets.push_back(d);
        }
        // Both faults last for one record answer, even if it had no packet of that number; a list
        // answer leaves them set.
        lose_record_packet = short_record_packet = -1;
    }
    for (const Bytes& d : packets)
        Send(frame(kVsDataSet, kCommandLinear, d, false));
    Send(frame(kVsDataSet, kCommandLinear, {0x40}, false));
    return true;
}

} // namespace vstest

namespace vstest {

using namespace mizar::hardware::vs;

namespace {
// The list must be sorted by start. upper_bound puts the new event after those with an equal
// start, so events inserted in turn keep their order.
void sim_insert(std::vector<SimEvent>& list, const SimEvent& e) {
    auto at = std::upper_bound(list.begin(), list.end(), e.start,
                               [](uint32_t v, const SimEvent& x) { return v < x.start; });
    list.insert(at, e);
}
} // namespace

// Copy, move and erase in the model's command form, applied to the playlist: a later read shows
// them.
bool VsSimulator::answer_edit(const Bytes& m) {
    bool big = model == VsModel::Vs1680, ex = model == VsModel::Vs880Ex;
    size_t h = size_t(header());
    uint8_t command = m[h];
    bool copy = command == (big ? 20 : 2), move = command == (big ? 21 : 3),
         erase = command == (big ? 25 : 7);
    if (!copy && !move && !erase) return false;
    auto track_of = [&](uint32_t code) { return int(big ? code / 16 : code / 8); };
    size_t at = h + 1;
    int source = -1, destination = -1;
    // This model sends a table of 64 bytes, one per V-track code, ahead of the positions. An erase
    // marks its track with 1; a copy or move stores the destination code, and 0x7F means not used.
    // Byte 8 holding 17 copies track 1 to track 2. If several are marked, the last one counts.
    if (model == VsModel::Vs880) {
        for (size_t i = 0; i < 64; ++i) {
            uint8_t v = m[at + i];
            if (erase ? v == 1 : v != 0x7F) {
                source = track_of(uint32_t(i));
                destination = erase ? source : track_of(v);
            }
        }
        at += 64;
    }
    uint32_t pos[4] = {};
    for (int i = 0; i < (erase ? 2 : 4); ++i, at += 4)
        pos[i] = VsUnpack7(m.data() + at, 4) * 16;
    // Here the track codes come after the positions, so at must step over each model's extra bytes
    // exactly. For a Vs1680 copy the positions end at h + 16, the source is at h + 21 and the
    // destination at h + 23.
    if (model != VsModel::Vs880) {
        if (copy) ++at;          // the flag
        if (big && !erase) ++at; // the 0
        at += 2;                 // the count
        int tb = ex ? 1 : 2;
        auto code = [&](size_t p) { return tb == 1 ? uint32_t(m[p]) : VsUnpack7(m.data() + p, 2); };
        source = track_of(code(at));
        destination = erase ? source : track_of(code(at + size_t(tb)));
    }
    // With no track chosen, or one outside the playlist, the command is still reported complete,
    // but nothing is changed or added to edits.
    if (source < 0 || size_t(std::max(source, destination)) >= events.size()) {
        Send(frame(kVsDataSet, kCommandLinear, {0x40}, false));
        return true;
    }
    edits.push_back({command, source, destination, pos[0], pos[1], erase ? 0 : pos[3]});
    std::vector<SimEvent>& from = events[size_t(source)];
    if (erase) {
        std::vector<SimEvent> kept;
        for (const SimEvent& e : from) {
            // The span's end is exclusive, so events that only touch it stay whole.
            if (e.end <= pos[0] || e.start >= pos[1]) {
                kept.push_back(e);
                continue;
            }
            if (e.start < pos[0]) {
                SimEvent a = e;
                a.end = pos[0];
                kept.push_back(a);
            }
            // The offset moves on by as much as was cut from the front, so the rest keeps its
            // place in the recording. Erasing 48 to 96 from an event of 0 to 160 with offset 0
            // leaves 0 to 48, and 96 to 160 with offset 96.
            if (e.end > pos[1]) {
                SimEvent b = e;
                b.offset += pos[1] - e.start;
                b.start = pos[1];
                kept.push_back(b);
            }
        }
        from = kept;
    } else {
        // Unlike erase, this takes only events lying wholly inside the span. They are collected
        // first because source and destination may be the same list, and inserting during the walk
        // would invalidate its iterators.
        std::vector<SimEvent> taken;
        for (auto e = from.begin(); e != from.end();) {
            if (e->start >= pos[0] && e->end <= pos[1]) {
                taken.push_back(*e);
                if (move) {
                    e = from.erase(e);
                    continue;
                }
            }
            ++e;
        }
        for (SimEvent e : taken) {
            e.end = e.end - e.start + pos[3];
            e.start = e.start - pos[2] + pos[3];
            sim_insert(events[size_t(destination)], e);
        }
    }
    Send(frame(kVsDataSet, kCommandLinear, {0x40}, false));
    return true;
}

// The peak of every 256-sample step of the asked span, in packets, then the completion.
bool VsSimulator::answer_overview(const Bytes& m) {
    bool big = model == VsModel::Vs1680;
    size_t h = size_t(header());
    if (m[h] != (big ? 10 : 13)) return false;
    int tb = big ? 2 : 1; // the VS-880EX names the track in one byte here
    Bytes field(m.begin() + long(h + 1), m.begin() + long(h + 1 + size_t(tb)));
    uint32_t code = tb == 1 ? field[0] : VsUnpack7(field.data(), 2);
    int track = int(big ? code / 16 : code / 8);
    size_t at = h + 1 + size_t(tb);
    uint32_t start = VsUnpack7(m.data() + at, 4) * 16, length = VsUnpack7(m.data() + at + 4, 4) * 16;
    uint32_t step = VsUnpack7(m.data() + at + 8, 2) * 16;
    overview_asks.push_back({track, start, length});
    static const std::vector<SimEvent> none;
    const std::vector<SimEvent>& ev = size_t(track) < events.size() ? events[size_t(track)] : none;
    Bytes peaks;
    // The step comes from the request, 16 units being 256 samples: a start of 0 and a length of
    // 1024 then give peaks at 0, 256, 512 and 768. A step of zero gives none instead of looping
    // for ever.
    for (uint32_t x = start; step > 0 && x < start + length; x += step) {
        uint8_t p = 0;
        for (const SimEvent& e : ev)
            if (x >= e.start && x < e.end) p = e.peak;
        peaks.push_back(p);
    }
    // At least one peak per packet, or the loop below would not advance.
    size_t per = size_t(std::max(peaks_per_packet, 1));
    for (size_t first = 0, n = 0; first < peaks.size(); first += per, ++n) {
        // The loop still counts the packet left out, so with 250 peaks at 100 per packet, losing
        // number 1 sends numbers 0 and 2.
        if (int(n) == lose_overview_packet) continue;
        Bytes d = {uint8_t(big ? 'C' : 'B')};
        d.insert(d.end(), field.begin(), field.end());
        d.push_back(uint8_t(n >> 7));
        d.push_back(uint8_t(n & 0x7F));
        d.insert(d.end(), peaks.begin() + long(first),
                 peaks.begin() + long(std::min(peaks.size(), first + per)));
        Send(frame(kVsDataSet, kCommandLinear, d, false));
    }
    lose_overview_packet = -1;
    Send(frame(kVsDataSet, kCommandLinear, {0x40}, false));
    return true;
}

} // namespace vstest
