// OMF import arithmetic: edit units as samples, and a dissolve's cut between two clips.
#include <gtest/gtest.h>

#include "interchange/interchange.h"

namespace mizar::interchange {
namespace {

TEST(OmfImportMath, EditUnitsAsSamples) {
    EXPECT_EQ(OmfEditUnitsToSamples(88200, 44100, 1, 44100), 88200);
    EXPECT_EQ(OmfEditUnitsToSamples(48000, 48000, 1, 44100), 44100); // kept rate differs from the edit rate
    EXPECT_EQ(OmfEditUnitsToSamples(30, 30000, 1001, 48000), 48048); // NTSC frames
    EXPECT_EQ(OmfEditUnitsToSamples(5, 0, 1, 44100), 0x7fff0000);
    EXPECT_EQ(OmfEditUnitsToSamples(int64_t(1) << 40, 1, 1, 192000), 0x7fff0000);
}

TEST(OmfImportMath, ADissolveCutsBetweenTheClipsAndFadesTheFirstOut) {
    // Clip A of 88,200 at 0, a dissolve of 8,820, clip B placed where the walk moved back to.
    const int64_t length = 8820;
    std::vector<DissolveLaunch> launches{{0, 0, 88200, 0, 0}, {88200 - length, 0, 44100, 0, 0}};
    OmfImportDissolve(launches, 88200 - length, length, 44100);
    EXPECT_EQ(launches[0].position + launches[0].region_length, 83790); // A ends ...
    EXPECT_EQ(launches[1].position, 83790);                             // ... where B starts
    EXPECT_EQ(launches[1].region_start, 4410);
    EXPECT_EQ(launches[1].region_length, 44100 - 4410);
    EXPECT_EQ(launches[0].fade_out_kind, 4);
    EXPECT_EQ(launches[0].fade_out_ms, 200);
    EXPECT_EQ(launches[1].fade_out_kind, 0);

    // Before the first clip there is no previous launch: nothing changes.
    std::vector<DissolveLaunch> first{{0, 0, 1000, 0, 0}};
    OmfImportDissolve(first, 0, length, 44100);
    EXPECT_EQ(first[0].position, 0);
    EXPECT_EQ(first[0].region_length, 1000);
    EXPECT_EQ(first[0].fade_out_kind, 0);

    // A dissolve longer than twice a short clip leaves it empty, not negative.
    std::vector<DissolveLaunch> short_clips{{0, 0, 100, 0, 0}, {0, 0, 100, 0, 0}};
    OmfImportDissolve(short_clips, 0, 1000, 44100);
    EXPECT_EQ(short_clips[0].region_length, 0);
    EXPECT_EQ(short_clips[1].region_length, 0);
}

} // namespace
} // namespace mizar::interchange
