/*
 * Builds, runs and takes down the audio engine behind the driver interface. NativeEngineStart
 * allocates buffer pools and puts channel objects into one linked list per kind; a failed
 * allocation of the memory it must have goes through NativeEngineStop, which releases what was
 * made so far. CreateTrackChannel later takes its buffers from the track pool, so it needs a
 * started engine. Error codes pass from DriverPostError to Idle through a lock-free ring. Start,
 * Stop and Position handle play, and the stream file calls check a handle against the list of open
 * files before using it.
 */
#include "audio/engine/native_driver.h"

#include "audio/engine/plugin_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/platform/alert.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/plugin_host_services.h"
#include "audio/engine/record_writer.h"
#include "audio/engine/rewire_link.h"

namespace mizar::audio {
namespace {

// The order is the index order of SampleRateAt. Entry 0, 44100, is also the rate NativeEngineStart
// sets.
constexpr int32_t kFixedRates[] = {44100, 48000, 88200, 96000, 32000,  64000,
                                   22050, 11025, 24000, 12000, 176400, 192000};
constexpr uint32_t kPrepareTimeoutTicks = 360; // 5.76 s
constexpr int16_t kDeferredTaskTag = 7;

// The static pointer is returned by reference, so the install function can assign it; it is null
// until then and memory_text uses its own format.
FormatMemorySizeFn& format_memory_size() {
    static FormatMemorySizeFn fn = nullptr;
    return fn;
}

// The fallback divides whole numbers and rounds down: 1536 bytes give "1 KB".
std::string memory_text(int64_t bytes) {
    if (format_memory_size()) return format_memory_size()(bytes);
    return std::to_string(bytes / 1024) + " KB";
}

// The engine work the deferred-task thread runs (lanes and disk scheduler) comes with the block
// processing; until then the tasks run and return.
void idle_task(intptr_t) {}

// A track channel object of the native engine: the audio track's engine object.
class NativeTrackChannel final : public TrackChannel {
public:
    explicit NativeTrackChannel(EngineChannel* object) : object_(object) {}
    EngineChannel* object() const { return object_; }
    int32_t MeterLevel(int16_t side) override {
        // Scales the peak so that 0.5 becomes 1073741824. A peak of 1.0 gives 2147483648, which
        // does not fit an int32_t, so it is held at 0x7fffffff before the conversion.
        float v = object_->meter[side & 1].load(std::memory_order_relaxed) * 2147483648.0f;
        return v >= 2147483647.0f ? 0x7fffffff : int32_t(v);
    }

private:
    // The wrapper does not delete this object: it belongs to the driver's track list, and
    // DeleteTrackChannel or destroy_objects deletes it.
    EngineChannel* object_;
};

} // namespace

void EngineFormatMemorySizeInstall(FormatMemorySizeFn fn) {
    format_memory_size() = fn;
}

NativeAudioDriver::NativeAudioDriver() : automation(kAutomationNodes) {
    // Nodes 0..2 head free lists 0..2; every other node is chained into free list 3.
    for (int i = 0; i < 3; ++i)
        free_heads[i] = free_tails[i] = &automation[size_t(i)];
    // The last node gets a null link, which ends list 3 at the node its tail points to.
    for (int i = 3; i < kAutomationNodes; ++i) {
        automation[size_t(i)].link = i + 1 < kAutomationNodes ? &automation[size_t(i) + 1] : nullptr;
    }
    free_heads[3] = &automation[3];
    free_tails[3] = &automation[kAutomationNodes - 1];
    for (DeferredTask& t : tasks)
        t.routine = idle_task;
    recompute_gain_ramp();
}

NativeAudioDriver::~NativeAudioDriver() {
    NativeEngineStop();
}

// Returns the code unchanged, so a caller can post and return it in one step. Zero is not posted,
// because a zero slot means that nothing is stored there yet.
int32_t NativeAudioDriver::DriverPostError(int32_t code) {
    if (code == 0) return code;
    // The positions count up freely (a slot is position % kErrorRingSize): a writer held up
    // between its look at the reader and its claim cannot claim a slot a whole turn later.
    uint32_t w = error_write.load(std::memory_order_relaxed);
    for (;;) {
        // The ring counts as full with kErrorRingSize - 1 codes waiting; a further code is only
        // counted as dropped, so the poster never waits for the reader. The unsigned difference
        // stays right when the positions wrap: 2 - 4294967295 is 3.
        if (w - error_read.load(std::memory_order_acquire) >= uint32_t(kErrorRingSize - 1)) {
            errors_dropped.fetch_add(1, std::memory_order_relaxed);
            return code;
        }
        // A failed exchange loads the current position into w, so the next turn tests for a full
        // ring again with the new value.
        if (error_write.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) break;
    }
    // The slot is reserved; the reader takes it once the code is stored.
    error_ring[w % kErrorRingSize].store(int16_t(code), std::memory_order_release);
    return code;
}

// The mask keeps the index within the eight lists. The search is linear and gives null when the
// kind has no object with this id.
EngineChannel* NativeAudioDriver::DriverFindEngineObject(int kind, int id) const {
    for (EngineChannel* o = lists[kind & 7]; o; o = o->next)
        if (o->id == id) return o;
    return nullptr;
}

// Points the mix cursors of input and output objects at the graph's own buffers, so code that
// works through an EngineChannel sees the graph's samples. Where the graph has no such channel,
// the cursors go to the object's own buffers.
void NativeAudioDriver::ExposeGraphChannels(MixGraph& graph) {
    const int32_t ins = std::max(inputs, 0), outs = std::max(outputs, 0);
    // All views are made before any address is taken. The cursors keep pointers into this vector,
    // so a later change of its size would leave them pointing at freed memory. Inputs come first;
    // output n is at ins + n.
    graph_views.assign(size_t(ins + outs), SampleBuffer{});
    auto expose = [&](int kind, int32_t n, MixChannel* c, SampleBuffer& view) {
        EngineChannel* o = DriverFindEngineObject(kind, n);
        if (o == nullptr) return;
        SampleBuffer* to = o->buffers;
        if (c != nullptr) {
            // The view is a ring of one: stepping to the next buffer comes back to the same one.
            view.ring = &view;
            view.data = c->buffer[0];
            view.frames = graph.RingFrames();
            view.samples = view.frames;
            to = &view;
        }
        // One cursor per mix lane (a chain call's slot); the others keep their own use.
        for (int k = 0; k < kMixLanes; ++k)
            o->cursors[k] = to;
    };
    for (int32_t n = 0; n < ins; ++n)
        expose(kKindInput, n, graph.Input(n), graph_views[size_t(n)]);
    for (int32_t n = 0; n < outs; ++n)
        expose(kKindOutput, n, graph.Output(n), graph_views[size_t(ins + n)]);
}

// Rates beyond kMaxSupportedRates are dropped without an error.
void NativeAudioDriver::DriverAddSampleRate(int32_t rate) {
    if (rate_count < kMaxSupportedRates) rates[rate_count++] = rate;
}

void NativeAudioDriver::PreRollUpdate() {
    int32_t ts = transfer_sizes[0];
    // Rounds up, so a part of a hardware period counts as a whole one: 96000 over 48000 gives 2,
    // and 48000 over 44100 gives 2 as well. With no hardware rate the factor is 1, which avoids a
    // division by zero.
    int32_t per = hardware_rate > 0 ? (sample_rate + hardware_rate - 1) / hardware_rate : 1;
    pre_roll = ts * per - pre_roll_offset + (pre_roll_flag ? ts : 0);
    prepare_state = 0;
}

// Turns a time in thousandths of a second into samples and rounds down to a multiple of four: 10
// at 44100 gives 441, kept as 440. The 64-bit product cannot overflow, and the cached setting lets
// Idle notice a later change.
void NativeAudioDriver::recompute_gain_ramp() {
    cached_settings2 = settings[2];
    gain_ramp = int32_t(int64_t(settings[2]) * sample_rate / 1000) & ~3;
}

bool NativeAudioDriver::make_objects(int kind, int count, SampleBuffer** pool, int per_object) {
    // Each object goes in at the head of the list, so counting down leaves the list in rising
    // order of id, starting at 0.
    for (int n = count - 1; n >= 0; --n) {
        auto* o = new (std::nothrow) EngineChannel;
        if (!o) return true; // an object that cannot be made ends the loop, not the start
        o->kind = int16_t(kind);
        o->id = int16_t(n);
        if (pool && per_object > 0) {
            o->buffers = BufferTake(pool, per_object);
            for (SampleBuffer*& c : o->cursors)
                c = o->buffers;
        }
        if (kind == kKindOutput) o->clear = ClearBuffer;
        o->next = lists[kind];
        lists[kind] = o;
    }
    return true;
}

// The head moves on before its object is deleted, because the link is inside that object. Other
// pointers to these objects have to be cleared by the caller, as NativeEngineStop does.
void NativeAudioDriver::destroy_objects() {
    for (int kind = 0; kind < 8; ++kind)
        while (EngineChannel* o = lists[kind]) {
            lists[kind] = o->next;
            delete o;
        }
}

// Returns 0 or an error code. The sizes are worked out first because the pools are allocated from
// them, and the worker threads start last, when the buffers and objects are in place.
int32_t NativeAudioDriver::NativeEngineStart() {
    tracks_requested = tracks;
    uint8_t* own = own_settings;
    bool own_bytes = settings == own_settings;
    buses = (settings[0] & 0x80) ? 64 : 32;
    if (Query(60) > 2048 && own_bytes) own[0] |= 0x1;
    int32_t total = 0;
    EngineBufferSizes(block_size, transfer_sizes, &total, (settings[0] & 0x2) != 0, transfer_setting);
    disk_buffer_length = total;
    chunks_per_buffer = transfer_sizes[0] > 0 ? total / transfer_sizes[0] : 0;
    segment_length = block_size;
    // Finds the smallest multiple of block_size that reaches 2048: 512 gives 2048, 768 gives 2304,
    // and 3000 stays as it is. block_size must be above zero, or the loop would not end.
    while (segment_length < 2048)
        segment_length += block_size;
    int32_t ts = transfer_sizes[0];
    // Six transfers at most, but one transfer less than the disk buffer holds, plus one more
    // transfer less the offset. With transfers of 1024, no offset and no flag, a buffer of 8192
    // gives 6144 + 1024 = 7168, and one of 4096 gives 3072 + 1024 = 4096.
    pre_roll = std::min(6 * ts, disk_buffer_length - ts) + (ts - pre_roll_offset) + (pre_roll_flag ? ts : 0);
    EngineFiles().largest_disk_buffer = std::max(EngineFiles().largest_disk_buffer, disk_buffer_length);
    for (DeferredTask& t : tasks) {
        t.routine = idle_task;
        t.argument = 0;
        t.link = nullptr;
    }
    (void)kDeferredTaskTag;
    // The ReWire devices' channels become Instrument channels after the engine's own.
    if (!rewire_started) {
        // Has to run before the instrument objects are made, since the count it returns sets how
        // many there are. The flag keeps a repeated start from opening ReWire twice and tells
        // NativeEngineStop to close it.
        rewire = ReWireStart();
        rewire_started = true;
    }

    // Each early return below goes through this, so a start that fails leaves no half-built engine
    // behind.
    auto fail = [this](int32_t code) {
        NativeEngineStop();
        return code;
    };
    // Stream requests: tracks x 16, chained into the pool.
    stream_request_count = std::max(tracks, 0) * kStreamRequestsPerTrack;
    stream_requests.reset(new (std::nothrow) StreamRequest[size_t(stream_request_count)]);
    if (!stream_requests) return fail(kErrMemory);
    request_pool = nullptr;
    awaited_requests = nullptr;
    // Each request is pushed on the head, so the last array element is the first in the pool. The
    // array owns the memory; the links only order it.
    for (int32_t i = 0; i < stream_request_count; ++i) {
        stream_requests[size_t(i)].next = request_pool;
        request_pool = &stream_requests[size_t(i)];
    }

    if (inputs > 0) {
        pools[1] = SampleBufferPoolAlloc(inputs, disk_buffer_length, 1, 2);
        if (!pools[1]) return fail(kErrMemory);
        make_objects(kKindInput, inputs, &pools[1], 2);
    }
    pools[2] = outputs > 0 ? SampleBufferPoolAlloc(outputs, disk_buffer_length, 1, 2) : nullptr;
    // Inputs may be absent but outputs may not: with none the pool stays null, and the error code
    // tells this case from a lack of memory.
    if (!pools[2]) return fail(outputs < 1 ? kErrZeroOutputs : kErrMemory);
    make_objects(kKindOutput, outputs, &pools[2], 2);
    make_objects(kKindMaster, 1, nullptr, 0);
    lists[kKindMaster]->gains[0] = lists[kKindMaster]->gains[1] = 90;
    pools[3] = SampleBufferPoolAlloc(buses, disk_buffer_length, 2, 2);
    if (buses > 0 && !pools[3]) return fail(kErrMemory);
    make_objects(kKindBus, buses, &pools[3], 2);
    make_objects(kKindAux, auxes, nullptr, 0);

    if (instruments + rewire > 0 && rewire > 0) {
        pools[4] = SampleBufferPoolAlloc(rewire, ts, 2, 1);
        if (!pools[4]) return fail(kErrMemory);
    }
    // Ids below kInstrumentChannels are entered in the table and get no buffer here; ids from
    // there on are ReWire channels and take one buffer each. Counting down again leaves the list
    // in rising order.
    for (int n = instruments + rewire - 1; n >= 0; --n) {
        auto* o = new (std::nothrow) EngineChannel;
        if (!o) break;
        o->kind = kKindInstrument;
        o->id = int16_t(n);
        if (n >= kInstrumentChannels) {
            o->buffers = BufferTake(&pools[4], 1);
            for (SampleBuffer*& c : o->cursors)
                c = o->buffers;
        }
        o->next = lists[kKindInstrument];
        lists[kKindInstrument] = o;
        if (n < kInstrumentChannels) instrument_table[n] = o;
        if (n == 0) first_instrument = o;
        if (n == kInstrumentChannels) first_rewire = o;
    }

    for (int lane = 0; lane < 4; ++lane)
        for (int side = 0; side < 2; ++side) {
            // Each lane has two neighbouring entries, one per side: lane 3, side 1 is entry 7.
            disk_buffers[lane * 2 + side] = SampleBufferAlloc(transfer_sizes[lane], 2);
            if (!disk_buffers[lane * 2 + side]) return fail(kErrMemory);
        }
    work_buffers[0] = SampleBufferAlloc(block_size, 1);
    work_buffers[1] = SampleBufferAlloc(block_size, 1);
    work_buffers[2] = SampleBufferAlloc(ts, 1);
    if (!work_buffers[0] || !work_buffers[1] || !work_buffers[2]) return fail(kErrMemory);

    // Audio tracks: as many as memory allows, in steps of two.
    int32_t requested = tracks;
    // The track pool is allocated after the other buffers, so a shortage costs tracks and not the
    // buffers the engine cannot run without. If 32 tracks do not fit, 30 are tried, then 28, and
    // tracks ends as the number obtained.
    while (tracks > 0 && !(pools[0] = SampleBufferPoolAlloc(tracks, disk_buffer_length, 2, 2)))
        tracks -= 2;
    // An odd count can step past zero, from 1 to -1, hence the test for zero or less. With no
    // tracks at all the requested number is put back before the start fails; a partial result
    // keeps the smaller number.
    if (tracks <= 0 || !pools[0]) {
        tracks = requested;
        return fail(kErrMemory);
    }
    SetSampleRate(SampleRateAt(0));

    if (tracks < requested) {
        // The 64-bit product covers the missing tracks at 16 bytes for each frame of disk buffer:
        // two tracks of 8192 frames need 262144 bytes, which the fallback text shows as "256 KB".
        std::string need = memory_text(int64_t(requested - tracks) * disk_buffer_length * 16);
        app::ShowAlertFormatted(1,
                                "[1][&:|Mizar Audio is not able to allocate enough|memory for the required % "
                                "audiotracks.|Only % audiotracks are available.|& of additional free system "
                                "memory|is needed.][Ok]",
                                {family_name.c_str(), requested, tracks, need.c_str()});
    }
    // Query adds these counts up for selector 15; NativeEngineStop sets them back to zero.
    PluginRegistryTakeCounts(*this);
    library_in_use = true;
    EngineWorkersStart();
    return 0;
}

// Takes the engine down in the reverse sense of the start: first the work in flight, then the
// objects, then the memory they point to. It also runs after a failed start and from the
// destructor, so the flags decide whether the plug-in library and ReWire still have to be
// released.
int32_t NativeAudioDriver::NativeEngineStop() {
    // Plug-ins refuse to schedule changes for an engine being taken down.
    EngineScheduleGate& gate = EngineSchedule();
    gate.closing.store(this, std::memory_order_release);
    if (library_in_use) {
        PluginLibraryRelease();
        library_in_use = false;
    }
    // Both waits come before anything is freed, because queued work may still use buffers and
    // stream requests.
    DeferredTasksDrainWait();
    DiskQueueDrainWait();
    RecordWritersRelease(*this);
    if (rewire_started) {
        ReWireStop();
        rewire_started = false;
        rewire = 0;
    }
    // These point at objects in the lists and would dangle once destroy_objects has run.
    first_rewire = first_instrument = nullptr;
    std::fill(std::begin(instrument_table), std::end(instrument_table), nullptr);
    destroy_objects();
    for (SampleBuffer*& p : pools) {
        SampleBufferChainFree(p);
        p = nullptr;
    }
    for (SampleBuffer*& b : disk_buffers) {
        SampleBufferFree(b);
        b = nullptr;
    }
    for (SampleBuffer*& b : work_buffers) {
        SampleBufferFree(b);
        b = nullptr;
    }
    stream_requests.reset();
    stream_request_count = 0;
    request_pool = nullptr;
    awaited_requests = nullptr;
    std::fill(std::begin(plugin_counts), std::end(plugin_counts), 0);
    const NativeAudioDriver* self = this;
    // The gate is shared between engines. The earliest entry is cleared only if this driver owns
    // it, so another engine's entry stays.
    if (gate.earliest_owner.compare_exchange_strong(self, nullptr)) gate.earliest.store(0);
    // A failed exchange overwrites self with the owner it found, so it has to be set again before
    // the next comparison.
    self = this;
    gate.closing.compare_exchange_strong(self, nullptr);
    return 0;
}

// Returns the error taken in this pass, or 0. With codes -5, -5, -7 waiting, one call takes both
// -5 entries and returns -5, and the next returns -7.
int32_t NativeAudioDriver::Idle() {
    if (rewire_started) ReWireIdle();
    // Equal codes in a row are one error; a different code waits for the next pass.
    int32_t taken = 0;
    uint32_t r = error_read.load(std::memory_order_relaxed);
    while (r != error_write.load(std::memory_order_acquire)) {
        std::atomic<int16_t>& slot = error_ring[r % kErrorRingSize];
        int16_t code = slot.load(std::memory_order_acquire);
        if (code == 0) break; // reserved, not yet stored
        if (taken != 0 && code != taken) break;
        // The slot is emptied before the read position moves on. Once it has moved, a poster may
        // claim the slot again, and clearing it then could wipe out a new code.
        slot.store(0, std::memory_order_relaxed);
        ++r;
        error_read.store(r, std::memory_order_release);
        taken = code;
        if (IsEngineRestartCode(code)) {
            last_engine_error = code;
            // A restart code pauses play. The stream is switched off and on again only if
            // overloads were counted and pre_start is set.
            Pause(0);
            if (overloads.load() && pre_start) {
                SetStreaming(0);
                SetStreaming(1);
            }
        }
    }
    // The settings can change through the pointer without a call here, so each pass compares
    // against the value the ramp was made from.
    if (settings[2] != cached_settings2) recompute_gain_ramp();
    // Only the driver's own settings are kept in step with program_flag; a block supplied from
    // elsewhere is not written.
    if (settings == own_settings) {
        if (program_flag)
            own_settings[0] |= 0x4;
        else
            own_settings[0] &= uint8_t(~0x4);
    }
    return taken;
}

int32_t NativeAudioDriver::RebuildRouting(int32_t) {
    // Answers the request that Query(61) and SetVarispeed raise.
    rebuild_request.store(0);
    ++routing_changes;
    return 0;
}

int32_t NativeAudioDriver::ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) {
    // Only ReWire channels have names of their own.
    if (text == nullptr || max_length <= 0) return 0;
    // The text is emptied first, so a channel without a name of its own gives an empty string.
    text[0] = 0;
    if (kind != kKindInstrument || index < kInstrumentChannels) return 0;
    const std::string name = ReWireChannelName(index - kInstrumentChannels, nullptr);
    // One byte is kept for the terminator: with max_length 8, a name of ten characters is cut to
    // seven.
    const size_t n = std::min(name.size(), size_t(max_length - 1));
    std::memcpy(text, name.data(), n);
    text[n] = 0;
    return 0;
}

// Mostly reads fixed abilities and counts, but some selectors change state: 48 and 49 set
// paired_mode to 0 and 1, and 61 asks for a routing rebuild. Unknown selectors give 0.
int32_t NativeAudioDriver::Query(int16_t selector) {
    switch (selector) {
    case 1:
        return tracks;
    case 2:
        return inputs;
    case 3:
        return outputs;
    case 4:
        return buses;
    case 5:
        return auxes;
    case 8:
        return 4;
    case 10:
        return 16;
    // The answer is 1 until selector 49 has been asked, and 1 again after 48.
    case 12:
        return paired_mode == 0 ? 1 : 0;
    case 15:
        return 5 + plugin_counts[0] + plugin_counts[1] + plugin_counts[2] + plugin_counts[3] +
               plugin_counts[4];
    case 16:
        return 15;
    case 19:
        return 12;
    case 23:
        return flag_one;
    case 48:
    case 49:
        paired_mode = selector - 48;
        return 1;
    case 50:
        return instruments + rewire;
    case 59:
        return pre_roll;
    case 258:
        return 1; // tracks record: the inputs' record writers take their files

    case 61:
        rebuild_request.store(1);
        return 0; // lanes 2 and 3 stay empty until routing exists
    case 11:
        return 1; // the graph's sends take the signal before the level: the host scales post sends
    case 6:
    case 7:
    case 13:
    case 21:
    case 22:
    case 24:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 58:
        return 1;
    default:
        return 0;
    }
}

// An index outside the table gives 0, so a caller can count up from 0 until it gets 0; the last
// entry, index 11, is 192000.
int32_t NativeAudioDriver::SampleRateAt(int16_t index) {
    return index >= 0 && index < int16_t(std::size(kFixedRates)) ? kFixedRates[index] : 0;
}

// Also picks the supported hardware rate nearest to the request. With 44100, 48000 and 96000
// supported, 88200 is 7800 away from 96000 and farther from the others, so 96000 is taken. On
// equal distance the earlier entry stays. Any earlier rate offset is dropped.
int32_t NativeAudioDriver::SetSampleRate(int32_t rate) {
    sample_rate = varipitch_rate = rate;
    int count = rate_count > 0 ? rate_count : 1;
    int32_t best = rates[0];
    int64_t best_diff = std::llabs(int64_t(rates[0]) - rate);
    for (int i = 1; i < count; ++i) {
        int64_t d = std::llabs(int64_t(rates[i]) - rate);
        if (d < best_diff) {
            best_diff = d;
            best = rates[i];
        }
    }
    hardware_rate = best;
    recompute_gain_ramp();
    return 0;
}

int32_t NativeAudioDriver::SetRateOffset(int32_t offset) {
    int32_t rate = sample_rate + offset;
    // The offset counts from sample_rate and not from the last result, so repeated calls do not
    // add up. Only the varipitch rate is held between kMinRate and kMaxRate.
    if (varispeed)
        varispeed_rate = rate;
    else // the block thread reads it while it plays
        std::atomic_ref<int32_t>(varipitch_rate)
            .store(std::clamp(rate, kMinRate, kMaxRate), std::memory_order_relaxed);
    return 0;
}

int32_t NativeAudioDriver::SetVarispeed(int16_t on) {
    varispeed = on;
    // Varispeed begins at the normal speed, whatever offset was set before.
    varispeed_rate = sample_rate;
    rebuild_request.store(1);
    return 0;
}

int32_t NativeAudioDriver::Start() {
    // Play that still runs is ended first, so its record and bounce data reach their files before
    // the new play resets anything.
    Stop();
    for (EngineChannel* in = lists[kKindInput]; in; in = in->next)
        in->cursors[7] = nullptr; // no record file
    // Requests the disk thread still held at the last stop come back before the new play.
    StreamRequestsWaitAwaited(*this, 180);
    playing = 1;
    // Position adds these counters up; values left from the last play would shift the new one.
    if (varispeed) varispeed_end = 0, output_running = output_position = 0;
    // The MIDI side sizes its look-ahead by the block the engine now plays in.
    AudioEnginePublishBlockTiming(block_size, sample_rate);
    return 0;
}

int32_t NativeAudioDriver::Stop() {
    // A second call does nothing, so the writers are flushed and the stop is published once for
    // each play.
    if (playing) {
        Pause(0);
        playing = 0;
        // The stream finishers: what the record and bounce writers hold goes to their files.
        RecordFlush(*this, true);
        BounceFlush(*this, true);
        AudioEnginePublishStopped();
    }
    return 0;
}

void NativeAudioDriver::Prepare() {
    prepare_state = 1;
    // Errors raised by the stream being closed should not reach the new play, so the stream stops,
    // the deferred tasks finish and a short wait passes before the ring is emptied.
    if (pre_start) {
        SetStreaming(0);
        DeferredTasksDrainWait();
        pre_start = -1;
        EngineSleepTicks(5, nullptr);
        // Moving the reader up to the writer discards what waits, for example three codes when the
        // positions are 5 and 8. The slots are then zeroed, since a leftover code would look like
        // a freshly stored one.
        error_read.store(error_write.load());
        for (auto& c : error_ring)
            c.store(0);
    }
    RebuildRouting(1);
    // The disk thread must run before the tracks wait for their first buffers.
    EngineThread& disk = DiskIoThread();
    // Workers are started only when the disk thread is neither running nor already created.
    if (disk.run_state.load() < 1 && disk.thread == nullptr) EngineWorkersStart();
    uint32_t start = EngineTickCount();
    (void)start;
    (void)kPrepareTimeoutTicks;
    prepare_state = 2;
}

int32_t NativeAudioDriver::Position() {
    if (!IsStreaming()) {
        last_hardware_position = 0;
        return 0;
    }
    int32_t hw = HardwarePosition();
    last_hardware_position = hw;
    int64_t pos = hw;
    // The block thread moves these on while it plays with varispeed.
    auto load = [](int32_t& v) { return std::atomic_ref<int32_t>(v).load(std::memory_order_relaxed); };
    const int32_t running = load(output_running), output = load(output_position);
    // Equal counters mean that the hardware position needs no correction. Otherwise the samples
    // since output are scaled from the hardware rate to the varipitch rate: hardware position
    // 10000, output 4000, running 5000 and rates 48000 over 96000 give 3000 + 5000 - 2 = 7998.
    if (running != output) {
        if (hardware_rate == 0)
            pos = 0x7FFF0000;
        else
            pos = int64_t(hw - output) * varipitch_rate / hardware_rate + running - 2;
    }
    if (varispeed) {
        // Scales what lies past running by the varispeed rate: position 7998, running 5000 and
        // rates 96000 over 48000 give 2998 * 2 = 5996. A zero rate gives a fixed large value and
        // avoids the division.
        int64_t extra = varipitch_rate == 0 ? 0x7FFEFFFE : (pos - running) * varispeed_rate / varipitch_rate;
        return int32_t(position_base + load(varispeed_end) - 2 + extra);
    }
    return int32_t(position_base + pos);
}

int32_t NativeAudioDriver::MeterLevel(int16_t kind, int16_t index, int16_t side) {
    if (!IsStreaming()) return 0;
    EngineChannel* o = DriverFindEngineObject(kind, index);
    if (!o) return 0;
    double v = std::nearbyint(double(o->meter[side & 1].load(std::memory_order_relaxed)) * 2147483648.0);
    // Tested before the conversion because a peak of 1.0 scales to one more than an int32_t holds.
    // A negative value of full size also reads as full level.
    if (v >= 2147483647.0 || v <= -2147483648.0) return 0x7fffffff;
    return int32_t(v);
}

int16_t NativeAudioDriver::StreamFileCount() {
    return EngineAudioFileCount();
}
StreamFile* NativeAudioDriver::StreamFileAt(int16_t n) {
    return EngineAudioFileAt(n);
}

int32_t NativeAudioDriver::OpenStreamFile(const FileSpec* spec, StreamFile** result, int32_t, int32_t) {
    // The result is cleared before the spec is tested, so a caller that passes no spec gets -50
    // and a null file.
    if (result) *result = nullptr;
    if (!spec) return -50;
    EngineAudioFile* f = nullptr;
    int32_t err = EngineAudioFileOpen(*spec, &f);
    if (result) *result = f;
    return err;
}

namespace {
// The list is searched before the cast, so a handle that is not in it becomes null and is not read
// through. The callers turn that into -43, 0 or a null pointer, according to what they return.
EngineAudioFile* as_file(StreamFile* f) {
    return EngineAudioFileInList(f) ? static_cast<EngineAudioFile*>(f) : nullptr;
}
} // namespace

int32_t NativeAudioDriver::CloseStreamFile(StreamFile* f, int32_t) {
    EngineAudioFile* file = as_file(f);
    return file ? EngineAudioFileClose(file) : -43;
}
int32_t NativeAudioDriver::ReopenStreamFile(StreamFile* f) {
    EngineAudioFile* file = as_file(f);
    return file ? EngineAudioFileReopen(file) : -43;
}
int32_t NativeAudioDriver::StartRecordFile(StreamFile* f) {
    EngineAudioFile* file = as_file(f);
    int32_t err = file ? EngineAudioFileStartRecording(file) : -43;
    // Positive system errors travel the ring as the engine's write error.
    DriverPostError(err > 0 ? kErrDiskSlowWrite : err);
    return err;
}
int32_t NativeAudioDriver::EndRecordFile(StreamFile* f) {
    EngineAudioFile* file = as_file(f);
    return file ? EngineAudioFileEndRecording(file) : -43;
}
int32_t NativeAudioDriver::IsRecordFile(StreamFile* f) {
    EngineAudioFile* file = as_file(f);
    return file ? file->recording : 0;
}
const FileSpec* NativeAudioDriver::StreamFileRecord(StreamFile* f) {
    EngineAudioFile* file = as_file(f);
    return file ? &file->spec : nullptr;
}
void NativeAudioDriver::SetStreamFileTag(StreamFile* f, intptr_t tag) {
    if (EngineAudioFile* file = as_file(f)) file->tag = tag;
}
intptr_t NativeAudioDriver::StreamFileTag(StreamFile* f) {
    EngineAudioFile* file = as_file(f);
    return file ? file->tag : 0;
}
int32_t NativeAudioDriver::ReadStreamFile(StreamFile* f, void* buffer, int32_t position, int32_t count) {
    EngineAudioFile* file = as_file(f);
    return file ? EngineAudioFileRead(file, buffer, position, count) : -43;
}
int32_t NativeAudioDriver::SetStreamFilePartner(StreamFile* f, StreamFile* partner) {
    EngineAudioFile* file = as_file(f);
    if (!file) return -43;
    // A null partner and one that is not in the list both arrive as null.
    return EngineAudioFileSetPartner(file, partner ? as_file(partner) : nullptr);
}

TrackChannel* NativeAudioDriver::CreateTrackChannel(int16_t track) {
    // tracks may be lower than requested after a start short of memory: if 28 of 32 were obtained,
    // tracks 28 to 31 give null here.
    if (track < 0 || track >= tracks) return nullptr;
    auto* o = new (std::nothrow) EngineChannel;
    if (!o) return nullptr;
    o->kind = kKindTrack;
    o->id = track;
    o->buffers = BufferTake(&pools[0], 2);
    if (!o->buffers) {
        delete o;
        return nullptr;
    }
    for (SampleBuffer*& c : o->cursors)
        c = o->buffers;
    for (uint32_t& w : o->buffers->state)
        w = 0;
    // Has to follow the loop, which would overwrite the marker with zero.
    o->buffers->state[0] = kNoStreamPosition;
    auto* channel = new (std::nothrow) NativeTrackChannel(o);
    if (!channel) {
        delete o;
        return nullptr;
    }
    // The object joins the list only when nothing can fail any more, so the failure paths above
    // have nothing to unlink.
    o->next = lists[kKindTrack];
    lists[kKindTrack] = o;
    return channel;
}

int32_t NativeAudioDriver::DeleteTrackChannel(TrackChannel* channel) {
    // The cast gives null for a null pointer and for a channel of another class; both return -1
    // and nothing is deleted.
    auto* native = dynamic_cast<NativeTrackChannel*>(channel);
    if (!native) return -1;
    EngineChannel* o = native->object();
    // p points at the link and not at the object, so the first and later entries are unlinked the
    // same way.
    for (EngineChannel** p = &lists[kKindTrack]; *p; p = &(*p)->next)
        if (*p == o) {
            *p = o->next;
            // The object is deleted only if it is still in the list. After NativeEngineStop it is
            // already gone, and just the wrapper is left to delete.
            delete o;
            break;
        }
    delete native;
    return 0;
}

} // namespace mizar::audio
