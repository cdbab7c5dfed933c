// Saving and opening songs: the round trip through a file, the version windows with their alerts
// in order, the size and fragment checks, damaged and truncated images, safe saving and the
// 4.8 format.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/platform/file_layer.h"
#include "platform/core/atomic_file.h"
#include "song_file_fixture.h"
#include "testsupport/testsupport.h"

namespace songfiletest {
namespace {

using mizar::platform::le32;

// Addresses as offsets from the relocation base, so two images of one song compare equal.
Image Normalised(Image img) {
    // The base is read before anything is rewritten, because the loop below turns the stored base
    // itself into 0.
    uint32_t base = le32(img.data() + hdr::kRelocationBase);
    // A zero word means no address and has to stay zero. With a base of 0x1000, 0x1234 becomes
    // 0x234, while subtracting from 0 would wrap to a number that differs from image to image.
    auto rebase = [&](uint32_t off) {
        uint32_t v = le32(img.data() + off);
        if (v) mizar::platform::put_le32(img.data() + off, v - base);
    };
    // The null object's offset ends the range of slots, so it is worked out while the slot still
    // holds a full address.
    uint32_t null_obj = le32(img.data() + hdr::kNullSlot) - base;
    for (uint32_t off : {hdr::kRelocationBase, hdr::kCachedEnvTable, hdr::kCachedSeqTable, hdr::kRecvec,
                         hdr::kEndOfBlock, hdr::kCachedInstrument})
        rebase(off);
    // Each four-byte word from the first slot up to the null object is taken as an address. The
    // size test keeps the loop inside an image that is too short.
    for (uint32_t off = hdr::kSlots; off < null_obj && off + 4 <= img.size(); off += 4)
        rebase(off);
    // Two blocks that hold the same song may differ in size, so the end of the block is blanked
    // and takes no part in the comparison.
    mizar::platform::put_le32(img.data() + hdr::kEndOfBlock, 0);
    return img;
}

class SongFileRoundTrip : public SongFileTest {};

TEST_F(SongFileRoundTrip, SaveThenOpenGivesBackEveryObject) {
    // The current track's selection mark is set by every load; the original carries it already.
    song->ptr(FolderTrackRecordOf(4, 1))[trk::kFlags2] |= 1;
    // The dump is taken before the save, so a change that saving itself made to the objects would
    // show up as a difference in the loaded song.
    ObjectDump before = DumpObjects(song);
    mizar::test::TempDir dir;
    std::string path = dir.file("Song.MZG");
    ASSERT_EQ(SongFileWrite(song, path), 0);
    int32_t error = -1;
    SongArena* loaded = OpenSongFile(path, &error);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    // Both songs are alive in different blocks, so the equal dumps below show that the load
    // carried the addresses over to the new block.
    EXPECT_NE(loaded->base, song->base);
    EXPECT_EQ(VerifySongArena(loaded), "");
    EXPECT_EQ(DumpObjects(loaded), before);
    EXPECT_EQ(NoteLengths(song), kNoteLengths);
    EXPECT_EQ(NoteLengths(loaded), kNoteLengths);
    EXPECT_EQ(HeaderU16(loaded, hdr::kVersion), 1303);
    EXPECT_EQ(loaded->data()[48] & 1, 1);
    EXPECT_EQ(FileState().pending_check, 2);

    // A loaded song saves and loads again to the same image, whatever block it lands in (the
    // second load on: the first one also stores the state copies that loading sets).
    auto resave = [&](SongArena* s, const std::string& name, std::string& bytes) {
        // Each call saves the given song, keeps the raw bytes of the file and opens that same
        // file, so the song it returns is the input of the next round.
        std::string p = dir.file(name);
        EXPECT_EQ(SongFileWrite(s, p), 0);
        EXPECT_TRUE(mizar::platform::ReadWholeFile(p, bytes));
        return OpenSongFile(p, &error);
    };
    std::string a, b, c;
    SongArena* again = resave(loaded, "A.MZG", a);
    // `b` is the image of `again` and `c` the image of `third`, one load later. `a` comes from the
    // first load and is not compared.
    SongArena* third = resave(again, "B.MZG", b);
    ASSERT_NE(third, nullptr);
    resave(third, "C.MZG", c);
    Image nb = Normalised(Image(b.begin(), b.end())), nc = Normalised(Image(c.begin(), c.end()));
    // The sizes must agree before std::mismatch runs, since it reads as many bytes from `nc` as
    // `nb` has.
    ASSERT_EQ(nb.size(), nc.size());
    auto diff = std::mismatch(nb.begin(), nb.end(), nc.begin());
    EXPECT_EQ(diff.first - nb.begin(), std::ptrdiff_t(nb.size())) << "first difference at this offset";
    // The two compared songs sat at different bases. With equal bases the matching images would
    // prove nothing about relocation.
    EXPECT_NE(third->base, again->base);
}

TEST_F(SongFileRoundTrip, MissingFileReportsNotFound) {
    // The error starts at 0, so the code checked below can only come from the call.
    int32_t error = 0;
    EXPECT_EQ(OpenSongFile("/nonexistent/folder/Song.MZG", &error), nullptr);
    EXPECT_EQ(error, mizar::app::kFileNotFoundErr);
}

TEST_F(SongFileRoundTrip, FailedSaveLeavesTheOldFileWhole) {
    mizar::test::TempDir dir;
    std::string path = dir.file("Song.MZG");
    // The 1,000 old bytes fit under the 2,048-byte limit set further down, so the limit hits the
    // new song and not the file that is already there.
    const std::string old_contents(1000, 'x');
    ASSERT_TRUE(mizar::platform::WriteFileAtomically(path, old_contents.data(), old_contents.size()));
    // Files may grow to 2 KiB only: the song's write fails halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored because its default action ends the process; ignored, the write past the
    // limit returns an error that the save can report. Only the soft limit is lowered, as a
    // process may raise that again up to the hard limit without special rights.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t r = SongFileWrite(song, path);
    // The limit goes back before any check runs: a failed ASSERT returns at once and would leave
    // the rest of the test program unable to write larger files.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(r, 0);
    std::string now;
    ASSERT_TRUE(mizar::platform::ReadWholeFile(path, now));
    EXPECT_EQ(now, old_contents);
    // No temporary file is left beside it.
    int files = 0;
    // The one regular file allowed is the old song, so a leftover from the failed write would
    // raise the count to 2.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// The save size is normally the offset of recvec plus 100. With recvec at pseq + 100 that gives
// pseq - base + 200, which is 78 bytes short of the 278 needed past pseq, so the larger end has to
// win and an alert is shown.
TEST_F(SongFileRoundTrip, SaveSizeCoversARecordSequenceAboveRecvec) {
    Addr pseq = RecordSequence(song);
    uint32_t recvec = Recvec(song);
    // recvec left short of the record sequence's header: the save takes the header and its list.
    SetHeaderU32(song, hdr::kRecvec, pseq + 100);
    EXPECT_EQ(SongSaveSize(), pseq - song->base + 278);
    ASSERT_EQ(AlertLines(), std::vector<std::string>{"Warning!"});
    // With recvec back in its place the ordinary rule applies again, and the record sequence no
    // longer decides the size.
    SetHeaderU32(song, hdr::kRecvec, recvec);
    EXPECT_EQ(SongSaveSize(), recvec - song->base + 100);
}

TEST_F(SongFileRoundTrip, SavingIn48FormatLeavesTheSongUnchanged) {
    // The whole block is copied, header and unused bytes included, so even a version number or
    // slot that the conversion changed and failed to put back would be noticed. A dump of the
    // objects would miss those.
    Image before(song->data(), song->data() + song->block_size());
    FileState().save_as_48 = true;
    mizar::test::TempDir dir;
    ASSERT_EQ(SongFileWrite(song, dir.file("Old.MZG")), 0);
    FileState().save_as_48 = false;
    EXPECT_EQ(Image(song->data(), song->data() + song->block_size()), before);
    std::string file;
    ASSERT_TRUE(mizar::platform::ReadWholeFile(dir.file("Old.MZG"), file));
    // The older version number is read from the file's own header; the song in memory keeps its
    // number, as the block comparison above shows.
    EXPECT_EQ(mizar::platform::le16(reinterpret_cast<const uint8_t*>(file.data()) + hdr::kVersion), 1251);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"The song has been saved as 4.8 Format."});
}

TEST_F(SongFileRoundTrip, GetTrueSongSizeOfATornDownBlock) {
    EXPECT_EQ(GetTrueSongSize(song), Recvec(song) - song->base + 100);
    // A block whose magic has been overwritten has no size to trust: the result is 0 with an
    // alert, and recvec, though still in place, is not used.
    SetHeaderU32(song, hdr::kMagic, kDeadMagic);
    EXPECT_EQ(GetTrueSongSize(song), 0u);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Illegal song in GetTrueSongSize"});
}

// ---- Versions -----------------------------------------------------------------------------

struct VersionCase {
    uint16_t version;
    bool old_header; // the file lacks the header bytes of version 1001 and later
    // Expected alerts in the order they are shown; an empty list means the song opens silently.
    std::vector<std::string> alerts;
    // False stands for a refusal, after which the open still hands back a valid but empty song.
    bool loads;
};

// These strings are compared for equality with the entries of AlertLines, not as prefixes, so a
// changed word in an alert breaks the rows that use it.
const std::string kNew = "This song has been";
const std::string k35 = "Song converted to 3.5 format.";
const std::string kV5 = "This Song has been converted to Version 5 format.";
const std::string kNewer = "Warning! This song was";
const std::string kTooNew = "Sorry, can't load this song";

class SongFileVersions : public SongFileTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SongFileVersions, AlertsInOrderAndTheSongOrARefusal) {
    const VersionCase& c = GetParam();
    song->ptr(FolderTrackRecordOf(4, 1))[trk::kFlags2] |= 1;
    // The image is saved before flag 45 is cleared below. The file therefore still carries the
    // flag as the song had it, and the load has to do the clearing itself.
    Image img = SavedImage();
    // Lifting to the 3.5 format clears flag 45 of every track: the expected song has it cleared.
    if (c.version < 1200) FolderTracksApply(-1, 3, 45, 0);
    // The dump follows the clearing, so for versions below 1200 it describes the lifted song, and
    // for the others the song exactly as it was saved.
    ObjectDump before = DumpObjects(song);
    if (c.old_header)
        img = OldHeaderImage(img, c.version);
    else
        SetVersion(img, c.version);
    SongArena* loaded = Open(img);
    // A refusal does not return null either; the checks for a sound song and its version below
    // hold for both outcomes.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(AlertLines(), c.alerts);
    EXPECT_EQ(FileState().refusals, c.loads ? 0 : 1);
    EXPECT_EQ(VerifySongArena(loaded), "");
    // A loaded song is raised to 1303 but never lowered: 601 and 1302 become 1303, while 1349 and
    // 1399 keep their number. The empty song of a refusal is 1303 whatever the file said.
    EXPECT_EQ(HeaderU16(loaded, hdr::kVersion), c.loads ? std::max<uint16_t>(c.version, 1303) : 1303);
    if (c.loads) {
        EXPECT_EQ(DumpObjects(loaded), before);
        EXPECT_EQ(NoteLengths(loaded), kNoteLengths);
    } else { // the empty song of a refusal
        EXPECT_EQ(FindFirstLaunch(EventsOfObject(kTableSequences, 4)), 0u);
    }
}

// The numbers sit at the edges of the windows. 600 is too old; 601 to 1199 pass through both
// conversions; 1200 and 1251 through the second only; 1301 is refused; 1302 to 1349 open silently;
// 1350 to 1399 open with a warning; 1400 is refused. Moving a limit by one should make a row fail.
INSTANTIATE_TEST_SUITE_P(
    Windows, SongFileVersions,
    ::testing::Values(
        VersionCase{600, true, {"Sorry, too old Song format!"}, false},
        VersionCase{601, true, {kNew, k35, kV5}, true}, VersionCase{1000, true, {kNew, k35, kV5}, true},
        VersionCase{1199, false, {k35, kV5}, true}, VersionCase{1200, false, {kV5}, true},
        VersionCase{1251, false, {kV5}, true},
        VersionCase{
            1301,
            false,
            {"This song has been created by a special beta version and can only be converted by Velmor."},
            false},
        VersionCase{1302, false, {}, true}, VersionCase{1303, false, {}, true},
        VersionCase{1349, false, {}, true}, VersionCase{1350, false, {kNewer}, true},
        VersionCase{1399, false, {kNewer}, true}, VersionCase{1400, false, {kTooNew}, false}));

TEST_F(SongFileTest, Version601IsLiftedTo603AndMarked) {
    Image img = OldHeaderImage(SavedImage(), 601);
    SongArena* loaded = Open(img);
    // Only the mark is checked here; the alerts and the final version number of a 601 file belong
    // to the version table above.
    EXPECT_EQ(loaded->data()[322], 1);
}

TEST_F(SongFileTest, Version1302LosesObjects76And16OfTheScoreTable) {
    // Objects are created between the begin and end of a song change, and the image is saved only
    // after the change is closed.
    BeginSongChange();
    ASSERT_NE(SongObjectGetOrCreate(kTableScoreObjects, 16, 0), 0u);
    ASSERT_NE(SongObjectGetOrCreate(kTableScoreObjects, 76, 0), 0u);
    // Object 12 is the control: it has to survive, which shows that the two numbers are picked out
    // and the table is not simply emptied.
    ASSERT_NE(SongObjectGetOrCreate(kTableScoreObjects, 12, 64), 0u);
    EndSongChange();
    Image img = SavedImage();
    SetVersion(img, 1302);
    SongArena* loaded = Open(img);
    // A slot state of 2 or more means the number has no object any more; 0 and 1 mean it is still
    // there.
    EXPECT_GE(ObjectSlotState(loaded, kTableScoreObjects, 16), 2);
    EXPECT_GE(ObjectSlotState(loaded, kTableScoreObjects, 76), 2);
    EXPECT_LE(ObjectSlotState(loaded, kTableScoreObjects, 12), 1);
    EXPECT_TRUE(AlertLines().empty());
    EXPECT_EQ(VerifySongArena(loaded), "");
    // The same song as 1303 keeps them.
    SetVersion(img, 1303);
    loaded = Open(img);
    EXPECT_LE(ObjectSlotState(loaded, kTableScoreObjects, 16), 1);
}

TEST_F(SongFileTest, BetaVersionConvertsOnlyWithTheServiceChord) {
    // The chord is asked for during the open, so the service has to be in place before it. Without
    // it the same image is refused, as the 1301 row of the version table shows.
    FileServices().service_chord_held = [] { return true; };
    Image img = SavedImage();
    SetVersion(img, 1301);
    SongArena* loaded = Open(img);
    // The beta message still comes first even when the conversion goes ahead, and the ordinary
    // version 5 conversion follows it.
    EXPECT_EQ(AlertLines(),
              (std::vector<std::string>{
                  "This song has been created by a special beta version and can only be converted by Velmor.",
                  "Converted", kV5}));
    EXPECT_EQ(loaded->data()[hdr::kRepairFlags] & 4, 4);
    EXPECT_EQ(FileState().refusals, 0);
}

// ---- Size, fragments, damage -----------------------------------------------------------------

TEST_F(SongFileTest, SizeCheckAt2032Bytes) {
    // 2,032 bytes fail on size alone. One byte more passes that check and fails later for another
    // reason, so only the absence of "Read error!" is tested there.
    Image img = SavedImage();
    Image small(img.begin(), img.begin() + 2032);
    Open(small);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Read error!"});
    Image one_more(img.begin(), img.begin() + 2033);
    Open(one_more);
    // The list must not be empty before its first entry is read below.
    ASSERT_FALSE(AlertLines().empty());
    EXPECT_NE(AlertLines()[0], "Read error!");
}

TEST_F(SongFileTest, FragmentSearchFindsAnEvenMagicOnly) {
    song->ptr(FolderTrackRecordOf(4, 1))[trk::kFlags2] |= 1;
    ObjectDump before = DumpObjects(song);
    Image img = SavedImage();
    Image damaged(4000, 0x55);
    // The magic now lies at offset 4000, an even place, so the search finds it and the song behind
    // the filler loads whole.
    damaged.insert(damaged.end(), img.begin(), img.end());
    SongArena* loaded = Open(damaged, {2});
    EXPECT_EQ(AlertLines(),
              (std::vector<std::string>{"Damaged Song or not a Mizar Obsidian", "Fragments found!"}));
    EXPECT_EQ(DumpObjects(loaded), before);

    Image odd(4001, 0x55);
    // At offset 4001 the same song is not found. "Read Error!" with a capital E is the failed
    // search; the size check spells it "Read error!".
    odd.insert(odd.end(), img.begin(), img.end());
    Open(odd, {2});
    EXPECT_EQ(AlertLines(),
              (std::vector<std::string>{"Damaged Song or not a Mizar Obsidian", "Read Error!"}));

    // An image of 3,032 bytes or less is not searched.
    Image tiny(3032, 0);
    // The magic stands at an even offset where a search would meet it, so the length of the image
    // is what keeps the search from running.
    mizar::platform::put_le32(tiny.data() + 1000, hdr::kMagicValue);
    Open(tiny, {2});
    EXPECT_EQ(AlertLines(),
              (std::vector<std::string>{"Damaged Song or not a Mizar Obsidian", "Read Error!"}));
}

TEST_F(SongFileTest, DamagedAndTruncatedImagesAreRefused) {
    Image img = SavedImage();
    uint32_t base = le32(img.data() + hdr::kRelocationBase);
    struct Damage {
        const char* what;
        std::function<void(Image&)> apply;
        const char* reason; // what the refusal names behind the alert
    };
    std::vector<Damage> cases = {
        {"truncated", [](Image& i) { i.resize(i.size() / 2); }, "extents of the image"},
        {"slot count", [](Image& i) { mizar::platform::put_le16(i.data() + hdr::kSlotCount, 35); },
         "slot count"},
        {"root folder", [](Image& i) { mizar::platform::put_le32(i.data() + hdr::kRootFolder, 8); },
         "root folder"},
        {"slot beyond the file",
         [&](Image& i) {
             // The address is 64 bytes past the end of the file, counted from the base as the
             // stored addresses are.
             mizar::platform::put_le32(i.data() + kTableSequences, base + uint32_t(i.size()) + 64);
         },
         "extents of the image"},
        {"slots out of order",
         [&](Image& i) {
             // Table addresses have to rise in slot order. Both addresses are near real tables
             // here; only their order is wrong.
             mizar::platform::put_le32(i.data() + kTableTempo, le32(i.data() + kTableUndo) + 8);
         },
         "extents of the image"},
        {"record sequence outside",
         [&](Image& i) { mizar::platform::put_le32(i.data() + hdr::kPseqSlot, base + 0x7FFFFFF0u); },
         "extents of the image"},
        {"recvec outside", [&](Image& i) { mizar::platform::put_le32(i.data() + hdr::kRecvec, base - 100); },
         "extents of the image"},
        {"odd null object",
         [&](Image& i) {
             // Adding 2 leaves the lowest bit as it was, so a test for odd addresses alone would
             // let this one through.
             mizar::platform::put_le32(i.data() + hdr::kNullSlot, le32(i.data() + hdr::kNullSlot) + 2);
         },
         "extents of the image"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // Each case damages a fresh copy, so the reason that is reported belongs to one damage
        // only.
        Image bad = img;
        d.apply(bad);
        SongArena* loaded = Open(bad);
        ASSERT_NE(loaded, nullptr);
        // The alert is the same for each damage; the recorded reason checked below is what tells
        // them apart.
        EXPECT_EQ(AlertLines(), std::vector<std::string>{"Error!"});
        EXPECT_EQ(VerifySongArena(loaded), "");
        EXPECT_NE(FileState().refusal.find(d.reason), std::string::npos) << FileState().refusal;
    }
    // A read that keeps its song leaves no reason behind.
    Open(img);
    // The last case left a reason in the file state, so an empty text here shows that a good read
    // clears it.
    EXPECT_EQ(FileState().refusal, "");
}

// An object whose size a subsystem gives (its first word is a header record's size, its bytes run
// on): a reader with that subsystem's service reads it whole; one without it cannot tell where
// the object ends and refuses the song, naming the object, rather than keep a song with a hole.
TEST_F(SongFileTest, AnObjectSizedByAServiceNeedsItToBeRead) {
    constexpr int32_t kKey = 68, kBytes = 600, kHeadRecord = 100;
    // The service answers for one object number only and returns 0 for the rest.
    auto service = [](SongArena* s, int32_t n, Addr object) -> int32_t {
        return n == kKey ? ObjectByteSize(s, object) : 0;
    };
    SongModel().services.handle_object_size = service;
    BeginSongChange();
    Addr obj = SongObjectGetOrCreate(kTableScoreObjects, kKey, kBytes);
    ASSERT_NE(obj, 0u);
    // The fill starts at byte 2 because the first word is written separately below. The pattern
    // changes from byte to byte, so a shifted or shortened copy cannot match.
    for (int32_t k = 2; k < kBytes; ++k)
        song->ptr(obj)[k] = uint8_t(k * 7);
    // The first word says 100 while the object is 600 bytes long. A reader that believed it would
    // lose the last 500 bytes.
    mizar::platform::put_le16(song->ptr(obj), kHeadRecord);
    EndSongChange();
    ASSERT_EQ(VerifySongArena(song), "");
    const std::vector<uint8_t> want(song->ptr(obj), song->ptr(obj) + kBytes);
    const Image img = SavedImage();

    SongArena* loaded = Open(img);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FileState().refusals, 0) << FileState().refusal;
    Addr back = SongTablePointerOrNull(loaded, kTableScoreObjects, kKey);
    ASSERT_NE(back, 0u);
    // The size is asserted before 600 bytes are copied from the address, so the comparison never
    // reads past the object.
    ASSERT_EQ(ObjectSizeInSong(loaded, kTableScoreObjects, kKey), kBytes);
    EXPECT_EQ(std::vector<uint8_t>(loaded->ptr(back), loaded->ptr(back) + kBytes), want);

    SongModel().services.handle_object_size = nullptr;
    // The counters are reset so that the one refusal counted below comes from the open without the
    // service.
    ResetFileState();
    loaded = Open(img);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FileState().refusals, 1);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Error!"});
    EXPECT_NE(FileState().refusal.find("This song seems to be damaged."), std::string::npos);
    EXPECT_NE(FileState().refusal.find("table 1944 object 68"), std::string::npos)
        << FileState().refusal;
    EXPECT_EQ(VerifySongArena(loaded), "");
}

TEST_F(SongFileTest, MasterPointersOutsideTheObjectsAreReset) {
    Image img = SavedImage();
    uint32_t base = le32(img.data() + hdr::kRelocationBase);
    // Table addresses are stored with the base added, so taking it off gives the offset in the
    // image. A sequence number is itself the byte offset of its master pointer within the table.
    uint32_t seq_table = le32(img.data() + kTableSequences) - base;
    // Sequence `second` points into the header, an odd address and far beyond the song.
    mizar::platform::put_le32(img.data() + seq_table + uint32_t(second), base + 100);
    SongArena* loaded = Open(img);
    EXPECT_GE(ObjectSlotState(loaded, kTableSequences, second), 2);
    EXPECT_LE(ObjectSlotState(loaded, kTableSequences, first), 1);
    // Its launch went with it; its bytes stay as an unused block for the block check.
    int launches = 0;
    // The walk runs over the current song, which is now the loaded one, and stops at the end word.
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, 4)); !IsEndWord(ReadU32(loaded, e));
         e = NextEvent(e))
        launches += UnitStatus(e) == ev::kStatusLaunch;
    EXPECT_EQ(launches, 1);
}

TEST_F(SongFileTest, NewSongBuildsTheEmptySong) {
    SongArena* fresh = NewSongArena(kNewSongBlock);
    SongFileRead(fresh, 0, true, 0);
    EXPECT_EQ(CurrentSong(), fresh);
    EXPECT_EQ(VerifySongArena(fresh), "");
    EXPECT_EQ(GetFolderTrackCount(4), 19);
    EXPECT_EQ(HeaderU32(fresh, 222), 25600u);
    EXPECT_TRUE(AlertLines().empty());
}

TEST_F(SongFileTest, Type6ObjectBytesOfOldScoreVersions) {
    struct Case {
        uint8_t b142, b147, expect;
    };
    // Byte 142 at 128 leaves byte 147 alone. Otherwise the low seven bits must be '.' or a digit
    // from '0' up, and the high bit is kept: 0x85 holds 5, which becomes '0', giving 0x80 | '0';
    // '/' lies between '.' and '0' and becomes '0'.
    const Case cases[] = {{0, 0x00, '0'}, {0, 0x85, 0x80 | '0'}, {0, '.', '.'},    {0, '/', '0'},
                          {0, '0', '0'},  {0, '7', '7'},         {128, 0x00, 0x00}};
    int32_t n = 100;
    std::vector<Addr> objects;
    for (const Case& c : cases) {
        BeginSongChange();
        ASSERT_NE(SongObjectGetOrCreate(kTableEnvironment, n, 160), 0u);
        EndSongChange();
        // The address is looked up after the change is closed, and the number, not the address, is
        // what the second loop uses.
        Addr o = SongTableLookup(kTableEnvironment, n);
        song->ptr(o)[81] = 6;
        song->ptr(o)[142] = c.b142;
        song->ptr(o)[147] = c.b147;
        n += 4;
    }
    UpgradeType6ObjectBytes();
    // The numbers are counted again from 100 in steps of 4, in the order of the cases, so each
    // object meets its own expected byte.
    n = 100;
    for (const Case& c : cases) {
        EXPECT_EQ(song->ptr(SongTableLookup(kTableEnvironment, n))[147], c.expect) << "byte " << int(c.b147);
        n += 4;
    }
}

TEST_F(SongFileTest, NullImageShowsTheMakeSongError) {
    // SongFileRead is called directly here, so the alert log is cleared by hand first.
    mizar::app::AlertTestReset();
    SongFileRead(nullptr, 0, false, 0);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Error while making song."});
}

} // namespace
} // namespace songfiletest
