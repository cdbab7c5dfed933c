// The sampler's settings in the preferences block: the start-up repair of older blocks, the
// working copy read from and written to the block, and the instrument triggers.
#include <cstring>

#include <memory>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/files/file_info.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_prefs.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;

namespace {

// The preferences block is shared by the whole process, so the fixture clears the sampler's part
// of it before and after each test. The accessors work on the raw bytes, so the tests check the
// stored layout and not only the working copy.
class SamplerPrefsTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        // Clears from the options up to and including the last byte, the "next" value, hence the +
        // 1. The changed mark is reset too, so that a test sees only changes it caused.
        std::memset(Block() + kPrefSamplerOptions, 0, kPrefSamplerNextValue + 1 - kPrefSamplerOptions);
        mizar::app::ClearPreferencesChanged();
    }
    void TearDown() override {
        std::memset(Block() + kPrefSamplerOptions, 0, kPrefSamplerNextValue + 1 - kPrefSamplerOptions);
        mizar::app::ClearPreferencesChanged();
        SamplerTest::TearDown();
    }
    static uint8_t* Block() { return mizar::app::Preferences().bytes; }
    // 16-bit values are stored low byte first, whatever the machine's own order.
    static uint16_t Get16(size_t at) { return uint16_t(Block()[at] | Block()[at + 1] << 8); }
    static uint32_t Get32(size_t at) { return Get16(at) | uint32_t(Get16(at + 2)) << 16; }
    static void Put16(size_t at, uint16_t v) { Block()[at] = uint8_t(v), Block()[at + 1] = uint8_t(v >> 8); }
    // The low half comes first: 0x12345678 is stored as 78 56 34 12.
    static void Put32(size_t at, uint32_t v) { Put16(at, uint16_t(v)), Put16(at + 2, uint16_t(v >> 16)); }
};

TEST_F(SamplerPrefsTest, StartUpRepairsOlderBlocks) {
    // Two repairs are tested apart. Without bit 15 in the options, the options and the other
    // settings get their repaired values; a mask of 0 is replaced whatever the options say. So
    // 0x0002 with mask 0x12345678 loses its options but keeps its mask, and 0x8008 with mask 0 is
    // the reverse. The last row needs no repair at all.
    const struct {
        uint16_t options;
        uint32_t mask;
        uint16_t want_options;
        uint32_t want_mask;
        bool reset; // the other settings get their repaired values
    } cases[] = {
        {0, 0, 0x8014, 0xFC1FDEF1u, true},                // a block from before these settings
        {0x8000 | 0x0008, 0, 0x8008, 0xFC1FDEF1u, false}, // a newer block with a mask of 0
        {0x0002, 0x12345678u, 0x8014, 0x12345678u, true}, // no bit 15: the options too
        {0x8103, 0xFF1FDEF1u, 0x8103, 0xFF1FDEF1u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Put16(kPrefSamplerOptions, c.options);
        Put32(kPrefSamplerViewMask, c.mask);
        // Each of these values differs from its repaired one, so the checks below can tell a
        // setting that was reset from one that was left alone.
        Block()[kPrefSamplerSrConversion] = 0;
        Block()[kPrefSamplerVelocityCurve] = 7;
        Block()[kPrefSamplerReserved3] = 0;
        Put16(kPrefSamplerReserved128, 0);
        Put16(kPrefSamplerReserved25, 0);
        mizar::app::ClearPreferencesChanged();
        SamplerPrefsDefaults();
        EXPECT_EQ(Get16(kPrefSamplerOptions), c.want_options);
        EXPECT_EQ(Get32(kPrefSamplerViewMask), c.want_mask);
        EXPECT_EQ(Block()[kPrefSamplerSrConversion], c.reset ? 1 : 0) << "\"SR Conversion\" Best";
        // The curve is a signed value in one byte: -10 is stored as 0xF6 and would read as 246
        // without the cast.
        EXPECT_EQ(int8_t(Block()[kPrefSamplerVelocityCurve]), c.reset ? -10 : 7);
        EXPECT_EQ(Block()[kPrefSamplerReserved3], c.reset ? 3 : 0);
        EXPECT_EQ(Get16(kPrefSamplerReserved128), c.reset ? 128 : 0);
        EXPECT_EQ(Get16(kPrefSamplerReserved25), c.reset ? 25 : 0);
        // The block is marked as changed only when something was repaired, so a start with a block
        // in order does not cause a write.
        EXPECT_EQ(mizar::app::PreferencesChanged(), c.reset || c.mask == 0);
        // The working copy follows the block.
        const SamplerPrefs& p = Sampler().prefs;
        EXPECT_EQ(p.sampler_flags, c.want_options);
        EXPECT_EQ(p.editor_view_mask, c.want_mask);
        // Float storage has no byte of its own; it is bit 3 of the options, which of these rows
        // only 0x8008 has set.
        EXPECT_EQ(p.float_storage, (c.want_options & 0x0008) != 0);
        EXPECT_EQ(p.velocity_curve, c.reset ? -10 : 7);
        EXPECT_EQ(p.sr_conversion, c.reset ? 1 : 0);
    }
}

TEST_F(SamplerPrefsTest, WorkingCopyReadsAndWritesEveryFieldAtItsOffset) {
    Put16(kPrefSamplerOptions, 0x8000);
    Put32(kPrefSamplerViewMask, 0xFF1FDEF1u);
    // A negative value checks that the sign survives the way from the byte, 0xEC, into the working
    // copy.
    Block()[kPrefSamplerVelocityCurve] = uint8_t(-20);
    Block()[kPrefSamplerSearchVolumes] = 2;
    Block()[kPrefSamplerReadKeyMode] = 3;
    Block()[kPrefSamplerKeyNamePosition] = 30;
    Block()[kPrefSamplerPreviousType] = 0xB0;
    Block()[kPrefSamplerPreviousValue] = 64;
    Block()[kPrefSamplerNextType] = 0xC0;
    Block()[kPrefSamplerNextValue] = 5;
    SamplerPrefsRead();
    SamplerPrefs& p = Sampler().prefs;
    EXPECT_EQ(p.velocity_curve, -20);
    EXPECT_EQ(p.search_volumes, 2);
    EXPECT_EQ(p.read_key_mode, 3);
    EXPECT_EQ(p.key_name_position, 30);
    EXPECT_EQ(p.previous_type, 0xB0);
    EXPECT_EQ(p.next_value, 5);
    EXPECT_FALSE(p.float_storage);

    mizar::app::ClearPreferencesChanged();
    // The copy was just read from the block and not edited, so writing it back must find nothing
    // to change.
    SamplerPrefsWrite();
    EXPECT_FALSE(mizar::app::PreferencesChanged()) << "an unchanged copy leaves the file alone";
    p.float_storage = true;
    // The edits cover three kinds of storage: one bit within the options, a signed byte and a
    // 32-bit value.
    p.velocity_curve = 20;
    p.editor_view_mask ^= 0x80000000u;
    SamplerPrefsWrite();
    EXPECT_TRUE(mizar::app::PreferencesChanged());
    // Only bit 3 is added: bit 15 must survive the write, or the next start would take the block
    // for an old one and reset it.
    EXPECT_EQ(Get16(kPrefSamplerOptions), 0x8008) << "bit 3: \"32 Bit Float\"";
    EXPECT_EQ(Block()[kPrefSamplerVelocityCurve], 20);
    // Flipping the top bit turns the leading 0xFF into 0x7F and leaves the other bits alone.
    EXPECT_EQ(Get32(kPrefSamplerViewMask), 0x7F1FDEF1u);
    EXPECT_EQ(Block()[kPrefSamplerNextType], 0xC0);
}

TEST_F(SamplerPrefsTest, TriggerRule) {
    // Each row gives the trigger's type and value, then the three bytes of an incoming message.
    // For controllers and notes the first data byte must match and the second must not be 0; a
    // program change has no second data byte, so its 0 does not count against it.
    const struct {
        uint8_t type, value, status, data1, data2;
        bool steps;
    } cases[] = {
        {0xB0, 64, 0xB0, 64, 127, true},                                   // "Control" 64 on value 127
        {0xB0, 64, 0xB0, 64, 0, false},                                    // ... not on value 0
        {0xB0, 64, 0xB0, 65, 127, false},                                  // another controller
        {0xC0, 5, 0xC0, 5, 0, true},                                       // "Program" 5 on program change 5
        {0xC0, 5, 0xC0, 6, 0, false},     {0x90, 60, 0x90, 60, 100, true}, // "Note"
        {0x90, 60, 0x90, 60, 0, false},                              // a note-on of velocity 0 ends a note
        {0x80, 60, 0x80, 60, 64, false},                             // "------" never triggers
        {0x80, 0, 0x80, 0, 1, false},     {0, 0, 0x90, 0, 1, false}, // never set
        {0xE0, 0, 0xE0, 0, 64, true},                                // "PitchBd"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << int(c.value) << " " << int(c.status) << " "
                                        << int(c.data1) << " " << int(c.data2));
        // The rule works on its arguments alone, so it can be tested before anything is published.
        EXPECT_EQ(SamplerTriggerMatches(c.type, c.value, c.status, c.data1, c.data2), c.steps);
    }
    SamplerPrefs& p = Sampler().prefs;
    p.previous_type = 0xB0, p.previous_value = 64, p.next_type = 0xC0, p.next_value = 5;
    // Steps are matched against a published copy of the triggers, not the preferences themselves,
    // so the four values set above have no effect until SamplerTriggersPublish runs.
    EXPECT_EQ(SamplerTriggerStep(0xB0, 64, 127), 0) << "not yet published";
    SamplerTriggersPublish();
    // The result is a direction: -1 for the previous instrument, 1 for the next, 0 when neither
    // trigger matches.
    EXPECT_EQ(SamplerTriggerStep(0xB0, 64, 127), -1);
    EXPECT_EQ(SamplerTriggerStep(0xB0, 64, 0), 0);
    EXPECT_EQ(SamplerTriggerStep(0xC0, 5, 0), 1);
    EXPECT_EQ(SamplerTriggerStep(0xC0, 4, 0), 0);
}

// "Sample storage" changed: the information alert for "32 Bit Float", none going back while no
// sample is in memory; with samples in memory they are reloaded in the new form, voices stopped
// first, and the memory used now and before is shown.
TEST_F(SamplerPrefsTest, StorageChangeReloadsTheSamplesInTheNewForm) {
    using mizar::app::AlertTestLog;
    // The new choice is written into the block first; SamplerStorageChanged then takes it over
    // into the working copy.
    Put16(kPrefSamplerOptions, 0x8014 | kSamplerOptionFloatStorage);
    SamplerStorageChanged();
    // The alert log is never emptied in this test, so the sizes checked further down count from
    // its start.
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines.at(0), "For your information:");
    EXPECT_TRUE(Sampler().prefs.float_storage);
    EXPECT_TRUE(mizar::app::PreferencesChanged());
    Put16(kPrefSamplerOptions, 0x8014);
    SamplerStorageChanged();
    EXPECT_EQ(AlertTestLog().size(), 1u) << "back to \"Original\" with no samples: no alert";
    EXPECT_FALSE(Sampler().prefs.float_storage);

    const mizar::app::FileSpec wav = Spec("audio", "one.wav");
    ASSERT_TRUE(Sox(wav, 100000, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerSample* s = SamplerSampleConstruct(&wav, nullptr);
    SamplerInstrumentAddObject(in.get(), s, true);
    SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(in.get(), kKindZone), nullptr);
    z->set_u32(zone::kSampleEnd, s->frames());
    z->set_u8(zone::kKeyHigh, 127);
    z->sample = s;
    SamplerInstrumentAddObject(in.get(), z, false);
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    // The total for the 16-bit form is the yardstick for both the reload and the text of the
    // alert.
    const int64_t original = Sampler().memory_total;
    ASSERT_GT(original, 0);
    EXPECT_EQ(s->memory.float_memory, nullptr);
    int stopped = 0;
    // Counts a call only if it is for this instrument and the total is still the old one. A stop
    // that came after the memory had changed would leave `stopped` at 0.
    Sampler().stop_voices = [&](SamplerInstrument* which) {
        // The old memory is still there when the voices stop.
        stopped += which == in.get() && Sampler().memory_total == original;
    };
    Put16(kPrefSamplerOptions, 0x8014 | kSamplerOptionFloatStorage);
    SamplerStorageChanged();
    EXPECT_EQ(stopped, 1);
    EXPECT_NE(s->memory.float_memory, nullptr);
    // Each mono frame grows from 2 bytes to 4, so the total doubles: 100,000 frames go from
    // 200,000 bytes of audio to 400,000.
    EXPECT_EQ(Sampler().memory_total, 2 * original) << "floats of 16-bit frames";
    // One alert from the first part and two from this change; the memory figures are in the last
    // of them, at index 2.
    ASSERT_EQ(AlertTestLog().size(), 3u);
    EXPECT_EQ(AlertTestLog()[2].lines.at(0),
              "Memory used now: " + mizar::audio::FormatMemorySize(2 * original));
    EXPECT_EQ(AlertTestLog()[2].lines.at(1),
              "Memory used before: " + mizar::audio::FormatMemorySize(original));
    EXPECT_NE(in->key_map.load()->keys[60][0].zone, nullptr) << "the key map rebuilt";
    // The callback refers to locals of this test, so it is removed before the instrument closes
    // and before they go out of scope.
    Sampler().stop_voices = nullptr;
    SamplerInstrumentClose(in.get());
}

} // namespace
