// Reclock from source positions and from a guide's taps, with the tempo changes that keep the
// song's timing, and the time scaling of a folder's sequences.
#include <fstream>

#include "child_process.h"
#include "midifunctions/reclock.h"
#include "midifunctions/smf_export.h"
#include "platform/core/byteorder.h"
#include "smf_fixture.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
using namespace smftest;

namespace {

constexpr int32_t kBar1 = 38400;  // ticks
constexpr int32_t kStart = 34560; // the song start, a bar before bar 1
constexpr int32_t kBar = 3840;
// Turns ticks into the stored form of a position. The low byte is left free because event words
// keep their status there, as Add shows with 0x90.
constexpr int32_t P(int32_t ticks) {
    return ticks << 8;
}

class ReclockTest : public SmfSongTest {
protected:
    // The base fixture has to be set up before a song can be made. The start position is checked
    // because SongTicks subtracts kStart; seq is launched right there, so its own ticks equal song
    // ticks until something moves the launch.
    void SetUp() override {
        SmfSongTest::SetUp();
        song = sg::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
        root = int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder));
        ASSERT_EQ(int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)), P(kStart));
        seq = Sequence(P(kStart), 1);
    }
    int32_t Sequence(int32_t position, int track, bool select = false) {
        sg::Addr e = sg::CreateLaunch(root, position, -1, track, select);
        EXPECT_NE(e, 0u);
        // The launch event holds the number of the sequence it starts, 16 bits at byte 12. The
        // tests use that number to reach the sequence's events.
        return int32_t(mizar::platform::le16(song->ptr(e + 12)));
    }
    // Builds a note in the stored two-unit form. The top bit of the pitch byte marks it as
    // selected, and the second word holds the length negated in its upper 24 bits: 240 ticks
    // become 0xFFFF1000, or 0xFFFF1040 with the low byte of 64.
    void Add(int32_t n, int32_t ticks, uint8_t pitch = 60, int32_t length = 240, bool selected = false) {
        Bytes model(12, 0);
        mizar::platform::put_le32(model.data(), uint32_t(ticks) << 8 | 0x90);
        model[4] = 100;
        model[5] = uint8_t(pitch | (selected ? 0x80 : 0));
        mizar::platform::put_le32(model.data() + 6, uint32_t(-(length << 8)) | 64);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, n, P(ticks) | 0x90, model.data(), 2, 0), 0u);
    }
    std::vector<sg::Addr> Events(int32_t n) {
        std::vector<sg::Addr> out;
        for (sg::Addr e = sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, n));
             !sg::EventListEndsAt(e); e = sg::NextEvent(e))
            out.push_back(e);
        return out;
    }
    std::vector<int32_t> Positions(int32_t n) {
        std::vector<int32_t> out;
        // Masks the channel off the status, so notes on other channels count too, and shifts the
        // status byte out to get back to ticks.
        for (sg::Addr e : Events(n))
            if ((sg::UnitStatus(e) & 0xF0) == 0x90) out.push_back(sg::WordPosition(sg::UnitWord(e)) >> 8);
        return out;
    }
    // Where the notes of `n` sound: through its launch in the root folder.
    std::vector<int32_t> SongTicks(int32_t n) {
        const sg::Addr launch = sg::FindSequenceLaunch(sg::FirstEventOfSequence(root), n);
        EXPECT_NE(launch, 0u);
        // Adds the launch's distance from the song start, so the result is the same whether an
        // operation moved the notes or the launch that plays them. A missing launch is reported
        // above and counts as distance 0, since ASSERT can't be used in a function that returns a
        // value.
        const int32_t at = launch ? (sg::WordPosition(sg::UnitWord(launch)) >> 8) - kStart : 0;
        std::vector<int32_t> out = Positions(n);
        for (int32_t& p : out)
            p += at;
        return out;
    }
    std::vector<int32_t> Lengths(int32_t n) {
        std::vector<int32_t> out;
        for (sg::Addr e : Events(n))
            if ((sg::UnitStatus(e) & 0xF0) == 0x90) out.push_back(sg::GetEventLength(e) >> 8);
        return out;
    }
    std::vector<sg::TempoEvent> Tempi() {
        std::vector<sg::TempoEvent> out;
        for (sg::Addr e = sg::FirstEventAt(sg::EventsOfObject(sg::kTableTempo, 0)); !sg::EventListEndsAt(e);
             e = sg::NextEvent(e))
            if (sg::IsTempoEvent(e)) out.push_back(sg::ReadTempoEvent(e));
        return out;
    }
    // Note-on times in seconds, as python3-mido reads the song's export.
    std::string NoteSeconds() {
        Bytes file;
        EXPECT_EQ(mf::SmfBuildFile(-1, file, {}), 0);
        // Numbered names keep the exports of one test apart, as a test may export before and after
        // a change.
        const std::string path = dir_.file("r" + std::to_string(exports_++) + ".mid");
        // The temporary stream closes at the end of this statement, so the file is complete when
        // Python opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        // Iterating a MidiFile gives times in seconds with tempo changes applied, so two exports
        // can match although their ticks differ. Note-ons with velocity 0 are skipped because they
        // mean note-off.
        const std::string script = "import mido,sys\n"
                                   "t=0\n"
                                   "for m in mido.MidiFile(sys.argv[1]):\n"
                                   "  t+=m.time\n"
                                   "  if m.type=='note_on' and m.velocity>0: print('%.3f'%t)\n";
        const auto r = RunChild({SystemPython(), "-c", script, path});
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
    sg::SongArena* song = nullptr;
    int32_t root = 0, seq = 0;
    mizar::test::TempDir dir_;
    int exports_ = 0;
};

// Takes the four edges in ticks and converts them; fields not named here keep their defaults, the
// step among them.
mf::ReclockSettings Settings(int32_t ls, int32_t rs, int32_t ld, int32_t rd, uint8_t options = 0) {
    mf::ReclockSettings s;
    s.left_source = P(ls), s.right_source = P(rs), s.left_destination = P(ld), s.right_destination = P(rd);
    s.options = options;
    return s;
}

} // namespace

TEST_F(ReclockTest, TwoBarsOntoOneHalveTheDistancesAndTheTempoKeepsTheTimes) {
    // The tick and tempo checks don't need mido, so its absence is just noted here and the test is
    // skipped after them.
    const bool mido = RunChild({SystemPython(), "-c", "import mido"}).status == 0;
    for (int k = 0; k < 8; ++k)
        Add(seq, kBar1 + k * 960, uint8_t(60 + k));
    const std::string before = mido ? NoteSeconds() : "";
    std::string alert;
    ASSERT_EQ(mf::ReclockSong(Settings(kBar1, kBar1 + 2 * kBar, kBar1, kBar1 + kBar), root, &alert), 0)
        << alert;
    std::vector<int32_t> expected, lengths;
    // The source is twice as long as the destination, so note k goes from 960k to 480k ticks after
    // bar 1 and the length from 240 to 120.
    for (int k = 0; k < 8; ++k)
        expected.push_back(kBar1 + k * 480), lengths.push_back(120);
    EXPECT_EQ(SongTicks(seq), expected);
    EXPECT_EQ(Lengths(seq), lengths);
    const std::vector<sg::TempoEvent> tempi = Tempi();
    ASSERT_EQ(tempi.size(), 1u);
    // Half the distance at half the tempo lasts as long as before, and that is what keeps the note
    // times equal in the last check.
    EXPECT_EQ(tempi[0].tempo, sg::kDefaultTempo / 2);
    if (!mido) GTEST_SKIP() << "python3-mido is missing";
    EXPECT_EQ(NoteSeconds(), before);
}

TEST_F(ReclockTest, WithoutTempoChangesOnlyThePositionsMove) {
    Add(seq, kBar1 + 960);
    ASSERT_EQ(
        mf::ReclockSong(Settings(kBar1, kBar1 + 2 * kBar, kBar1, kBar1 + kBar, mf::kReclockNoTempoChanges),
                        root, nullptr),
        0);
    EXPECT_EQ(SongTicks(seq), (std::vector<int32_t>{kBar1 + 480}));
    const std::vector<sg::TempoEvent> tempi = Tempi();
    // Either no tempo event or a single one is accepted, provided it still has the default tempo.
    ASSERT_LE(tempi.size(), 1u);
    for (const sg::TempoEvent& t : tempi)
        EXPECT_EQ(t.tempo, sg::kDefaultTempo);
}

TEST_F(ReclockTest, IllegalSettingsChangeNothing) {
    Add(seq, kBar1 + 960);
    // The first settings have an empty source and the second an empty destination. Both must be
    // refused before a note has moved.
    for (const mf::ReclockSettings& s :
         {Settings(kBar1, kBar1, kBar1, kBar1 + kBar), Settings(kBar1, kBar1 + kBar, kBar1, kBar1)}) {
        std::string alert;
        EXPECT_EQ(mf::ReclockSong(s, root, &alert), -1);
        EXPECT_EQ(alert, mf::kReclockAlertIllegal);
        EXPECT_EQ(Positions(seq), (std::vector<int32_t>{kBar1 + 960}));
    }
    std::string alert;
    // seq was launched unselected, while the guided tests below select their guide, so there is no
    // guide to find here.
    EXPECT_EQ(mf::ReclockSong(Settings(0, 0, kBar1, 0, mf::kReclockUseGuide), root, &alert), -1);
    EXPECT_EQ(alert, mf::kReclockAlertNoGuide);
}

TEST_F(ReclockTest, DestinationTempoAndRightDestinationFollowEachOther) {
    EXPECT_EQ(mf::ReclockRightDestination(P(kBar1), 1200000, P(kBar), 1800000), P(kBar1 + 2560));
    // The tempo scales with the destination's length: 1200000 × 2560 / 3840 = 800000.
    EXPECT_EQ(mf::ReclockDestinationTempo(1200000, P(kBar), P(2560)), 800000);
    EXPECT_EQ(mf::ReclockDestinationTempo(1200000, 0, P(2560)), 1200000) << "an empty source keeps the tempo";
}

TEST_F(ReclockTest, GuideTapsMapEachBeatOntoAStep) {
    // The guide: taps at irregular beats, one of them doubled 100 ticks after its beat (closer than
    // an eighth of a quarter note, so ignored).
    const int32_t guide = Sequence(P(kStart), 2, true);
    for (int32_t t : {kBar1, kBar1 + 1000, kBar1 + 1100, kBar1 + 2100, kBar1 + 3000})
        Add(guide, t, 36);
    int32_t first = 0;
    const std::vector<int32_t> taps = mf::GuideTaps(guide, 0, P(960), false, &first);
    EXPECT_EQ(taps, (std::vector<int32_t>{P(kBar1), P(kBar1 + 1000), P(kBar1 + 2100), P(kBar1 + 3000)}));
    EXPECT_EQ(first, P(kBar1));

    // Each tap lands on a quarter note; a position half-way between taps goes half-way between steps,
    // and one after the last tap follows the last interval.
    const mf::ReclockMap map = mf::ReclockMap::FromGuide(taps, first, P(kBar1), P(960));
    struct Case {
        int32_t from, to;
    };
    // Position 1550 is half-way between the taps at 1000 and 2100, so it goes half-way from step
    // 960 to 1920, to 1440. Position 3900 is 900 past the last tap, as long as the last interval,
    // and so goes one full step beyond 2880.
    for (Case c : {Case{kBar1, kBar1}, Case{kBar1 + 1000, kBar1 + 960}, Case{kBar1 + 500, kBar1 + 480},
                   Case{kBar1 + 1550, kBar1 + 1440}, Case{kBar1 + 3000, kBar1 + 2880},
                   Case{kBar1 + 3900, kBar1 + 3840}})
        EXPECT_EQ(map.Map(P(c.from)) >> 8, c.to) << c.from;

    // One note: one bar onto one bar from the left destination. Two taps at one place: that interval
    // leaves its events alone.
    const mf::ReclockMap one = mf::ReclockMap::FromGuide({P(kBar1 + 100)}, P(kBar1 + 100), P(kBar1), P(960));
    // The single tap at 100 lands on bar 1 and a bar keeps its length, so a position one bar after
    // the tap ends one bar after bar 1.
    EXPECT_EQ(one.Map(P(kBar1 + 100 + kBar)) >> 8, kBar1 + kBar);
    const mf::ReclockMap twice =
        mf::ReclockMap::FromGuide({P(kBar1), P(kBar1), P(kBar1 + 960)}, P(kBar1), P(kBar1), P(960));
    EXPECT_TRUE(twice.HasInvalidInterval());
    // A position before the first tap uses the first interval. That one is empty here and has no
    // ratio, so the position must come back unchanged.
    EXPECT_EQ(twice.Map(P(kBar1 - 100)) >> 8, kBar1 - 100);
}

TEST_F(ReclockTest, AGuidedReclockCanLeaveWhatFollowsTheLastTap) {
    const int32_t guide = Sequence(P(kStart), 2, true);
    for (int32_t t : {kBar1, kBar1 + 1000, kBar1 + 2000})
        Add(guide, t, 36);
    Add(seq, kBar1 + 1500);
    Add(seq, kBar1 + 5000);
    // The right edges can stay 0 because the taps set the range in a guided reclock.
    mf::ReclockSettings s = Settings(
        kBar1, 0, kBar1, 0, mf::kReclockUseGuide | mf::kReclockWithinSource | mf::kReclockNoTempoChanges);
    ASSERT_EQ(mf::ReclockSong(s, root, nullptr), 0);
    // The note at 1500 lies half-way between the taps at 1000 and 2000 and goes to 1440. The one
    // at 5000 follows the last tap, and kReclockWithinSource leaves it where it is.
    EXPECT_EQ(SongTicks(seq), (std::vector<int32_t>{kBar1 + 1440, kBar1 + 5000}));
    // The guide is reclocked along with the rest, its last tap included, so afterwards its taps
    // sit on the steps.
    EXPECT_EQ(SongTicks(guide), (std::vector<int32_t>{kBar1, kBar1 + 960, kBar1 + 1920}));
}

TEST_F(ReclockTest, ScaleFolderTimingAroundBar1) {
    Add(seq, kBar1 + 3840, 60, 240);
    // Distances are measured from bar 1, not from the song start: 3840 × 3 / 2 = 5760 ticks after
    // it. The length scales alike, from 240 to 360.
    EXPECT_EQ(mf::ScaleFolderTiming(root, 2, 3), 1);
    EXPECT_EQ(Positions(seq), (std::vector<int32_t>{kBar1 + 5760}));
    EXPECT_EQ(Lengths(seq), (std::vector<int32_t>{360}));
    // Equal numbers would change nothing, and a zero on either side gives no usable ratio. These
    // calls return 0 and must leave the notes as the first scaling put them.
    for (auto [from, to] : {std::pair{3, 3}, std::pair{0, 3}, std::pair{3, 0}}) {
        EXPECT_EQ(mf::ScaleFolderTiming(root, from, to), 0);
        EXPECT_EQ(Positions(seq), (std::vector<int32_t>{kBar1 + 5760}));
    }
}

TEST_F(ReclockTest, SettingsAreSavedInTheSongHeaderAndCheckedWhenRead) {
    // A song that never stored them reads the defaults.
    EXPECT_EQ(mf::LoadReclockSettings(song).step_index, 3);
    mf::ReclockSettings s = Settings(kBar1, kBar1 + 2 * kBar, kBar1 + kBar, kBar1 + 3 * kBar,
                                     mf::kReclockUseGuide | mf::kReclockWithinSource);
    s.destination_tempo = 900000, s.step_index = 7;
    mf::StoreReclockSettings(song, s);
    const mf::ReclockSettings r = mf::LoadReclockSettings(song);
    // Compares the fields as one list, so a value stored in a neighbour's place shows up beside it
    // in the failure message.
    EXPECT_EQ(std::vector<int32_t>({r.left_source, r.right_source, r.left_destination, r.right_destination,
                                    r.destination_tempo, r.step_index, r.options}),
              std::vector<int32_t>({P(kBar1), P(kBar1 + 2 * kBar), P(kBar1 + kBar), P(kBar1 + 3 * kBar),
                                    900000, 7, mf::kReclockUseGuide | mf::kReclockWithinSource}));
    // Reads the raw bytes to pin the tempo at offset 16 of the stored block. Storing and loading
    // could change together and still agree, yet songs already saved would then be misread.
    EXPECT_EQ(mizar::platform::le32s(song->data() + mf::kReclockHeader + 16), 900000);
    // Damaged bytes: a step past the table and unknown option bits.
    song->data()[mf::kReclockHeader + 20] = 40;
    song->data()[mf::kReclockHeader + 21] = 0xFF;
    // A step outside the table falls back to the default of 3, so it can't be used as an index.
    EXPECT_EQ(mf::LoadReclockSettings(song).step_index, 3);
    // Options are treated differently from the step: unknown bits are dropped and the four known
    // ones kept, so 0xFF reads as those four together.
    EXPECT_EQ(mf::LoadReclockSettings(song).options, mf::kReclockUseGuide | mf::kReclockNoTempoChanges |
                                                         mf::kReclockWithinSource | mf::kReclockSelectedOnly);
}
