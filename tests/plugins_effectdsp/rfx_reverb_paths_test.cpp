// The reverb network's two-lane forms (the default on SSE2: two channels, or two frames where the
// taps allow) against its scalar form: bit for bit.
#include "rfx/reverb_network.h"
#include "rfx_test_support.h"

#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::rfx_detail;
using namespace mizar::plugins::rfx_detail::reverb;
using namespace mizar::plugins::rfxtest;

namespace {

template <class M, bool Packed> std::vector<float> Render(float room, float pre) {
    const auto l = Noise(40000, 51), r = Noise(40000, 52);
    std::vector<float> ol(l.size()), orr(l.size());
    auto rec = Fresh<RFXreverbStruct>();
    const Params p = MakeParams(M::kLow, 0.7f, room, 0.9f, 0.8f, 0.3f, pre);
    for (int32_t at = 0; at < 40000; at += 999) {
        const int32_t n = std::min(999, 40000 - at);
        Run<M, float, float, Packed>(p, l.data() + at, r.data() + at, ol.data() + at, orr.data() + at, n,
                                     rec.get());
    }
    ol.insert(ol.end(), orr.begin(), orr.end());
    return ol;
}

template <class M> void Compare(const char* name) {
    // The smallest room brings the taps closest together; the largest makes the longest rings.
    // A pre-delay of 0 leaves a single pre-delay position, read and written by every frame.
    for (float room : {0.0f, 0.37f, 1.0f})
        for (float pre : {0.0f, 0.02f}) {
            const auto packed = Render<M, true>(room, pre);
            EXPECT_EQ(packed, (Render<M, false>(room, pre))) << name << " room " << room << " pre " << pre;
        }
}

} // namespace

TEST(RfxReverbPaths, TwoLaneFormEqualsScalarForm) {
    Compare<HighMember>("high");
    Compare<MediumMember>("medium");
    Compare<ReflectionsMember>("reflections");
    Compare<LowMember>("low");
}

#if defined(__SSE2__)
// The test above only reaches the four-frame form where the taps of its rooms lie far enough apart.
TEST(RfxReverbPaths, TestedRoomsReachTheFourFrameForm) {
    for (float room : {0.37f, 1.0f}) {
        auto rec = Fresh<RFXreverbStruct>();
        StoreF(rec->words, kRoom, room);
        RFXinitReverb(rec.get());
        int32_t taps[kTapCount];
        for (int32_t k = 0; k < kTapCount; ++k)
            taps[k] = LoadI(rec->words, kTaps + k);
        const int32_t wi = LoadI(rec->words, kWriteIndex);
        EXPECT_TRUE((FramesApart<HighMember, 4>(taps, wi))) << "room " << room;
        EXPECT_TRUE((FramesApart<MediumMember, 4>(taps, wi))) << "room " << room;
    }
}
#endif
