// An instrument channel with its instrument in the first insert slot and effects in the slots
// after it: saved with the song and opened again, every effect comes back in its slot with its
// settings, the driver makes it, and the channel sounds as it did before the save.
#include "instrument_song_fixture.h"

#include "audio/engine/insert_traffic.h"

namespace mizar::audio::inserttest {
namespace {

constexpr int kPhase = 2;   // the gainer's phase parameter: 1 inverts
constexpr int kEffects = 3; // the driver has four insert slots, the instrument in the first

class EffectsAfterAnInstrument : public InstrumentSongFixture {
protected:
    int MonoNumber(const std::string& name) const {
        const PluginListView l = SlotMonoList(slot);
        for (int i = 0; i < l.count; ++i)
            if (PluginDescriptorShortName(l.at(i)) == name) return int16_t(le16(l.at(i) + pdesc::kPosition));
        return -1;
    }
    // The plug-in numbers of the channel's insert slots as the song's record finds them through
    // its slot table (-2 for a slot the table does not hold).
    static std::vector<int> TableSlots() {
        std::vector<int> out;
        for (int k = 0; k <= kEffects; ++k) {
            const uint8_t* s = AudioConfigSubItem(Instrument(), kTypeInsert, k);
            out.push_back(s && int16_t(le16(s + rec::kType)) == kTypeInsert &&
                                  int16_t(le16(s + rec::kIndex)) == k
                              ? int16_t(le16(s + ins::kPlugin))
                              : -2);
        }
        return out;
    }
    // The phase of the driver's gainer in slot `k`, -1 when the driver made none there.
    int DriverPhase(int k) {
        const InsertRecord* r = ChannelInsert(InstrumentState(), k, false);
        return r && r->instance && r->param_count >= kPhase ? int(r->params[kPhase - 1].value) : -1;
    }
};

TEST_F(EffectsAfterAnInstrument, TheEffectsComeBackInTheirSlotsWithTheirSettingsAndProcess) {
    OpenInstrumentDriver("first.wav");
    NewSong();
    ASSERT_NE(Instrument(), nullptr);
    const int drum = InstrumentNumber("Poch"), gainer = MonoNumber("Gainer");
    ASSERT_GE(drum, 0);
    ASSERT_GE(gainer, 0);
    ASSERT_NE(PutInstrument("Poch"), nullptr);
    // The odd slots invert, the even ones pass: the channel sounds as the drum alone, and a lost
    // inverting slot turns it over.
    for (int k = 1; k <= kEffects; ++k) {
        ASSERT_NE(InsertSetPlugin(Instrument(), gainer, k, nullptr, true), nullptr) << k;
        InsertRecord* r = ChannelInsert(InstrumentState(), k, false);
        ASSERT_TRUE(r && r->instance) << "the driver made no gainer in slot " << k;
        if (k % 2) InsertSendParameter(slot, r, kPhase, 1, false, -1);
    }
    std::vector<int> made(kEffects + 1, gainer);
    made[0] = drum;
    EXPECT_EQ(TableSlots(), made);
    const std::vector<SongNote> notes = {{3008, 0x90, 40, 110}, {9008, 0x90, 47, 80}};
    const std::vector<float> first = PlayNotes("first.wav", notes, 24);

    ReopenDriverOnSong();
    for (int k = 1; k <= kEffects; k += 2)
        InsertSendParameter(slot, ChannelInsert(InstrumentState(), k, false), kPhase, 1, false, -1);
    ASSERT_TRUE(SaveAndReopenSong("effects.mzg", kEffects + 1));
    EXPECT_EQ(TableSlots(), made) << "every slot in the song's table, in its place";
    for (int k = 1; k <= kEffects; ++k)
        EXPECT_EQ(DriverPhase(k), k % 2) << "slot " << k;
    const std::vector<float> second = PlayNotes("second.wav", notes, 24);

    // Both plays sound the same, sample for sample from their first sound.
    auto onset = [](const std::vector<float>& x) {
        size_t i = 0;
        while (i < x.size() && x[i] == 0.0f)
            ++i;
        return i;
    };
    const size_t a = onset(first), b = onset(second);
    ASSERT_LT(a, first.size()) << "the first play is silent";
    ASSERT_LT(b, second.size()) << "the reopened channel is silent";
    size_t same = 0, compared = 0;
    for (size_t i = 0; a + i < first.size() && b + i < second.size() && i < 8 * size_t(kBlock);
         ++i, ++compared)
        same += std::fabs(first[a + i] - second[b + i]) <= 1e-5f;
    EXPECT_EQ(same, compared) << "the reopened channel sounds otherwise";
}

} // namespace
} // namespace mizar::audio::inserttest
