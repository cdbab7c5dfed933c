/*
 * Runs one instrument through its wrapper in blocks and keeps the running sample position that
 * ties everything together. Render sorts events, queues those due before the end of each block and
 * calls RunBlock, which processes into the host's buffers and then advances the position; event
 * times and the side-chain start are measured on that same clock. Parameter and chunk calls go
 * straight to the plug-in or the wrapper. ReadMidiFile turns a file into an event list that Render
 * can take, with ticks converted to samples through the tempo map.
 */
#include "plugins/instruments/host/instrument_host.h"

#include "platform/audio/audio_device.h"
#include "plugins/framework/library.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace mizar::plugins::instruments::host {

int32_t LibraryIndexOf(int32_t id) {
    for (int32_t i = 0; i < PluginLibraryCount(); ++i)
        if (PluginLibraryIdAt(i) == id) return i;
    return -1;
}

InstrumentHost::InstrumentHost(int32_t id, int32_t rate, int32_t block, int32_t outputs, BuiltinPlugin* made)
    : rate_(rate), block_(std::max(1, block)), outputs_(std::clamp(outputs, 1, 2)) {
    BuiltinPlugin* plugin = made ? made : CreateBuiltinPlugin(id);
    wrapper_ = std::make_unique<audio::hosting::BuiltinPluginWrapper>(LibraryIndexOf(id), plugin);
    out_.assign(size_t(outputs_), std::vector<float>(size_t(block_)));
    // The open result stays -1 here, so Ready() is false; Plugin() must not be used then.
    if (plugin == nullptr) return;
    // The callback travels as a bare pointer, so the compiler cannot check that its signature
    // matches what the wrapper calls. The wrapper also keeps this object's address, one reason a
    // host must not be copied.
    wrapper_->SetOwner(reinterpret_cast<void*>(&InstrumentHost::RecordNotice), this);
    wrapper_->SetChannelCounts(0, int16_t(outputs_));
    open_result_ = wrapper_->OpenPlugin(block_, rate_, block_);
}

InstrumentHost::~InstrumentHost() = default;

void InstrumentHost::RecordNotice(void* user, int32_t index, int32_t kind) {
    auto* h = static_cast<InstrumentHost*>(user);
    // fetch_add gives each caller its own slot. The counter runs on past the capacity while
    // further notices are dropped, which is why Notices() limits it.
    const int32_t n = h->notice_count_.fetch_add(1, std::memory_order_acq_rel);
    if (n < kNoticeCapacity) h->notices_[size_t(n)] = {index, kind};
}

std::vector<InstrumentHost::Notice> InstrumentHost::Notices() const {
    const int32_t n = std::min(notice_count_.load(std::memory_order_acquire), kNoticeCapacity);
    return std::vector<Notice>(notices_.begin(), notices_.begin() + n);
}

void InstrumentHost::Send(const HostEvent& e) {
    audio::hosting::HostMidiEvent m;
    m.position = int32_t(e.time);
    m.length = e.length;
    m.status = e.status;
    m.data1 = e.data1;
    m.data2 = e.data2;
    m.detune = e.detune;
    wrapper_->SendMidiEvents(&m);
}

const Signal& InstrumentHost::RunBlock(int32_t frames) {
    // A request longer than the block is cut: with a block of 256, asking for 1000 renders 256 and
    // advances by 256. Only the first `frames` samples of the returned buffers belong to this
    // call, and the next call overwrites them.
    frames = std::clamp(frames, 0, block_);
    // Without the clearing, the last block's output would be fed back in as input.
    for (auto& c : out_)
        std::fill(c.begin(), c.begin() + frames, 0.0f);
    // The outputs double as the inputs: an instrument reads none, and a member processed in place
    // writes where the engine would look.
    float* in[4] = {out_[0].data(), outputs_ > 1 ? out_[1].data() : nullptr, nullptr, nullptr};
    float* out[2] = {out_[0].data(), outputs_ > 1 ? out_[1].data() : nullptr};
    for (size_t c = 0; c < side_block_.size() && c < 2; ++c) {
        const std::vector<float>& src = side_source_[c];
        for (int32_t i = 0; i < frames; ++i) {
            // Index into the side-chain source. At position 512 with a start of 500, the first
            // frame reads sample 12; with a start of 600, the first 88 frames are silent.
            const int64_t at = position_ + i - side_from_;
            side_block_[c][size_t(i)] = at >= 0 && at < int64_t(src.size()) ? src[size_t(at)] : 0.0f;
        }
        in[2 + c] = side_block_[c].data();
    }
    wrapper_->Process(in, out, int32_t(position_), frames, nullptr, 0);
    // Advanced only after Process, which needs the block's start.
    position_ += frames;
    return out_;
}

void InstrumentHost::SetSideChain(const Signal& s, int64_t from) {
    side_source_ = s;
    side_from_ = from;
    // Sized here so that RunBlock need not allocate. An empty signal leaves no side blocks, and
    // both side inputs are then null; with one channel only the second is.
    side_block_.assign(std::min<size_t>(s.size(), 2), std::vector<float>(size_t(block_)));
}

Signal InstrumentHost::Render(const std::vector<HostEvent>& events, int64_t frames) {
    std::vector<HostEvent> sorted(events);
    // Stable, so events at the same time keep the order of the caller's list, such as a note-off
    // placed before a new note-on.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const HostEvent& a, const HostEvent& b) { return a.time < b.time; });
    Signal result(size_t(outputs_), std::vector<float>(size_t(std::max<int64_t>(frames, 0))));
    // Moves forward only. From position 0 with a block of 256, an event at 255 goes out before the
    // first block and one at 256 before the second. Events already past are sent before the first
    // block; those at or after the end of the render are not sent.
    size_t next = 0;
    for (int64_t at = 0; at < frames; at += block_) {
        // The last block may be short: 1000 frames at 256 make three full blocks and one of 232.
        const int32_t n = int32_t(std::min<int64_t>(frames - at, block_));
        // The engine hands a block's events over just before the block, as the mixer does.
        while (next < sorted.size() && sorted[next].time < position_ + n)
            Send(sorted[next++]);
        const Signal& o = RunBlock(n);
        for (size_t c = 0; c < o.size(); ++c)
            std::copy(o[c].begin(), o[c].begin() + n, result[c].begin() + at);
    }
    return result;
}

void InstrumentHost::Reset() {
    // The host's position is not rewound, so later events still need times on the running clock.
    wrapper_->Flush();
}

void InstrumentHost::SetStep(int32_t index, int32_t step, int source) {
    PluginSetParameterStep(Plugin(), index, step, source);
}

void InstrumentHost::SetValue(int32_t index, float value, int source) {
    if (PluginParameter* p = Plugin().GetParameter(index)) p->SetValue(value, source);
}

void InstrumentHost::SetStepOnThread(int32_t index, int32_t step, int source) {
    // Capturing by reference works because the thread is joined before the arguments go out of
    // scope.
    std::thread t([&] { SetStep(index, step, source); });
    t.join();
}

void InstrumentHost::SetValueOnThread(int32_t index, float value, int source) {
    std::thread t([&] { SetValue(index, value, source); });
    t.join();
}

float InstrumentHost::Value(int32_t index) const {
    PluginParameter* p = Plugin().GetParameter(index);
    // An index without a parameter also reads as 0.
    return p ? p->GetValue() : 0.0f;
}

std::vector<uint8_t> InstrumentHost::GetChunk() {
    void* data = nullptr;
    const int32_t size = wrapper_->GetChunk(&data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

int32_t InstrumentHost::SetChunk(const std::vector<uint8_t>& bytes) {
    return wrapper_->SetChunk(bytes.data(), int32_t(bytes.size()));
}

bool InstrumentHost::WriteWave(const std::string& path, const Signal& s, int32_t rate) {
    platform::WaveData w;
    w.rate = rate;
    w.channels = int32_t(s.size());
    w.samples = s;
    return platform::WaveFileWrite(path, w, 32);
}

// ---- Standard MIDI Files ----

namespace {

// A cursor bounded by `end`. Failure is sticky: once a read runs past the end, ok stays false and
// missing bytes read as 0, so callers can test once after several reads. It refers to the bytes,
// which must outlive it.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t at;
    size_t end;
    bool ok = true;
    uint32_t Byte() {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return b[at++];
    }
    uint32_t Be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | Byte();
        return v;
    }
    // Seven bits per byte, high bit set while more follow: 0x81 0x48 gives 1 * 128 + 72 = 200. A
    // fourth byte that still asks for more is an error.
    uint32_t Var() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t c = Byte();
            v = (v << 7) | (c & 0x7F);
            if ((c & 0x80) == 0) return v;
        }
        ok = false;
        return v;
    }
    void Skip(uint32_t n) {
        // Compared with the bytes left, since adding n to the position first could overflow.
        if (n > end - at) {
            ok = false;
            at = end;
        } else {
            at += n;
        }
    }
};

struct TickEvent {
    uint64_t tick;
    uint8_t status, data1, data2;
};

bool Fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

} // namespace

// On failure `out` keeps its old contents; it is cleared only once every track has been read.
bool InstrumentHost::ReadMidiFile(const std::string& path, int32_t rate, std::vector<HostEvent>& out,
                                  std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return Fail(error, "cannot open the file");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Reader r{bytes, 0, bytes.size()};
    if (r.Be(4) != 0x4D546864 || r.Be(4) != 6) return Fail(error, "no MThd header");
    const uint32_t format = r.Be(2), tracks = r.Be(2), division = r.Be(2);
    // The division must be ticks per quarter note; its high bit would mean SMPTE time instead.
    if (!r.ok || format > 1 || division == 0 || (division & 0x8000)) return Fail(error, "unsupported header");
    std::vector<TickEvent> events;
    // Microseconds per quarter note by tick, shared by all tracks. The entry at 0 is the standard
    // 120 beats per minute, valid until a tempo event replaces it.
    std::map<uint64_t, uint32_t> tempo{{0, 500000}};
    for (uint32_t t = 0; t < tracks; ++t) {
        if (r.Be(4) != 0x4D54726B) return Fail(error, "no MTrk chunk");
        const uint32_t length = r.Be(4);
        if (!r.ok || length > r.end - r.at) return Fail(error, "track length past the end");
        // Bounded to its own chunk, so a damaged track cannot read into the next. It takes the
        // start before the outer reader skips the chunk, wherever parsing of the track ends.
        Reader tr{bytes, r.at, r.at + length};
        r.Skip(length);
        uint64_t tick = 0;
        uint32_t running = 0;
        while (tr.ok && tr.at < tr.end) {
            // Delta times add up over meta and system exclusive events too, so these must not skip
            // this step.
            tick += tr.Var();
            uint32_t status = tr.Byte();
            if (status == 0xFF) {
                const uint32_t type = tr.Byte(), n = tr.Var();
                if (type == 0x51 && n == 3) {
                    tempo[tick] = tr.Be(3);
                } else {
                    tr.Skip(n);
                }
                if (type == 0x2F) break;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                tr.Skip(tr.Var());
                continue;
            }
            uint32_t data1;
            // Running status: the byte is already the first data byte. After 90 3C 64, a delta
            // time and then 3E 64 make another note-on with status 90.
            if (status < 0x80) {
                if (running == 0) return Fail(error, "data byte without status");
                data1 = status;
                status = running;
            } else {
                running = status;
                data1 = tr.Byte();
            }
            const uint32_t kind = status & 0xF0;
            // Program change and channel pressure carry a single data byte.
            const uint32_t data2 = kind == 0xC0 || kind == 0xD0 ? 0 : tr.Byte();
            events.push_back({tick, uint8_t(status), uint8_t(data1), uint8_t(data2)});
        }
        if (!tr.ok) return Fail(error, "damaged track");
    }
    // Tracks were appended one after another; at equal ticks the earlier track stays first.
    std::stable_sort(events.begin(), events.end(),
                     [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    out.clear();
    for (const TickEvent& e : events) {
        // Seconds to the tick through every tempo before it.
        double seconds = 0.0;
        // A tempo set on the event's own tick adds no time to it. With division 480, tempo 500000
        // from tick 0 and 250000 from tick 480, an event at tick 960 lies at 0.5 + 0.25 = 0.75 s,
        // sample 36000 at 48 kHz.
        for (auto it = tempo.begin(); it != tempo.end() && it->first < e.tick; ++it) {
            const auto next = std::next(it);
            const uint64_t until = next == tempo.end() || next->first > e.tick ? e.tick : next->first;
            seconds += double(until - it->first) * it->second / 1e6 / division;
        }
        HostEvent h;
        // Rounded from the absolute time, so rounding errors do not build up from event to event.
        h.time = int64_t(std::llround(seconds * rate));
        h.status = e.status;
        h.data1 = e.data1;
        h.data2 = e.data2;
        out.push_back(h);
    }
    return true;
}

} // namespace mizar::plugins::instruments::host
