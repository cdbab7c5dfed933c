// A family's audio configuration block in the song: records, offset tables, lookups, insertion and
// removal with the audio objects renumbered, validation, byte order, the older layout and versions.
#include "audio/mixer/click_settings.h"
#include "audio/mixer/config/config_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/dsp_card.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

using namespace mizar::audio::config;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;
using Bytes = std::vector<uint8_t>;

namespace {

// The family that the fixture helpers work on. A test that needs a second family passes its number
// to the AudioConfig functions directly, because Block, Put and Channel reach just this one.
constexpr int kFamily = 1;

// Gives each test a fresh song with the audio configuration installed, plus helpers that build
// records and objects in it. Tests hook driver callbacks into the global AudioConfig() and count
// alerts in a global log, so both are reset before a test runs.
class ConfigTest : public ::testing::Test {
protected:
    // The order matters: the global states are cleared first, then the song services and the
    // configuration are installed, and the song is created last so that it comes up with them in
    // place. ResetAudioConfig also drops driver callbacks that an earlier test assigned.
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        ResetAudioConfig();
        AudioConfigInstall();
        song = mizar::song::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
    }
    // Looks the block up again on each call. Putting or deleting a record changes the block's size
    // and shifts the records behind it, so a pointer kept across such a call may point at the
    // wrong record.
    uint8_t* Block() { return AudioConfigBlockOfFamily(kFamily); }
    // Builds a zeroed record, lets AudioConfigRecordInit fill in its defaults and hands it to
    // AudioConfigPutRecord, whose result it returns. Without an owner the record belongs to the
    // header and becomes a channel; with one it becomes a sub-item of that channel. The size is
    // written after the initialization, which stores the type's own size in the same field. A size
    // above the default leaves zeros behind the initialized part.
    uint8_t* Put(int type, int index, uint8_t* owner = nullptr, int32_t size = 0) {
        uint8_t* h = Block();
        Bytes r(size_t(std::max(size, AudioConfigRecordSizeOfType(type))), 0);
        AudioConfigRecordInit(h, r.data(), type, index);
        if (size) put_le32(r.data(), uint32_t(size));
        return AudioConfigPutRecord(h, owner ? owner : h, r.data());
    }
    // The null owner makes this a search among the header's channels. The result is null when the
    // family has no such channel, so a test that expects one may dereference it at once.
    uint8_t* Channel(int type, int index) { return AudioConfigFind(Block(), nullptr, type, index); }
    // The total leaves out the end record, so its 14 bytes are added: an empty block has a total
    // of 132 and gives 146 bytes.
    Bytes BlockBytes() {
        uint8_t* b = Block();
        return Bytes(b, b + le32(b + hdr::kTotal) + 14);
    }
    // An audio object of the family on a channel number.
    int32_t Object(int number) {
        // The new object is reached through its table slot, which holds the object's address in
        // the song. The returned value is the slot's offset from the start of the environment
        // table, the form EnvObjectOfSong takes, and not a pointer to the object. Byte 147 holds
        // the family and the 16-bit field at 142 the channel number, which is the channel's slot
        // plus one.
        mizar::song::Addr slot = mizar::environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = song->ptr(mizar::song::ReadU32(song, slot));
        o[147] = kFamily;
        put_le16(o + 142, uint16_t(number));
        return int32_t(slot - mizar::song::TableStart(song, mizar::song::kTableEnvironment));
    }
    // Resolves the object anew from its number and reads the channel as a signed value, so it
    // shows renumbering done since the object was created.
    int ObjectChannel(int32_t n) {
        return int16_t(le16(song->ptr(mizar::environment::EnvObjectOfSong(song, n)) + 142));
    }
    // Counts the alerts since the last AlertTestReset, not since the last check, so the expected
    // numbers in a test add up.
    size_t Alerts() const { return mizar::app::AlertTestLog().size(); }

    mizar::song::SongArena* song = nullptr;
};

} // namespace

TEST_F(ConfigTest, AnEmptyBlockValidatesSilently) {
    uint8_t* b = AudioConfigBlockGetOrCreate(kFamily);
    ASSERT_NE(b, nullptr);
    // The header alone takes 132 bytes. The end record follows at that offset and is not part of
    // the total.
    EXPECT_EQ(le32(b + hdr::kTotal), 132u);
    EXPECT_EQ(le16(b + hdr::kCount), 0);
    EXPECT_EQ(le16(b + hdr::kVersion), 3);
    EXPECT_EQ(le16(b + hdr::kFamily), kFamily);
    EXPECT_EQ(int16_t(le16(b + 132 + rec::kType)), kTypeEnd);
    EXPECT_EQ(le16(b + rec::kMarker), kMarker);
    EXPECT_EQ(AudioConfigValidate(b), 0);
    EXPECT_EQ(Alerts(), 0u);
    // A plain lookup creates nothing: a family without a block gives null, while
    // AudioConfigBlockGetOrCreate makes the block.
    EXPECT_EQ(AudioConfigBlockOfFamily(13), nullptr);
    EXPECT_EQ(AudioConfigBlockGetOrCreate(kFamily), b); // version 3 is kept
}

TEST_F(ConfigTest, ChannelsAndSubItemsGetTheirTables) {
    AudioConfigBlockGetOrCreate(kFamily);
    ASSERT_NE(Put(kTypeTrack, 0), nullptr);
    ASSERT_NE(Put(kTypeTrack, 1), nullptr);
    ASSERT_NE(Put(kTypeTrack + kStereo, 0), nullptr);
    ASSERT_NE(Put(kTypeMaster, 0), nullptr);
    uint8_t* b = Block();
    EXPECT_EQ(le16(b + hdr::kCount), 4);
    // The counts are 16-bit words indexed by type minus 64. Mono Tracks are word 0; stereo kinds
    // lie eight words further, so stereo Tracks are at byte 16.
    EXPECT_EQ(le16(b + hdr::kKindCounts + 0), 2);
    EXPECT_EQ(le16(b + hdr::kKindCounts + 16), 1);
    // Slots count from 0, so 3 is the last of the four channels. The stereo Track was put before
    // the Master, but the Master's kind sorts in front of it and moved it back by one slot.
    uint8_t* stereo = AudioConfigRecordAtSlot(b, 3); // behind the Master: kinds in order
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(int16_t(le16(stereo + rec::kType)), kTypeTrack + kStereo);
    // The text starts one byte into the name field. A stereo channel covers two numbers, 2 * index
    // + 1 and the next, so index 0 gives "1-2" where a mono Track of index 1 gives "2".
    EXPECT_STREQ(reinterpret_cast<char*>(stereo + chn::kName + 1), "Track 1-2");
    EXPECT_STREQ(reinterpret_cast<char*>(Channel(kTypeTrack, 1) + chn::kName + 1), "Track 2");
    // Compared from the field's first byte, which shows that this byte is a space.
    EXPECT_STREQ(reinterpret_cast<char*>(Channel(kTypeMaster, 0) + chn::kName), " Master");
    EXPECT_EQ(Channel(kTypeTrack, 0)[chn::kVolume], 90);
    EXPECT_EQ(Channel(kTypeTrack, 0)[chn::kPan], 64);

    // A sub-item of the same size is copied in place; another size is deleted and re-appended.
    ASSERT_NE(Put(kTypeSend, 0, Channel(kTypeTrack, 0)), nullptr);
    // The Track is looked up again for each call because the previous insertion changed the block.
    ASSERT_NE(Put(kTypeSend, 1, Channel(kTypeTrack, 0)), nullptr);
    uint8_t* send0 = AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeSend, 0);
    ASSERT_NE(send0, nullptr);
    // Kept to tell the two cases apart: a replacement of equal size must leave the total alone,
    // and a larger one must add just the difference.
    uint32_t total = le32(Block() + hdr::kTotal);
    // 44 bytes is the size of a Send, and the initialization writes it into the record, so this
    // one can overwrite the existing Send 0. The changed byte 17 proves that the contents were
    // taken over.
    Bytes same(44);
    AudioConfigRecordInit(Block(), same.data(), kTypeSend, 0);
    same[17] = 99;
    EXPECT_EQ(AudioConfigPutRecord(Block(), Channel(kTypeTrack, 0), same.data()), send0);
    EXPECT_EQ(send0[17], 99);
    EXPECT_EQ(le32(Block() + hdr::kTotal), total);
    // A Send of 60 bytes cannot go into the place of the old one with 44. The old record is
    // removed and the new one added behind Send 1, so the total rises by 60 - 44 = 16. It is still
    // found under index 0, since lookups go by index and not by position.
    uint8_t* bigger = Put(kTypeSend, 0, Channel(kTypeTrack, 0), 60);
    ASSERT_NE(bigger, nullptr);
    EXPECT_GT(bigger, AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeSend, 1)); // now behind send 1
    EXPECT_EQ(le32(Block() + hdr::kTotal), total + 16);
    EXPECT_EQ(AudioConfigValidate(Block()), 0);
    EXPECT_EQ(AudioConfigSubItem(Block(), kTypeSend, 0), nullptr); // the header has no sub-items
    // An index beyond the slots in the channel's table gives null and does not read a neighbouring
    // entry.
    EXPECT_EQ(AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeSend, 7), nullptr);
    EXPECT_EQ(Alerts(), 0u);
}

TEST_F(ConfigTest, ChannelsInsertedAndDeletedRenumberTheObjects) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeInput, 0);
    // The block is marked as filled before the next channel goes in, so the renumbering is tried
    // on a block in that state.
    Block()[hdr::kFilled] = 1;
    // Track 0 is slot 0 and Input 0 slot 1, so the objects start on numbers 1 and 2. Track 1 then
    // goes in between: the object on the Track keeps 1 and the one on the Input goes from 2 to 3.
    int32_t on_track = Object(1), on_input = Object(2);
    ASSERT_NE(Put(kTypeTrack, 1), nullptr);
    EXPECT_EQ(ObjectChannel(on_track), 1);
    EXPECT_EQ(ObjectChannel(on_input), 3);
    // From the object's family and new number the lookup must arrive at the Input again, which
    // shows that the number and the order of the channels changed together.
    uint8_t* input_record =
        AudioConfigRecordOfObject(song->ptr(mizar::environment::EnvObjectOfSong(song, on_input)));
    ASSERT_NE(input_record, nullptr);
    EXPECT_EQ(int16_t(le16(input_record + rec::kType)), kTypeInput);
    // The record lookup returns just the record; the block it was found in is read afterwards
    // through AudioConfigLastBlock.
    EXPECT_EQ(AudioConfigLastBlock(), Block());
    // The reverse direction: with Track 1 gone, numbers behind it drop by one, so the Input's
    // object returns from 3 to 2.
    AudioConfigDeleteRecord(Block(), Block(), Channel(kTypeTrack, 1));
    EXPECT_EQ(ObjectChannel(on_input), 2);
    EXPECT_EQ(AudioConfigValidate(Block()), 0);
}

TEST_F(ConfigTest, SpareSlotsAndControllerRanges) {
    uint8_t* b = AudioConfigBlockGetOrCreate(kFamily);
    // Header flags and driver maxima are set before the first record goes in, because the number
    // of slots is worked out as records are put. The next test sets neither and gets no spare
    // slot.
    put_le32(b + hdr::kFlags, (1u << 24) | (1u << 26));
    AudioConfig().driver.maxima = [](int, int16_t* sends, int16_t* inserts) {
        *sends = 8;
        *inserts = 8;
        return true;
    };
    Put(kTypeTrack, 0);
    Put(kTypeSend, 0, Channel(kTypeTrack, 0));
    // One Send in use gives two slots per channel, and the five inserts below give six; both stay
    // under the driver's maximum of 8.
    EXPECT_EQ(Block()[hdr::kSlotsPerKind + kTypeSend], 2); // one spare
    for (int i = 0; i < 5; ++i)
        Put(kTypeInsert, i, Channel(kTypeTrack, 0));
    EXPECT_EQ(Block()[hdr::kSlotsPerKind + kTypeInsert], 6);
    uint8_t* ch = Channel(kTypeTrack, 0);
    // Insert slot i controls 16 controllers from 64 + 16 * i on: slot 0 has 64 to 79 and slot 3
    // has 112 to 127. That uses up the range to 127, so a fifth slot would start at 128 and gets 0
    // for none.
    int expect[4][2] = {{64, 79}, {80, 95}, {96, 111}, {112, 127}};
    for (int i = 0; i < 4; ++i) {
        uint8_t* slot = AudioConfigSubItem(ch, kTypeInsert, i);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot[ins::kFirstController], expect[i][0]) << i;
        EXPECT_EQ(slot[ins::kLastController], expect[i][1]) << i;
    }
    EXPECT_EQ(AudioConfigSubItem(ch, kTypeInsert, 4)[ins::kFirstController], 0);
    EXPECT_EQ(AudioConfigValidate(Block()), 0);
}

// An Instrument channel's instrument sits in insert slot 0, so its inserts count one lower for
// the slots per kind; without a spare slot its last effect still gets its own slot, and no insert
// takes the place of the EQ band behind the inserts.
TEST_F(ConfigTest, AnInstrumentChannelsLastEffectKeepsItsSlotWithoutASpare) {
    AudioConfigBlockGetOrCreate(kFamily);
    // Inserts 0 to 2 fill three slots, the first being the instrument's. The EQ band is added so
    // that the table has an entry directly behind the inserts, where an insert written one slot
    // too far would show.
    Put(kTypeInstrument, 0);
    for (int i = 0; i < 3; ++i)
        Put(kTypeInsert, i, Channel(kTypeInstrument, 0));
    Put(kTypeEq, 0, Channel(kTypeInstrument, 0));
    // The highest insert index is 1 for the family, meaning two slots per kind, although this
    // channel holds three inserts. Its own table must have the third slot all the same, which is
    // why the number of slots is asked of the channel next.
    EXPECT_EQ(AudioConfigMaxIndex(Block(), kTypeInsert), 1);
    uint8_t* ch = Channel(kTypeInstrument, 0);
    ASSERT_EQ(AudioConfigSubItemSlots(ch, kTypeInsert), 3);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* slot = AudioConfigSubItem(ch, kTypeInsert, i);
        ASSERT_NE(slot, nullptr) << i;
        // Comparing the stored index, and not just checking for null, catches an entry that leads
        // to another insert.
        EXPECT_EQ(int16_t(le16(slot + rec::kIndex)), i);
    }
    // If insert 2 had taken the band's table entry, this lookup would return a record of the wrong
    // type.
    const uint8_t* band = AudioConfigSubItem(ch, kTypeEq, 0);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(int16_t(le16(band + rec::kType)), kTypeEq);
    EXPECT_EQ(AudioConfigValidate(Block()), 0);
}

// The strip of an Instrument channel shows its inserts from slot 1: once its instrument and each
// effect it has are in place, one empty slot stays after them for the next effect, up to the
// driver's maximum.
TEST_F(ConfigTest, AnInstrumentChannelKeepsASpareInsertAfterItsEffects) {
    uint8_t* b = AudioConfigBlockGetOrCreate(kFamily);
    put_le32(b + hdr::kFlags, (1u << 24) | (1u << 26));
    AudioConfig().driver.maxima = [](int, int16_t* sends, int16_t* inserts) {
        *sends = 4;
        *inserts = 4;
        return true;
    };
    Put(kTypeTrack, 0);
    Put(kTypeInstrument, 0);
    // Filled slots of the instrument channel (its instrument in 0) -> slots per channel.
    const std::vector<std::pair<int, int>> cases = {{1, 2}, {2, 3}, {3, 4}, {4, 4}};
    // The cases build on each other: each step adds one insert to those already there, so they
    // must run in this order. With one slot filled there is just the instrument and slot 1 is
    // spare, giving 2. With three filled the spare is the fourth, and with four the maximum of 4
    // leaves no room for another.
    for (const auto& [filled, slots] : cases) {
        Put(kTypeInsert, filled - 1, Channel(kTypeInstrument, 0));
        uint8_t* ch = Channel(kTypeInstrument, 0);
        EXPECT_EQ(AudioConfigSubItemSlots(ch, kTypeInsert), slots) << filled << " filled";
        // The slot count belongs to the family, so the Track gets as many insert slots as the
        // Instrument channel although it has no insert itself.
        EXPECT_EQ(AudioConfigSubItemSlots(Channel(kTypeTrack, 0), kTypeInsert), slots) << filled << " filled";
        for (int i = 0; i < filled; ++i)
            EXPECT_NE(AudioConfigSubItem(ch, kTypeInsert, i), nullptr) << i << " of " << filled;
        EXPECT_EQ(AudioConfigValidate(Block()), 0);
    }
}

TEST_F(ConfigTest, DamageAndUnknownItemsAreReported) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    uint8_t* b = Block();
    // Two bytes too many in the total no longer agree with the records, which gives result 1. The
    // total is put back afterwards, or the second half of the test would report this damage again
    // and not the unknown item.
    put_le32(b + hdr::kTotal, le32(b + hdr::kTotal) + 2);
    EXPECT_EQ(AudioConfigValidate(b), 1);
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines[0], "Audio configuration is damaged.");
    put_le32(b + hdr::kTotal, le32(b + hdr::kTotal) - 2);
    // Empties the alert log so that the count of one below refers to the unknown item alone.
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    // A record of type 100 behind the channel.
    Bytes odd(14, 0);
    // 14 bytes is a bare record head: the size at 0, the type at 4 and the marker at 10. With
    // these set the record is well formed, so its type is the one thing left to complain about.
    put_le32(odd.data(), 14);
    put_le16(odd.data() + 4, 100);
    put_le16(odd.data() + 10, kMarker);
    uint8_t* ch = Channel(kTypeTrack, 0);
    // The place is the channel's start plus its span, right behind its last record.
    // AudioConfigResize returns 0 on success and moves bytes without bringing the tables up to
    // date, so the offsets are rebuilt before the block is validated.
    ASSERT_EQ(AudioConfigResize(b, nullptr, ch + le32(ch + chn::kSpan), 14, odd.data()), 0u);
    AudioConfigRebuildOffsets(Block());
    // Result 2 means unknown items, as against 1 for damage and 0 for a valid block.
    EXPECT_EQ(AudioConfigValidate(Block()), 2);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Audio configuration contains unknown items.");
}

// Sizes and counts that a damaged song claims: the offset tables are rebuilt within the block,
// and nothing of the song behind it is written.
TEST_F(ConfigTest, RebuildingTheTablesStaysInsideTheBlock) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    uint8_t* b = Block();
    // Measured while the sizes are still right; after the damage below it would not give the
    // block's true end.
    const uint32_t block_bytes = AudioConfigBlockBytes(b);
    ASSERT_GT(block_bytes, 0u);
    uint8_t* ch = Channel(kTypeTrack, 0);
    ASSERT_NE(ch, nullptr);
    // Header and channel both claim a record of 1 MiB, twice the size of the whole song, and 32767
    // table entries. At four bytes an entry, such a table alone would take 131068 bytes and run
    // far behind the block.
    for (uint8_t* owner : {b, ch}) {
        put_le32(owner + rec::kSize, 0x100000);
        put_le16(owner + hdr::kCount, 0x7FFF);
    }
    // The whole song is copied and compared before and after the block. Bytes inside it are left
    // out, since the rebuild may change them.
    const Bytes before(song->data(), song->data() + song->block_size());
    const size_t from = size_t(b - song->data()), to = from + block_bytes;
    AudioConfigRebuildOffsets(b);
    const Bytes after(song->data(), song->data() + song->block_size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + long(from), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + long(to), before.end(), after.begin() + long(to)))
        << "bytes behind the block were written";
}

// A total that ends before a channel leaves the channel spanning nothing: no lookup through its
// table reaches outside the block.
TEST_F(ConfigTest, AChannelBehindTheTotalSpansNothing) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    ASSERT_NE(Put(kTypeInsert, 0, Channel(kTypeTrack, 0)), nullptr);
    uint8_t* b = Block();
    uint8_t* ch = Channel(kTypeTrack, 0);
    uint8_t* insert = AudioConfigSubItem(ch, kTypeInsert, 0);
    ASSERT_NE(insert, nullptr);
    // Two kinds of damage meet here: an insert of 65536 bytes that leads out of the block, and a
    // total that ends where the header's table begins, ahead of the channel.
    put_le32(insert + rec::kSize, 0x10000); // runs past the block: the walk ends there
    put_le32(b + hdr::kTotal, hdr::kTable);
    AudioConfigRebuildOffsets(b);
    // The end lies before the channel's start. The span is an unsigned 32-bit value, so a plain
    // subtraction would give a huge number; it has to be 0, and the lookup must then give null.
    EXPECT_EQ(le32(ch + chn::kSpan), 0u);
    EXPECT_EQ(AudioConfigSubItem(ch, kTypeInsert, 0), nullptr);
}

TEST_F(ConfigTest, VersionsOfOtherProgramsAreReset) {
    uint8_t* b = AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    // Version 7 is a foreign one: the block is emptied to 132 bytes, its Track is lost and the
    // user is told once.
    put_le16(Block() + hdr::kVersion, 7);
    b = AudioConfigBlockGetOrCreate(kFamily);
    ASSERT_EQ(Alerts(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Audio configuration");
    EXPECT_EQ(le32(b + hdr::kTotal), 132u);
    EXPECT_EQ(le16(b + hdr::kVersion), 3);
    Put(kTypeTrack, 0);
    // Version 2 counts the 14-byte end record in its total, so the total is raised to match. Such
    // a block is also emptied, but without an alert: the count stays at the one from version 7.
    put_le16(Block() + hdr::kVersion, 2);
    put_le32(Block() + hdr::kTotal, le32(Block() + hdr::kTotal) + 14); // counted the end record
    b = AudioConfigBlockGetOrCreate(kFamily);
    EXPECT_EQ(Alerts(), 1u);
    EXPECT_EQ(le32(b + hdr::kTotal), 132u);
    EXPECT_EQ(AudioConfigValidate(b), 0);
}

TEST_F(ConfigTest, OtherByteOrderConvertsSilently) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeSend, 0, Channel(kTypeTrack, 0));
    // 172 bytes of insert plus two parameters of 12 bytes each make 196. The parameter count must
    // be set to match, because the conversion goes by this count to find the fields behind the
    // fixed part.
    uint8_t* slot = Put(kTypeInsert, 0, Channel(kTypeTrack, 0), 172 + 2 * 12);
    ASSERT_NE(slot, nullptr);
    put_le16(slot + ins::kParamCount, 2);
    // The bytes of these values differ from each other, so a field that is left unconverted or
    // converted with the wrong width shows up in the comparison.
    put_le32(slot + 172, 0x01020304);
    put_le16(slot + 172 + 8, 0x0506);
    Put(kTypeEq, 0, Channel(kTypeTrack, 0));
    // Taken before the bytes are turned round, as the reference for the result and for the length.
    Bytes native = BlockBytes();
    // The other byte order by the record formats: every 16- and 32-bit field reversed.
    uint8_t* b = Block();
    auto w = [](uint8_t* p, int n = 1) {
        for (int i = 0; i < n; ++i)
            std::swap(p[2 * i], p[2 * i + 1]);
    };
    auto d = [](uint8_t* p, int n = 1) {
        for (int i = 0; i < n; ++i)
            std::reverse(p + 4 * i, p + 4 * i + 4);
    };
    // Walks the records in native order and turns each one round after reading what is needed from
    // it. The size and type in the head go last, and counts are read before the words that contain
    // them are reversed; otherwise the walk would continue from a reversed number.
    auto to_other_order = [&](uint8_t* b) {
        for (uint8_t* r = b; int16_t(le16(r + 4)) >= 0;) {
            uint32_t size = le32(r);
            int type = int16_t(le16(r + 4));
            // Types from 64 on are the header and the channels. They share their layout except at
            // 92, where the header has 16 words and a channel two. The table of 32-bit offsets
            // starts at 132 and has as many entries as the count at 26.
            if (type >= 64) {
                int count = int16_t(le16(r + 26));
                w(r + 14), d(r + 16), w(r + 20, 2), w(r + 26, 17), d(r + 76, 2);
                type == kTypeHeader ? w(r + 92, 16) : w(r + 92, 2);
                d(r + 132, count);
            } else if (type == kTypeSend) {
                w(r + 14), w(r + 20, 2);
            } else if (type == kTypeEq) {
                w(r + 14);
            } else if (type == kTypeInsert) {
                // A negative count is treated as no parameters, which the last part of this test
                // depends on. Each parameter consists of two 32-bit and two 16-bit fields, hence
                // the step of 12.
                int count = std::max<int16_t>(int16_t(le16(r + 114)), 0);
                w(r + 112, 3), d(r + 132, 3), w(r + 146), d(r + 148, 2);
                for (int i = 0; i < count; ++i)
                    d(r + 172 + 12 * i, 2), w(r + 180 + 12 * i, 2);
            }
            d(r), w(r + 4, 5);
            r += size;
            // The loop stops in front of the end record, so it is turned round here, by the pass
            // that reaches it. The loop condition then reads its reversed type, which must still
            // be negative to end the walk.
            if (int16_t(le16(r + 4)) < 0) d(r), w(r + 4, 5); // the end record too
        }
    };
    to_other_order(b);
    // Makes sure that the bytes really changed, since otherwise the comparison after the
    // conversion would prove nothing. The length comes from the copy because BlockBytes would read
    // the reversed total.
    ASSERT_NE(Bytes(Block(), Block() + native.size()), native);
    // No direction is passed: the function is called on a reversed block and has to bring it back
    // to the native order.
    AudioConfigSwapAfterLoad(Block());
    Bytes got = BlockBytes();
    ASSERT_EQ(got.size(), native.size());
    // Compared byte by byte so that a failure names the offset, and with it the field.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], native[i]) << "byte " << i;
    EXPECT_EQ(Alerts(), 0u);

    // A negative parameter count is no parameters, and is stored as 0.
    slot = AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeInsert, 0);
    // 0xFFFF is -1 as a signed word.
    put_le16(slot + ins::kParamCount, 0xFFFF);
    to_other_order(Block());
    AudioConfigSwapAfterLoad(Block());
    EXPECT_EQ(le16(AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeInsert, 0) + ins::kParamCount), 0);
    EXPECT_EQ(Alerts(), 0u);
}

TEST_F(ConfigTest, OlderLayoutThereAndBack) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    uint8_t* slot = Put(kTypeInsert, 0, Channel(kTypeTrack, 0));
    // The area is filled with a recognizable value and the input format set to 0, so that the
    // zeros and the 1 expected at the end can only come from the conversions.
    std::memset(slot + ins::kPluginArea, 0x5A, 96);
    slot[ins::kInFormat] = 0;
    std::memcpy(slot + ins::kName, "Chorus", 6);
    Put(kTypeSend, 0, Channel(kTypeTrack, 0));
    // The key of the family's block, 32 + 4 * 1 = 36 here.
    int32_t key = 32 + 4 * kFamily;
    Bytes current = BlockBytes();
    // The flag chooses the target: true for the current layout, false for the older one. The
    // result is 1 when the block was converted and 0 when it already had the wanted layout, so a
    // repeated call changes nothing.
    EXPECT_EQ(AudioConfigConvertHeaders(key, true), 0);
    ASSERT_EQ(AudioConfigConvertHeaders(key, false), 1);
    uint8_t* b = Block();
    // In the older layout the size is a 16-bit value at 0 and the type follows at 2. The size is 8
    // bytes smaller but includes the table, here one entry of 4 bytes, which gives 128.
    EXPECT_EQ(le16(b), 132 - 8 + 4 * 1);
    EXPECT_EQ(int16_t(le16(b + 2)), kTypeHeader);
    // The total at 8 shrinks by 8 bytes each for the header, the Track and the Send. The insert
    // loses 104, the same 8 and its plug-in area of 96.
    EXPECT_EQ(le32(b + 8), le32(current.data() + hdr::kTotal) - 8 - 8 - 104 - 8);
    EXPECT_EQ(AudioConfigConvertHeaders(key, false), 0);
    ASSERT_EQ(AudioConfigConvertHeaders(key, true), 1);
    // The conversion back is followed by a rebuild before anything is looked up through the offset
    // tables.
    AudioConfigRebuild(Block());
    Bytes back = BlockBytes();
    // Lists the records as type and size for the failure message. It stops at the end record and
    // also at a size under 14, because a size of 0 would keep the loop in one place.
    auto dump = [](const Bytes& v) {
        std::string o;
        for (size_t at = 0; at + 14 <= v.size();) {
            uint32_t size = le32(v.data() + at);
            o += std::to_string(int16_t(le16(v.data() + at + 4))) + ":" + std::to_string(size) + " ";
            if (int16_t(le16(v.data() + at + 4)) < 0 || size < 14) break;
            at += size;
        }
        return o;
    };
    // Only the lengths are compared, since the plug-in area and the input format do not come back
    // as they were.
    ASSERT_EQ(back.size(), current.size()) << dump(current) << " / " << dump(back);
    // Headers come back; the insert's plug-in area comes back zeroed and its input format set.
    uint8_t* again = AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeInsert, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[ins::kPluginArea], 0);
    EXPECT_EQ(again[ins::kPluginArea + 95], 0);
    EXPECT_EQ(again[ins::kInFormat], 1);
    EXPECT_STREQ(reinterpret_cast<char*>(again + ins::kName), "Chorus");
    EXPECT_EQ(AudioConfigValidate(Block()), 0);
    EXPECT_EQ(Alerts(), 0u);
}

TEST_F(ConfigTest, BlocksSurviveASaveAndLoad) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeBus + kStereo, 0);
    Put(kTypeInsert, 0, Channel(kTypeTrack, 0));
    Bytes before = BlockBytes();
    // The song model sizes the block by its extent, so the structure walk after loading keeps it.
    EXPECT_EQ(mizar::song::VerifySongArena(song), "");
    std::string image = mizar::song::file::SongFileImage(song);
    mizar::song::SongArena* loaded = mizar::song::file::OpenSongImage(
        reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()));
    ASSERT_NE(loaded, nullptr);
    // Block looks in the current song, so the loaded one must be made current; otherwise the
    // comparison would read the old song's block and pass without testing the load.
    mizar::song::SetCurrentSong(loaded);
    EXPECT_EQ(BlockBytes(), before);
}

// These functions work on plain memory, so no song and no fixture are needed.
TEST(ConfigSwap, WordsDwordsAndLayouts) {
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Both swap functions return the position behind the last item converted, which lets a caller
    // carry on from there. The bytes beyond it stay as they are.
    EXPECT_EQ(SwapWords(b, 2), b + 4);
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{2, 1, 4, 3, 5, 6, 7, 8}));
    EXPECT_EQ(SwapDwords(b + 4, 1), b + 8);
    EXPECT_EQ(Bytes(b + 4, b + 8), (Bytes{8, 7, 6, 5}));
    const uint8_t src[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t dst[9] = {};
    // A positive entry reverses a field of that many bytes, -1 copies one byte unchanged and 0
    // ends the layout. Over nine bytes this turns 1 2 3 4 round, keeps 5, and swaps the pairs 6 7
    // and 8 9.
    const int8_t layout[] = {4, -1, 2, 2, 0};
    EXPECT_EQ(CopyWithByteSwapLayout(dst, src, layout, 9), 9);
    EXPECT_EQ(Bytes(dst, dst + 9), (Bytes{4, 3, 2, 1, 5, 7, 6, 9, 8}));
    uint8_t cut[9] = {};
    // With a budget of 6 the first two items use 4 + 1 = 5 bytes. The next field needs two more
    // and would end at 7, so nothing of it is copied and the result is 5.
    EXPECT_EQ(CopyWithByteSwapLayout(cut, src, layout, 6), 5); // the next item would pass the budget
}

TEST_F(ConfigTest, FillFromTheDriverSlot) {
    // A family without driver keeps its channels; its capacities are 0 and its flags 0x15100.
    AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
        info->present = true;
        return true;
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    // This second call takes the driver's answer for a block that already holds a Track, which is
    // how the test sees that the channel is kept.
    uint8_t* b = AudioConfigBlockGetOrCreate(kFamily);
    EXPECT_EQ(le32(b + hdr::kFlags), 0x15100u);
    EXPECT_EQ(le16(b + hdr::kCount), 1);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(le16(b + hdr::kCapacities + 2 * k), 0) << k;

    // A driver offering 8 mono Aux channels (and tracks, outputs) starts with 2 of them.
    AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
        info->present = info->has_driver = true;
        info->flags = 1u << 29;
        // Capacities are indexed by type minus 64. This driver offers four mono Tracks, eight mono
        // Aux and one stereo Output.
        info->capacities[0] = 4;
        info->capacities[kTypeAux - 64] = 8;
        info->capacities[kTypeOutput + kStereo - 64] = 1;
        info->max_sends = 4;
        info->max_inserts = 4;
        info->max_eq = 2;
        return true;
    };
    b = AudioConfigBlockGetOrCreate(0);
    ASSERT_NE(b, nullptr);
    // AudioConfigMaxIndex gives the highest index, so one is added for a count. The Tracks are
    // created up to the capacity, the Aux channels are not.
    EXPECT_EQ(AudioConfigMaxIndex(b, kTypeTrack) + 1, 4);
    EXPECT_EQ(AudioConfigMaxIndex(b, kTypeAux) + 1, 2);
    EXPECT_EQ(b[hdr::kFilled], 1);
    uint8_t* out = AudioConfigFind(b, nullptr, kTypeOutput + kStereo, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(le32(out + chn::kFlags) & (1u << 19)); // the only stereo output
    // Family 0 with EQ and no tracks before: a first EQ band on every channel; its EQ table entry
    // (5) allows no second one.
    uint8_t* track = AudioConfigFind(b, nullptr, kTypeTrack, 3);
    ASSERT_NE(AudioConfigSubItem(track, kTypeEq, 0), nullptr);
    EXPECT_EQ(AudioConfigSubItem(track, kTypeEq, 0)[19], 72);
    EXPECT_EQ(AudioConfigSubItem(track, kTypeEq, 0)[17], 2);
    EXPECT_EQ(AudioConfigSubItem(track, kTypeEq, 1), nullptr);
    EXPECT_EQ(AudioConfigValidate(b), 0);
    EXPECT_EQ(Alerts(), 0u);
}

TEST_F(ConfigTest, AfterLoadAConfigurationOfAnotherFamilyIsOffered) {
    // Family 1 has no driver; family 0 is active and offers two mono tracks.
    AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
        info->present = family <= 1;
        info->has_driver = family == 0;
        if (family == 0) {
            info->flags = (1u << 13) | (1u << 15);
            // Two Tracks in family 0 give each of the two converted channels a counterpart.
            info->capacities[0] = 2;
        }
        return info->present;
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeTrack, 1);
    // A value unlike the default of 90, so that the volume can be recognized in family 0 after the
    // conversion.
    Channel(kTypeTrack, 1)[chn::kVolume] = 33;
    int32_t a = Object(1), b = Object(2);
    // Byte 147 of an object is its family. The object is resolved on each call, so the value is
    // the one after the conversion.
    auto family_of = [&](int32_t n) { return song->ptr(mizar::environment::EnvObjectOfSong(song, n))[147]; };

    // Declined: nothing moves; the song is asked once.
    mizar::app::AlertTestAnswers({1});
    AudioConfigCheckAfterLoad(true, "Take.mzg");
    ASSERT_EQ(Alerts(), 1u);
    EXPECT_NE(mizar::app::AlertTestLog()[0].lines[0].find("created using"), std::string::npos);
    EXPECT_EQ(family_of(a), kFamily);
    // Converted: the objects follow their channels to family 0, with the channel's volume.
    mizar::app::AlertTestAnswers({2});
    // Declining left the objects in family 1, so the same check asks again, and answer 2 accepts.
    AudioConfigCheckAfterLoad(true, "Take.mzg");
    EXPECT_EQ(family_of(a), 0);
    EXPECT_EQ(family_of(b), 0);
    EXPECT_EQ(ObjectChannel(b), 2);
    // The second Track is checked: its volume of 33 must have moved with it to the same index in
    // family 0.
    EXPECT_EQ(AudioConfigFind(AudioConfigBlockOfFamily(0), nullptr, kTypeTrack, 1)[chn::kVolume], 33);
    // Now the only family used is the active one: nothing is asked.
    size_t before = Alerts();
    AudioConfigCheckAfterLoad(true, "AUTOLOAD.MZG");
    EXPECT_EQ(Alerts(), before);
}

TEST_F(ConfigTest, AutoloadSongsMarkTheirKind3Items) {
    AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
        info->present = info->has_driver = family == kFamily;
        return info->present;
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeKind3, 0, Channel(kTypeTrack, 0));
    // The file name decides: an ordinary song leaves bit 0x10 of the item's byte 15 clear, while
    // the same check with the autoload name sets it.
    AudioConfigCheckAfterLoad(true, "Song.mzg");
    EXPECT_EQ(AudioConfigFind(Block(), Channel(kTypeTrack, 0), kTypeKind3, 0)[15] & 0x10, 0);
    AudioConfigCheckAfterLoad(true, "AUTOLOAD.MZG");
    EXPECT_EQ(AudioConfigFind(Block(), Channel(kTypeTrack, 0), kTypeKind3, 0)[15] & 0x10, 0x10);
}

TEST_F(ConfigTest, StereoTracksBecomeMonoPairs) {
    // Built without the pair rule first.
    AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
        info->present = info->has_driver = family == kFamily;
        return info->present;
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeTrack, 1);
    uint8_t* st = Put(kTypeTrack + kStereo, 0);
    // The stereo Track is in use and has a volume and a pan that differ from the defaults, so that
    // the two mono halves show where their values came from.
    st[chn::kUse] = 1;
    st[chn::kVolume] = 100;
    st[chn::kPan] = 32;
    int32_t obj = Object(3); // the stereo track: slot 2
    AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
        info->present = info->has_driver = family == kFamily;
        info->flags = 1u << 22;
        info->capacities[0] = 2;
        return info->present;
    };
    uint8_t* b = AudioConfigBlockGetOrCreate(kFamily);
    EXPECT_EQ(AudioConfigFind(b, nullptr, kTypeTrack + kStereo, 0), nullptr);
    // The object was on number 3, the stereo Track. With that channel gone it must follow to
    // number 1, the left half of the pair.
    EXPECT_EQ(ObjectChannel(obj), 1);
    uint8_t* left = AudioConfigFind(b, nullptr, kTypeTrack, 0);
    uint8_t* right = AudioConfigFind(b, nullptr, kTypeTrack, 1);
    EXPECT_EQ(left[chn::kPan], 0);
    EXPECT_EQ(right[chn::kPan], 127);
    // The old pan of 32 is halfway between left and the centre at 64. The left side keeps the full
    // volume of 100 and the right one gets 100 * 32 / 64 = 50, so the balance survives while the
    // pans go to 0 and 127.
    EXPECT_EQ(left[chn::kVolume], 100);
    EXPECT_EQ(right[chn::kVolume], 50); // scaled by the old pan
    // The mode marks the halves of a pair: 2 on the left one and 3 on the right one.
    EXPECT_EQ(left[chn::kMode], 2);
    EXPECT_EQ(right[chn::kMode], 3);
    ASSERT_EQ(Alerts(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[1], "1 stereo audio track and/or");
}

TEST_F(ConfigTest, MissingPluginsAreAlertedOnce) {
    AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
        info->present = info->has_driver = family == kFamily;
        return info->present;
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeTrack, 1);
    // One entry of the driver's plug-in list, in the form of an insert record. Its source and two
    // ids are what a slot is matched by; its number of 4 is what the matching slot must receive.
    static Bytes entry(172, 0);
    AudioConfigRecordInit(nullptr, entry.data(), kTypeInsert, 0);
    put_le32(entry.data() + ins::kSource, 0x564c4d52);
    put_le32(entry.data() + ins::kId1, 7);
    put_le32(entry.data() + ins::kId2, 9);
    put_le16(entry.data() + ins::kPlugin, 4);
    entry[ins::kInFormat] = entry[ins::kOutFormat] = 2;
    // Both Tracks get the same pair: slot 0 holds a plug-in that is in the list and slot 1 one
    // that is not. With the missing one present twice, the test can see that it is named a single
    // time.
    for (int t = 0; t < 2; ++t) {
        uint8_t* ch = Channel(kTypeTrack, t);
        ch[chn::kUse] = 1;
        Put(kTypeInsert, 0, ch);
        // The channel is looked up again because the first insertion changed the block, and ch may
        // be out of date.
        Put(kTypeInsert, 1, Channel(kTypeTrack, t));
        uint8_t* slot = AudioConfigSubItem(Channel(kTypeTrack, t), kTypeInsert, 1);
        ASSERT_NE(slot, nullptr);
        std::memcpy(slot + ins::kName, "Ghost", 5);
        put_le32(slot + ins::kSource, 0x564c4d52);
        put_le32(slot + ins::kId1, 99);
        slot[ins::kInFormat] = slot[ins::kOutFormat] = 2;
        uint8_t* known = AudioConfigSubItem(Channel(kTypeTrack, t), kTypeInsert, 0);
        // The twelve bytes from the source on are three 32-bit values, copied from the entry to
        // make this slot match. The name given next is not in the entry, so the match does not
        // rest on it.
        std::memcpy(known + ins::kSource, entry.data() + ins::kSource, 12);
        std::memcpy(known + ins::kName, "Chorus", 6);
        known[ins::kInFormat] = known[ins::kOutFormat] = 2;
    }
    AudioConfigSlotInfo info;
    // The list is described by its start, the number of entries and the distance between them in
    // bytes.
    info.stereo = {entry.data(), 1, 172};
    AudioConfigCheckPlugins(info, Block(), nullptr);
    ASSERT_EQ(Alerts(), 1u); // two slots, one missing plug-in
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[2], "\"Ghost\"");
    uint8_t* known = AudioConfigSubItem(Channel(kTypeTrack, 1), kTypeInsert, 0);
    EXPECT_EQ(le16(known + ins::kPlugin), 4);
    uint8_t* ghost = AudioConfigSubItem(Channel(kTypeTrack, 1), kTypeInsert, 1);
    // A slot without a match gets the number behind the last entry, here 1 for a list of one, and
    // -1 at 146.
    EXPECT_EQ(le16(ghost + ins::kPlugin), 1); // the list's count
    EXPECT_EQ(int16_t(le16(ghost + 146)), -1);
    // "No more warnings" clears the warn flag: the rest of the run is silent.
    int warn = 1;
    mizar::app::AlertTestAnswers({2});
    AudioConfigCheckPlugins(info, Block(), &warn);
    EXPECT_EQ(warn, 0);
    size_t before = Alerts();
    AudioConfigCheckPlugins(info, Block(), &warn);
    EXPECT_EQ(Alerts(), before);
}

TEST_F(ConfigTest, DefaultNamesByFamily) {
    // Set for the card's first channel alone: in family 7 it turns the name of Track 0 into
    // "Channel 1", while the second remains "Track 2". The card state is global, so it is cleared
    // again at the end.
    mizar::audio::config::DspCard().channel_flags[0] = 0x01;
    struct Case {
        int family, type, index, output_capacity;
        const char* name;
    } cases[] = {
        {7, kTypeTrack, 0, 0, "Channel 1"},
        {7, kTypeTrack, 1, 0, "Track 2"},
        {7, kTypeBus, 0, 0, "Effect 1"},
        {3, kTypeBus, 1, 0, "Effect 2"},
        {5, kTypeOutput, 2, 4, "Out S/P 1"},
        {5, kTypeOutput, 3, 4, "Out S/P 2"},
        {5, kTypeOutput, 2, 8, "Output 3"},
        {0, kTypeAux + kStereo, 1, 0, "Aux 3-4"},
        {0, kTypeInstrument, 0, 0, "Instrument 1"},
    };
    for (const Case& c : cases) {
        uint8_t header[132];
        AudioConfigRecordInit(nullptr, header, kTypeHeader, 0);
        put_le16(header + hdr::kFamily, uint16_t(c.family));
        // Outputs are the fifth kind, so their capacity is at byte 8. It changes the names in
        // family 5: with four Outputs the indexes 2 and 3 are "Out S/P 1" and 2, with eight the
        // index 2 is an ordinary "Output 3".
        put_le16(header + hdr::kCapacities + 8, uint16_t(c.output_capacity));
        uint8_t r[132];
        AudioConfigRecordInit(header, r, c.type, c.index);
        EXPECT_STREQ(reinterpret_cast<char*>(r + chn::kName + 1), c.name) << c.family << " " << c.type;
    }
    mizar::audio::config::DspCard() = {};
}

TEST_F(ConfigTest, InsertedChannelsShiftReferencesAndAuxGrows) {
    uint8_t* b = AudioConfigBlockGetOrCreate(kFamily);
    put_le32(b + hdr::kFlags, 1u << 3);
    put_le16(b + hdr::kCapacities + 2 * 2, 8); // eight mono Aux
    Put(kTypeTrack, 0);
    Put(kTypeInput, 0);
    Put(kTypeInput, 1);
    Put(kTypeOutput, 0);
    // The Track takes its signal from Input 1 and, below, its Send goes to target 0. These
    // references hold indexes, so they must move when a channel is inserted at or before the one
    // they mean.
    put_le16(Channel(kTypeTrack, 0) + chn::kInput, 1);
    Put(kTypeSend, 0, Channel(kTypeTrack, 0));
    put_le16(AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeSend, 0) + 20, 0);
    // An Input inserted at index 1 pushes the old Input 1 to 2, and the Track's reference follows.
    // The next call inserts at 3, behind the reference, which therefore stays at 2.
    AudioConfigShiftAssignments(Block(), kTypeInput, 1);
    EXPECT_EQ(le16(Channel(kTypeTrack, 0) + chn::kInput), 2);
    AudioConfigShiftAssignments(Block(), kTypeInput, 3);
    EXPECT_EQ(le16(Channel(kTypeTrack, 0) + chn::kInput), 2);
    AudioConfigShiftAssignments(Block(), kTypeOutput, 0); // a mono Output before the send's target
    EXPECT_EQ(le16(AudioConfigSubItem(Channel(kTypeTrack, 0), kTypeSend, 0) + 20), 1);

    Put(kTypeAux, 0);
    Put(kTypeAux, 1);
    // Aux 0 and 1 are both taken by the first pair, so a third is added, well within the capacity
    // of eight. The repeated call finds one to spare and adds nothing.
    AudioConfigGrowAux(Block(), 0); // the first pair in use: room for one more
    EXPECT_EQ(AudioConfigMaxIndex(Block(), kTypeAux) + 1, 3);
    AudioConfigGrowAux(Block(), 0); // three already serve the first pair
    EXPECT_EQ(AudioConfigMaxIndex(Block(), kTypeAux) + 1, 3);
    EXPECT_EQ(AudioConfigValidate(Block()), 0);
    EXPECT_FALSE(AudioObjectIsRightMonoTrack(Object(1)));
}

TEST_F(ConfigTest, TheMetronomeGetsItsClickChannel) {
    AudioConfigBlockGetOrCreate(kFamily);
    for (int i = 0; i < 3; ++i)
        Put(kTypeInstrument, i);
    // Instruments 0 and 1 have a 2 in the upper half of their driver value and the third has 0. Of
    // the two, the one with index 1 is expected to become the click channel.
    put_le32(Channel(kTypeInstrument, 0) + chn::kDriverValue, 0x20000);
    put_le32(Channel(kTypeInstrument, 1) + chn::kDriverValue, 0x20001);
    static Bytes click(172, 0);
    put_le32(click.data() + ins::kSource, 0x564c4d52);
    put_le32(click.data() + ins::kId2, 158);
    std::memcpy(click.data() + ins::kName, "Klopfgeist", 10);
    AudioConfigSlotInfo info;
    info.stereo = {click.data(), 1, 172};
    uint8_t* ch = AudioConfigSetUpMetronome(info, Block());
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(le16(ch + rec::kIndex), 1);
    EXPECT_EQ(ch[chn::kSolo] & 0x02, 0x02);
    // The instrument's own slot 0 lies beyond the family's insert count.
    uint8_t* slot = AudioConfigFind(Block(), ch, kTypeInsert, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(slot + ins::kName), "Klopfgeist");
    // The metronome object is tied to the channel like other audio objects: the family at 147 and
    // the number at 142, which is 2 for the channel of index 1 in slot 1.
    uint8_t* m = AudioMetronomeObject();
    EXPECT_EQ(m[147], kFamily);
    EXPECT_EQ(le16(m + 142), 2);
    EXPECT_STREQ(reinterpret_cast<char*>(m + 101), "Metronome");
    EXPECT_EQ(AudioConfigValidate(Block()), 0);
}

TEST_F(ConfigTest, TheClickSettingsReachTheClickChannel) {
    // Before a click channel exists, reading gives the default volume and setting reports false,
    // so a caller need not ask for the channel first.
    EXPECT_EQ(ClickAudioChannelGet(), nullptr);
    EXPECT_EQ(ClickVolumeGet(), kDefaultClickVolume) << "no click channel yet";
    EXPECT_FALSE(ClickVolumeSet(40));
    AudioConfigBlockGetOrCreate(kFamily);
    for (int i = 0; i < 2; ++i)
        Put(kTypeInstrument, i);
    put_le32(Channel(kTypeInstrument, 0) + chn::kDriverValue, 0x20000);
    // No plug-in list is given here. The click channel is set up all the same, without a plug-in
    // running in it.
    AudioConfigSlotInfo info;
    uint8_t* ch = AudioConfigSetUpMetronome(info, Block());
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ClickAudioChannelGet(), ch);
    // Values are limited to 0 to 127: 200 is stored as 127 and -3 as 0. The call still reports
    // success, because the channel was there to take the value.
    const struct { int given, kept; } kVolumes[] = {{70, 70}, {0, 0}, {200, 127}, {-3, 0}};
    for (const auto& v : kVolumes) {
        EXPECT_TRUE(ClickVolumeSet(v.given));
        EXPECT_EQ(ClickAudioChannelGet()[chn::kVolume], v.kept) << v.given;
        EXPECT_EQ(ClickVolumeGet(), v.kept);
    }
    // The MIDI channel keeps its low four bits and tells the mixer.
    uint8_t* m = AudioMetronomeObject();
    // The change bits are cleared first so that the bit seen afterwards must come from this call.
    // Of 0x13 the low four bits remain, which is channel 3.
    m[kClickChanges] = 0;
    ClickChannelSet(0x13);
    EXPECT_EQ(m[kClickMidiChannel], 3);
    EXPECT_EQ(m[kClickChanges] & kClickChannelChanged, kClickChannelChanged);
    // No instrument runs in the channel here: its level is left alone.
    EXPECT_FALSE(ClickInstrumentLevelSet(64));
    EXPECT_EQ(ClickInstrumentLevel(), -1);
    // Without a song there is no click channel.
    mizar::song::ResetSongModel();
    EXPECT_EQ(ClickVolumeGet(), kDefaultClickVolume);
}

TEST_F(ConfigTest, AStereoTracksRightPartnerIsTheObjectOnItsRightMonoTrack) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeTrack, 1);
    Put(kTypeTrack + kStereo, 0);
    uint8_t* h = Block();
    // Object numbers count from 1 and slots from 0, hence the added one.
    const int mono1 = AudioConfigSlotOf(h, Channel(kTypeTrack, 1)) + 1;
    const int stereo = AudioConfigSlotOf(h, Channel(kTypeTrack + kStereo, 0)) + 1;
    const int mono0 = AudioConfigSlotOf(h, Channel(kTypeTrack, 0)) + 1;
    const int32_t left = Object(stereo), right = Object(mono1), plain = Object(mono0);
    const int32_t second_right = Object(mono1);
    EXPECT_EQ(AudioObjectRightPartnerObject(left, 0), right); // the first of the two in table order
    // With the right object passed as the second argument the result is 0 and not second_right,
    // although that object is on the same channel.
    EXPECT_EQ(AudioObjectRightPartnerObject(left, right), 0);
    // -1 means that there is no partner, both for an object on a mono Track and for a number that
    // belongs to no object.
    EXPECT_EQ(AudioObjectRightPartnerObject(plain, 0), -1);
    EXPECT_EQ(AudioObjectRightPartnerObject(999996, 0), -1);
    EXPECT_NE(second_right, right);
    EXPECT_TRUE(AudioObjectIsRightMonoTrack(right));
}

TEST_F(ConfigTest, AudioTemplatesFollowTheirChannelWhenChannelsComeAndGo) {
    // Three audio templates: on channel 1 (zero-based 1) of the family, on channel 0, and one of
    // another family.
    static std::vector<Bytes> templates;
    // The callback is a plain function pointer and cannot capture, so the templates are static.
    // They are built anew on each run, since a static variable would keep the channels of the run
    // before.
    templates.assign(3, Bytes(128, 0));
    const int16_t setup[3][2] = {{kFamily, 1}, {kFamily, 0}, {kFamily + 1, 1}};
    for (int i = 0; i < 3; ++i) {
        put_le16(templates[size_t(i)].data() + kTemplateFamily, uint16_t(setup[i][0]));
        put_le16(templates[size_t(i)].data() + kTemplateChannel, uint16_t(setup[i][1]));
    }
    AudioConfig().templates_for_each = [](int kind, void (*routine)(uint8_t*, intptr_t), intptr_t arg) {
        if (kind != kTemplateKindAudio) return;
        for (Bytes& t : templates)
            routine(t.data(), arg);
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeInput, 0);
    Block()[hdr::kFilled] = 1;
    // The order was Track 0, Input 0, so the first template sat on the Input. The new Track takes
    // its place and the template goes from 1 to 2. The one on channel 0 lies before the change,
    // and the third belongs to another family; both stay.
    ASSERT_NE(Put(kTypeTrack, 1), nullptr); // the new channel is number 2, zero-based 1
    auto channel = [&](int i) { return int16_t(le16(templates[size_t(i)].data() + kTemplateChannel)); };
    EXPECT_EQ(channel(0), 2);
    EXPECT_EQ(channel(1), 0);
    EXPECT_EQ(channel(2), 1);
    // Deleting the same Track must undo the shift exactly, bringing the first template from 2 back
    // to 1.
    AudioConfigDeleteRecord(Block(), Block(), Channel(kTypeTrack, 1));
    EXPECT_EQ(channel(0), 1);
    // Unhooks the callback, so that later changes to channels no longer reach these templates.
    AudioConfig().templates_for_each = nullptr;
}

TEST_F(ConfigTest, AnObjectReachesItsSlotsFirstCallbackOnlyInTheEngineSong) {
    static int calls;
    static int seen;
    calls = 0;
    mizar::audio::AudioDriverSlotsReset();
    mizar::audio::AudioDriverSlot* slot = mizar::audio::AudioDriverSlotByFamily(kFamily);
    // The lambda becomes a plain function pointer, which is why calls and seen are static. It
    // packs its arguments into one number, so a single comparison checks type, index and side.
    slot->meter = [](mizar::audio::AudioDriverSlot*, int16_t type, int16_t index, int16_t side) -> int32_t {
        ++calls;
        seen = type * 1000 + index * 10 + side;
        return 42;
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeInput, 0);
    const uint8_t* o = song->ptr(mizar::environment::EnvObjectOfSong(song, Object(2)));
    // The same object is asked before and after its song becomes the engine's. The final count of
    // one call shows that this first request did not reach the driver.
    EXPECT_EQ(AudioObjectDriverCall(o), 0); // not the engine's song
    mizar::song::SongModel().engine.store(song);
    EXPECT_EQ(AudioObjectDriverCall(o), 42);
    EXPECT_EQ(seen, kTypeInput * 1000);
    EXPECT_EQ(calls, 1);
    // The engine's reference to the song is removed before TearDown resets the model.
    mizar::song::SongModel().engine.store(nullptr);
    mizar::audio::AudioDriverSlotsReset();
}

// Deleting the mono half of a stereo Track still shown asks first: Yes takes the stereo Track's
// objects along, No keeps the half, Cancel stops.
TEST_F(ConfigTest, DeletingAMonoHalfOfAStereoTrackAsksFirst) {
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeTrack, 1);
    Put(kTypeTrack | kStereo, 0);
    // Gives the channel's number as objects store it, slot plus one.
    auto slot_of = [&](int type, int index) { return AudioConfigSlotOf(Block(), Channel(type, index)) + 1; };
    const int stereo_number = slot_of(kTypeTrack | kStereo, 0), mono_number = slot_of(kTypeTrack, 0);
    const int32_t on_stereo = Object(stereo_number), on_mono = Object(mono_number);
    auto obj = [&](int32_t n) { return song->ptr(mizar::environment::EnvObjectOfSong(song, n)); };
    // The field at 90 is the object's layer. Both objects are on layer 2, the one asked about, so
    // the selection at 80 decides what happens.
    put_le16(obj(on_stereo) + 90, 2);
    put_le16(obj(on_mono) + 90, 2);
    Channel(kTypeTrack | kStereo, 0)[chn::kUse] = 1;
    static std::vector<int> posted;
    posted.clear();
    auto post = [](int code) { posted.push_back(code); };

    EXPECT_EQ(AudioAskDeleteStereoPair(2, post), 0); // nothing selected
    EXPECT_EQ(Alerts(), 0u);
    obj(on_mono)[80] = 1;
    // The answers are used up in order: 3 cancels, 2 is Yes and 1 is No. Cancelling returns -1 and
    // the other two return 0, so a caller must stop only on a negative result.
    mizar::app::AlertTestAnswers({3, 2, 1});
    EXPECT_EQ(AudioAskDeleteStereoPair(2, post), -1);
    EXPECT_EQ(AudioAskDeleteStereoPair(2, post), 0); // Yes: the stereo Track's object goes too
    EXPECT_GT(int8_t(obj(on_stereo)[80]), 0);
    // Takes back the selection that Yes added, so that the No case starts with the mono half
    // selected alone.
    obj(on_stereo)[80] = 0;
    EXPECT_EQ(AudioAskDeleteStereoPair(2, post), 0); // No: the mono half stays
    // No works by deselecting the mono half, which keeps a deletion that goes by the selection
    // from touching it.
    EXPECT_EQ(int8_t(obj(on_mono)[80]), 0);
    // Over the three answers exactly one notice is posted.
    EXPECT_EQ(posted, (std::vector<int>{520}));
    EXPECT_EQ(Alerts(), 3u);
    // Another layer's selection does not count.
    obj(on_mono)[80] = 1;
    EXPECT_EQ(AudioAskDeleteStereoPair(3, post), 0);
    EXPECT_EQ(Alerts(), 3u);
}

// Objects moved to another family find the channel of the same kind there; a stereo Track on a
// family of mono pairs takes the pair's left half, and a missing channel leaves none.
TEST_F(ConfigTest, TheFamilySelectorMovesObjectsToTheirChannelInTheNewFamily) {
    constexpr int kOther = 9;
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack | kStereo, 1);
    Put(kTypeInput, 3);
    AudioConfigBlockGetOrCreate(kOther);
    // Does for the second family what Put does for kFamily. The lambda returns nothing, as a
    // failing ASSERT inside it leaves just the lambda.
    auto put_other = [&](int type, int index) {
        uint8_t* h = AudioConfigBlockOfFamily(kOther);
        Bytes r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(h, r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(h, h, r.data()), nullptr);
    };
    // Mono Tracks 2 and 3 are the halves of stereo Track 1: its left half is 2 * 1 = 2. Bit 22
    // below marks the family as one of mono pairs.
    put_other(kTypeTrack, 2);
    put_other(kTypeTrack, 3);
    uint8_t* other = AudioConfigBlockOfFamily(kOther);
    put_le32(other + hdr::kFlags, le32(other + hdr::kFlags) | 1u << 22);
    const int stereo_number = AudioConfigSlotOf(Block(), Channel(kTypeTrack | kStereo, 1)) + 1;
    const int input_number = AudioConfigSlotOf(Block(), Channel(kTypeInput, 3)) + 1;
    // Objects b and c share a channel, but just b gets selected, so c shows that the selection and
    // not the channel decides what is moved.
    const int32_t a = Object(stereo_number), b = Object(input_number), c = Object(input_number);
    auto obj = [&](int32_t n) { return song->ptr(mizar::environment::EnvObjectOfSong(song, n)); };
    obj(a)[80] = 1;
    obj(b)[80] = 1;
    static std::vector<int> seen;
    seen.clear();
    // The result is the number of objects moved. Both callbacks write to one list, which also
    // proves their order: the notice 32 comes before the code 523.
    EXPECT_EQ(
        AudioFamilySelectorChange(
            kOther, [](int32_t notice) { seen.push_back(notice); }, [](int code) { seen.push_back(code); }),
        2);
    EXPECT_EQ(seen, (std::vector<int>{32, 523}));
    // The block is fetched again before it is searched, in case the change moved it.
    other = AudioConfigBlockOfFamily(kOther);
    EXPECT_EQ(obj(a)[147], kOther);
    EXPECT_EQ(ObjectChannel(a), AudioConfigSlotOf(other, AudioConfigFind(other, nullptr, kTypeTrack, 2)) + 1);
    // Number 0 stands for no channel. The object changes its family even though it finds no
    // counterpart there.
    EXPECT_EQ(ObjectChannel(b), 0);  // no Input 3 there
    EXPECT_EQ(obj(c)[147], kFamily); // not selected: stays
    EXPECT_EQ(ObjectChannel(c), input_number);
}

TEST_F(ConfigTest, ADamagedBlockIsReportedOnceAndResetBeforeAnythingWalksIt) {
    AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
        info->present = true;
        info->has_driver = family == kFamily;
        return true;
    };
    AudioConfigBlockGetOrCreate(kFamily);
    Put(kTypeTrack, 0);
    Put(kTypeSend, 0, Channel(kTypeTrack, 0));
    ASSERT_EQ(le16(Block() + hdr::kCount), 1);
    // A span that no longer matches its records.
    uint8_t* track = Channel(kTypeTrack, 0);
    // The channel now claims 20 bytes more than its records take up. The sizes of the records
    // themselves are still right.
    put_le32(track + chn::kSpan, le32(track + chn::kSpan) + 20);
    ASSERT_TRUE(AudioConfigIsDamaged(Block()));
    // The song's block check reaches the table through its hook, then the check after loading
    // finds nothing left to report.
    mizar::song::CheckObjectBlocks(false);
    // The damage is reported and the block emptied in the same pass, so the later check meets a
    // valid block and the count stays at one.
    EXPECT_EQ(Alerts(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Audio configuration is damaged.");
    ASSERT_NE(Block(), nullptr);
    EXPECT_FALSE(AudioConfigIsDamaged(Block()));
    EXPECT_EQ(le16(Block() + hdr::kCount), 0); // only the header and the end record are left
    AudioConfigCheckAfterLoad(true, "Song.mzg");
    EXPECT_EQ(Alerts(), 1u);
    // Damage found by the byte-order pass is alerted there; the reset after loading stays quiet.
    Put(kTypeTrack, 0);
    track = Channel(kTypeTrack, 0);
    // A second kind of damage, in the total this time, reported by AudioConfigValidate without a
    // reset. The block stays damaged until the check after loading, which empties it without a
    // further alert.
    put_le32(Block() + hdr::kTotal, le32(Block() + hdr::kTotal) + 4);
    EXPECT_EQ(AudioConfigValidate(Block()), 1);
    EXPECT_EQ(Alerts(), 2u);
    AudioConfigCheckAfterLoad(false, "");
    EXPECT_EQ(Alerts(), 2u);
    EXPECT_FALSE(AudioConfigIsDamaged(Block()));
}

TEST_F(ConfigTest, ChannelsTakeTheirDriverStateAndTheCardsBussesItsEffects) {
    // 45 stereo plug-ins: the card's busses get entries 5 (45 - 40) and 16 (45 - 29).
    static Bytes list(45 * 172, 0);
    for (int n = 0; n < 45; ++n) {
        uint8_t* e = list.data() + 172 * n;
        AudioConfigRecordInit(nullptr, e, kTypeInsert, n);
        std::string name = "Card FX " + std::to_string(n);
        std::memcpy(e + ins::kName, name.data(), std::min<size_t>(11, name.size()));
        e[ins::kInFormat] = e[ins::kOutFormat] = 2;
    }
    // The three families with a driver get equal capacities, but the plug-in list goes to family 7
    // alone, so the Bus effects can come from nowhere else.
    AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
        info->present = true;
        info->has_driver = family == 7 || family == 3 || family == 1;
        info->capacities[kTypeTrack - 64] = 2;
        info->capacities[kTypeBus - 64] = 2;
        info->capacities[kTypeInstrument - 64] = 1;
        info->max_inserts = 4;
        if (family == 7) info->stereo = {list.data(), 45, 172};
        return true;
    };
    AudioConfig().driver.channel = [](int family, int type, int index, AudioConfigChannelInfo* info) {
        if (family != 1) return false;
        // Bit 15 is set for Track 1 alone and marks a track with a pan control. Track 0 lacks it,
        // which gives the test one channel of each sort.
        info->flags = 0x1234 | (type == kTypeTrack && index == 1 ? 1u << 15 : 0);
        info->driver_value = type == kTypeInstrument ? 2u << 16 | 67 : 0;
        if (type == kTypeInstrument) std::strcpy(info->name, "Synth Out");
        return true;
    };
    uint8_t* card = AudioConfigBlockGetOrCreate(7);
    ASSERT_NE(card, nullptr);
    for (int bus = 0; bus < 2; ++bus) {
        uint8_t* ch = AudioConfigFind(card, nullptr, kTypeBus, bus);
        ASSERT_NE(ch, nullptr);
        // Each Bus must have received an effect in insert slot 0 when the block was created; the
        // test puts none there itself.
        uint8_t* slot = AudioConfigFind(card, ch, kTypeInsert, 0);
        ASSERT_NE(slot, nullptr) << bus;
        EXPECT_EQ(le16(slot + ins::kPlugin), bus == 0 ? 5 : 16);
        EXPECT_STREQ(reinterpret_cast<char*>(slot + ins::kName), bus == 0 ? "Card FX 5" : "Card FX 16");
        EXPECT_TRUE(le32(ch + chn::kFlags) & (1u << 18)) << "the card's busses are stereo";
    }
    // The recorder's busses keep no plug-in slot.
    uint8_t* rec = AudioConfigBlockGetOrCreate(3);
    Put(kTypeInsert, 0, AudioConfigFind(rec, nullptr, kTypeBus, 0));
    rec = AudioConfigBlockGetOrCreate(3);
    EXPECT_EQ(AudioConfigFind(rec, AudioConfigFind(rec, nullptr, kTypeBus, 0), kTypeInsert, 0), nullptr);

    // A channel with a driver state takes its flags, driver value and (instruments) its name;
    // tracks without pan are hard left and right.
    uint8_t* b = AudioConfigBlockGetOrCreate(1);
    uint8_t* inst = AudioConfigFind(b, nullptr, kTypeInstrument, 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(le32(inst + chn::kDriverValue), 2u << 16 | 67);
    EXPECT_STREQ(reinterpret_cast<char*>(inst + chn::kName + 1), "Synth Out");
    uint8_t* t0 = AudioConfigFind(b, nullptr, kTypeTrack, 0);
    // Just the lower 16 bits are compared, because the configuration may hold flags of its own
    // above them.
    EXPECT_EQ(le32(t0 + chn::kFlags) & 0xffff, 0x1234u);
    // Track 0 has no pan control, so as an even track it is set hard left. Track 1 would be hard
    // right at 127, but its bit 15 exempts it.
    EXPECT_EQ(t0[chn::kPan], 0);
    uint8_t* t1 = AudioConfigFind(b, nullptr, kTypeTrack, 1);
    EXPECT_NE(t1[chn::kPan], 127) << "a track with its pan control keeps its pan";
    EXPECT_EQ(Alerts(), 0u);
}
