// A tempo operation's record comes from whatever the user typed into its fields: any record,
// edited field by field over a tempo map of a few changes, is kept consistent and runs without
// overflowing, writing its events in position order at a bounded count.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "score/window/tempo_operations.h"

using namespace mizar::score;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n, at = 0;
    uint8_t u8() { return at < n ? p[at++] : 0; }
    // Assembles the lowest byte first, one read per pass, so a tail shorter than four bytes is
    // padded with zeros at the top.
    int32_t i32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(u8()) << (8 * k);
        return int32_t(v);
    }
};

constexpr int32_t kBar1 = 0x960000, kTick = 256;

struct Map {
    std::map<int32_t, int32_t> tempos;
    // The change at or before p is in force, so a change exactly at p already counts. Before the
    // first change the tempo is 1200000.
    int32_t tempo_at(int32_t p) const {
        auto it = tempos.upper_bound(p);
        return it == tempos.begin() ? 1200000 : std::prev(it)->second;
    }
    // Adds up each stretch of constant tempo from kBar1, where a tick lasts 1200000 / tempo. For
    // example, 960 ticks at 1200000 give 960, and 960 more at 600000 give 1920, 2880 in all.
    // Changes up to kBar1 are skipped because the starting tempo includes them, and a position
    // before kBar1 gives a negative time.
    int32_t time_at(int32_t p) const {
        int64_t t = 0;
        int32_t at = kBar1, tempo = tempo_at(kBar1);
        for (auto [q, v] : tempos) {
            if (q <= kBar1) continue;
            if (q >= p) break;
            t += int64_t(q - at) / kTick * 1200000 / tempo;
            at = q, tempo = v;
        }
        t += int64_t(p - at) / kTick * 1200000 / tempo;
        return int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    Map m;
    const int changes = in.u8() % 6;
    // A tempo is at least 5000, which keeps the divisions in time_at away from zero. Changes that
    // draw the same position overwrite each other, so the map may hold fewer than were counted.
    for (int k = 0; k < changes; ++k)
        m.tempos[kBar1 + int32_t(in.u8()) * 960 * kTick] = 5000 + (in.i32() & 0x3FFFFFF);
    TempoMapAccess map;
    map.scale = 1200000 + (in.u8() % 4) * 50000;
    map.time_at = [&](int32_t p) { return m.time_at(p); };
    // The inverse of the map's times, as the song's tempo list gives it.
    map.position_at = [&](int32_t t) {
        // Bisects on whole ticks, relying on times that never fall as positions rise. Both ends
        // are multiples of kTick, so mid lies strictly between them while they are more than a
        // tick apart and the loop must finish. hi ends as the first tick whose time reaches t, or
        // as the upper limit if none does.
        int64_t lo = 0, hi = 0x7EF10000;
        while (hi - lo > kTick) {
            const int64_t mid = (lo + (hi - lo) / 2) & ~int64_t(kTick - 1);
            (m.time_at(int32_t(mid)) < t ? lo : hi) = mid;
        }
        return int32_t(hi);
    };
    map.tempo_at = [&](int32_t p) { return m.tempo_at(p); };
    // The range is half-open, with a change at from included and one at to left out, and the
    // points come out in position order.
    map.events = [&](int32_t from, int32_t to) {
        std::vector<TempoPoint> out;
        for (auto [p, v] : m.tempos)
            if (p >= from && p < to) out.push_back({p, v});
        return out;
    };
    // The locators are drawn independently, so the left one may lie after the right.
    map.left_locator = kBar1 + (in.i32() & 0x3FFFFFF);
    map.right_locator = kBar1 + (in.i32() & 0x3FFFFFF);
    TempoOperation r;
    r.operation = uint8_t(in.u8() % 6);
    r.density = in.u8();
    r.flags = in.u8();
    r.curve_type = uint8_t(in.u8() % 3);
    r.time_lock = in.u8() & 1;
    r.position_lock = in.u8() & 1;
    RecomputeTempoOperation(0x300, &r, tempoop::kOperationField, map);
    // Each pass consumes at least one byte, so the loop ends with the input. An edit takes five
    // bytes: the field, then its value.
    while (in.at < in.n) {
        const int field = in.u8() % 17;
        const int32_t v = in.i32();
        switch (field) {
        case tempoop::kStartPositionField:
            r.start_position = kBar1 + (v & 0x3FFFFFF);
            break;
        case tempoop::kEndPositionField:
            r.end_position = kBar1 + (v & 0x3FFFFFF);
            break;
        case tempoop::kStartTimeField:
            r.start_time = v & 0xFFFFFF;
            break;
        case tempoop::kEndTimeField:
            r.end_time = v & 0xFFFFFF;
            break;
        case tempoop::kStartTempoField:
            r.start_tempo = 500 + (v & 0x3FFFFFF);
            break;
        case tempoop::kEndTempoField:
            r.end_tempo = 500 + (v & 0x3FFFFFF);
            break;
        case tempoop::kNewEndPositionField:
            r.new_end_position = kBar1 + (v & 0x3FFFFFF);
            break;
        case tempoop::kNewEndTimeField:
            r.new_end_time = v & 0xFFFFFF;
            break;
        case tempoop::kFactorField:
            r.factor = std::clamp(v, -999999, 99000000);
            break;
        case tempoop::kCurvatureField:
            r.curvature = v % 10001;
            // The remainder keeps the sign of v, giving -10000 to 10000.
            break;
        case tempoop::kRandomizeField:
            r.randomize = v & 0xFFFFFF;
            break;
        // Field numbers without a case change nothing here but are still passed to the recompute
        // and followed by a run.
        default:
            break;
        }
        RecomputeTempoOperation(0, &r, field, map);
        const std::vector<TempoPoint> out = RunTempoOperation(r, map, uint32_t(v));
        // Start and end are edited separately, so the span can be negative; the bound below then
        // counts it as zero.
        const int64_t span = int64_t(r.end_position) - r.start_position;
        // One event per 7680 units (30 ticks) is allowed, plus 16 and the map's own changes. A
        // span of 245760 over an empty map permits 32 + 16 = 48.
        if (out.size() > size_t(std::max<int64_t>(span, 0) / 7680 + 16 + m.tempos.size())) std::abort();
        // Equal neighbouring positions pass; only a step backwards aborts. Stretch is exempt from
        // the order check but not from the count.
        if (r.operation != tempoop::kStretch)
            for (size_t k = 1; k < out.size(); ++k)
                if (out[k].position < out[k - 1].position) std::abort();
    }
    return 0;
}
