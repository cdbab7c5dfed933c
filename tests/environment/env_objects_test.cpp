#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;
using platform::le16;
using platform::le16s;

namespace {

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        app::AlertTestReset();
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        song::ResetSongModel();
        app::AlertTestReset();
    }
    int32_t Make(int type, int dest = -1, int number = -1, int size = 0) {
        song::Addr slot = EnvCreateObject(type, dest, number, size);
        EXPECT_NE(slot, 0u);
        return slot ? int32_t(slot - song::TableStart(s, song::kTableEnvironment)) : -1;
    }
    uint8_t* Obj(int32_t n) {
        song::Addr a = EnvObjectOfSong(s, n);
        return a ? s->ptr(a) : nullptr;
    }
    song::SongArena* s = nullptr;
};

} // namespace

TEST_F(EnvTest, FixedNumbersAndFreeSlotsFrom64) {
    EXPECT_EQ(Obj(0)[envobj::kType], kEnvTypeNoOutput) << "the placeholder";
    EXPECT_EQ(Make(kEnvTypeSequencerInput), kObjSequencerInput);
    EXPECT_EQ(Make(kEnvTypePhysicalInput), kObjPhysicalInput);
    EXPECT_EQ(le16s(Obj(24) + le16(Obj(24) + envobj::kCableOffset)), 20) << "its first cable goes to 20";
    EXPECT_EQ(Make(kEnvTypeInterface), kObjInterface);
    EXPECT_EQ(Make(kEnvTypeInternal), kObjInternal);
    EXPECT_EQ(Make(kEnvTypeWaveplayer), kObjWaveplayer);
    EXPECT_EQ(Make(kEnvTypeMidiClick), kObjMidiClick);
    EXPECT_EQ(Make(kEnvTypeInterface), 64) << "a second Interface takes a free number";
    EXPECT_EQ(Make(kEnvTypeInstrument), 68);
    EXPECT_EQ(Make(kEnvTypeInstrument), 72);
    for (int32_t n = 36; n <= 60; n += 4)
        EXPECT_EQ(EnvObjectSlotState(n), 2) << n;
    // With 64 and 68 occupied and 72 holding the placeholder, the next object becomes 72.
    song::seqdelete(song::kTableEnvironment, 72);
    EXPECT_EQ(EnvObjectSlotState(72), 2);
    EXPECT_EQ(Make(kEnvTypeFader), 72);
    EXPECT_EQ(Make(kEnvTypeFader), 76) << "no free slot: appended";
    EXPECT_EQ(EnvObjectCount(), 76 / 4);
    EXPECT_EQ(EnvObjectSlotState(4000), 3);
    EXPECT_EQ(song::VerifySongArena(s), "");
}

TEST_F(EnvTest, ASecondMidiClickReplacesTheFirstInPlace) {
    int32_t n = Make(kEnvTypeMidiClick);
    platform::put_le16(Obj(n) + envobj::kX, 300);
    platform::put_le16(Obj(n) + envobj::kY, 200);
    EXPECT_EQ(Make(kEnvTypeMidiClick), n);
    EXPECT_EQ(EnvObjects().replaced_number, n);
    EXPECT_EQ(le16(Obj(n) + envobj::kX), 300);
    EXPECT_EQ(le16(Obj(n) + envobj::kY), 200);
    EXPECT_EQ(Obj(n)[142], 9) << "initialized afresh";
}

TEST_F(EnvTest, SizesCablesAndDefaults) {
    int32_t splitter = Make(kEnvTypeChannelSplitter);
    EXPECT_EQ(le16(Obj(splitter)), 228);
    int32_t nocable = Make(kEnvTypeInstrument, 200);
    EXPECT_EQ(le16(Obj(nocable)), 210) << "a free destination gives no cable";
    int32_t cabled = Make(kEnvTypeInstrument, splitter);
    EXPECT_EQ(le16(Obj(cabled)), 214);
    EXPECT_EQ(le16s(Obj(cabled) + 210), splitter);
    uint8_t* i = Obj(cabled);
    EXPECT_STREQ(reinterpret_cast<char*>(i + envobj::kName), " (Instrument) ");
    EXPECT_EQ(le16(i + 154), 128);
    EXPECT_EQ(i[152], 228);
    EXPECT_EQ(i[153], 192);
    EXPECT_EQ(le16s(i + envobj::kMinusOne96), -1);
    EXPECT_EQ(le16(i + envobj::kCableOffset), 210);
    int32_t fader = Make(kEnvTypeFader);
    EXPECT_EQ(le16(Obj(fader) + envobj::kIcon), 315);
    EXPECT_EQ(Obj(fader)[envobj::kFlags138] & 1, 1) << "a negative icon keeps it out of the instrument list";
    EXPECT_EQ(le16(Obj(fader) + envobj::kHeight), 70);
    int32_t map = Make(kEnvTypeMappedInstrument);
    uint8_t* m = Obj(map);
    EXPECT_EQ(le16(m), 4306);
    EXPECT_EQ(m[160 + 32 * 36], 36) << "output note";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m + 160 + 32 * 36 + 10)), "KICK 1    ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m + 160 + 10)), " C-2");
    // Unknown types become Instruments after the alert.
    EXPECT_EQ(Obj(Make(40))[envobj::kType], kEnvTypeInstrument);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
}

// An object asked for at a size below its type's (a copy is made so before its bytes come in)
// lands directly below the record sequence: the type's defaults that do not fit stay out of the
// record sequence's header, and those that fit are there.
TEST_F(EnvTest, AnObjectSmallerThanItsTypeKeepsItsDefaultsInsideItself) {
    struct Case {
        int type, size;
        uint32_t at; // a default byte inside the smaller object
        uint8_t value;
    };
    const Case cases[] = {
        {kEnvTypeInstrument, 154, 152, 228}, // the program-off word would be the next header's first
        {kEnvTypeInstrument, 180, 153, 192},
        {kEnvTypeMidiClick, 170, 142, 9},
        {kEnvTypeChordMemorizer, 200, 144, 7},
        {kEnvTypeArpeggio, 150, 146, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.size << " bytes");
        const uint8_t* before = s->ptr(song::RecordSequence(s));
        const std::vector<uint8_t> header(before, before + song::seq::kSize);
        const int32_t n = Make(c.type, -1, -1, c.size);
        ASSERT_GE(n, 0);
        const song::Addr pseq = song::RecordSequence(s);
        ASSERT_EQ(song::EnvObjectByNumber(n) + uint32_t(c.size), pseq)
            << "directly below the record sequence";
        EXPECT_EQ(le16(Obj(n)), uint32_t(c.size));
        EXPECT_EQ(Obj(n)[c.at], c.value);
        EXPECT_EQ(std::vector<uint8_t>(s->ptr(pseq), s->ptr(pseq) + song::seq::kSize), header);
        EXPECT_EQ(song::VerifySongArena(s), "");
    }
}

TEST_F(EnvTest, DisplayNamesFollowTheFirstCable) {
    int32_t target = Make(kEnvTypeFader);
    std::strcpy(reinterpret_cast<char*>(Obj(target) + 101), "Strings *");
    int32_t a = Make(kEnvTypeInstrument, target);
    std::strcpy(reinterpret_cast<char*>(Obj(a) + 101), "@");
    Obj(a)[142] = 3;
    const char* first = EnvObjectDisplayName(Obj(a));
    EXPECT_STREQ(first, " Strings  4");
    int32_t b = Make(kEnvTypeInstrument, target);
    std::strcpy(reinterpret_cast<char*>(Obj(b) + 101), "@");
    Obj(b)[142] = 0xFF;
    const char* second = EnvObjectDisplayName(Obj(b));
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, " Strings  4") << "the first result survives the second call";
    EXPECT_STREQ(second, " Strings *");
    EXPECT_STREQ(EnvObjectDisplayName(Obj(target)), " Strings *");
}

TEST_F(EnvTest, DamagedRecordsAndMacroCablesAreCaught) {
    std::vector<uint8_t> o(152 + 4 + 160, 0);
    platform::put_le16(o.data(), uint16_t(o.size()));
    platform::put_le16(o.data() + 98, 152);
    // A cable into the object at 2 x 80 = 160 where an inner object of 152 bytes lies.
    platform::put_le16(o.data() + 152, 80);
    o[154] = 0x02;
    platform::put_le16(o.data() + 160, 152);
    platform::put_le16(o.data() + 160 + 98, 152);
    EXPECT_EQ(EnvCheckRecord(o.data(), uint32_t(o.size())), 0);
    platform::put_le16(o.data() + 152, 4000); // beyond the object
    EXPECT_EQ(EnvCheckRecord(o.data(), uint32_t(o.size())), 1);
    platform::put_le16(o.data() + 152, 80);
    platform::put_le16(o.data() + 160, 400); // inner object runs out of its macro
    EXPECT_EQ(EnvCheckRecord(o.data(), uint32_t(o.size())), 1);
    platform::put_le16(o.data() + 160, 152);
    platform::put_le16(o.data() + 98, 100); // cable offset below 143
    EXPECT_EQ(EnvCheckRecord(o.data(), uint32_t(o.size())), 1);
    platform::put_le16(o.data() + 98, 152);
    platform::put_le16(o.data(), uint16_t(o.size() + 1)); // odd size
    EXPECT_EQ(EnvCheckRecord(o.data(), uint32_t(o.size() + 2)), 1);
}

TEST_F(EnvTest, ObjectsWrittenAndReadBackKeepTheirBytes) {
    Make(kEnvTypeSequencerInput);
    Make(kEnvTypePhysicalInput);
    int32_t inst = Make(kEnvTypeInstrument, 24);
    int32_t map = Make(kEnvTypeMappedInstrument);
    Obj(map)[152] = 0; // volume and pan both 0: repaired when loaded
    Obj(map)[153] = 0;
    int32_t monitor = Make(kEnvTypeMonitor);
    Obj(monitor)[160] = 5; // events it showed before the save: gone when loaded
    Obj(monitor)[162 + 30] = 0x90;
    // The song file is the arena image: copy it into a new arena and read it there.
    std::vector<uint8_t> image(s->data(), s->data() + s->block_size());
    song::SongArena* copy = song::NewSongArena(uint32_t(image.size()));
    ASSERT_NE(copy, nullptr);
    std::memcpy(copy->data(), image.data(), image.size());
    song::SongRelocate(copy);
    for (int32_t n : {20, 24, inst, map}) {
        SCOPED_TRACE(n);
        song::Addr a = EnvObjectOfSong(copy, n);
        ASSERT_NE(a, 0u);
        const uint8_t* p = copy->ptr(a);
        const uint8_t* q = Obj(n);
        ASSERT_EQ(le16(p), le16(q));
        EXPECT_EQ(std::memcmp(p, q, le16(q)), 0);
    }
    const uint8_t* pi = copy->ptr(EnvObjectOfSong(copy, 24));
    EXPECT_EQ(pi[81], kEnvTypePhysicalInput);
    EXPECT_EQ(le16(pi + 98), 160);
    EXPECT_EQ(pi[143], 32);
    EXPECT_EQ(le16(pi + 160), 20);
    EXPECT_EQ(EnvCheckSongObjects(copy), 0);
    const uint8_t* m = copy->ptr(EnvObjectOfSong(copy, map));
    EXPECT_EQ(m[152], 255);
    EXPECT_EQ(m[153], 192);
    const uint8_t* shown = copy->ptr(EnvObjectOfSong(copy, monitor));
    EXPECT_EQ(shown[160], 0);
    EXPECT_EQ(shown[162 + 30], 0);
    song::FreeSongArena(copy);
}

TEST_F(EnvTest, SortedInstrumentListOrdersByIconThenName) {
    auto named = [&](const char* name, uint16_t icon) {
        int32_t n = Make(kEnvTypeInstrument);
        std::strcpy(reinterpret_cast<char*>(Obj(n) + 101), name);
        platform::put_le16(Obj(n) + envobj::kIcon, icon);
        return n;
    };
    int32_t b = named("bass", 5), a = named("Alto", 5), first = named("zz", 1), c = named("Cello", 5);
    Make(kEnvTypeFader); // not in the instrument list (negative icon)
    EnvRefreshAfterChange();
    std::vector<int32_t> order;
    for (int32_t n = EnvSortedInstrumentNext(0); n != kSortedListEnd; n = EnvSortedInstrumentNext(n))
        order.push_back(n);
    EXPECT_EQ(order, (std::vector<int32_t>{first, a, b, c}));
}

namespace {

// Names measured as the window would: six pixels a character.
int32_t SixPixelsAChar(const char* name) {
    return int32_t(std::strlen(name)) * 6;
}

} // namespace

// New objects land on the first free place of their layer: the places step by 56 pixels and
// wrap after 896 to rows 36 lower; an object and its name keep clear of what the layer shows
// (objects of other layers do not count, global objects do), and names stay right of the left
// edge. Moving objects in turn lays out several at once.
TEST_F(EnvTest, NewObjectsLandClearOfTheObjectsOfTheirLayer) {
    EnvObjects().label_width = SixPixelsAChar;
    struct Put {
        int type;
        int32_t x, y;
        uint16_t layer;
    };
    struct Spot {
        int32_t x, y;
    };
    struct Case {
        const char* what;
        std::vector<Put> there; // objects already on the layers
        int layer;              // the layer searched
        int type;               // what is made, three times in a row
        int32_t left, top;      // the window's scroll origin
        std::vector<Spot> want;
    } cases[] = {
        // A fader has no name: the places are the search's own grid.
        {"faders on an empty layer", {}, 3, kEnvTypeFader, 0, 0, {{10, 81}, {66, 81}, {122, 81}}},
        // " (Instrument) " is 84 pixels wide: centred under the box it would start left of the
        // edge at 10, and two names need two steps.
        {"named objects", {}, 3, kEnvTypeInstrument, 0, 0, {{66, 81}, {178, 81}, {290, 81}}},
        {"a layer holding objects",
         {{kEnvTypeFader, 10, 81, 3}, {kEnvTypeFader, 122, 81, 3}},
         3,
         kEnvTypeFader,
         0,
         0,
         {{66, 81}, {178, 81}, {234, 81}}},
        {"other layers take no room, global objects do",
         {{kEnvTypeFader, 10, 81, 4}, {kEnvTypeFader, 66, 81, 1}},
         3,
         kEnvTypeFader,
         0,
         0,
         {{10, 81}, {122, 81}, {178, 81}}},
        {"a row full up to its end wraps",
         {{kEnvTypeKeyboard, 40, 81, 3},
          {kEnvTypeKeyboard, 230, 81, 3},
          {kEnvTypeKeyboard, 420, 81, 3},
          {kEnvTypeKeyboard, 610, 81, 3},
          {kEnvTypeKeyboard, 800, 81, 3}},
         3,
         kEnvTypeFader,
         0,
         0,
         {{10, 189}, {66, 189}, {122, 189}}},
        {"a scrolled window searches from its origin",
         {},
         3,
         kEnvTypeFader,
         300,
         200,
         {{310, 281}, {366, 281}, {422, 281}}},
        // An object near the left edge whose name reaches out of the window still holds its room.
        {"near the window's edge",
         {{kEnvTypeInstrument, 2, 75, 3}},
         3,
         kEnvTypeInstrument,
         0,
         0,
         {{122, 81}, {234, 81}, {346, 81}}},
        // Audio objects hold the room of their strips (here 61 x 300), on their own layer only.
        {"beside an audio strip",
         {{kEnvTypeAudio, 7, 24, 3}},
         3,
         kEnvTypeFader,
         0,
         0,
         {{122, 81}, {178, 81}, {234, 81}}},
        {"audio strips of another layer",
         {{kEnvTypeAudio, 7, 24, 3}},
         0,
         kEnvTypeFader,
         0,
         0,
         {{10, 81}, {66, 81}, {122, 81}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        EnvObjects().label_width = SixPixelsAChar;
        EnvObjects().audio_shown_size = [](const uint8_t*, int32_t* w, int32_t* h) { *w = 61, *h = 300; };
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
        for (const Put& p : c.there) {
            const int32_t n = Make(p.type);
            platform::put_le16(Obj(n) + envobj::kX, uint16_t(p.x));
            platform::put_le16(Obj(n) + envobj::kY, uint16_t(p.y));
            platform::put_le16(Obj(n) + envobj::kLayer, p.layer);
        }
        std::vector<int32_t> made;
        for (const Spot& w : c.want) {
            const EnvSpot at = EnvFreePlaceForType(c.layer, c.type, c.left, c.top);
            EXPECT_EQ(at.x, w.x);
            EXPECT_EQ(at.y, w.y);
            const int32_t n = Make(c.type);
            platform::put_le16(Obj(n) + envobj::kX, uint16_t(at.x));
            platform::put_le16(Obj(n) + envobj::kY, uint16_t(at.y));
            platform::put_le16(Obj(n) + envobj::kLayer, uint16_t(c.layer));
            made.push_back(n);
        }
        for (int32_t n : made) {
            EXPECT_FALSE(EnvObjectOverlaps(n)) << "object " << n;
            EXPECT_GE(EnvObjectArea(Obj(n)).x, c.left) << "object " << n;
        }
    }
    // Objects made at the type's one default spot, moved in turn: each lands clear of those
    // before it, while those still waiting take no room.
    song::ResetSongModel();
    InstallEnvironmentSongServices();
    EnvObjects().label_width = SixPixelsAChar;
    s = song::CreateNewSong(512 * 1024);
    ASSERT_NE(s, nullptr);
    int32_t stacked[4];
    for (int32_t& n : stacked) {
        n = Make(kEnvTypeInstrument);
        EXPECT_TRUE(le16(Obj(n) + envobj::kX) == 7 && le16(Obj(n) + envobj::kY) == 10);
    }
    EXPECT_TRUE(EnvObjectOverlaps(stacked[0]));
    EnvPlaceInTurn(stacked, 4, 10);
    const int32_t xs[] = {66, 178, 290, 402};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(le16(Obj(stacked[i]) + envobj::kX), xs[i]);
        EXPECT_EQ(le16(Obj(stacked[i]) + envobj::kY), 10);
        EXPECT_FALSE(EnvObjectOverlaps(stacked[i]));
    }
    // One more, moved alone, goes to the first free place of the usual first row.
    const int32_t extra = Make(kEnvTypeInstrument);
    EnvMoveToFreePlace(extra);
    EXPECT_EQ(le16(Obj(extra) + envobj::kX), 66);
    EXPECT_EQ(le16(Obj(extra) + envobj::kY), 81);
    EnvObjects().label_width = nullptr;
    EnvObjects().audio_shown_size = nullptr;
}
