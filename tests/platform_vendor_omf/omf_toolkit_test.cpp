// The OMF Toolkit stand-in: what it writes it reads back (mobs, tracks, components, locators and
// media), its iterators end in 150, injected failures, and damaged containers are refused.
#include "platform/vendor/omf/omf_toolkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "testsupport/testsupport.h"

namespace mizar::omf {
namespace {

constexpr omfRational_t kRate{48000, 1};

// Ids stay valid after the file is closed, so a test can use them to find the mobs again when it
// has reopened the container.
struct Written {
    omfMobID_t master_id, comp_id;
};

// A file mob with 4 stereo frames of 16-bit media, a referenced file mob with both locators, and a
// composition of clip, filler, pan and a test-built transition, scope and Macintosh locator.
Written WriteSample(const std::string& path) {
    // The function returns a value, so it can only use EXPECT: a failed step is reported and the
    // writing goes on.
    Written w;
    omfSessionHdl_t s = nullptr;
    EXPECT_EQ(omfsBeginSession(nullptr, &s), 0);
    EXPECT_EQ(omfmInit(s), 0);
    omfHdl_t f = nullptr;
    EXPECT_EQ(omfsCreateFile(path.c_str(), s, 2, &f), 0);
    omfDDefObj_t sound = nullptr;
    // Starts at a value other than 0, so the check below shows that the lookup really wrote its
    // result.
    omfErr_t err = -1;
    EXPECT_EQ(omfiDatakindLookup(f, "omfi:data:Sound", &sound, &err), 0);
    EXPECT_EQ(err, 0);
    omfMobObj_t file_mob = nullptr, master = nullptr;
    EXPECT_EQ(omfmFileMobNew(f, "Gtr", kRate, "AIFC", &file_mob), 0);
    EXPECT_EQ(omfmMasterMobNew(f, "Gtr", 1, &master), 0);
    EXPECT_EQ(omfiMobGetMobID(f, master, &w.master_id), 0);
    omfMediaHdl_t media = nullptr;
    EXPECT_EQ(omfmAudioMediaCreate(f, master, 1, file_mob, kRate, 0, 16, 2, &media), 0);
    int16_t left[4] = {1, 2, 3, 4}, right[4] = {-1, -2, -3, -4};
    // One entry for each channel, numbered from 1: 4 samples of 2 bytes make 8 bytes. The two
    // arrays hold opposite signs, so swapped channels would show when read back.
    omfmMultiXfer_t x[2] = {{sound, 1, 4, 8, left}, {sound, 2, 4, 8, right}};
    EXPECT_EQ(omfmWriteMultiSamples(media, 2, x), 0);
    EXPECT_EQ(omfmMediaClose(media), 0);

    omfMobObj_t ref_mob = nullptr, ref_master = nullptr;
    EXPECT_EQ(omfmFileMobNew(f, "Loop", kRate, "AIFC", &ref_mob), 0);
    EXPECT_EQ(omfmMasterMobNew(f, "Loop", 1, &ref_master), 0);
    omfMobID_t ref_master_id;
    EXPECT_EQ(omfiMobGetMobID(f, ref_master, &ref_master_id), 0);
    uint8_t block[128];
    // The bytes count up from 0 to 127, so the listing must begin with 000102 and end with 7e7f if
    // the block was kept whole.
    for (int i = 0; i < 128; ++i)
        block[i] = uint8_t(i);
    EXPECT_EQ(omfmMobAddWindowsLocator(f, ref_mob, 1, "/a/Loop.wav", block, 128), 0);
    EXPECT_EQ(omfmMobAddDOSLocator(f, ref_mob, 1, "/a/Loop.wav"), 0);
    // The negative volume number shows that the sign survives writing and reading.
    EXPECT_EQ(omfTestAddMacLocator(f, ref_mob, "Loop.wav", -3, 77), 0);
    omfCpntObj_t clip = nullptr;
    EXPECT_EQ(omfiSourceClipNew(f, sound, 9000, {ref_master_id, 1, 0}, &clip), 0);
    omfTrackObj_t track = nullptr;
    EXPECT_EQ(omfiMobAppendNewTrack(f, ref_mob, kRate, clip, 0, 1, nullptr, &track), 0);
    EXPECT_EQ(omfmMobAddMasterTrack(f, ref_master, sound, 1, 1, nullptr, ref_mob), 0);

    omfMobObj_t comp = nullptr;
    EXPECT_EQ(omfiCompMobNew(f, "Song", 0, &comp), 0);
    EXPECT_EQ(omfiMobGetMobID(f, comp, &w.comp_id), 0);
    omfcSimpleTrackHdl_t t = nullptr;
    EXPECT_EQ(omfcSimpleTrackNew(f, comp, 1, "Audio 1 -L", kRate, "omfi:data:Sound", &t), 0);
    omfCpntObj_t pan_clip = nullptr;
    EXPECT_EQ(omfiSourceClipNew(f, sound, 4, {w.master_id, 1, 0}, &pan_clip), 0);
    // The three parts of this track are 4, 12 and 9000 long, which gives the sequence length of
    // 9016 expected in the listing. The clip inside the pan effect points at the master mob with
    // media, and the source search relies on that.
    EXPECT_EQ(omfcSimpleAppendMonoAudioPan(t, 4, pan_clip, 0, 100), 0);
    EXPECT_EQ(omfcSimpleAppendFiller(t, 12), 0);
    EXPECT_EQ(omfcSimpleAppendSourceClip(t, 9000, ref_master_id, 1, 10), 0);
    EXPECT_EQ(omfcSimpleTrackClose(t), 0);
    omfSegObj_t seq = nullptr, scope = nullptr;
    // The second track is built with the test calls: a clip of 100, a transition of 20 and a
    // nested scope of 50.
    EXPECT_EQ(omfTestSequenceTrackNew(f, comp, 2, "X", kRate, "omfi:data:Sound", &seq), 0);
    EXPECT_EQ(omfTestAppendClip(seq, 100, {ref_master_id, 1, 0}), 0);
    EXPECT_EQ(omfTestAppendTransition(seq, 20, 10, "omfi:effect:MonoAudioDissolve", 5), 0);
    EXPECT_EQ(omfTestAppendNestedScope(seq, 50, &scope), 0);
    EXPECT_EQ(omfTestScopeAppendClip(scope, 50, {ref_master_id, 1, 3}), 0);
    // The file is closed before the session it was created in.
    EXPECT_EQ(omfsCloseFile(f), 0);
    EXPECT_EQ(omfsEndSession(s), 0);
    return w;
}

TEST(OmfToolkit, WhatItWritesItListsAndReadsBack) {
    test::TempDir dir;
    const std::string path = dir.file("a.OMF");
    const Written w = WriteSample(path);
    const std::string list = omfTestListFile(path.c_str());
    EXPECT_NE(list.find("mob file \"Gtr\""), std::string::npos) << list;
    // The line end is part of the text looked for, so that 4 samples cannot match a longer number
    // such as 40.
    EXPECT_NE(list.find("  media track 1 rate 48000/1 bits 16 channels 2 samples 4\n"), std::string::npos)
        << list;
    EXPECT_NE(list.find("  locator DOSL \"/a/Loop.wav\"\n"), std::string::npos) << list;
    EXPECT_NE(list.find("  locator WINL \"/a/Loop.wav\" block 128 000102"), std::string::npos) << list;
    EXPECT_NE(list.find("7e7f\n"), std::string::npos) << list;
    EXPECT_NE(list.find("volume -3 dir 77"), std::string::npos) << list;
    // The indentation is part of the check: it shows that the clip lies inside the effect, the
    // effect inside the sequence and the sequence inside the track.
    EXPECT_NE(list.find("  track 1 \"Audio 1 -L\" rate 48000/1\n"
                        "    sequence omfi:data:Sound length 9016\n"
                        "      effect omfi:effect:MonoAudioPan length 4 value 0 range 100\n"
                        "        clip length 4 ref"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("      filler length 12\n      clip length 9000 ref"), std::string::npos) << list;
    // A transition overlaps its neighbours: 100 - 20 + 50.
    EXPECT_NE(list.find("sequence omfi:data:Sound length 130\n"), std::string::npos) << list;

    omfSessionHdl_t s = nullptr;
    ASSERT_EQ(omfsBeginSession(nullptr, &s), 0);
    omfHdl_t f = nullptr;
    ASSERT_EQ(omfsOpenFile(path.c_str(), s, &f), 0);
    int32_t n = 0;
    // The two master mobs are "Gtr" and "Loop"; file mobs and the composition are not counted.
    ASSERT_EQ(omfiGetNumMobs(f, kMasterMob, &n), 0);
    EXPECT_EQ(n, 2);
    // The media behind the master mob, one channel at a time and both at once.
    omfMobObj_t master = nullptr;
    ASSERT_EQ(omfsFindSourceMobByID(f, w.master_id, &master), 0);
    int16_t channels = 0;
    ASSERT_EQ(omfmGetNumChannels(f, master, 1, nullptr, &channels), 0);
    EXPECT_EQ(channels, 2);
    omfMediaHdl_t media = nullptr;
    ASSERT_EQ(omfmMediaMultiOpen(f, master, 1, nullptr, 0, 0, &media), 0);
    omfLength_t count = 0;
    ASSERT_EQ(omfmGetSampleCount(media, &count), 0);
    EXPECT_EQ(count, 4);
    int16_t l[3] = {}, r[3] = {};
    // Asks for 3 of the 4 frames, 6 bytes for each channel, so that one frame is left for the
    // end-of-data check.
    omfmMultiXfer_t x[2] = {{nullptr, 1, 3, 6, l}, {nullptr, 2, 3, 6, r}};
    ASSERT_EQ(omfmReadMultiSamples(media, 2, x), 0);
    EXPECT_EQ(std::vector<int16_t>(l, l + 3), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<int16_t>(r, r + 3), (std::vector<int16_t>{-1, -2, -3}));
    x[0].numSamples = x[1].numSamples = 2; // one frame is left
    EXPECT_EQ(omfmReadMultiSamples(media, 2, x), OM_ERR_END_OF_DATA);
    EXPECT_EQ(omfmMediaClose(media), 0);

    // Mob and track iteration end in 150; a search from the composition finds the file mob.
    omfIterHdl_t it = nullptr, tracks = nullptr;
    // Each iterator keeps its own place, so walking the tracks of a mob needs a second one beside
    // the mob iterator.
    ASSERT_EQ(omfiIteratorAlloc(f, &it), 0);
    ASSERT_EQ(omfiIteratorAlloc(f, &tracks), 0);
    omfSearchCrit_t crit;
    crit.searchTag = kByMobKind;
    crit.mobKind = kCompMob;
    omfMobObj_t comp = nullptr, none = nullptr;
    ASSERT_EQ(omfiGetNextMob(it, &crit, &comp), 0);
    EXPECT_TRUE(omfiIsACompositionMob(f, comp, nullptr));
    // The sample has one composition, so the second call with the same criterion finds nothing
    // more.
    EXPECT_EQ(omfiGetNextMob(it, &crit, &none), OM_ERR_NO_MORE_OBJECTS);
    omfTrackObj_t track = nullptr;
    ASSERT_EQ(omfiMobGetNextTrack(tracks, comp, nullptr, &track), 0);
    omfSearchHdl_t search = nullptr;
    ASSERT_EQ(omfiMobOpenSearch(f, comp, track, &search), 0);
    omfMobObj_t source = nullptr;
    // The search goes from the first track through the pan effect and its clip to the master mob,
    // and on to the file mob behind it. Master and file mob are both named "Gtr", so it is the
    // kind asked for here that tells them apart.
    ASSERT_EQ(omfiMobGetNextSource(search, kFileMob, nullptr, &source), 0);
    char name[32];
    ASSERT_EQ(omfiMobGetInfo(f, source, nullptr, sizeof name, name, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "Gtr");
    EXPECT_EQ(omfiMobCloseSearch(f, search), 0);
    // The second track: clip, transition, scope, with offsets that step back over the transition.
    ASSERT_EQ(omfiMobGetNextTrack(tracks, comp, nullptr, &track), 0);
    omfSegObj_t seq = nullptr;
    ASSERT_EQ(omfiTrackGetInfo(f, comp, track, nullptr, 0, nullptr, nullptr, nullptr, &seq), 0);
    ASSERT_TRUE(omfiIsASequence(f, seq, nullptr));
    omfIterHdl_t parts = nullptr;
    ASSERT_EQ(omfiIteratorAlloc(f, &parts), 0);
    std::vector<omfPosition_t> offsets;
    omfCpntObj_t c = nullptr;
    omfPosition_t at = 0;
    // Any code other than 0 ends the loop. The check after it needs c to still hold the last
    // component that was found.
    while (omfiSequenceGetNextCpnt(parts, seq, nullptr, &at, &c) == 0)
        offsets.push_back(at);
    // The clip starts at 0 and the transition is reported at the clip's end, 100. The scope then
    // starts 20 earlier, at 80, because the transition overlaps it.
    EXPECT_EQ(offsets, (std::vector<omfPosition_t>{0, 100, 80}));
    EXPECT_TRUE(omfiIsANestedScope(f, c, nullptr));
    EXPECT_EQ(omfiMobGetNextTrack(tracks, comp, nullptr, &track), OM_ERR_NO_MORE_OBJECTS);
    EXPECT_EQ(omfsCloseFile(f), 0);
    EXPECT_EQ(omfsEndSession(s), 0);
}

TEST(OmfToolkit, InjectedFailuresAnswerTheirCodeAsManyTimesAsAsked) {
    omfSessionHdl_t s = nullptr;
    // Failures are set by function name with a code and a number of times. After two calls the
    // third one does its real work.
    omfTestFailCall("omfsBeginSession", 42, 2);
    EXPECT_EQ(omfsBeginSession(nullptr, &s), 42);
    EXPECT_EQ(omfsBeginSession(nullptr, &s), 42);
    ASSERT_EQ(omfsBeginSession(nullptr, &s), 0);
    // Without a number the failure happens once. The second call gets through to the real code and
    // fails there, because the folder does not exist.
    omfTestFailCall("omfsCreateFile", 7);
    omfHdl_t f = nullptr;
    EXPECT_EQ(omfsCreateFile("/nonexistent-folder/x.omf", s, 0, &f), 7);
    EXPECT_EQ(omfsCreateFile("/nonexistent-folder/x.omf", s, 0, &f), OM_ERR_BADOPEN);
    // Injected failures outlive the calls of one test, so they are cleared before the next one
    // runs.
    omfTestClearFailures();
    EXPECT_EQ(omfsEndSession(s), 0);
    EXPECT_STRNE(omfsGetErrorString(OM_ERR_BAD_RECORD), omfsGetErrorString(12345));
}

TEST(OmfToolkit, DamagedContainersAreRefused) {
    test::TempDir dir;
    const std::string path = dir.file("a.OMF");
    WriteSample(path);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The offsets in the table below go up to 13, so the file must be long enough for those writes
    // to stay inside it.
    ASSERT_GT(good.size(), 64u);
    std::string listing;
    // The undamaged bytes have to parse first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_EQ(omfTestParseImage(good.data(), good.size(), &listing), 0);
    struct Case {
        const char* what;
        size_t offset; // byte changed (SIZE_MAX: cut the file at `cut`)
        uint8_t value;
        size_t cut;
        omfErr_t error;
    };
    // Damage to the head has its own codes, and damage after it answers OM_ERR_BAD_RECORD. Cut to
    // 4 bytes, the file still has its magic but no version, and it counts as not an OMF file at
    // all.
    const Case cases[] = {
        {"magic", 0, 'X', 0, OM_ERR_NOTOMFIFILE},
        {"version", 4, 9, 0, OM_ERR_FILEREV_NOT_SUPP},
        {"first record's length", 9, 0xff, 0, OM_ERR_BAD_RECORD},
        {"mob kind", 13, 7, 0, OM_ERR_BAD_RECORD},
        {"cut in the middle", SIZE_MAX, 0, good.size() / 2, OM_ERR_BAD_RECORD},
        {"cut by one byte", SIZE_MAX, 0, good.size() - 1, OM_ERR_BAD_RECORD},
        {"only the head", SIZE_MAX, 0, 4, OM_ERR_NOTOMFIFILE},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so that one kind of damage cannot hide another.
        std::vector<uint8_t> bad = good;
        if (c.offset == SIZE_MAX)
            bad.resize(c.cut);
        else
            bad[c.offset] = c.value;
        EXPECT_EQ(omfTestParseImage(bad.data(), bad.size(), nullptr), c.error) << c.what;
    }
    // Every single-byte change leaves the reader with an answer, never past its bytes.
    for (size_t i = 0; i < good.size(); i += 3) {
        std::vector<uint8_t> bad = good;
        // The loop changes every third byte, one at a time. XOR with a value other than 0 is sure
        // to alter it: 0x00 becomes 0xA5.
        bad[i] ^= 0xA5;
        // The code is not compared, because a changed byte in a name or a sample can still leave a
        // container that parses.
        omfTestParseImage(bad.data(), bad.size(), &listing);
    }
    // A file that cannot be opened is reported as text in the listing itself.
    EXPECT_EQ(omfTestListFile(dir.file("missing.OMF").c_str()), "error 2\n");
}

} // namespace
} // namespace mizar::omf
