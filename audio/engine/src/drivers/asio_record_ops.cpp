// Record and bounce targets of the ASIO family's channels: a writer hung on the channel's
// record tap.
#include "audio/engine/asio_driver.h"
#include "audio/engine/record_writer.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

constexpr uint32_t kBlockLeaveMs = 1000;

// Takes the writers off the taps (the writer of `c`, and the partner's tap when it is fed by
// that writer or `partner_too` asks for it) and waits until no block or lane can still be
// inside them. Then each writer writes what it holds and goes.
void TakeDown(AsioDriver& d, MixChannel& c, MixChannel* partner, bool partner_too) {
    RecordTap* old = c.record.exchange(nullptr, std::memory_order_acq_rel);
    RecordWriter* mine = old != nullptr ? RecordWriterOfTap(old) : nullptr;
    RecordWriter* other = nullptr;
    if (partner != nullptr) {
        RecordTap* p = partner->record.load(std::memory_order_acquire);
        RecordWriter* w = p != nullptr ? RecordWriterOfTap(p) : nullptr;
        if (w != nullptr && (w == mine || partner_too)) {
            partner->record.store(nullptr, std::memory_order_release);
            if (w != mine) other = w;
        }
    }
    if (mine == nullptr && other == nullptr) return;
    const uint32_t start = platform::TickCount();
    while (d.nesting.load(std::memory_order_acquire) != 0 &&
           !platform::TicksElapsed(start, platform::TickCount(), kBlockLeaveMs))
        platform::SleepMilliseconds(1);
    // Lanes on the deferred-task thread call the taps too: two route-set swaps wait them out.
    d.mix.RoutingRebuild();
    d.mix.RoutingRebuild();
    for (RecordWriter* w : {mine, other})
        if (w != nullptr) {
            w->FinalFlush();
            RecordWriterDelete(w);
        }
}

} // namespace

// The target is the five words of a play segment: start, length, the engine audio file and its
// first frame. Without one the channel stops recording: what it holds is written first, then
// its requests are taken back and its buffers freed. An output bounces with the next
// output into a stereo target: one writer of two sides, the next output's tap giving the
// second (a paired input's tap brings both sides itself).
int32_t AsioDriver::ChannelInfo(int16_t kind, int16_t index, void* target) {
    if (kind != kKindInput && kind != kKindOutput) return 0;
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr) return 0;
    // A paired output bounces with the next output's tap; an input that is not paired records a
    // stereo file with the next input's tap as its second side.
    MixChannel* partner =
        (kind == kKindOutput && c->mode == kModePaired) || (kind == kKindInput && c->mode != kModePaired)
            ? FindChannel(kind, int16_t(index + 1))
            : nullptr;
    // Without Universal Trackmode outputs are mono channels: a stereo file takes the next output
    // as its second side too, unless that output records a file of its own. The next output is
    // looked at as well whenever this output's writer may feed a side there, so it goes with it.
    if (kind == kKindOutput && partner == nullptr) {
        MixChannel* next = FindChannel(kind, int16_t(index + 1));
        RecordTap* mine = c->record.load(std::memory_order_acquire);
        RecordTap* theirs = next != nullptr ? next->record.load(std::memory_order_acquire) : nullptr;
        const bool ours =
            theirs != nullptr && mine != nullptr && RecordWriterOfTap(theirs) == RecordWriterOfTap(mine);
        const auto* asked = static_cast<const PlaySegment*>(target);
        const bool stereo_file = asked != nullptr && asked->file != nullptr && asked->file->channels == 2;
        if (asked == nullptr || ours || (stereo_file && theirs == nullptr)) partner = next;
    }
    if (target == nullptr) {
        TakeDown(*this, *c, partner, false);
        return 0;
    }
    const auto& segment = *static_cast<const PlaySegment*>(target);
    const bool stereo = segment.file != nullptr && segment.file->channels == 2 &&
                        (partner != nullptr || (kind == kKindInput && c->mode == kModePaired));
    if (!stereo && kind == kKindInput) partner = nullptr; // a mono file leaves the next input alone
    auto writer =
        std::make_unique<RecordWriter>(*this, kind == kKindOutput, stereo ? 2 : 1, disk_buffer_length);
    if (const int32_t e = writer->Attach(segment); e != 0) return e;
    RecordWriter* made = RecordWriterAdopt(std::move(writer));
    const bool both = stereo && partner != nullptr;
    TakeDown(*this, *c, partner, both);
    if (both) partner->record.store(made->Side(1), std::memory_order_release);
    c->record.store(made->Side(0), std::memory_order_release);
    return 0;
}

} // namespace mizar::audio
