// Programs taken from imported sequences into the instruments of their tracks.
#include "song/take_programs.h"
#include "song_fixture.h"

namespace songtest {
namespace {

using mizar::platform::le16;
using mizar::platform::put_le16;
constexpr int32_t kStart = 0x960000;

class TakeProgramsTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        TakeProgramsServices() = {};
        folder = CreateNamedSequence(" Import");
    }
    void TearDown() override {
        TakeProgramsServices() = {};
        SongTest::TearDown();
    }
    // An instrument on channel byte `channel` on a new track, whose launched sequence sends `events`;
    // answers the instrument's number.
    int32_t Track(uint8_t channel, std::initializer_list<Unit> events, bool selected = true) {
        Addr slot = mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t number = int32_t(slot - TableStart(song, kTableEnvironment));
        song->ptr(EnvObjectByNumber(number) + 142)[0] = channel;
        int t = InsertTrackRecord(folder, 0, number);
        put_le16(song->ptr(FolderTrackRecordOf(folder, t) + 6), uint16_t(number));
        Addr e = CreateLaunch(folder, kStart, -1, t, selected);
        const int32_t n = le16(song->ptr(e + 12));
        for (const Unit& u : events) {
            auto m = Model({u});
            InsertEventSorted(kTableSequences, n, kStart, m.data(), 1, 0);
        }
        return number;
    }
    int32_t folder = -1;
};

TEST_F(TakeProgramsTest, FirstUnflaggedProgramChangeSetsTheInstrument) {
    TakeProgramsServices().channel_set_for_value = [](int) { return uint16_t(7); };
    TakeProgramsServices().match_bank_template = [](Addr, Addr) { return 2; };
    const int32_t a =
        Track(0, {{Word(kStart, 0xB0), 1, 0}, {Word(kStart, 0xC0), 12, 0x40}, {Word(kStart, 0xC0), 33, 0}});
    const int32_t drums = Track(9, {{Word(kStart, 0xC1), 5, 0}});
    const int32_t unselected = Track(0, {{Word(kStart, 0xC0), 44, 0}}, false);
    const uint16_t before = le16(song->ptr(EnvObjectByNumber(unselected) + 154));
    EXPECT_EQ(TakeProgramsFromSequences(folder, 0), 2);
    // The flagged program change is passed over; the bank template's number goes above the program.
    EXPECT_EQ(le16(song->ptr(EnvObjectByNumber(a) + 154)), 33 | 3 << 8);
    EXPECT_EQ(le16(song->ptr(EnvObjectByNumber(a) + 132)), 7);
    EXPECT_EQ(le16(song->ptr(EnvObjectByNumber(drums) + 154)) & 0x7f, 5);
    EXPECT_EQ(le16(song->ptr(EnvObjectByNumber(drums) + 132)), 13);
    EXPECT_EQ(le16(song->ptr(EnvObjectByNumber(unselected) + 154)), before);
    // Every launch counts with flags bit 0.
    EXPECT_EQ(TakeProgramsFromSequences(folder, 1), 3);
    EXPECT_EQ(le16(song->ptr(EnvObjectByNumber(unselected) + 154)) & 0x7f, 44);
    Sound();
}

} // namespace
} // namespace songtest
