// Song positions and samples through tempo maps, against a plain walk over a list of tempos.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "audio/engine/tempo_map.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {
namespace {

constexpr int32_t kTick = 256;

struct Tempo {
    int32_t position; // ticks << 8, low byte clear
    int32_t tempo;
};

// The event units of a map, as the song keeps them.
std::vector<uint8_t> Units(const std::vector<Tempo>& tempos) {
    std::vector<uint8_t> u(tempos.size() * 18 + 6);
    for (size_t i = 0; i < tempos.size(); ++i) {
        uint8_t* e = u.data() + i * 18;
        platform::put_le32(e, uint32_t(tempos[i].position) | 0x60u);
        e[5] = 127;
        platform::put_le32(e + 6, 0x80000000u);
        platform::put_le32(e + 12, 0x80000000u | uint32_t(tempos[i].tempo));
    }
    platform::put_le32(u.data() + tempos.size() * 18, 0x7fffffffu);
    return u;
}
TempoMap MapOf(const std::vector<uint8_t>& u) {
    return {u.data(), u.data() + u.size()};
}

// Samples of whole ticks at a tempo, halves up.
int64_t Piece(int64_t ticks, int64_t tempo) {
    const int64_t num = ticks * SampleTickScale() * 2;
    int64_t q = num / tempo;
    if ((num % tempo) * 2 >= tempo) ++q; // nonnegative here
    return (q >> 1) + (q & 1);
}

// Samples from position 0 (bar-relative ticks, 0x60 in) to p >= 0 by stepping through the list.
int64_t Reference(const std::vector<Tempo>& tempos, int32_t p) {
    const int64_t from = 0, to = p >> 8;
    int64_t sum = 0, at = from;
    for (size_t i = 0; i < tempos.size(); ++i) {
        const int64_t next = i + 1 < tempos.size() ? tempos[i + 1].position >> 8 : INT64_MAX;
        if (next <= at) continue;
        const int64_t stop = std::min(next, to);
        if (stop > at) sum += Piece(stop - at, tempos[i].tempo);
        at = std::max(at, stop);
        if (at >= to) break;
    }
    return sum;
}

TEST(TempoMap, PlainConversionsRoundHalvesUp) {
    SampleTickScaleSetRate(44100);
    EXPECT_EQ(TicksToSamples(960 << 8, kTempo120), 22050);
    EXPECT_EQ(SamplesToTicks(22050, kTempo120), 960 << 8);
    EXPECT_EQ(MulDivRound(3, 1, 2), 2);
    EXPECT_EQ(MulDivRound(-3, 1, 2), -1);
    EXPECT_EQ(MulDivRound(5, 1, 0), 0); // MulDiv's -1, rounded up from a half
    EXPECT_EQ(TempoToFitSamples(0, 960 << 8), kNoFitTempo);
    EXPECT_EQ(TempoToFitSamples(22050, 960 << 8), kTempo120);
    EXPECT_EQ(TempoToFitSamples(-22050, 960 << 8), -kTempo120);
}

TEST(TempoMap, WalkEdges) {
    SampleTickScaleSetRate(44100);
    // 120 BPM from bar 1's tick 0, 60 BPM from tick 3840.
    const auto u = Units({{0, kTempo120}, {3840 * kTick, 600000}});
    const TempoMap m = MapOf(u);
    EXPECT_EQ(TempoMapSamplesBetween(0, 0, m), 0);
    // Negative: minus the samples from p up to 0, at the first event's tempo.
    EXPECT_EQ(TempoMapSamplesBetween(0, -960 * kTick, m), -22050);
    // A position on the change's tick takes the new tempo from that tick on.
    EXPECT_EQ(TempoMapSamplesBetween(0, 3840 * kTick, m), 4 * 22050);
    EXPECT_EQ(TempoMapSamplesBetween(0, 3841 * kTick, m), 4 * 22050 + 46); // 45.9 at 60 BPM
    EXPECT_EQ(TempoMapSamplesBetween(3840 * kTick, 4800 * kTick, m), 44100);
    // The status byte of a position is ignored.
    EXPECT_EQ(TempoMapSamplesBetween(0x20, 960 * kTick | 0x60, m), 22050);
    EXPECT_EQ(TempoMapTempoAt(3840 * kTick - 1, m), kTempo120);
    EXPECT_EQ(TempoMapTempoAt(3840 * kTick | 0x60, m), 600000);

    EXPECT_EQ(TempoMapTicksForSamples(0, 0, m), 0);
    EXPECT_EQ(TempoMapTicksForSamples(0, 22050, m), 960 * kTick);
    // Across the change: 4 beats at 120 plus one at 60.
    EXPECT_EQ(TempoMapTicksForSamples(0, 4 * 22050 + 44100, m), 4800 * kTick);
    // Exactly a whole segment stays in it.
    EXPECT_EQ(TempoMapTicksForSamples(0, 4 * 22050, m), 3840 * kTick);
    EXPECT_EQ(TempoMapTicksForSamples(4800 * kTick, -(44100 + 22050), m), -1920 * kTick);
    // Before the first event backward, its tempo holds.
    EXPECT_EQ(TempoMapTicksForSamples(0, -22050, m), -960 * kTick);
}

TEST(TempoMap, SumsPastThirtyTwoBitsSaturate) {
    SampleTickScaleSetRate(192000);
    const auto u = Units({{0, 500}}); // 0.05 BPM: very many samples per tick
    const TempoMap m = MapOf(u);
    EXPECT_EQ(TempoMapSamplesBetween(0, 0x7f000000, m), 0x7fffffff);
    EXPECT_EQ(TempoMapSamplesBetween(0, int32_t(0x81000000u), m), int32_t(0x80000001u));
    SampleTickScaleSetRate(44100);
}

TEST(TempoMap, AgreesWithAPlainWalkOverLongMaps) {
    SampleTickScaleSetRate(48000);
    std::mt19937 rng(7);
    for (int size : {1, 2, 17, 1000}) {
        std::vector<Tempo> tempos;
        int32_t at = 0;
        for (int i = 0; i < size; ++i) {
            tempos.push_back({at * kTick, int32_t(300000 + rng() % 2400000)});
            at += 1 + int32_t(rng() % 2000);
        }
        const auto u = Units(tempos);
        const TempoMap m = MapOf(u);
        for (int k = 0; k < 200; ++k) {
            const int32_t p = int32_t(rng() % uint32_t(at + 4000)) * kTick;
            const int64_t want = Reference(tempos, p);
            ASSERT_EQ(TempoMapSamplesBetween(0, p, m), want) << size << " " << p;
            const int32_t q = int32_t(rng() % uint32_t(at + 4000)) * kTick;
            ASSERT_EQ(TempoMapSamplesBetween(q, p, m), want - Reference(tempos, q));
            // Forward from q by the samples to p lands within a tick of p.
            const int64_t n = want - Reference(tempos, q);
            if (n > 0) {
                const int32_t d = TempoMapTicksForSamples(q, int32_t(n), m);
                EXPECT_LE(std::abs(int64_t(q) + d - p), 2 * kTick) << size << " " << q << " " << p;
            }
        }
    }
    SampleTickScaleSetRate(44100);
}

TEST(TempoMap, CutShortMapsEndWhereTheBytesEnd) {
    SampleTickScaleSetRate(44100);
    auto u = Units({{0, kTempo120}, {3840 * kTick, 600000}});
    // The second event's tempo unit is past the readable end: the first tempo holds.
    const TempoMap m{u.data(), u.data() + 22};
    EXPECT_EQ(TempoMapSamplesBetween(0, 960 * kTick, m), 22050);
    EXPECT_EQ(TempoMapSamplesBetween(0, 3840 * kTick, {u.data(), u.data() + 18}), 4 * 22050);
    EXPECT_EQ(TempoMapSamplesBetween(0, 960 * kTick, {nullptr, nullptr}), 0);
}

TEST(TempoMap, WithoutASourceTheSongMapIsBarOneAt120) {
    SampleTickScaleSetRate(44100);
    TempoMapSourceInstall(nullptr);
    EXPECT_EQ(SongSamplesBetween(0, kBar1Position + 960 * kTick), SongSamplesBetween(0, kBar1Position) + 22050);
    EXPECT_EQ(SongSamplesOfLength(kBar1Position, 960 * kTick), 22050);
    EXPECT_EQ(SongTicksForSamples(kBar1Position, 22050), 960 * kTick);
    EXPECT_EQ(TempoAtPosition(0), kTempo120);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST(TempoMap, ACopyConvertsAsTheOriginalAndEndsItself) {
    SampleTickScaleSetRate(44100);
    auto u = Units({{0, kTempo120}, {3840 * kTick, 600000}});
    u.insert(u.end(), 30, 0xab); // what follows the map in the song is not copied
    std::vector<uint8_t> copy;
    TempoMapCopy(MapOf(u), &copy);
    EXPECT_EQ(copy.size(), 7u * 6);
    const TempoMap m{copy.data(), copy.data() + copy.size()};
    EXPECT_EQ(TempoMapSamplesBetween(0, 4800 * kTick, m), TempoMapSamplesBetween(0, 4800 * kTick, MapOf(u)));
    // Cut short: an end unit is added.
    TempoMapCopy({u.data(), u.data() + 20}, &copy);
    EXPECT_EQ(copy.size(), 4u * 6);
    EXPECT_EQ(TempoMapSamplesBetween(0, 4800 * kTick, {copy.data(), copy.data() + copy.size()}), 5 * 22050);
}

} // namespace
} // namespace mizar::audio
