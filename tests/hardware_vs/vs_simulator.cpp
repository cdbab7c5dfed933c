#include "vs_simulator.h"

#include <algorithm>

#include "platform/midi/midi_ports.h"

namespace vstest {

using namespace mizar::hardware::vs;

namespace {
constexpr uint32_t kCommandLinear = 5u << 14; // 05 00 00 as a number of 7-bit groups
}

VsSimulator::VsSimulator(VsModel m, uint8_t id) : model(m), device_id(id) {}

int VsSimulator::header() const {
    return VsModelInfoOf(model).header_length;
}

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
    uint8_t sum = RolandChecksum(m.data() + header() - 3, m.size() - size_t(header() - 3));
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
        uint8_t b7 = wrong_identity_byte7 ? uint8_t(info.identity_byte7 ^ 1) : info.identity_byte7;
        Send({0xF0, 0x7E, device_id, 0x06, 0x02, kRolandId, info.model_id, b7, 0, 0, 1, 0, 0, 0xF7});
        return;
    }
    int h = header();
    if (m.size() < size_t(h) + 2 || m[1] != kRolandId) return;
    uint8_t command = m[size_t(h - 4)];
    uint32_t address = VsUnpack7(m.data() + h - 3, 3);
    auto next_bad = [&] { return bad_checksums > 0 ? (--bad_checksums, true) : false; };
    if (command == kVsDataRequest) {
        uint32_t size = VsUnpack7(m.data() + h, 3);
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
        for (size_t i = size_t(h); i + 2 < m.size(); ++i)
            memory[address + uint32_t(i - size_t(h))] = m[i];
        return;
    }
    if (busy) {
        Send(frame(kVsDataSet, kCommandLinear, {0x41, kVsErrorBusy}, false));
        return;
    }
    if (command_replies.empty() && answer_playlist(m)) return;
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
        for (int i = 0; i < track_bytes; ++i)
            data.push_back(size_t(h + 1 + i) < m.size() - 2 ? m[size_t(h + 1 + i)] : 0);
        data.push_back(uint8_t(p >> 7));
        data.push_back(uint8_t(p & 0x7F));
        data.insert(data.end(), r.packets[p].begin(), r.packets[p].end());
        Send(frame(kVsDataSet, kCommandLinear, data, next_bad()));
    }
    Send(frame(kVsDataSet, kCommandLinear, {0x40}, next_bad()));
}

void VsSimulator::Poke(uint32_t address, const Bytes& data) {
    uint32_t linear = ((address >> 16) & 0x7F) << 14 | ((address >> 8) & 0x7F) << 7 | (address & 0x7F);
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
    Bytes name(12, ' ');
    std::copy(s.name.begin(), s.name.begin() + long(std::min<size_t>(12, s.name.size())), name.begin());
    name.push_back(s.rate_code);
    name.push_back(0);
    Poke(big ? 0x010000 : 0x010006, name);
    Poke(0x010012, {s.rate_code});
    Poke(0x000020, {s.frame_code});
    int count = s.tempo_count < 0 ? int(s.tempo.size()) : s.tempo_count;
    Poke(0x000648, {uint8_t(count), 0, 0, 0});
    Bytes map;
    for (const SimTempo& t : s.tempo) {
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
    size_t track = big ? code / 16 : code / 8;
    static const std::vector<SimEvent> none;
    const std::vector<SimEvent>& ev = track < events.size() ? events[track] : none;
    auto groups = [](Bytes& b, uint32_t v, int n) {
        uint8_t g[4];
        VsPack7(g, v, n);
        b.insert(b.end(), g, g + n);
    };
    std::vector<Bytes> packets;
    if (list && big) {
        Bytes d = {'H'};
        d.insert(d.end(), track_field.begin(), track_field.end());
        groups(d, 1, 3);
        groups(d, 0, 3);
        groups(d, uint32_t(ev.size() + size_t(extra_announced)), 3);
        packets.push_back(d);
    } else if (list) {
        size_t n = ev.size() + size_t(extra_announced);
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
            groups(d, e.start / 16, 4);
            groups(d, e.end / 16, 4);
            groups(d, e.offset / 16, 4);
            size_t flag_at = big ? 43 : model == VsModel::Vs880 ? 56 : 58;
            size_t name_at = big ? 55 : flag_at + 1;
            size_t name_len = big ? 15 : 11;
            d.resize(flag_at - size_t(h) + 1 + name_len + (name_at - flag_at - 1), 0);
            d[flag_at - size_t(h)] = 1;
            for (size_t k = 0; k < name_len && k < e.name.size(); ++k)
                d[name_at - size_t(h) + k] = uint8_t(e.name[k]);
            if (int(i) == short_record_packet) d.resize(d.size() - 5);
            if (int(i) != lose_record_packet) packets.push_back(d);
        }
        lose_record_packet = short_record_packet = -1;
    }
    for (const Bytes& d : packets)
        Send(frame(kVsDataSet, kCommandLinear, d, false));
    Send(frame(kVsDataSet, kCommandLinear, {0x40}, false));
    return true;
}

} // namespace vstest
