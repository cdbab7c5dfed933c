// Record and bounce targets of the ASIO family's channels: a writer hung on the channel's
// record tap.
#include "audio/engine/asio_driver.h"
#include "audio/engine/record_writer.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

constexpr uint32_t kBlockLeaveMs = 1000;

// Takes the channel's writer off its tap and waits until no block can still be inside it.
RecordWriter* TakeDown(AsioDriver& d, MixChannel& c) {
    RecordTap* old = c.record.exchange(nullptr, std::memory_order_acq_rel);
    if (old == nullptr) return nullptr;
    const uint32_t start = platform::TickCount();
    while (d.nesting.load(std::memory_order_acquire) != 0 &&
           !platform::TicksElapsed(start, platform::TickCount(), kBlockLeaveMs))
        platform::SleepMilliseconds(1);
    return RecordWriterOfTap(old);
}

} // namespace

// The target is the five words of a play segment: start, length, the engine audio file and its
// first frame. Without one the channel stops recording: what it holds is written first, then
// its requests are taken back and its buffers freed.
int32_t AsioDriver::ChannelInfo(int16_t kind, int16_t index, void* target) {
    if (kind != kKindInput && kind != kKindOutput) return 0;
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr) return 0;
    if (target == nullptr) {
        if (RecordWriter* old = TakeDown(*this, *c)) {
            old->FinalFlush();
            RecordWriterDelete(old);
        }
        return 0;
    }
    const auto& segment = *static_cast<const PlaySegment*>(target);
    auto writer = std::make_unique<RecordWriter>(*this, kind == kKindOutput, 1, disk_buffer_length);
    if (const int32_t e = writer->Attach(segment); e != 0) return e;
    RecordWriter* made = RecordWriterAdopt(std::move(writer));
    if (RecordWriter* old = TakeDown(*this, *c)) {
        old->FinalFlush();
        RecordWriterDelete(old);
    }
    c->record.store(made->Side(0), std::memory_order_release);
    return 0;
}

} // namespace mizar::audio
