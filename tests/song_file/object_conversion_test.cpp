// Objects of 4.8 songs grown to the current layout and shrunk back: sequence heads and track
// records, environment objects and macros with their inner cables, the pass over a whole song as
// the reader and the 4.8 save run it, and old objects whose bytes do not hold what they say.
#include <filesystem>
#include <functional>

#include "environment/env_macro.h"
#include "platform/core/atomic_file.h"
#include "song/file/object_conversion.h"
#include "song_file_fixture.h"
#include "testsupport/testsupport.h"

namespace songfiletest {
namespace {

using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

// ---- Fixtures in the 4.8 layout ------------------------------------------------------------------

void PutEvent(Image& b, uint32_t word, uint8_t value, uint8_t data1) {
    // A unit is six bytes: the little-endian word first, then `value` at byte 4 and `data1` at
    // byte 5. The value comes before the data byte in the argument list too, so a note passes its
    // velocity ahead of its key.
    uint8_t u[6];
    put_le32(u, word);
    u[4] = value, u[5] = data1;
    b.insert(b.end(), u, u + 6);
}

// A 4.8 sequence: a 148-byte head, three 14-byte track records, a note (velocity 0x85), a
// controller with a tag-187 key unit, and the end unit.
Image OldSequence() {
    // The events start at byte 190, which is the 148-byte head plus 42 bytes of records, and five
    // 6-byte units bring the whole image to 220 bytes. The expected offsets in the growth test are
    // built on these numbers.
    Image b(148, 0);
    const uint16_t area = 3 * 14;
    put_le16(b.data(), uint16_t(148 + area));
    put_le16(b.data() + 4, area);
    put_le16(b.data() + 8, 14);
    std::memcpy(b.data() + 14, " Old", 4); // the name, 30 bytes before its current place
    uint8_t r[3][14] = {};
    // The three records differ so that each flag rule shows by itself. Here bits 7 and 5 are set
    // together and both go, leaving 0x01. The second record has bit 5 without bit 7, so it loses
    // just bit 2 and keeps 0x20.
    r[0][0] = 1, r[0][2] = 0xA1, r[0][6] = 8, r[0][10] = 0x44, r[0][13] = 0x11; // bits 7, 5 and 0
    r[1][2] = 0x24;                                                             // bits 5 and 2
    r[2][4] = 3, r[2][8] = 0x55, r[2][9] = 0x66;
    for (auto& rec : r)
        b.insert(b.end(), rec, rec + 14);
    PutEvent(b, Word(ev::kBar1, 0x90), 0x85, 60);
    PutEvent(b, 0xFFFC4080u, 0, 0); // the note's length unit
    PutEvent(b, Word(ev::kBar1 + 0x100, 0xB0), 10, 7);
    PutEvent(b, 0xBB000012u, 0x56, 0x34); // tag 187: key bits 16 to 23 and 0 to 15
    PutEvent(b, ev::kEndWritten, 0, 0);
    return b;
}

// A 4.8 environment object of `own` bytes (its cables behind them), type at byte 3.
Image OldEnv(uint8_t type, uint32_t own, std::vector<std::pair<int16_t, uint8_t>> cables = {}) {
    // Byte 20 gets the offset of the first cable, which equals `own`, while bytes 0 and 1 get the
    // total with the cables. The total is therefore written last, once the cables are in: 70 own
    // bytes and two cables give 78.
    Image b(own, 0);
    b[3] = type;
    put_le16(b.data() + 20, uint16_t(own));
    b[22] = ' ', b[23] = 'X'; // the name
    for (auto [dest, flags] : cables) {
        uint8_t c[4] = {0, 0, flags, 0};
        put_le16(c, uint16_t(dest));
        b.insert(b.end(), c, c + 4);
    }
    put_le16(b.data(), uint16_t(b.size()));
    return b;
}

// A 4.8 macro holding a Monitor cabled (internally) to the hidden router, and one cable out to
// object 8: the offset table at 112, the inner objects from 120, the macro's cable behind them.
constexpr uint32_t kOldA = 120, kOldASize = 74, kOldRouter = kOldA + kOldASize, kOldRouterSize = 104;
// The parts lie in this order: 112 bytes of fields, two 4-byte offsets, the Monitor at 120, the
// router at 194 and the macro's own cable at 298, for 302 bytes in all. Offsets in the table count
// from the macro's start.
Image OldMacro() {
    Image m(112, 0);
    m[3] = 25;
    m[22] = ' ', m[23] = 'M';
    m[76] = 7; // macro flags (154 now)
    put_le32(m.data() + 68, 2);
    Image table(8, 0);
    put_le32(table.data(), kOldA);
    put_le32(table.data() + 4, kOldRouter);
    m.insert(m.end(), table.begin(), table.end());
    // An internal cable holds half the distance from its own object to the destination, not an
    // object number: (194 - 120) / 2 = 37. The flag 0x02 goes with this kind of cable. As both
    // objects grow, the conversion has to work the distance out again.
    Image a = OldEnv(19, 70, {{int16_t((kOldRouter - kOldA) / 2), 0x02}});
    Image router = OldEnv(26, kOldRouterSize);
    router[2] = 0x80; // hidden
    // The router stores its own distance from the start of the macro, so this value too must
    // follow when the object before it grows: 194 here, 350 in the current layout.
    put_le32(router.data() + 64, kOldRouter);
    m.insert(m.end(), a.begin(), a.end());
    m.insert(m.end(), router.begin(), router.end());
    // Both fields are taken before the macro's cable is appended. The inner area counts from the
    // offset table, 298 - 112 = 186, and the cables start at 298. Taken after the cable, both
    // would be 4 too large.
    put_le32(m.data() + 64, uint32_t(m.size() - 112));
    put_le16(m.data() + 20, uint16_t(m.size()));
    uint8_t cable[4] = {8, 0, 0, 0};
    m.insert(m.end(), cable, cable + 4);
    put_le16(m.data(), uint16_t(m.size()));
    return m;
}

// Puts raw bytes of the 4.8 layout into slots of a live song, so that one object can be converted
// by itself. The model makes the slot and the room for it, and the image then overwrites what the
// model wrote there.
class ObjectConversionTest : public SongFileTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it replaces the file services with an empty set; the
        // two macro functions assigned below would be lost if it ran after them.
        SongFileTest::SetUp();
        InstallSongObjectConversion();
        FileServices().macro_inner_at = mizar::environment::MacroInnerAt;
        FileServices().macro_inner_ordinal = mizar::environment::MacroInnerOrdinal;
    }
    // A new sequence (or environment object n) holding `bytes`.
    int32_t PutSequence(const Image& bytes) {
        SongChange lock;
        // Launched from the root folder, as the load keeps only sequences that something plays.
        const int32_t n = CreateNamedSequence(" Old");
        CreateLaunch(4, ev::kBar1, n, 3, false);
        // The new sequence is smaller than the image, so the missing bytes are inserted at its
        // present end before the copy. Copying 220 bytes without that room would run over whatever
        // lies behind the object.
        const int32_t extent = ObjectSizeInSong(song, kTableSequences, n);
        EXPECT_LT(extent, int32_t(bytes.size()));
        EXPECT_FALSE(Failed(
            ArenaInsertZeroed(SequenceByNumber(n) + uint32_t(extent), int32_t(bytes.size()) - extent)));
        // `Seq` looks the address up again here, after the insertion, instead of keeping a pointer
        // from before it.
        std::memcpy(Seq(n), bytes.data(), bytes.size());
        return n;
    }
    void PutEnv(int32_t n, const Image& bytes) {
        SongChange lock;
        // The room comes from the real size of the image, not from the size stored in its first
        // two bytes. A damaged image may therefore claim 40 bytes and still be copied in whole.
        ASSERT_NE(mizar::environment::EnvCreateObject(0, -1, n, int32_t(bytes.size())), 0u);
        std::memcpy(Env(n), bytes.data(), bytes.size());
    }
    // Both helpers turn an address into a pointer through `song`, while the lookup by number works
    // on the current song. A test that opens another song must set `song` to it before using them.
    uint8_t* Seq(int32_t n) { return song->ptr(SequenceByNumber(n)); }
    uint8_t* Env(int32_t n) { return song->ptr(EnvObjectByNumber(n)); }
    Image Bytes(const uint8_t* p, size_t n) { return Image(p, p + n); }
};

// ---- Sequence-like objects -----------------------------------------------------------------------

TEST_F(ObjectConversionTest, ASequenceGrowsBy30And6ATrackAndShrinksBack) {
    const Image old = OldSequence();
    const int32_t n = PutSequence(old);
    EXPECT_EQ(VerifySongArena(song), "");
    ASSERT_EQ(ConvertSequenceObject(SequenceByNumber(n), kGrowToCurrent), 0);
    EXPECT_EQ(VerifySongArena(song), "");
    const uint8_t* p = Seq(n);
    // The 220 bytes become 268: 30 more for the head and 6 more for each of the three records.
    EXPECT_EQ(ObjectSizeInSong(song, kTableSequences, n), int32_t(old.size() + 30 + 18));
    EXPECT_EQ(le16(p), 148 + 42 + 30 + 18) << "the events now start behind the grown head and records";
    EXPECT_EQ(p[2] & 0x40, 0x40);
    EXPECT_EQ(p[32] & 0x40, 0x40);
    // The track area is now 3 * 20 = 60 bytes. Its size and the record size sit 30 bytes further
    // on than before, at 34 and 38 instead of 4 and 8, as does the name, at 44 instead of 14.
    EXPECT_EQ(le16(p + 34), 60);
    EXPECT_EQ(le16(p + 38), 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 44), 4), " Old");
    const uint8_t* r = p + 178;
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[2], 0x01) << "bit 5 goes with bit 7, then bits 2 and 7";
    EXPECT_EQ(le16(r + 6), 8);
    EXPECT_EQ(le32(r + 10), 0x11000044u);
    EXPECT_EQ(Bytes(r + 14, 6), Image(6, 0));
    EXPECT_EQ(r[20 + 2], 0x20);
    EXPECT_EQ(le16(r + 40 + 4), 3);
    EXPECT_EQ(r[40 + 8], 0);
    EXPECT_EQ(r[40 + 9], 0);
    // The events now begin at 238. The note and its length unit take 12 bytes, so the controller
    // is at 12, its key unit at 18 and the end unit at 24.
    const uint8_t* e = p + le16(p);
    EXPECT_EQ(e[4], 0x05) << "a note-on's velocity modulo 128";
    EXPECT_EQ(e[12 + 4], 7) << "a keyed event's value from its data byte 1";
    EXPECT_EQ(le32(e + 18), 0xBB000012u);
    EXPECT_EQ(le32(e + 24), ev::kEndWritten);

    // Marked: a second growth changes nothing; shrinking gives the 4.8 bytes with the rules' changes.
    const Image grown = Bytes(Seq(n), old.size() + 48);
    EXPECT_EQ(ConvertSequenceObject(SequenceByNumber(n), kGrowToCurrent), 0);
    EXPECT_EQ(Bytes(Seq(n), grown.size()), grown);
    ASSERT_EQ(ConvertSequenceObject(SequenceByNumber(n), kShrinkToOld), 0);
    // Growth tidies some bytes and shrinking does not bring their old values back. The expected
    // image is the old one with just those bytes changed: flags and cleared bytes in the records
    // from 148, then the velocity and the controller value in the events from 190.
    Image expected = old;
    expected[148 + 2] = 0x01;
    expected[148 + 14 + 2] = 0x20;
    expected[148 + 28 + 8] = expected[148 + 28 + 9] = 0;
    expected[190 + 4] = 0x05;
    expected[190 + 12 + 4] = 7;
    EXPECT_EQ(ObjectSizeInSong(song, kTableSequences, n), int32_t(old.size()));
    EXPECT_EQ(Bytes(Seq(n), old.size()), expected);
    EXPECT_EQ(VerifySongArena(song), "");
}

// Clearing takes away bit 6 of byte 2 alone; the second mark, in byte 32 of a sequence or byte 3
// of an environment object, stays. The masks are needed as nothing has moved: byte 3 still holds
// type 19 beside its mark.
TEST_F(ObjectConversionTest, MarksAreSetAndClearedWithoutMovingBytes) {
    const int32_t n = PutSequence(OldSequence());
    ASSERT_EQ(ConvertSequenceObject(SequenceByNumber(n), kMarkCurrent), 0);
    EXPECT_EQ(Seq(n)[2] & 0x40, 0x40);
    EXPECT_EQ(Seq(n)[32] & 0x40, 0x40);
    ASSERT_EQ(ConvertSequenceObject(SequenceByNumber(n), kClearMarks), 0);
    EXPECT_EQ(Seq(n)[2] & 0x40, 0);
    EXPECT_EQ(Seq(n)[32] & 0x40, 0x40);
    PutEnv(64, OldEnv(19, 70));
    EXPECT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kMarkCurrent), 0);
    EXPECT_EQ(le16(Env(64) + 2) & 0x4040, 0x4040);
    EXPECT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kClearMarks), 0);
    EXPECT_EQ(le16(Env(64) + 2) & 0x4040, 0x4000);
}

// Old heads whose fields do not fit the object: damage, and nothing of the object changes.
TEST_F(ObjectConversionTest, DamagedSequenceHeadsAreRefusedUnchanged) {
    struct Case {
        const char* what;
        uint32_t offset;
        uint16_t value;
    };
    // The sound values are 190 and 42. Events at 100 would start inside the 148-byte head, an area
    // of 60 would end at 208, past the events at 190, and 0x7FF0 is 32,752, far beyond the 220
    // bytes of the object.
    const Case cases[] = {{"events inside the head", 0, 100},
                          {"track area past the events", 4, 60},
                          {"a head too long to grow", 0, 0x7FF0}};
    for (const Case& c : cases) {
        Image old = OldSequence();
        put_le16(old.data() + c.offset, c.value);
        const int32_t n = PutSequence(old);
        // Read after `PutSequence`, which inserts bytes itself, so that the comparison below
        // covers the conversion alone.
        const uint32_t recvec = Recvec(song);
        EXPECT_EQ(ConvertSequenceObject(SequenceByNumber(n), kGrowToCurrent), kConvertDamaged) << c.what;
        EXPECT_EQ(Bytes(Seq(n), old.size()), old) << c.what;
        EXPECT_EQ(Recvec(song), recvec) << c.what;
    }
}

// ---- Environment objects and macros -----------------------------------------------------------

TEST_F(ObjectConversionTest, AnEnvironmentObjectGrowsBy78AndShrinksBackByteForByte) {
    const Image old = OldEnv(19, 70, {{8, 0}, {12, 0}});
    PutEnv(64, old);
    // The result is the number of bytes the object grew by. An object already marked gives 0,
    // damage gives a negative value, and shrinking gives the number of bytes removed, again as a
    // positive number.
    ASSERT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kGrowToCurrent), 78);
    const uint8_t* p = Env(64);
    EXPECT_EQ(le16(p), old.size() + 78);
    EXPECT_EQ(le16(p + 2), 0x4040);
    EXPECT_EQ(le32(p + 64), 34536u);
    EXPECT_EQ(le32(p + 72), 34536u);
    EXPECT_EQ(p[81], 19);
    // The cables start at 148 now, 70 + 78, and the first one still names object 8.
    EXPECT_EQ(le16(p + 98), 70 + 78);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 100), 2), " X");
    EXPECT_EQ(le16(p + 148), 8);
    EXPECT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kGrowToCurrent), 0) << "marked: nothing more";
    ASSERT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kShrinkToOld), 78);
    EXPECT_EQ(Bytes(Env(64), old.size()), old);
}

TEST_F(ObjectConversionTest, AMacroWithTwoInnerObjectsGrowsByThreeTimes78WithItsCablesKept) {
    const Image old = OldMacro();
    PutEnv(64, old);
    ASSERT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kGrowToCurrent), 3 * 78);
    const uint8_t* m = Env(64);
    // The Monitor moves by 78, from 120 to 198, for the growth of the macro's own fields. The
    // router moves by twice that, from 194 to 350, since the Monitor in front of it has grown too.
    const uint32_t a = kOldA + 78, router = a + kOldASize + 78;
    EXPECT_EQ(le16(m), old.size() + 3 * 78);
    EXPECT_EQ(m[81], 25);
    EXPECT_EQ(le32(m + 146), 2u);
    EXPECT_EQ(le32(m + 190), a);
    EXPECT_EQ(le32(m + 194), router);
    EXPECT_EQ(le32(m + 142), router + kOldRouterSize + 78 - 190);
    EXPECT_EQ(le16(m + 98), router + kOldRouterSize + 78) << "the macro's own cables behind the inner area";
    EXPECT_EQ(le16(m + le16(m + 98)), 8);
    EXPECT_EQ(le16(m + a + 2), 0x4040);
    EXPECT_EQ(le16(m + router + 2), 0x4040);
    EXPECT_EQ(m[router + 81], 26);
    EXPECT_EQ(le32(m + router + 142), router) << "the router's distance back to its macro";
    const uint8_t* cable = m + a + le16(m + a + 98);
    // The distance is halved again from the new places: (350 - 198) / 2 = 76, where the old cable
    // held 37.
    EXPECT_EQ(int16_t(le16(cable)), int16_t((router - a) / 2));
    EXPECT_EQ(cable[2], 0x02);
    EXPECT_TRUE(mizar::environment::MacroCheck(64));
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());

    ASSERT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kShrinkToOld), 3 * 78);
    EXPECT_EQ(Bytes(Env(64), old.size()), old);
}

TEST_F(ObjectConversionTest, DamagedMacrosAndObjectsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
    };
    // The sound macro has 302 bytes, with its inner area from 112 to 298. Sixty offsets would need
    // 240 bytes of an area of 186, and an inner object of 400 bytes at 120 would end at 520.
    const Case cases[] = {
        {"cables behind the object's end", [](Image& b) { put_le16(b.data() + 20, uint16_t(b.size() + 8)); }},
        {"an object smaller than its fields", [](Image& b) { put_le16(b.data(), 40); }},
        {"inner area past the macro", [](Image& b) { put_le32(b.data() + 64, 4000); }},
        {"more offsets than the inner area", [](Image& b) { put_le32(b.data() + 68, 60); }},
        {"an inner object past the inner area", [](Image& b) { put_le16(b.data() + kOldA, 400); }},
    };
    for (const Case& c : cases) {
        // A new macro for each case, so that a single field is wrong at a time.
        Image old = OldMacro();
        c.damage(old);
        PutEnv(64, old);
        EXPECT_LT(ConvertEnvObject(EnvObjectByNumber(64), kGrowToCurrent), 0) << c.what;
    }
}

// A macro that would outgrow 32,700 bytes is deleted after its alert; the pass goes on.
TEST_F(ObjectConversionTest, AMacroTooLargeToGrowIsDeletedAfterItsAlert) {
    Image m(112, 0);
    m[3] = 25;
    put_le32(m.data() + 68, 1);
    Image table(4, 0);
    put_le32(table.data(), 116);
    m.insert(m.end(), table.begin(), table.end());
    // The macro comes to 112 + 4 + 32,560 = 32,676 bytes, just inside the limit. Growing the macro
    // and its one inner object adds 156, which makes 32,832.
    Image big = OldEnv(19, 32560);
    m.insert(m.end(), big.begin(), big.end());
    put_le32(m.data() + 64, uint32_t(m.size() - 112));
    put_le16(m.data() + 20, uint16_t(m.size()));
    put_le16(m.data(), uint16_t(m.size()));
    PutEnv(64, m);
    PutEnv(68, OldEnv(19, 70));
    EXPECT_EQ(ConvertEnvObject(EnvObjectByNumber(64), kGrowToCurrent), kEnvMacroTooLarge);
    // Put in afresh, so the table conversion starts from the same bytes as the direct call above.
    // That call reports the size as an error; this one deletes the object and answers 0.
    PutEnv(64, m);
    EXPECT_EQ(ConvertEnvTableObject(kTableEnvironment, EnvObjectByNumber(64), kGrowToCurrent, 64), 0);
    EXPECT_EQ(AlertLines(),
              std::vector<std::string>{
                  "This environment macro object cannot be converted because it is too large."});
    EXPECT_EQ(mizar::environment::EnvObjectSlotState(64), 2);
    EXPECT_EQ(ConvertEnvTableObject(kTableEnvironment, EnvObjectByNumber(68), kGrowToCurrent, 68), 0);
    EXPECT_EQ(le16(Env(68) + 2), 0x4040);
}

// ---- The whole song -------------------------------------------------------------------------------

class OldSongTest : public ObjectConversionTest {
protected:
    // The fixture song in the 4.8 layout with a hand-made sequence and macro of that layout: its
    // image as a 4.8 file holds it.
    Image OldSongImage() {
        // The hand-made objects carry no mark: the shrinking leaves them as they are.
        EXPECT_EQ(ConvertSongObjects(kMarkCurrent), 0);
        // Put in after the marking. Marked along with the rest, these objects would be taken for
        // current ones and shrunk although they already have the old layout.
        old_sequence = PutSequence(OldSequence());
        PutEnv(64, OldMacro());
        PutEnv(68, OldEnv(19, 70, {{64, 0}}));
        EXPECT_EQ(ConvertSongObjects(kShrinkToOld), 0);
        Image img = SavedImage();
        SetVersion(img, 1251);
        return img;
    }
    // Set by `OldSongImage`, so it names no sequence until that has run.
    int32_t old_sequence = -1;
};

// The growth is checked here as part of opening a file: all four sequence-like tables, the
// environment objects, and the hand-made objects under the numbers they were given.
TEST_F(OldSongTest, AnOldSongOpensWithEveryObjectInTheCurrentLayout) {
    const Image img = OldSongImage();
    SongArena* loaded = Open(img);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FileState().refusals, 0) << FileState().refusal;
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"This Song has been converted to Version 5 format."});
    EXPECT_EQ(VerifySongArena(loaded), "");
    EXPECT_EQ(HeaderU16(loaded, hdr::kVersion), 1303);
    song = loaded;
    for (uint32_t t : {kTableSequences, kTableGlobalTracks, kTableSignatures, kTableTempo}) {
        for (uint32_t n = 0; n < TableByteSize(t); n += 4) {
            // Slot states 0 and 1 hold an object, 1 being a sequence without events; above that
            // there is no head to check.
            if (ObjectSlotState(loaded, t, int32_t(n)) > 1) continue;
            const uint8_t* p = loaded->ptr(SongTablePointerOrNull(loaded, t, int32_t(n)));
            EXPECT_EQ(p[2] & 0x40, 0x40) << "table " << t << " object " << n;
            EXPECT_GE(le16(p), 178) << "table " << t << " object " << n;
            EXPECT_EQ(le16(p + 34) % 20, 0) << "table " << t << " object " << n;
        }
    }
    // Slot numbers go up in steps of 4, and state 3 marks the end of the environment table.
    for (int32_t n = 0; mizar::environment::EnvObjectSlotState(n) != 3; n += 4) {
        if (mizar::environment::EnvObjectSlotState(n) == 0) {
            EXPECT_EQ(le16(Env(n) + 2), 0x4040) << "environment object " << n;
        }
    }
    EXPECT_EQ(Env(64)[81], 25);
    EXPECT_EQ(le16(Env(64)), OldMacro().size() + 3 * 78);
    EXPECT_TRUE(mizar::environment::MacroCheck(64));
    EXPECT_EQ(le16(Env(68) + 148), 64) << "a plain cable keeps its object number";
    EXPECT_EQ(ObjectSizeInSong(loaded, kTableSequences, old_sequence), int32_t(OldSequence().size() + 48));
    EXPECT_EQ(NoteLengths(loaded), kNoteLengths);

    // Marked now: the growth changes nothing; shrinking gives every hand-made object back.
    const Image block(loaded->data(), loaded->data() + loaded->block_size());
    EXPECT_EQ(ConvertSongObjects(kGrowToCurrent), 0);
    EXPECT_EQ(Image(loaded->data(), loaded->data() + loaded->block_size()), block);
    ASSERT_EQ(ConvertSongObjects(kShrinkToOld), 0);
    // The environment objects come back byte for byte. The sequence is not compared, since growth
    // has changed bytes in it for good, such as the velocity 0x85 to 0x05.
    EXPECT_EQ(Bytes(Env(64), OldMacro().size()), OldMacro());
    EXPECT_EQ(Bytes(Env(68), 74), OldEnv(19, 70, {{64, 0}}));
}

TEST_F(OldSongTest, TheFormat48SaveReadBackGivesTheSameSong) {
    SongArena* current = Open(OldSongImage());
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(FileState().refusals, 0) << FileState().refusal;
    // Copied by table and slot, so the later comparison does not depend on where the objects lie
    // in the block.
    const ObjectDump before = DumpObjects(current);
    const Image block(current->data(), current->data() + current->block_size());
    mizar::test::TempDir dir;
    FileState().save_as_48 = true;
    // Drops the conversion notice from opening the old song, which would otherwise stand before
    // the save's own alert.
    mizar::app::AlertTestReset();
    ASSERT_EQ(SongFileWrite(current, dir.file("Old.MZG")), 0);
    FileState().save_as_48 = false;
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"The song has been saved as 4.8 Format."})
        << "the shorter record sequence head is no missing data";
    EXPECT_EQ(Image(current->data(), current->data() + current->block_size()), block)
        << "the open song stays as it was";
    int32_t error = -1;
    mizar::app::AlertTestReset();
    SongArena* again = OpenSongFile(dir.file("Old.MZG"), &error);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(FileState().refusals, 0) << FileState().refusal;
    EXPECT_EQ(DumpObjects(again), before);
}

TEST_F(OldSongTest, AnOldSongWithADamagedObjectIsRefusedAsDamaged) {
    struct Case {
        const char* what;
        uint32_t offset; // in the hand-made macro
        uint32_t value;
    };
    const Case cases[] = {{"inner area past the macro", 64, 9000}, {"cables past the end", 20, 2000}};
    for (const Case& c : cases) {
        // A new song for each case: `OldSongImage` shrinks the objects of `song` in place, and
        // `Open` makes the loaded song the current one.
        song = CreateNewSong(kSize);
        ASSERT_NE(song, nullptr);
        BuildContent();
        Image img = OldSongImage();
        // The distance from the song's base is also the macro's place in the saved image. It must
        // be found before `Open`, while the lookup by number still works on `song`.
        const uint32_t at = EnvObjectByNumber(64) - song->base;
        // The inner area size has 32 bits, but the cable offset at 20 has 16: a 32-bit write there
        // would also wipe the name at 22.
        if (c.offset == 64)
            put_le32(img.data() + at + c.offset, c.value);
        else
            put_le16(img.data() + at + c.offset, uint16_t(c.value));
        // The count is otherwise reset in the set-up alone, so the second case would start from
        // the first one's refusal.
        FileState().refusals = 0;
        SongArena* loaded = Open(img);
        ASSERT_NE(loaded, nullptr) << c.what;
        EXPECT_EQ(FileState().refusals, 1) << c.what;
        ASSERT_FALSE(AlertLines().empty()) << c.what;
        // The last alert is the one compared, as others may come before the refusal. A refused
        // file still leaves a song whose arena passes the check.
        EXPECT_EQ(AlertLines().back(), "Error!") << c.what;
        EXPECT_EQ(VerifySongArena(loaded), "") << c.what;
    }
}

} // namespace
} // namespace songfiletest
