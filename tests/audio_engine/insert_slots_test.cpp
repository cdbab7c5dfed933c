// The plug-in lists a driver slot builds from its registry, and the inserts it makes from stored
// insert-slot records: kept, replaced, refused, and their settings exchanged with the record.
#include "audio/engine/insert_slots.h"
#include "audio/engine/track_dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine/driver_startup.h"
#include "audio/engine/plugin_interface.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {
namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

// Describes one plug-in of the fake registry. The constructor covers name, vendor and category so
// that lists of specs stay short; tests change the other fields afterwards.
struct Spec {
    Spec(std::string n = {}, uint32_t v = kVendorBuiltin, std::string c = {})
        : name(std::move(n)), vendor(v), category(std::move(c)) {}
    std::string name;
    uint32_t vendor = kVendorBuiltin;
    std::string category;
    // Pairs of input and output counts that the plug-in takes. They decide the lists it enters: 1
    // to 1 or 1 to 2 the mono list, 2 to 2 the stereo list.
    std::vector<std::pair<int, int>> accepts = {{1, 1}};
    bool instrument = false, placeholder = false, fails = false;
    int parameters = 4; // CanDo 515: the on/off and three more
    uint32_t id = 0;
    std::vector<int32_t> steps; // per parameter; 127 for those not named
    bool own_kind = false;      // CanDo 516: a plug-in of the built-in library's own kind
};

class FakePlugin : public PluginInterface {
public:
    // Holds at least one value, so that index 0, the on/off, exists even for a spec without
    // parameters.
    explicit FakePlugin(const Spec& s) : spec(s), values(size_t(std::max(s.parameters, 1)), 0) {}
    int32_t PluginName(int16_t length, char* text) override {
        // Writes up to length characters and a terminator, so the buffer must have length + 1
        // bytes.
        std::snprintf(text, size_t(length) + 1, "%s", spec.name.c_str());
        return 0;
    }
    int32_t CanDo(int32_t selector) override {
        switch (selector) {
        case 513:
            return int32_t(spec.id);
        case 514:
            return int32_t(spec.vendor);
        case 515:
            return spec.parameters;
        case 516:
            return spec.own_kind ? 1 : 0;
        case 519:
            return spec.placeholder;
        case 529:
            return spec.instrument;
        default:
            return 0;
        }
    }
    int32_t AcceptsChannels(int16_t in, int16_t out) override {
        return std::find(spec.accepts.begin(), spec.accepts.end(), std::make_pair(int(in), int(out))) !=
               spec.accepts.end();
    }
    int32_t ParameterSteps(int16_t i) override {
        // A parameter of 0 steps can't be set to anything useful, while 127 matches the range of
        // the stored values and needs no scaling.
        return i >= 0 && size_t(i) < spec.steps.size() ? spec.steps[size_t(i)] : 127;
    }
    int32_t GetParameter(int16_t i) override {
        return i >= 0 && size_t(i) < values.size() ? values[size_t(i)] : 0;
    }
    int32_t SetParameter(int16_t i, int32_t v) override {
        if (i < 0 || size_t(i) >= values.size()) return -1;
        values[size_t(i)] = v;
        // Counts accepted writes, including those that store the same value again. That is how a
        // test sees whether the engine skipped a repeated send.
        ++sets;
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    Spec spec;
    std::vector<int32_t> values;
    int sets = 0;
};

// Serves the specs as a plug-in registry: the answer to selector 15 is their number, and a
// registry index is a position in the vector. Specs have to be complete before the lists are
// built, since the engine asks about them at that time.
class FakeDriver : public AudioDriver {
public:
    int32_t Query(int16_t selector) override { return selector == 15 ? int32_t(specs.size()) : 0; }
    // Makes an object for looking at while the lists are built. It is not included in the instance
    // count, so that count reflects inserted plug-ins alone.
    PluginInterface* CreatePlugin(int32_t i) override {
        return i >= 0 && size_t(i) < specs.size() ? new FakePlugin(specs[size_t(i)]) : nullptr;
    }
    int32_t DeletePlugin(PluginInterface* p) override {
        delete p;
        return 0;
    }
    int32_t CreatePluginInstance(PluginInterface** out, int32_t i, int16_t in, int16_t outs) override {
        *out = nullptr;
        // The result is already null at this point, so a failed creation leaves the caller nothing
        // to use or release.
        if (i < 0 || size_t(i) >= specs.size() || specs[size_t(i)].fails) return -1;
        *out = new FakePlugin(specs[size_t(i)]);
        (*out)->SetChannelCounts(in, outs);
        ++instances;
        return 0;
    }
    int32_t ReleasePluginInstance(PluginInterface* p) override {
        delete p;
        --instances;
        return 0;
    }
    // Notes the pointer only; ownership stays with whoever created the instance.
    int32_t AttachToChannel(PluginInterface* p, int16_t, int16_t, int16_t) override {
        attached.push_back(p);
        return 0;
    }
    int32_t DetachFromChannel(PluginInterface* p, int16_t, int16_t) override {
        attached.erase(std::remove(attached.begin(), attached.end(), p), attached.end());
        return 0;
    }
    std::vector<Spec> specs;
    std::vector<PluginInterface*> attached;
    // Created minus released. A value of 0 at the end of a test shows that the engine gave every
    // instance back.
    int instances = 0;
};

// A track channel of the engine: the plug-ins inserted in it, and whether it was deleted.
class FakeTrack : public TrackChannel {
public:
    int32_t InsertPlugin(PluginInterface* p, int32_t) override {
        held.push_back(p);
        return 0;
    }
    int32_t RemovePlugin(PluginInterface* p) override {
        // A removal that arrives after the deletion is counted instead of crashing, so a wrong
        // order at closing shows up as a number.
        if (deleted) ++late_removals;
        held.erase(std::remove(held.begin(), held.end(), p), held.end());
        return 0;
    }
    std::vector<PluginInterface*> held;
    bool deleted = false;
    int late_removals = 0;
};

// A driver the slot may release (it frees itself), whose track channels are the fake ones.
class TrackDriver : public FakeDriver {
public:
    int32_t DeleteTrackChannel(TrackChannel* t) override {
        // Sets a mark and does not delete, because the track is a local object of the test. With
        // real deletion a late removal couldn't be observed.
        static_cast<FakeTrack*>(t)->deleted = true;
        return 0;
    }
};

// Gives each test one slot served by the member driver. A test fills the specs, calls Build and
// then works with stored records through the slot's lists.
class InsertSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDriverSlotsReset();
        InsertApply() = InsertApplyState{};
        PluginInstrumentTable() = InstrumentTable{};
        // Tests elsewhere in the binary install the configuration's services: these run without them.
        services_ = std::exchange(InsertServicesOf(), InsertServices{});
    }
    // The inserts are released first, while the driver that must take back their instances is
    // still in the slot. The reset then drops the pointer to the member driver before that member
    // is destroyed, and the saved services return for other tests.
    void TearDown() override {
        if (slot) SlotInsertsRelease(slot);
        AudioDriverSlotsReset();
        AudioDriverChainRebuild();
        InsertServicesOf() = services_;
    }
    InsertServices services_;
    // The driver has to be in the slot before the lists are built, because they are read from it.
    // One input record is enough as a channel to insert into.
    void Build(int family = kFamilyAsio) {
        AudioDriverSlotSetDriver(family, &driver);
        slot = AudioDriverSlotByFamily(family);
        slot->counts[kListInput] = 1;
        AudioChannelStateListAlloc(slot, kListInput, 1, kRecordSizeInput, kTypeInput);
        PluginListsBuild(slot);
    }
    // Joins name and stored position as "name=position", so one comparison covers both the order
    // and the numbering of a list.
    static std::vector<std::string> Names(const PluginListView& l) {
        std::vector<std::string> v;
        for (int i = 0; i < l.count; ++i)
            v.push_back(PluginDescriptorShortName(l.at(i)) + "=" +
                        std::to_string(int16_t(le16(l.at(i) + pdesc::kPosition))));
        return v;
    }
    // A stored record of list entry `n` (mono list) at insert index 0, with room for parameters.
    std::vector<uint8_t> Stored(int n, int stored_params = 0) const {
        // A stored record begins as a copy of the list entry, which is how the engine can find the
        // same plug-in again. The parameter records follow the descriptor, zeroed, and the first
        // four bytes hold the total length, which must match the real size for the record to be
        // accepted.
        const uint8_t* e = SlotMonoList(slot).at(n);
        std::vector<uint8_t> r(e, e + pdesc::kRecordSize);
        r.resize(pdesc::kRecordSize + size_t(stored_params) * pdesc::kParamRecord, 0);
        put_le32(r.data(), uint32_t(r.size()));
        put_le16(r.data() + pdesc::kIndex, 0);
        put_le16(r.data() + pdesc::kParamCount, uint16_t(stored_params));
        return r;
    }
    AudioChannelState* Input() const { return AudioDriverChannelState(slot, kTypeInput, 0); }
    FakeDriver driver;
    AudioDriverSlot* slot = nullptr;
};

TEST_F(InsertSlotsTest, ListsKeepBuiltInsInOrderAndSortVstByCategoryAndNameIgnoringCase) {
    const uint32_t kVst = kVendorVst, kDx = kVendorDirectX;
    driver.specs = {{"Zeta"},
                    {"Delta", kVst, "Reverb"},
                    {"alpha", kVst, "Reverb"},
                    {"Beta", kVst, "Delay"},
                    {"Gamma", kDx, "Filter"},
                    {"Spare"},
                    {"Wide"},
                    {"Organ"},
                    {"Echo"}};
    driver.specs[5].placeholder = true;
    // One input to two outputs: this one still belongs in the mono list, after the entries that
    // are mono on both sides.
    driver.specs[6].accepts = {{1, 2}};
    driver.specs[7].accepts = {{0, 1}, {0, 2}, {0, 4}};
    driver.specs[7].instrument = true;
    driver.specs[8].accepts = {{1, 1}, {2, 2}};
    // The hook is needed only while the lists are built. It is taken out again right after, since
    // it is global and casts every plug-in to the fake type.
    PluginCategoryText() = [](PluginInterface* p) { return static_cast<FakePlugin*>(p)->spec.category; };
    Build();
    PluginCategoryText() = nullptr;
    // Mono: in registry order with the VST run sorted, then the mono-to-stereo entry; the
    // placeholder last with the number behind the others.
    EXPECT_EQ(Names(SlotMonoList(slot)),
              (std::vector<std::string>{"Zeta=0", "Beta=1", "alpha=2", "Delta=3", "Gamma=4", "Echo=5",
                                        "Wide=6", "Spare=7"}));
    EXPECT_EQ(SlotMonoList(slot).at(6)[pdesc::kOutputs], 2);
    EXPECT_EQ(Names(SlotStereoList(slot)), (std::vector<std::string>{"Echo=0"}));
    // The instruments in a list of their own, numbered from 0: mono, mono-to-stereo, multi-output.
    const PluginListView inst = SlotInstrumentList(slot);
    // One plug-in fills three entries, one for each channel layout it accepts: 0 to 1, 0 to 2 and
    // 0 to 4. The entry's output count tells them apart.
    EXPECT_EQ(Names(inst), (std::vector<std::string>{"Organ=0", "Organ=1", "Organ=2"}));
    ASSERT_EQ(inst.count, 3);
    EXPECT_EQ(inst.at(2)[pdesc::kOutputs], 4);
    EXPECT_TRUE(le32(inst.at(0) + pdesc::kFlags) & kPluginInstrument);
    // The registry number, unlike the position, is the index that the driver understands when an
    // instance is created.
    EXPECT_EQ(int16_t(le16(SlotMonoList(slot).at(0) + pdesc::kRegistry)), 0);
    EXPECT_EQ(slot->insert_state, &InsertStateCallback);
}

// The instrument table takes the first 16 plug-ins of the built-in library's own kind that take
// mono, with names of 6 and 30 characters; others and later ones stay out.
TEST_F(InsertSlotsTest, TheInstrumentTableHoldsSixteenOwnPluginsWithShortAndLongNames) {
    driver.specs = {{"Plain instrument of another kind"}};
    Spec wide{"Own kind but stereo only"};
    wide.own_kind = true;
    // The right kind but no mono layout, so it is passed over. Together with the plain entry at
    // index 0 this puts the first accepted plug-in at registry index 2.
    wide.accepts = {{1, 2}};
    driver.specs.push_back(wide);
    // Eighteen candidates for 16 places, at registry indices 2 to 19. The table keeps those at 2
    // to 17.
    for (int i = 0; i < 18; ++i) {
        Spec s{"Instrument " + std::string(i < 10 ? "0" : "") + std::to_string(i) + " with a long name"};
        s.own_kind = true;
        driver.specs.push_back(s);
    }
    Build();
    const InstrumentTable& t = PluginInstrumentTable();
    ASSERT_EQ(t.count, 16);
    EXPECT_EQ(PluginFamilyInstrumentCount(kFamilyAsio), 16);
    for (int n = 0; n < t.count; ++n) {
        EXPECT_EQ(t.registry[n], n + 2);
        const std::string two = (n < 10 ? "0" : "") + std::to_string(n);
        EXPECT_STREQ(t.short_names[n], "Instru");
        // "Instrument 00 with a long name" is 11 + 2 + 17 = 30 characters, so it just fits the
        // long form; the short form keeps the first 6.
        EXPECT_EQ(std::string(t.long_names[n]), ("Instrument " + two + " with a long name").substr(0, 30));
        EXPECT_EQ(std::strlen(t.long_names[n]), 30u);
    }
}

TEST_F(InsertSlotsTest, AnEmptyRegistryGivesNoListsAndKeepsTheNoOpCallback) {
    Build();
    EXPECT_EQ(SlotMonoList(slot).count, 0);
    EXPECT_EQ(SlotStereoList(slot).count, 0);
    // The creation callback stays callable without lists, so callers need no check before using
    // it. The state callback is null and does need one.
    EXPECT_EQ(slot->insert_create, &HostNoOpRoutine);
    EXPECT_EQ(slot->insert_state, nullptr);
}

TEST_F(InsertSlotsTest, TheCardsEffectBlockMovesOnlyWhenMoreThanFortyFollowIt) {
    // With 41 entries from E0 on, the one beyond the first 40, E40, comes ahead of the block:
    // First, E40, E0. With exactly 40 nothing is left over and the registry order stays.
    for (int follow : {41, 40}) {
        driver.specs.clear();
        driver.specs.push_back({"First"});
        for (int i = 0; i < follow; ++i) {
            Spec s{"E" + std::to_string(i)};
            if (i == 0) s.id = FourCc("dEff");
            driver.specs.push_back(s);
        }
        Build(kFamilyDs2416);
        const std::vector<std::string> names = Names(SlotMonoList(slot));
        // The second round builds on the same slot, so the size check also shows that the old list
        // was replaced and not added to.
        ASSERT_EQ(int(names.size()), follow + 1);
        if (follow == 41) {
            EXPECT_EQ(names[1], "E40=1");
            EXPECT_EQ(names[2], "E0=2");
        } else {
            EXPECT_EQ(names[1], "E0=1");
        }
    }
}

TEST_F(InsertSlotsTest, ClosingTheDriverTakesTrackInsertsOutBeforeItsTrackChannelsGo) {
    // On the heap, because closing the family releases the driver. The fixture's member driver
    // could not be used here.
    auto* d = new TrackDriver;
    d->specs = {{"One"}};
    AudioDriverSlotSetDriver(kFamilyAsio, d);
    slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->counts[kListTrack] = 1;
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
    PluginListsBuild(slot);
    FakeTrack track;
    AudioChannelState* c = AudioDriverChannelState(slot, kTypeTrack, 0);
    ASSERT_NE(c, nullptr);
    // Both pointers name the same fake track, so whichever one the engine uses, the insert ends up
    // in the same list.
    c->track_channel = c->track_channel_b = &track;
    std::vector<uint8_t> one = Stored(0);
    InsertRecord* r = InsertSetPlugin(c, nullptr, nullptr, one.data(), one.data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(track.held.size(), 1u);
    // Two steps in a fixed order: the inserts leave the track channel, then the channel is
    // deleted. Reversed, the plug-in would be taken out of an object that is gone.
    AudioFamilyCloseDriver(kFamilyAsio);
    EXPECT_TRUE(track.deleted);
    EXPECT_TRUE(track.held.empty()) << "the insert left its track channel";
    EXPECT_EQ(track.late_removals, 0) << "no plug-in is taken out of a deleted track channel";
    // The driver and the inserts are already released, so TearDown must not release them through
    // this slot again.
    slot = nullptr;
}

TEST_F(InsertSlotsTest, TheSamePluginKeepsItsInstanceAnotherOneIsMadeOnTheSecondCall) {
    driver.specs = {{"One"}, {"Two"}};
    // The two specs need different ids, since both have the same vendor and would otherwise share
    // the default id 0.
    driver.specs[1].id = 2;
    Build();
    std::vector<uint8_t> one = Stored(0, 3);
    put_le32(one.data() + pdesc::kRecordSize, 77); // the first stored parameter
    InsertRecord* a = InsertSetPlugin(Input(), nullptr, nullptr, one.data(), one.data());
    ASSERT_NE(a, nullptr);
    // The plug-in has four parameters, but its on/off at index 0 is left out of the count, so
    // three remain.
    EXPECT_EQ(a->param_count, 3);
    EXPECT_EQ(a->params[0].value, 77u);
    PluginInterface* instance = a->instance;
    EXPECT_EQ(driver.attached, std::vector<PluginInterface*>{instance});

    // Set again outside a whole pass: the same instance, its settings loaded again.
    static_cast<FakePlugin*>(instance)->values[1] = 5;
    InsertApply().whole = false;
    EXPECT_EQ(InsertSetPlugin(Input(), nullptr, a, one.data(), one.data()), a);
    EXPECT_EQ(a->instance, instance);
    EXPECT_EQ(static_cast<FakePlugin*>(instance)->values[1], 77);

    // Another plug-in: the old one goes (null, the caller drops the record), a second call makes it.
    std::vector<uint8_t> two = Stored(1);
    // Null here does not mean failure. The call has detached and released the old instance, and
    // the caller must free the record before asking for the new plug-in.
    EXPECT_EQ(InsertSetPlugin(Input(), nullptr, a, two.data(), two.data()), nullptr);
    EXPECT_TRUE(driver.attached.empty());
    EXPECT_EQ(driver.instances, 0);
    InsertRecordFree(a);
    InsertRecord* b = InsertSetPlugin(Input(), nullptr, nullptr, two.data(), two.data());
    ASSERT_NE(b, nullptr);
    // The new record is found through the channel, so the call links it there and doesn't just
    // return it.
    EXPECT_EQ(ChannelInsert(Input(), 0, false), b);
    EXPECT_EQ(driver.instances, 1);
}

TEST_F(InsertSlotsTest, APluginThatCannotBeMadeMarksItsRecordUnusable) {
    driver.specs = {{"Good"}, {"Bad"}, {"Third"}};
    driver.specs[1].fails = true;
    Build();
    std::vector<uint8_t> bad = Stored(1);
    // The mark is written into the caller's stored record: the registry index becomes unusable and
    // the position becomes 3, one past the last valid entry. The later call sees the mark and
    // makes no attempt.
    EXPECT_EQ(InsertSetPlugin(Input(), nullptr, nullptr, bad.data(), bad.data()), nullptr);
    EXPECT_EQ(int16_t(le16(bad.data() + pdesc::kRegistry)), kRegistryUnusable);
    EXPECT_EQ(int16_t(le16(bad.data() + pdesc::kPosition)), 3); // the list count
    // Unusable stays unusable: no second attempt.
    EXPECT_EQ(InsertSetPlugin(Input(), nullptr, nullptr, bad.data(), bad.data()), nullptr);
    EXPECT_EQ(driver.instances, 0);
}

TEST_F(InsertSlotsTest, APluginOfManyParametersExposesAtMost140) {
    driver.specs = {{"Big"}};
    // Without the on/off 141 remain, one more than the limit, so the last one is not exposed.
    driver.specs[0].parameters = 142; // the on/off and 141
    Build();
    std::vector<uint8_t> r = Stored(0);
    InsertRecord* i = InsertSetPlugin(Input(), nullptr, nullptr, r.data(), r.data());
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->param_count, kInsertMaxParameters);
}

TEST_F(InsertSlotsTest, WithoutAChunkTheLowerCountIsExchangedValueByValue) {
    driver.specs = {{"Four"}};
    Build();
    // The record holds two values, the plug-in exposes three. The lower number, two, is loaded
    // into parameters 1 and 2; the on/off and parameter 3 keep their 0.
    std::vector<uint8_t> r = Stored(0, 2);
    put_le32(r.data() + pdesc::kRecordSize, 11);
    put_le32(r.data() + pdesc::kRecordSize + pdesc::kParamRecord, 22);
    InsertRecord* i = InsertSetPlugin(Input(), nullptr, nullptr, r.data(), r.data());
    ASSERT_NE(i, nullptr);
    auto* p = static_cast<FakePlugin*>(i->instance);
    EXPECT_EQ(p->values, (std::vector<int32_t>{0, 11, 22, 0}));
    // Saving without a resize service keeps the record's two and takes the plug-in's values.
    p->values = {0, 31, 32, 33};
    // Passed by address, because a resize service could move the record. Without one the pointer
    // stays, and the third value, 33, has no room and isn't saved.
    uint8_t* config = r.data();
    InsertConfigExchange(slot, i, &config, true);
    EXPECT_EQ(le32(r.data() + pdesc::kRecordSize), 31u);
    EXPECT_EQ(le32(r.data() + pdesc::kRecordSize + pdesc::kParamRecord), 32u);
}

// Stored records come from song files: a bad length, count or registry index loads nothing.
TEST_F(InsertSlotsTest, DamagedStoredRecordsAreRefusedAndMarked) {
    driver.specs = {{"One"}};
    Build();
    // Each case damages one field of an otherwise valid record with one parameter, so a refusal
    // can be traced to that field. The chunk size is read as signed: 0xffffff00 is -256, which a
    // check against the upper end alone would let through.
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"chunk past the end", [](std::vector<uint8_t>& r) { put_le32(r.data() + pdesc::kChunkSize, 1000); }},
        {"negative chunk",
         [](std::vector<uint8_t>& r) { put_le32(r.data() + pdesc::kChunkSize, 0xffffff00u); }},
        {"parameters past the end",
         [](std::vector<uint8_t>& r) { put_le16(r.data() + pdesc::kParamCount, 300); }},
        {"registry past the end", [](std::vector<uint8_t>& r) { put_le16(r.data() + pdesc::kRegistry, 9); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r = Stored(0, 1);
        c.damage(r);
        // Copied after the damage, so the byte comparison shows that refusing a record changes
        // just the two bytes of the registry index and repairs nothing else.
        const std::vector<uint8_t> before = r;
        EXPECT_EQ(InsertSetPlugin(Input(), nullptr, nullptr, r.data(), r.data()), nullptr) << c.what;
        EXPECT_EQ(int16_t(le16(r.data() + pdesc::kRegistry)), kRegistryUnusable) << c.what;
        for (size_t b = 0; b < r.size(); ++b) {
            if (b != pdesc::kRegistry && b != pdesc::kRegistry + 1) {
                ASSERT_EQ(r[b], before[b]) << c.what << " byte " << b;
            }
        }
    }
    // The checks come before creation: none of the damaged records led to an instance.
    EXPECT_EQ(driver.instances, 0);
}

// The track DSP: six built-in plug-ins in the family's table, a Track channel with an engine track.
class TrackDspTest : public InsertSlotsTest {
protected:
    // Doesn't use Build, because the DSP needs track records instead of an input record. One
    // instrument channel is counted as well, since a family without any loses its DSP slots.
    void SetUp() override {
        InsertSlotsTest::SetUp();
        for (int i = 0; i < 6; ++i) {
            Spec s("Inst" + std::to_string(i));
            s.accepts = {{1, 1}, {2, 2}};
            s.own_kind = true;
            // Steps by plug-in parameter: 0 is the on/off, 1 has 100 steps and shows the scaling,
            // 2 has none and must never be sent, 3 has the full 127.
            s.steps = {1, 100, 0, 127};
            driver.specs.push_back(s);
        }
        AudioDriverSlotSetDriver(kFamilyAsio, &driver);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->counts[kListTrack] = 2;
        slot->counts[kListInstrument] = 1;
        slot->dsp_count = 2;
        AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, kTypeTrack);
        PluginListsBuild(slot);
        track = AudioDriverChannelState(slot, kTypeTrack, 0);
        track->track_channel = &engine_track;
        // The hook takes no captured state, so the flags live in a static function variable that a
        // test can change at any time.
        TrackDspHooksOf().song_format_flags = [] { return song_flags(); };
        song_flags() = 0;
    }
    // The DSP instance goes first, while its track and driver are still there. The record then
    // gives up its pointer to engine_track, which belongs to the fixture, before the base class
    // takes the slot down.
    void TearDown() override {
        TrackDspRemove(track);
        track->track_channel = nullptr;
        TrackDspHooksOf() = TrackDspHooks{};
        InsertSlotsTest::TearDown();
    }
    static uint8_t& song_flags() {
        static uint8_t f = 0;
        return f;
    }
    FakePlugin* Instance() const { return static_cast<FakePlugin*>(track->dsp.instance); }
    FakeTrack engine_track;
    AudioChannelState* track = nullptr;
};

TEST_F(TrackDspTest, AnOldSongsTypeIsRaisedByFourOnceAndTheFirstValuesComeFromThePlugin) {
    ASSERT_EQ(PluginFamilyInstrumentCount(kFamilyAsio), 6);
    // Type 1 of an old song (no conversion mark, format flags clear) is type 5.
    uint8_t config[dspcfg::kSize] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(TrackDspUpdate(track, 0, config), 1);
    ASSERT_NE(Instance(), nullptr);
    EXPECT_EQ(Instance()->spec.name, "Inst5");
    EXPECT_EQ(config[dspcfg::kType], 5);
    EXPECT_EQ(config[dspcfg::kConversion], dspcfg::kConvertedMark);
    EXPECT_EQ(engine_track.held, std::vector<PluginInterface*>{Instance()});
    // Not initialised: the plug-in's values become the stored ones; 50 of 100 steps is 64.
    EXPECT_EQ(config[dspcfg::kInitialised], dspcfg::kInitialisedMark);
    EXPECT_EQ(config[dspcfg::kValues + 0], 0) << "parameter 2 has no steps";
    // 50 * 127 / 100 is 63.5 and is rounded up to 64; the highest step always reaches 127.
    EXPECT_EQ(TrackDspValue7(50, 100), 64);
    EXPECT_EQ(TrackDspValue7(100, 100), 127);

    // Applied again: kept, not raised a second time.
    PluginInterface* first = track->dsp.instance;
    EXPECT_EQ(TrackDspUpdate(track, 0, config), 1);
    EXPECT_EQ(track->dsp.instance, first);
    EXPECT_EQ(config[dspcfg::kType], 5);

    // An old song whose raised type is past the table loads nothing and keeps its bytes.
    TrackDspRemove(track);
    // Type 3 would become 7, past the table's last index 5. The conversion is then not written
    // back, so the same bytes can still be read correctly later: with the newer format flag they
    // give type 3.
    uint8_t past[dspcfg::kSize] = {3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(TrackDspUpdate(track, 0, past), 0);
    EXPECT_EQ(track->dsp.instance, nullptr);
    EXPECT_EQ(past[dspcfg::kType], 3);
    EXPECT_EQ(past[dspcfg::kConversion], 0);
    // A newer song's type is taken as it stands.
    song_flags() = 0x04;
    EXPECT_EQ(TrackDspUpdate(track, 0, past), 1);
    EXPECT_EQ(Instance()->spec.name, "Inst3");
}

TEST_F(TrackDspTest, ParametersAreScaledSentOnceAndAnInvalidTypeRemovesTheInstance) {
    // Type 2, DSP slot 0 and the values 10, 20, 64 and 0. Both marks are set, so the type is taken
    // as it is and the values go to the plug-in instead of being read from it.
    uint8_t config[dspcfg::kSize] = {2, 0, 10, 20, 64, 0, dspcfg::kInitialisedMark, dspcfg::kConvertedMark};
    ASSERT_EQ(TrackDspUpdate(track, 0, config), 1);
    FakePlugin* p = Instance();
    // Object parameter 2 drives plug-in parameter 1 (100 steps); 3 the on/off.
    EXPECT_EQ(p->values[1], 64 * 100 / 127);
    EXPECT_EQ(p->values[0], 0);
    EXPECT_EQ(p->values[2], 0) << "parameter 2 of 0 steps is kept, not sent";
    EXPECT_EQ(track->dsp.last[0], 10);
    const int sets = p->sets;
    EXPECT_EQ(TrackDspSetParameter(track, 2, 64), 0);
    EXPECT_EQ(p->sets, sets) << "the same value is not sent again";
    // The on/off is not scaled like the others: 5 * 1 / 127 would be 0, yet any value above 0 must
    // switch it on, so 1 arrives.
    TrackDspSetParameter(track, 3, 5);
    EXPECT_EQ(p->values[0], 1);
    TrackDspSetParameter(track, 1, 127);
    EXPECT_EQ(p->values[3], 127);

    // Inserts come after the DSP instance in the chain.
    InsertRecord r;
    r.channel = track;
    // The DSP instance holds position 0 of the track's chain, so the first insert moves to 1.
    EXPECT_EQ(TrackDspAttachPosition(&r), 1);

    // A DSP slot past the slot's count changes nothing; a type past the table removes it.
    config[dspcfg::kSlot] = 2;
    EXPECT_EQ(TrackDspUpdate(track, 0, config), 0);
    EXPECT_EQ(track->dsp.instance, p);
    config[dspcfg::kSlot] = 0;
    config[dspcfg::kType] = 6;
    EXPECT_EQ(TrackDspUpdate(track, 0, config), 0);
    EXPECT_EQ(track->dsp.instance, nullptr);
    EXPECT_TRUE(engine_track.held.empty());
    EXPECT_EQ(driver.instances, 0);
}

TEST_F(TrackDspTest, AFamilyWithoutInstrumentChannelsHasNoDspSlots) {
    // The count survives the check as long as there is an instrument channel; without one it is
    // set to 0, which makes every DSP slot number invalid.
    TrackDspSlotsCheck(slot);
    EXPECT_EQ(slot->dsp_count, 2);
    slot->counts[kListInstrument] = 0;
    TrackDspSlotsCheck(slot);
    EXPECT_EQ(slot->dsp_count, 0);
}

} // namespace
} // namespace mizar::audio
