// The audio processing window: the time and pitch machine's arithmetic, the cents conversions,
// classic transpose mode, the pad, the transposition preview on drivers with and without variable
// speed, the hand-offs to the Factory, and the pages (with screenshots under a virtual X server).
// The driver slots first: their `slots` member is a keyword once Qt's headers are read.
#include "audio/engine/audio_driver.h"
#include "audio/engine/driver_slots.h"
// clang-format off
#include "arrange_fixture.h"
// clang-format on

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/engine/playback/organize.h"
#include "audio/engine/sync_check.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/factory_params.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_process.h"
#include "editors/audio_process.h"
#include "editors/audio_process_window.h"
#include "midiengine/transport.h"
#include "song/sequence.h"

using namespace arrangetest;
using namespace mizar;
namespace af = mizar::audio::files;
using editors::AudioProcessField;

namespace {

// Drives the processing window's logic through global state: one parameter record, one request
// list, the sample editor's selection and the alert log. A test writes a field as text or sets the
// record and calls ComputeTimePitch, then reads the derived values back from the same record.
// Because that state outlives a test, SetUp puts it back to its defaults.
class AudioProcessTest : public ArrangeTest {
protected:
    // The rate is given twice, to the drivers and to the tick scale, because lengths in samples
    // and lengths in ticks are converted with it. Setting one alone would leave the two
    // disagreeing. The empty answer list drops replies an earlier test may have queued.
    void SetUp() override {
        ArrangeTest::SetUp();
        audio::AudioPlaybackSongLinkInstall();
        audio::AudioDrivers().sample_rate = 44100;
        audio::SampleTickScaleSetRate(44100);
        af::FactoryParamsReset();
        af::FactoryRequestsClear();
        editors::AudioProcessReset();
        af::SampleEditor() = {};
        app::AlertTestAnswers({});
    }
    // The window is closed while the song of the base fixture still stands, hence before the base
    // TearDown.
    void TearDown() override {
        editors::CloseAudioProcessWindow();
        ArrangeTest::TearDown();
    }
    // An alert without lines gives an empty string instead of being skipped, so the result has as
    // many entries as the log and counts can be checked on it.
    static std::vector<std::string> AlertFirstLines() {
        std::vector<std::string> lines;
        for (const app::ParsedAlert& a : app::AlertTestLog())
            lines.push_back(a.lines.empty() ? "" : a.lines[0]);
        return lines;
    }
    // A reference to the one shared record: what a test writes here is what the next computation
    // reads, and a kept reference changes with it.
    static af::FactoryParams& P() { return af::FactoryParamsOf(); }
    // The end is the start plus the length, so a length of 0 gives an empty selection at a valid
    // position instead of an unset one.
    void Select(int32_t length) {
        af::SampleEditor().selection_start = 1000;
        af::SampleEditor().selection_end = 1000 + length;
    }
};

// Tempos are in ten-thousandths of a BPM and changes in parts per million. A change of -200000
// leaves 0.8 of the tempo: 1200000 becomes 960000, and 100000 samples become 100000 / 0.8 =
// 125000.
TEST_F(AudioProcessTest, TempoChangeGivesLengthsTempoAndPitchRatio) {
    // The source tempo stays the same for all rows; each row changes the source length and the
    // tempo change.
    P().originalTempo = 1200000;
    struct Case {
        int32_t length, change, dest_length, dest_tempo, pitch, k0, k1;
    } cases[] = {
        {100000, -200000, 125000, 960000, -250000, 6000, 600},
        {441000, 100000, 400909, 1320000, 90909, 4000, 900},
        {441000, 0, 441000, 1200000, 0, 4000, 900},
        {50000, 990000, 25125, 2388000, 497500, 6000, 600},
    };
    for (const Case& c : cases) {
        P().sourceLength = c.length;
        P().tempoChangePpm = c.change;
        // The edited field tells ComputeTimePitch which value is the input; the other destination
        // values are derived from it.
        P().editedField = editors::kEditTempoChange;
        editors::ComputeTimePitch(P());
        EXPECT_EQ(P().destLength, c.dest_length) << c.change;
        EXPECT_EQ(P().destTempo, c.dest_tempo) << c.change;
        // The ratio comes from the whole-number lengths: 50000 / 1.99 is cut to 25125, and (50000
        // - 25125) / 50000 gives 497500 ppm, where the exact ratio would give about 497487.
        EXPECT_EQ(P().lengthChangePpm, c.pitch) << c.change;
        // The rows with 6000 and 600 have both the shorter lengths and the larger changes, so this
        // table does not tell which of the two selects the constants.
        EXPECT_EQ(P().processConstants[0], c.k0) << c.change;
        EXPECT_EQ(P().processConstants[1], c.k1) << c.change;
        EXPECT_EQ(P().processConstants[2], 400);
        EXPECT_EQ(P().destTicks, P().sourceTicks) << "the same bars at the new tempo";
    }
    // Typed as the field shows it: 99.5 % is limited to 99 %, -50 % to -40 %.
    editors::AudioProcessSetField(AudioProcessField::TempoChange, "99.5");
    EXPECT_EQ(P().tempoChangePpm, 990000);
    EXPECT_EQ(editors::AudioProcessFieldText(AudioProcessField::TempoChange), "99.00");
    editors::AudioProcessSetField(AudioProcessField::TempoChange, "-50");
    EXPECT_EQ(P().tempoChangePpm, -400000);
    // Text that reads as not-a-number has no integer value. The change goes to 0 and does not stay
    // at the -40 % set just before.
    editors::AudioProcessSetField(AudioProcessField::TempoChange, "nan");
    EXPECT_EQ(P().tempoChangePpm, 0);
    // A tempo 2 units short of 120 BPM is taken as a rounding remainder and snaps up; 5 units
    // short or 3 units over are kept as they are.
    EXPECT_EQ(editors::RoundDestTempo(1199998), 1200000);
    EXPECT_EQ(editors::RoundDestTempo(1199995), 1199995);
    EXPECT_EQ(editors::RoundDestTempo(1200003), 1200003);
}

// Here the destination is the input and the tempo change the result: source length over
// destination length, less one. 88200 / 110250 is 0.8, hence -200000 ppm.
TEST_F(AudioProcessTest, EditedDestinationFieldsDriveTheTempoChange) {
    P().originalTempo = 1200000;
    P().sourceLength = 88200; // one bar at 120 BPM
    editors::AudioProcessSetField(AudioProcessField::DestLength, "110250");
    EXPECT_EQ(P().tempoChangePpm, -200000);
    EXPECT_EQ(P().destLength, 110250);
    // The refused zero leaves the change from the length edit standing, so the next check compares
    // with -200000 again.
    editors::AudioProcessSetField(AudioProcessField::DestTempo, "0"); // not a tempo: not taken
    EXPECT_EQ(P().tempoChangePpm, -200000);
    // 150 / 120 is 1.25, so the change is +250000 ppm and the length 88200 / 1.25 = 70560.
    editors::AudioProcessSetField(AudioProcessField::DestTempo, "150");
    EXPECT_EQ(P().tempoChangePpm, 250000);
    EXPECT_EQ(P().destTempo, 1500000);
    EXPECT_EQ(P().destLength, 70560);
    // A bar and a half asked for: the samples that span them at the original tempo.
    P().destTicks = 5760 << 8;
    // Ticks carry 8 fraction bits and a bar has 3840 of them, so 5760 << 8 is one and a half bars.
    // At 120 BPM that is 3 seconds, or 132300 samples.
    P().editedField = editors::kEditDestTicks;
    editors::ComputeTimePitch(P());
    EXPECT_EQ(audio::SamplesToTicks(P().destLength, P().originalTempo), 5760 << 8);
    EXPECT_EQ(P().destLength, 132300);
    // 88200 / 132300 - 1 is -0.33333..., which comes out rounded down, to -333334 and not -333333.
    EXPECT_EQ(P().tempoChangePpm, -333334);
    // Two bars would be -50 %: limited to -40 %.
    P().destTicks = 7680 << 8;
    // The edited field is still the tick length from the step above, so the new tick value alone
    // drives this computation.
    editors::ComputeTimePitch(P());
    EXPECT_EQ(P().tempoChangePpm, -400000);
}

// Lengths, rates and tempos act as divisors. When one is zero the computation must leave the last
// good results in the record, which the steps below check for the selection, the driver rate and
// the destination length in turn.
TEST_F(AudioProcessTest, NothingToDivideByKeepsThePreviousValues) {
    P().originalTempo = 1200000;
    Select(100000);
    EXPECT_TRUE(editors::AudioProcessTakeSelection());
    editors::AudioProcessSetField(AudioProcessField::TempoChange, "-20");
    // A copy, not a reference: the later computations write into the shared record, and a
    // reference would compare it with itself.
    const af::FactoryParams before = P();
    Select(0); // an empty selection
    // The refusal shows in the return value, and the source length stays at the 100000 taken
    // before, so the following computation still has a length to work on.
    EXPECT_FALSE(editors::AudioProcessTakeSelection());
    editors::ComputeTimePitch(P());
    EXPECT_EQ(P().sourceLength, 100000);
    EXPECT_EQ(P().destLength, before.destLength);
    // The transposition is changed along with the rate, so a computation that went on in spite of
    // the zero rate would show in the source rate.
    audio::AudioDrivers().sample_rate = 0; // a zero rate
    P().transposeCents = 700;
    editors::ComputeTimePitch(P());
    EXPECT_EQ(P().destLength, before.destLength);
    EXPECT_EQ(P().sourceRate, before.sourceRate);
    // The rate is valid again before the next step, so that the zero destination length is the one
    // thing that can stop the computation there.
    audio::AudioDrivers().sample_rate = 44100;
    P().destLength = 0; // a destination length typed as 0 is not taken
    P().editedField = editors::kEditDestLength;
    editors::ComputeTimePitch(P());
    // The typed 0 stays in the record as it is; what is protected is the tempo change, which would
    // need a division by it.
    EXPECT_EQ(P().destLength, 0);
    EXPECT_EQ(P().tempoChangePpm, before.tempoChangePpm);
    // With recomputing switched off the record is left as written: the arbitrary 12345 would
    // otherwise be replaced by a derived change.
    P().computeSwitch = editors::kNoRecompute;
    P().tempoChangePpm = 12345;
    editors::ComputeTimePitch(P());
    EXPECT_EQ(P().tempoChangePpm, 12345);
}

TEST_F(AudioProcessTest, CentsAndRatesThroughTheTable) {
    // 1200 cents are an octave, a factor of two in rate. Whole octaves must be exact, without a
    // table rounding showing.
    EXPECT_EQ(editors::CentsToRate(1200, 44100), 88200);
    EXPECT_EQ(editors::CentsToRate(-1200, 44100), 22050);
    EXPECT_EQ(editors::CentsToRate(2400, 44100), 176400);
    EXPECT_EQ(editors::CentsToRate(0, 44100), 44100);
    // 0x40000000 is 1.0 with 30 fraction bits. The table holds the fraction in 16 bits, so a
    // semitone is 1 + 3897 / 65536, about 1.05946, and the factor 16384 lifts it to 30 bits.
    EXPECT_EQ(editors::CentsToRate(100, 0x40000000), 16384 * (65536 + 3897)); // the table's semitone in 2.30
    // Rates are whole numbers, so the way there and back may lose a fraction of a cent. One cent
    // of tolerance covers that over two octaves each way, in the pad's own steps of 5.
    for (int cents = 0; cents <= 2400; cents += 5) {
        for (int sign : {1, -1}) {
            const int32_t rate = editors::CentsToRate(sign * cents, 44100);
            ASSERT_NEAR(editors::RateToCents(rate, 44100), sign * cents, 1) << sign * cents;
        }
    }
    // A rate of zero has no logarithm; it is answered with 0 cents, the same as an unchanged rate.
    EXPECT_EQ(editors::RateToCents(0, 44100), 0);
    EXPECT_EQ(editors::CentsToRate(1200 * 40, 0x40000000), INT32_MAX) << "saturates, never wraps";
    // Forty octaves below 44100 is nominally far less than one, yet the result is 3 and not zero.
    EXPECT_EQ(editors::CentsToRate(-1200 * 40, 44100), 3);
}

// In classic mode pitch and tempo move together, as when a tape runs faster. The tempo change is
// the rate change in ppm, and edits of tempo or length are refused.
TEST_F(AudioProcessTest, ClassicModeTiesTempoAndLengthToTheTransposition) {
    P().originalTempo = 1200000;
    P().sourceLength = 100000;
    editors::AudioProcessSetClassic(true);
    editors::AudioProcessSetField(AudioProcessField::Transpose, "1200");
    EXPECT_EQ(P().tempoChangePpm, 990000) << "twice the rate is +100 %, limited";
    editors::AudioProcessSetField(AudioProcessField::Transpose, "-500");
    const int32_t change = P().tempoChangePpm, length = P().destLength;
    // The product is formed in 64 bits: the rate falls by about 11000, and times 1000000 that is
    // far outside 32 bits.
    EXPECT_EQ(change, int32_t((int64_t(editors::CentsToRate(-500, 44100)) - 44100) * 1000000 / 44100));
    // No separate pitch ratio remains, since the transposition already accounts for the whole
    // change of length.
    EXPECT_EQ(P().lengthChangePpm, 0);
    // Tempo and length edits alternate, so both fields are shown to be refused and to share one
    // count for the alert, which comes on every third refusal beginning with the first.
    for (int i = 0; i < 7; ++i)
        editors::AudioProcessSetField(i % 2 ? AudioProcessField::DestLength : AudioProcessField::TempoChange,
                                      "10");
    EXPECT_EQ(P().tempoChangePpm, change);
    EXPECT_EQ(P().destLength, length);
    const std::vector<std::string> lines = AlertFirstLines();
    EXPECT_EQ(lines.size(), 3u) << "edits 1, 4 and 7";
    for (const std::string& l : lines)
        EXPECT_EQ(l, "In Classic Transpose Mode");
    // Leaving the mode makes the tempo field count again, and the same text that was refused above
    // is now taken.
    editors::AudioProcessSetClassic(false);
    editors::AudioProcessSetField(AudioProcessField::TempoChange, "10");
    EXPECT_EQ(P().tempoChangePpm, 100000);
}

// Right raises the tempo and up, which is a negative dy, raises the pitch: 10 pixels give 20000
// ppm, and 20 pixels up give 100 cents.
TEST_F(AudioProcessTest, PadDragsInStepsWithItsModifiers) {
    P().originalTempo = 1200000;
    P().sourceLength = 100000;
    struct Case {
        int dx, dy, modifiers;
        int32_t tempo, cents, shift;
    } cases[] = {
        {10, -20, 0, 20000, 100, 100}, // 2000 ppm and 5 cents a pixel
        {3, -1, 0, 6000, 5, 5},
        {10, -20, editors::kPadKeepTempo, 0, 100, 100},
        {10, -20, editors::kPadKeepTranspose, 20000, 0, 0},
        {10, -20, editors::kPadHarmonicOnly, 0, 0, 100},
        {10, -20, editors::kPadHarmonicFollows, 20000, 100, 100},
    };
    // The record is zeroed before PitchTimePadBegin, so the results are the drag alone, with
    // nothing left from the row before.
    for (const Case& c : cases) {
        P().tempoChangePpm = 0;
        P().transposeCents = 0;
        P().harmonicShiftCents = 0;
        // With the correction off, the harmonic shift goes along with the transposition, as the
        // equal values in the first rows show. The two harmonic modifiers are tried with it on,
        // where the shift can move alone or together with the pitch.
        P().harmonicCorrection =
            c.modifiers & (editors::kPadHarmonicOnly | editors::kPadHarmonicFollows) ? 1 : 0;
        const editors::PadDragStart start = editors::PitchTimePadBegin(50, 50);
        editors::PitchTimePadMove(start, 50 + c.dx, 50 + c.dy, c.modifiers);
        EXPECT_EQ(P().tempoChangePpm, c.tempo) << c.modifiers;
        EXPECT_EQ(P().transposeCents, c.cents) << c.modifiers;
        EXPECT_EQ(P().harmonicShiftCents, c.shift) << c.modifiers;
    }
}

// A driver whose family follows rate offsets: it keeps the offsets it is given.
struct VarispeedDriver : audio::AudioDriver {
    bool varispeed = true;
    // Offsets in the order received, relative to the song's rate. The last tells the current
    // speed, and an empty list proves that the speed was never touched.
    std::vector<int32_t> offsets;
    // Selector 21 is the question about variable speed. It is answered from the member at each
    // call, so a test can withdraw the ability while the driver stays in its slot.
    int32_t Query(int16_t selector) override {
        return selector == 21 ? (varispeed ? 1 : 0) : selector == 19 ? 1 : 0;
    }
    int32_t SetRateOffset(int32_t offset) override {
        offsets.push_back(offset);
        return 0;
    }
};

// The slot holds a plain pointer to a local driver, so it must be emptied before the test returns.
// The chain is rebuilt after the driver goes in and again after it comes out.
TEST_F(AudioProcessTest, PreviewFollowsTheTranspositionWhileHeld) {
    VarispeedDriver d;
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(audio::kFamilyAsio);
    slot->driver = &d;
    audio::AudioDriverChainRebuild();
    // A fixed song rate makes the expected offsets exact: the offset is this rate times the
    // preview factor, less the rate itself.
    audio::SyncCheckHooksOf().song_rate = [] { return int32_t(44100); };
    P().originalTempo = 1200000;
    P().sourceLength = 44100;

    // Without a transposition: the hint once a program run, and nothing set.
    EXPECT_FALSE(editors::PreviewTransposition());
    EXPECT_FALSE(editors::PreviewTransposition());
    // Two calls leave one entry in the log: the second call also returns false, but silently.
    EXPECT_EQ(AlertFirstLines(), std::vector<std::string>{"To check Transposition"});

    editors::AudioProcessSetField(AudioProcessField::Transpose, "1200");
    ASSERT_TRUE(editors::PreviewTransposition());
    // Twice the rate would be 0x80000000 with 30 fraction bits, one more than a signed 32-bit
    // number holds. It is capped one below, which is why the offset is 44099 and not 44100.
    EXPECT_EQ(editors::AudioProcess().preview_factor, int32_t(0x80000000u - 1));
    ASSERT_FALSE(d.offsets.empty());
    EXPECT_EQ(d.offsets.back(), 44100 - 1) << "twice the rate, just below 2.0 in 2.30";
    // The preview is still held, so this edit must reach the driver by itself, without another
    // call to PreviewTransposition. Half the rate is 22050, hence the offset -22050.
    editors::AudioProcessSetField(AudioProcessField::Transpose, "-1200");
    EXPECT_EQ(editors::AudioProcess().preview_factor, 0x20000000);
    EXPECT_EQ(d.offsets.back(), -22050);
    const editors::PadDragStart start = editors::PitchTimePadBegin(20, 20);
    // The drag adds to the transposition found at its start: 97 pixels times 5 cents is 485, and
    // -1200 + 485 gives -715.
    editors::PitchTimePadMove(start, 20, 20 - 97, 0); // 485 cents up
    EXPECT_EQ(P().transposeCents, -1200 + 485 / 5 * 5);
    EXPECT_EQ(editors::AudioProcess().preview_factor, editors::CentsToRate(P().transposeCents, 0x40000000));
    // Ending the preview puts the factor back to 1.0 and the offset to 0, but the transposition
    // itself stays in the record.
    editors::PreviewTranspositionEnd(false);
    EXPECT_EQ(editors::AudioProcess().preview_factor, 0x40000000);
    EXPECT_EQ(d.offsets.back(), 0);
    EXPECT_FALSE(midi::TransportPlaying());

    // A driver without variable speed: the alert, and the speed never changes.
    d.varispeed = false;
    d.offsets.clear();
    // The log still holds the hint from the start of the test, so it is emptied to let the next
    // check see the driver's alert alone.
    app::AlertTestReset();
    app::AlertTestAnswers({});
    // The transposition is still -715 here, so the refusal can come from the driver alone and not
    // from a missing transposition.
    EXPECT_FALSE(editors::PreviewTransposition());
    EXPECT_TRUE(d.offsets.empty());
    EXPECT_EQ(AlertFirstLines(), std::vector<std::string>{"Sorry, this audio driver"});
    slot->driver = nullptr;
    audio::AudioDriverChainRebuild();
    // The rate hook goes back to its default, or later tests would get this test's fixed 44100.
    audio::SyncCheckHooksOf() = audio::SyncCheckHooks{};
}

// Each page's command fills in its own function code and hands over a copy of the values at that
// moment; without an installed processing they wait in the request list, which is what the test
// reads.
TEST_F(AudioProcessTest, ProcessAndConvertHandTheRecordToTheFactory) {
    P().originalTempo = 1200000;
    Select(100000);
    editors::OpenAudioProcessWindow(nullptr, 0);
    // Opening the window takes the selection by itself, so no AudioProcessTakeSelection call comes
    // before it.
    EXPECT_EQ(P().sourceLength, 100000);
    EXPECT_EQ(P().rateSource, 44100);
    editors::AudioProcessSetField(AudioProcessField::TempoChange, "-20");
    editors::AudioProcessSetField(AudioProcessField::Transpose, "700");
    editors::AudioProcessProcessAndPaste();
    ASSERT_EQ(af::FactoryRequests().size(), 1u);
    // This refers into the request list, so it is read out in full before the next request makes
    // the list grow.
    const af::FactoryParams& r = af::FactoryRequests().back();
    EXPECT_EQ(r.function, af::kFactoryTimeMachine);
    EXPECT_EQ(r.tempoChangePpm, -200000);
    EXPECT_EQ(r.destLength, 125000);
    EXPECT_EQ(r.transposeCents, 700);
    EXPECT_EQ(r.harmonicShiftCents, 700);
    EXPECT_EQ(r.destRate, 44100);
    // A transposition is passed on as a source rate: 700 cents up is read as about 66075 to be
    // brought to 44100.
    EXPECT_EQ(r.sourceRate, editors::CentsToRate(700, 44100));

    editors::AudioProcessSetPage(3);
    editors::AudioProcessSetField(AudioProcessField::RateDest, "48000");
    editors::AudioProcessConvert();
    ASSERT_EQ(af::FactoryRequests().size(), 2u);
    EXPECT_EQ(af::FactoryRequests().back().function, af::kFactorySampleRateConvert);
    // The conversion sends the plain rates of its own page. The 66075 or so that the transposition
    // put into the first request must not leak into it.
    EXPECT_EQ(af::FactoryRequests().back().sourceRate, 44100);
    EXPECT_EQ(af::FactoryRequests().back().destRate, 48000);
    // Page 3 is left out, as it has been used above. The three requests follow the first two, so
    // they are found at the indexes 2, 3 and 4.
    for (int page : {1, 2, 4}) {
        editors::AudioProcessSetPage(page);
        editors::AudioProcessProcessAndPaste();
    }
    ASSERT_EQ(af::FactoryRequests().size(), 5u);
    EXPECT_EQ(af::FactoryRequests()[2].function, af::kFactoryGrooveMachine);
    EXPECT_EQ(af::FactoryRequests()[2].swing, 50) << "the Re-Groove defaults";
    EXPECT_EQ(af::FactoryRequests()[3].function, af::kFactoryEnergizer);
    EXPECT_EQ(af::FactoryRequests()[4].function, af::kFactorySilencer);
    // An installed processing gets the record instead.
    static int processed = -1;
    // The handler captures nothing and writes to a static variable. It would outlive the test, so
    // it is taken out again at the end.
    af::FactoryProcessInstall([](const af::FactoryParams& p) { processed = p.function; });
    // The loop ended on page 4, so this is the silencer once more. The unchanged count of 5 shows
    // that the record is not also put in the list.
    editors::AudioProcessProcessAndPaste();
    EXPECT_EQ(processed, af::kFactorySilencer);
    EXPECT_EQ(af::FactoryRequests().size(), 5u);
    af::FactoryProcessInstall(nullptr);
}

// The page relates one tempo to one bar length, which makes sense while the song has a single
// tempo. A second tempo event must make those labels disappear and leave the rest of the page.
TEST_F(AudioProcessTest, RegrooveTempoFieldsAndPeriods) {
    editors::OpenAudioProcessWindow(nullptr, 1);
    ASSERT_TRUE(editors::AudioProcessWindowOpen());
    EXPECT_EQ(editors::AudioProcess().regroove_tempo, 440);
    EXPECT_EQ(editors::AudioProcess().regroove_bar, 250);
    EXPECT_EQ(editors::AudioProcess().regroove_hidden, 1000);
    EXPECT_EQ(editors::AudioProcessTempoEventCount(), 1);
    EXPECT_TRUE(editors::AudioProcessLabelShown("corresponds with Tempo"));
    EXPECT_TRUE(editors::AudioProcessLabelShown("to Bar Length"));
    EXPECT_EQ(editors::AudioProcessGroovePeriodsShown(), 4);
    editors::AudioProcessSetPeriod(1);
    // The content is built again between a change and the check of what is shown, here and after
    // the tempo event below.
    editors::AudioProcessContent();
    EXPECT_EQ(editors::AudioProcessGroovePeriodsShown(), 8);

    // One bar has 3840 ticks with 8 fraction bits, so the new event stands at the second bar,
    // apart from the one at the start.
    song::InsertTempoEvent(0, song::ev::kBar1 + (3840 << 8), 0, 900000, 2, 0);
    EXPECT_EQ(editors::AudioProcessTempoEventCount(), 2);
    editors::AudioProcessContent();
    EXPECT_FALSE(editors::AudioProcessLabelShown("corresponds with Tempo"));
    EXPECT_FALSE(editors::AudioProcessLabelShown("to Bar Length"));
    EXPECT_TRUE(editors::AudioProcessLabelShown("Swing"));
}

TEST_F(AudioProcessTest, EnergizeDragsInSteps) {
    // The view is set by hand: 400 columns of 512 samples, 204800 samples in all, give the range
    // in which the offset may move.
    af::SampleEditorViewOf().h_scroll = 0;
    af::SampleEditorViewOf().content_width = 400;
    af::SampleEditorViewOf().samples_per_column = 512;
    int32_t start = 0, end = 0;
    editors::EnergizeView(&start, &end);
    // Below, two steps forward must fit without meeting the end of the view; a shorter view would
    // make the exact values fail for the wrong reason.
    ASSERT_GT(end, 3 * editors::kEnergizeStep) << start << " " << end;
    // The argument works as a position, not as a distance: 300 moves one step forward and 10,
    // although also positive, one step back.
    editors::EnergizeDragStep(300);
    editors::EnergizeDragStep(300);
    EXPECT_EQ(editors::AudioProcess().energize_offset, 2 * editors::kEnergizeStep);
    editors::EnergizeDragStep(10);
    EXPECT_EQ(editors::AudioProcess().energize_offset, editors::kEnergizeStep);
    // From one step the first call reaches 0, and the second would go one step below it, where the
    // limit takes hold.
    editors::EnergizeDragStep(10);
    editors::EnergizeDragStep(10); // before the view start: back to it
    EXPECT_EQ(editors::AudioProcess().energize_offset, 0);
    for (int i = 0; i < 100; ++i)
        editors::EnergizeDragStep(300);
    EXPECT_LT(start + editors::AudioProcess().energize_offset, end) << "never beyond the view";
}

// Each page as the window shows it: PNGs into $MIZAR_AUDIO_PROCESS_SHOTS (or a temporary folder).
TEST_F(AudioProcessTest, PagesAsPictures) {
    // The values below give each page something visible to draw; the 100 cents, for one, move the
    // pad's handle away from the middle.
    P().originalTempo = 1200000;
    Select(100000);
    P().downBeatLevel = 80;
    P().offBeatLevel = 50;
    editors::OpenAudioProcessWindow(nullptr, 0);
    editors::AudioProcessSetField(AudioProcessField::TempoChange, "-10");
    editors::AudioProcessSetField(AudioProcessField::Transpose, "100");
    // The sample editor shows a sox-made file of tone bursts, whose overview the Energize page draws.
    test::TempDir audio_dir;
    const std::string wav = audio_dir.file("Bursts.wav");
    // The tremolo makes loud and quiet stretches, so the overview has peaks to draw and not an
    // even band.
    ASSERT_EQ(test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "4", "sine",
                              "220", "tremolo", "1.5", "90"})
                  .status,
              0);
    af::ResetAudioPool();
    af::AudioPoolInstall();
    const int32_t id =
        af::AudioPoolAddFile(app::FileSpec{0, audio_dir.path(), "Bursts.wav"}, 0x57415645, 0, false);
    ASSERT_GE(id, 0);
    uint8_t* entry = af::AudioFileById(id);
    ASSERT_NE(entry, nullptr);
    // The overview is made and attached by hand before any page is drawn, since the Energize page
    // draws from it.
    af::OverviewSetEntry(entry, af::OverviewCreate(entry, false, 0));
    ASSERT_NE(af::OverviewOfEntry(entry), nullptr);
    af::SampleEditorSessionOf().file_id = id;
    af::SampleEditorViewOf().h_scroll = 0;
    af::SampleEditorViewOf().content_width = 500;
    // 500 columns of 512 samples reach over 256000 samples, more than the 176400 of the 4 seconds,
    // so the whole file is in view.
    af::SampleEditorViewOf().samples_per_column = 512;
    P().energizeFactor = 80;
    // Without a folder asked for, the pictures go to one of this run's own: another run of the
    // suite beside it writes the same names.
    const char* dir = std::getenv("MIZAR_AUDIO_PROCESS_SHOTS");
    test::TempDir own;
    const std::string folder = dir ? std::string(dir) : own.path();
    for (int page = 0; page < editors::kAudioProcessPageCount; ++page) {
        editors::AudioProcessSetPage(page);
        // Pending window work is let through after the page change, so that the picture shows the
        // new page.
        Pump();
        const std::string shot = folder + "/audio_process_page" + std::to_string(page) + ".png";
        ASSERT_TRUE(editors::SaveAudioProcessPicture(shot)) << page;
        QImage image(QString::fromStdString(shot));
        ASSERT_FALSE(image.isNull()) << page;
        EXPECT_GE(image.width(), 500) << page;
        if (page == 0) {
            // The transposition handle (red) stands above the pad's middle by 100 cents.
            int x = 0, y = 0;
            // The search stays inside the pad's rectangle, so red elsewhere on the page cannot
            // pass for the handle. It asks for the exact colour, so a new colour for the handle
            // must be entered here too.
            editors::AudioProcessDrawingOrigin(&x, &y);
            bool red = false;
            for (int yy = y; yy < y + editors::kPadHeight; ++yy)
                for (int xx = x; xx < x + editors::kPadWidth; ++xx)
                    red |= image.pixel(xx, yy) == qRgb(200, 40, 40);
            EXPECT_TRUE(red);
        }
        if (page == 2) {
            // Both the overview (dark blue) and its raised copy (orange) are drawn.
            bool blue = false, orange = false;
            for (int yy = 0; yy < image.height(); ++yy)
                for (int xx = 0; xx < image.width(); ++xx) {
                    blue |= image.pixel(xx, yy) == qRgb(30, 60, 160);
                    orange |= image.pixel(xx, yy) == qRgb(255, 170, 120);
                }
            EXPECT_TRUE(blue);
            EXPECT_TRUE(orange);
        }
        if (!dir) std::remove(shot.c_str());
    }
    // The editor lets go of the file before the pool is emptied, or its session would name an
    // entry that is gone.
    af::SampleEditorSessionOf().file_id = -1;
    af::ResetAudioPool();
}

// Runs the picture test above in a child process with its own X server. The variable marks the
// child, where this test skips itself; otherwise each child could start another.
TEST(AudioProcessScreens, PagesOnAVirtualXServer) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(test::RunSelfUnderXvfb("AudioProcessTest.PagesAsPictures"), 0);
}

} // namespace
