// The OpenTL import's parser against timelines written by our export and by hand: tracks and
// regions as the builders receive them, the earliest point, the grammar's errors, and where the
// files a locator names are found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/files/pool_entry.h"
#include "fake_host.h"
#include "interchange/interchange.h"
#include "interchange/opentl_import.h"
#include "platform/core/byteorder.h"
#include "testsupport/testsupport.h"

// The import is tested at two levels: the parser alone, with callbacks that record what it would
// build, and the whole run through the fake host with its questions and dialogs. The parser reads
// the main file twice: pass 1 checks it and finds the earliest point, and pass 2 builds tracks and
// events shifted by the chosen offset. Timelines are either written by hand with the fixture's
// helpers or produced by the export, so the round trip ties both directions together. Track and
// audio files are resolved through a relink cache, which is why a file the user has chosen is
// asked for only once.
extern "C" int32_t OI_OMFInit(const char*);
extern "C" int32_t OI_DOOpenTLExport();
extern "C" int32_t OI_DOOpenTLImport(const char*);

namespace mizar::interchange {
namespace {

namespace fs = std::filesystem;
using test::Fake;

constexpr const char* kParseError = "[1][Error while parsing OpenTL file][Abort]";

// The place is TKIN plus one: TKIN(2) arrives as place 3.
struct BuiltTrack {
    int32_t place;
    std::string name;
};
// The track is the index that add_track returned, so it points into the recorded tracks.
struct BuiltEvent {
    int32_t track;
    std::string name, file;
    OpenTlRegion region;
};

// An import's context recording what the builders are given; locators resolve as the run does,
// with a user who chooses `chosen` (or nothing).
class OpenTlImport : public ::testing::Test {
protected:
    void SetUp() override {
        context.main_folder = dir.path();
        // Returns 1, the first button. For an unknown item that is "OK" and not "No more
        // warnings", so later warnings still appear.
        context.alert = [this](int32_t, const std::string& text) {
            alerts.push_back(text);
            return 1;
        };
        // The callback reads the folder, the cache and the chosen path when it is called, so a
        // test can change them between calls. It counts how often the user is asked, and an empty
        // chosen path stands for a cancelled dialog.
        context.resolve = [this](const OpenTlLocator& l, bool track_file) {
            return OpenTlResolveFilePath(l, track_file, context.main_folder, cache,
                                         [this](const OpenTlLocator&, bool) {
                                             ++asked;
                                             return chosen;
                                         });
        };
        // The returned index is what the parser hands back as the track of each event that
        // follows.
        context.add_track = [this](int32_t place, const std::string& name) {
            tracks.push_back({place, name});
            return int32_t(tracks.size()) - 1;
        };
        context.add_event = [this](int32_t track, const OpenTlEvent& e, const std::string& file,
                                   const OpenTlRegion& r) {
            events.push_back({track, e.name, file, r});
            return true;
        };
    }
    // Parent folders are made as needed, so "Track Files/T1" works in an empty folder. Binary mode
    // keeps line ends such as \r\n as given.
    void Write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }
    // Both passes over a main file as the run makes them, the start moved to the earliest event.
    bool Import(const std::string& main, bool move_start = false) {
        // One parser object makes both passes, because the earliest point found by the first sets
        // the offset for the second.
        OpenTlParser parser(dir.file(main), context);
        if (!parser.Parse(1)) return false;
        earliest = parser.earliest();
        // Must come before pass 2, which applies the offset. With an earliest point of 2205, an
        // event at 4410 is built at 2205.
        if (move_start) parser.start_offset = earliest;
        return parser.Parse(2);
    }
    // A main file of one track whose file is "Track Files/T1" beside it (found by its name).
    void OneTrack(const std::string& head, const std::string& track_items) {
        // The path belongs to a volume this machine does not have, so only its last part, T1, can
        // lead to the file.
        Write("Song.tl", head + "TKLS{TRAK{TKNM(\"Bass\")TKIN(2)TKDS{FILE{VLTY(\"HFS\")VLNM(\"Disk\")"
                                "DSNM(\"Disk:Song:T1\")}}}}#");
        Write("Track Files/T1", "TKNM(\"Bass\")STTM(0)" + track_items + "#");
    }
    // The given items go between the event's name and its file, so a test can leave out ramps or
    // add unknown items.
    static std::string Event(const std::string& items, const std::string& file = "Kick.wav") {
        return "EVNT{EDNM(\"Kick\")" + items +
               "EVDS{FILE{VLTY(\"HFS\")VLNM(\"Disk\")DSNM(\"Disk:Audio:" + file + "\")}}}";
    }

    void RoundTrip(int32_t rate);

    mizar::test::TempDir dir;
    OpenTlImportContext context;
    OpenTlRelinkCache cache;
    std::vector<std::string> alerts;
    std::vector<BuiltTrack> tracks;
    std::vector<BuiltEvent> events;
    std::string chosen;
    int asked = 0;
    uint32_t earliest = 0;
};

TEST_F(OpenTlImport, OurOwnExportComesBackWithItsTracksNamesAndPositions) {
    // An ASSERT that fails inside the helper ends only that helper, and the loop goes on to the
    // next rate.
    for (int32_t rate : {44100, 88200, 32000}) {
        SCOPED_TRACE(rate);
        RoundTrip(rate);
    }
}

void OpenTlImport::RoundTrip(int32_t rate) {
    // All rates run within one test, so the records of the previous rate have to go first.
    tracks.clear();
    events.clear();
    alerts.clear();
    // The parser refuses a file whose rate differs from the song's, so the context and the host
    // get the same rate.
    context.song_rate = rate;
    ASSERT_EQ(OI_OMFInit("mizar-obsidian"), 1);
    test::FakeReset();
    Fake().rate = rate;
    // Every round saves to the same path. The main file is replaced, while the track files of
    // earlier rounds stay and the new ones are numbered on, so the import must follow the names in
    // the main file.
    Fake().save_path = dir.file("Song.tl");
    auto wave = [&](const std::string& name) {
        const int32_t id = test::AddEntry(name, 1, 16, rate, 1000, dir.path());
        platform::put_le32(Fake().entries[size_t(id)].bytes.data() + audio::files::afe::kType,
                           audio::files::kTypeWave);
        Write(name, "RIFF" + name);
        return id;
    };
    const int32_t vox = wave("Vox.wav"), gtr = wave("Gtr.wav");
    test::AddChannel(1, 0, false);
    test::AddChannel(1, 1, false);
    test::AddSegment(4410, 200, vox, 10, 1, 0, -1);
    test::AddSegment(9000, 300, vox, 0, 1, 0, -1);
    // The earliest event is on the second track, so the earliest point has to be taken over all
    // tracks and not from the first one.
    test::AddSegment(2205, 100, gtr, 50, 1, 1, -1);
    Fake().answers = {2, 2, 2}; // no own folder, no copies, no more volume warnings
    ASSERT_EQ(OI_DOOpenTLExport(), 1);

    ASSERT_TRUE(Import("Song.tl", true)) << (alerts.empty() ? "" : alerts.back());
    EXPECT_EQ(earliest, 2205u);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].place, 1);
    EXPECT_EQ(tracks[1].place, 2);
    EXPECT_EQ(tracks[0].name, "Audio L 1");
    EXPECT_EQ(tracks[1].name, "Audio R 2");
    ASSERT_EQ(events.size(), 3u);
    // The shift of 2205 applies to the song position only: 4410 becomes 2205, 9000 becomes 6795
    // and 2205 becomes 0. Offsets into the file and lengths come back unchanged.
    const struct {
        int32_t track;
        std::string file;
        int64_t at, start, length;
    } expected[] = {{0, "Vox.wav", 4410 - 2205, 10, 200},
                    {0, "Vox.wav", 9000 - 2205, 0, 300},
                    {1, "Gtr.wav", 0, 50, 100}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].track, expected[i].track);
        EXPECT_EQ(fs::path(events[i].file).filename(), expected[i].file);
        EXPECT_EQ(events[i].region.at, expected[i].at);
        EXPECT_EQ(events[i].region.start_in_file, expected[i].start);
        EXPECT_EQ(events[i].region.length, expected[i].length);
    }
    EXPECT_EQ(asked, 0) << "every file was found by its volume's serial";
    EXPECT_TRUE(alerts.empty());
}

TEST_F(OpenTlImport, TheRunAsksWhereTheFirstEventGoesAndBuildsThroughTheHost) {
    ASSERT_EQ(OI_OMFInit("mizar-obsidian"), 1);
    test::FakeReset();
    Fake().rate = 44100;
    Write("Audio Files/Kick.wav", "RIFF");
    // The first region (its fade-in included) at 2:00:10.
    const int64_t first = 2 * 3600 * 44100 + 10 * 44100 + 441;
    // The 441-sample ramp starts the first region at 317961000, exactly 2:00:10, and the disk
    // offset of 441 puts its start at 0 in the file. The second event has no ramp.
    OneTrack("SMRT(1)", "EDLS{" +
                            Event("EDPT(" + std::to_string(first) + ")EDLN(100)RULN(441)RUOF(0)DSOF(441)") +
                            Event("EDPT(" + std::to_string(first + 4000) + ")EDLN(100)DSOF(0)") + "}");
    // Set: the first event at the start; else the hours go. The song's time code then follows
    // what was cut off, when asked to.
    const int64_t hours = 2 * 3600 * 44100;
    // "Set" takes off all 317961000 samples, so the region lands at 0. "Don't set" takes off the
    // whole hours, 317520000, and leaves 441000, which is ten seconds. The amount taken off
    // becomes the SMPTE start, unless the second question is refused.
    const struct {
        int32_t answer, smpte_answer;
        int64_t first_at, smpte_set;
    } cases[] = {{1, 1, 0, first - 441}, {2, 1, 10 * 44100, hours}, {2, 2, 10 * 44100, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer * 10 + c.smpte_answer);
        Fake().imported_tracks.clear();
        Fake().imported_regions.clear();
        Fake().alerts.clear();
        // The value -1 marks that no SMPTE start was set, as the third case expects.
        Fake().smpte_set = -1;
        Fake().song_named.clear();
        Fake().answers = {c.answer, c.smpte_answer};
        ASSERT_EQ(OI_DOOpenTLImport(dir.file("Song.tl").c_str()), 1);
        ASSERT_GE(Fake().alerts.size(), 3u);
        EXPECT_EQ(Fake().alerts[0],
                  "[2][Set the start time of first imported event to start of song?][Set|Don't set]");
        EXPECT_EQ(Fake().alerts[1], "[2][Set SMPTE start time of song so that events start at the same SMPTE "
                                    "time as they do in the imported project?][Set|Don't set]");
        EXPECT_EQ(Fake().smpte_set, c.smpte_set);
        EXPECT_EQ(Fake().song_named, "Song.tl");
        EXPECT_EQ(Fake().alerts.back(), "[1][OpenTL import finished successfully!][OK]");
        ASSERT_EQ(Fake().imported_tracks.size(), 1u);
        EXPECT_EQ(Fake().imported_tracks[0].place, 3);
        EXPECT_EQ(Fake().imported_tracks[0].channel, 3);
        EXPECT_EQ(Fake().imported_tracks[0].name, "Bass");
        ASSERT_EQ(Fake().imported_regions.size(), 2u);
        const test::FakeImportedRegion& r = Fake().imported_regions[0];
        EXPECT_EQ(r.track, 1);
        EXPECT_EQ(r.path, dir.file("Audio Files/Kick.wav"));
        EXPECT_EQ(r.name, "Kick");
        EXPECT_EQ(r.at, c.first_at);
        EXPECT_EQ(r.start, 0);
        // 100 samples of the event plus the 441 of the ramp.
        EXPECT_EQ(r.length, 541);
        // In milliseconds: 441 samples at 44100 Hz.
        EXPECT_EQ(r.fade_in, 10);
        // The events are 4000 apart, and the first region starts another 441 earlier because of
        // its ramp.
        EXPECT_EQ(Fake().imported_regions[1].at - r.at, 4441);
    }
    // A missing file: the user is told what was looked for and chooses it.
    fs::rename(dir.file("Audio Files/Kick.wav"), dir.file("Kick-take2.wav"));
    Fake().imported_regions.clear();
    Fake().alerts.clear();
    // Set for the event start, Don't set for the SMPTE start. The message about the missing file
    // follows as the third alert, since audio files are looked for only after both questions.
    Fake().answers = {1, 2};
    Fake().open_path = dir.file("Kick-take2.wav");
    ASSERT_EQ(OI_DOOpenTLImport(dir.file("Song.tl").c_str()), 1);
    EXPECT_EQ(Fake().alerts[2],
              "[2][Audio File not found:| |Volume Type: HFS|Volume: Disk|Name: Disk:Audio:Kick.wav| "
              "|Please use the following dialog to choose the correct path.][OK]");
    EXPECT_EQ(Fake().open_titles, std::vector<std::string>{"Choose Audio File"})
        << "asked once, then remembered";
    // The dialog proposes the last part of the stored path, cut at the colon.
    EXPECT_EQ(Fake().proposed_name, "Kick.wav");
    ASSERT_EQ(Fake().imported_regions.size(), 2u);
    EXPECT_EQ(Fake().imported_regions[1].path, dir.file("Kick-take2.wav"));
    // Cancelled: the parse error, and what was built stays.
    Fake().open_path.clear();
    // The dialog would now be cancelled, but the choice made in the previous run still answers, so
    // the relink cache outlives a single run.
    Fake().answers = {1};
    EXPECT_EQ(OI_DOOpenTLImport((dir.file("Song.tl")).c_str()), 1) << "the relink cache still knows the file";
    Fake().song_named.clear();
    EXPECT_EQ(OI_DOOpenTLImport(dir.file("Gone.tl").c_str()), 0);
    EXPECT_EQ(Fake().alerts.back(), kParseError);
    EXPECT_EQ(Fake().song_named, "") << "a failed import leaves the song's name";
}

TEST_F(OpenTlImport, AMissingTrackFileIsAskedForOnceAndFoundAgainInTheSecondPass) {
    ASSERT_EQ(OI_OMFInit("mizar-obsidian"), 1);
    test::FakeReset();
    Fake().rate = 44100;
    Write("Audio Files/Kick.wav", "RIFF");
    OneTrack("SMRT(1)", "EDLS{" + Event("EDPT(0)EDLN(100)DSOF(0)") + "}");
    fs::create_directories(dir.file("Moved"));
    // The new name differs too, so no search by the name T1 can succeed and the dialog has to
    // open.
    fs::rename(dir.file("Track Files/T1"), dir.file("Moved/Bass track"));
    Fake().open_path = dir.file("Moved/Bass track");
    ASSERT_EQ(OI_DOOpenTLImport(dir.file("Song.tl").c_str()), 1);
    // The first alert of the run: track files are already needed in pass 1, before the questions
    // about the start.
    EXPECT_EQ(Fake().alerts.front(),
              "[2][Track File not found:| |Volume Type: HFS|Volume: Disk|Name: Disk:Song:T1| "
              "|Please use the following dialog to choose the correct path.][OK]");
    // Both passes open the track file, yet the dialog appears once, because the second pass finds
    // it in the cache.
    EXPECT_EQ(Fake().open_titles, std::vector<std::string>{"Choose Track File"});
    EXPECT_EQ(Fake().proposed_name, "T1");
    EXPECT_EQ(Fake().imported_regions.size(), 1u);
}

TEST_F(OpenTlImport, RampsBecomeFadesAroundTheEventsCore) {
    Write("Audio Files/Kick.wav", "RIFF");
    // The fade-in reaches back by RULN minus RUOF, 441 - 41 = 400 samples, and the fade-out adds
    // RDLN minus RDOF, 882. The region therefore starts at 600, reads the file from 200 and is 500
    // + 400 + 882 = 1782 samples long.
    OneTrack("SMRT(1)", "EDLS{" + Event("EDPT(1000)EDLN(500)RULN(441)RUOF(41)RDLN(882)RDOF(0)DSOF(600)") +
                            Event("EDPT(3000)EDLN(100)RULN(0)RUOF(0)DSOF(7)") + "}");
    ASSERT_TRUE(Import("Song.tl"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].place, 3);
    EXPECT_EQ(tracks[0].name, "Bass");
    ASSERT_EQ(events.size(), 2u);
    const OpenTlRegion& faded = events[0].region;
    EXPECT_EQ(faded.at, 1000 + 41 - 441);
    EXPECT_EQ(faded.start_in_file, 600 + 41 - 441);
    EXPECT_EQ(faded.length, 500 + 441 + 882 - 41);
    // Fade lengths come from the whole ramps, 441 and 882 samples at 44100 Hz, and the 41 samples
    // of overlap do not shorten them.
    EXPECT_EQ(faded.fade_in_ms, 10);
    EXPECT_EQ(faded.fade_out_ms, 20);
    const OpenTlRegion& plain = events[1].region;
    EXPECT_EQ(plain.at, 3000);
    EXPECT_EQ(plain.start_in_file, 7) << "no ramp: the region starts at the disk offset";
    EXPECT_EQ(plain.fade_in_ms, 0);
    EXPECT_EQ(events[0].file, dir.file("Audio Files/Kick.wav"));
}

TEST_F(OpenTlImport, WhitespaceAnywhereAndUnknownItemsAreSkipped) {
    Write("Audio Files/Kick.wav", "RIFF");
    // Blanks and line ends stand between names, brackets and values. The unknown XTRA block holds
    // nested braces, so skipping it has to count them and not stop at the first closing one.
    Write("Song.tl",
          " PJNM ( \"   My Song\" )\n\tSMRT\n(1)  XTRA{ a { b } }\nTKLS {\r\n TRAK { TKNM(\"Bass\") "
          "TKIN ( 0 ) TKDS { FILE { VLTY ( \"HFS\" ) VLNM(\"Disk\") DSNM ( \"Disk:T1\" ) } } }\n}\n#\n");
    Write("Track Files/T1", "EDLS { " + Event(" EDPT ( 12 ) EDLN ( 5 ) DSOF ( 0 ) Zzzz(3) ") + " } #");
    ASSERT_TRUE(Import("Song.tl")) << (alerts.empty() ? "" : alerts.back());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].region.at, 12);
    EXPECT_EQ(earliest, 12u);
    // The unknown items are warned of in the second pass only, once each.
    EXPECT_EQ(alerts,
              (std::vector<std::string>{"[1][Skipping unknown token \"XTRA\"][OK|No more warnings]",
                                        "[1][Skipping unknown token \"Zzzz\"][OK|No more warnings]"}));
}

TEST_F(OpenTlImport, GrammarFaultsEndInTheParseError) {
    // Each case gives the main file, the song's rate and whether pass 1 accepts it. SMRT takes a
    // small code or a plain rate in Hz, so 1 and 48000 pass while 14 does not. "FAT-32x" is one
    // character longer than the "FAT-32" used elsewhere.
    const struct {
        const char* what;
        std::string main;
        int32_t song_rate;
        bool ok;
    } cases[] = {
        {"an empty track list", "SMRT(1)TKLS{}#", 44100, true},
        {"a rate in Hz", "SMRT(48000)TKLS{}#", 48000, true},
        {"a rate code past the table", "SMRT(14)TKLS{}#", 44100, false},
        {"a VLTY of seven characters", "TKLS{TRAK{TKDS{FILE{VLTY(\"FAT-32x\")VLNM(\"1\")DSNM(\"T1\")}}}}#",
         44100, false},
        {"no final hash", "SMRT(1)TKLS{}", 44100, false},
        {"a value in the wrong block", "TKLS{TKIN(1)}#", 44100, false},
        {"an unbalanced unknown item", "SMRT(1)ABCD(1#", 44100, false},
        {"an unknown item that is not letters", "SMRT(1)AB1D(1)#", 44100, false},
        {"a stray bracket", "(#", 44100, false},
        {"a track file that is nowhere", "TKLS{TRAK{TKDS{FILE{VLTY(\"HFS\")DSNM(\"X:Gone\")}}}}#", 44100,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        context.song_rate = c.song_rate;
        Write("Song.tl", c.main);
        OpenTlParser parser(dir.file("Song.tl"), context);
        // Pass 1 alone must catch all of these, before anything is built. That includes the track
        // file that is nowhere, for which the user chooses nothing.
        EXPECT_EQ(parser.Parse(1), c.ok);
        // The parse error must be the last alert exactly when parsing fails. The check for an
        // empty list comes first because back() needs an element.
        EXPECT_EQ(!alerts.empty() && alerts.back() == kParseError, !c.ok);
    }
}

TEST_F(OpenTlImport, AWrongSampleRateSaysTheFilesRateAndBuildsNothing) {
    context.song_rate = 44100;
    // Code 4 stands for 48000 Hz, as the message below shows, against a song at 44100.
    OneTrack("SMRT(4)", "EDLS{}");
    EXPECT_FALSE(Import("Song.tl"));
    EXPECT_EQ(alerts, (std::vector<std::string>{
                          "[1][Song has wrong sample rate (should be 48000). Aborting OpenTL import][OK]",
                          kParseError}));
    // Pass 1 fails on the rate, so the helper returns before the pass that builds.
    EXPECT_TRUE(tracks.empty());
}

TEST_F(OpenTlImport, BadEventsFailAndGainAndMutePointsLowerTheEarliest) {
    Write("Audio Files/Kick.wav", "RIFF");
    OneTrack("SMRT(1)", "EDLS{" + Event("EDPT(500)EDLN(10)DSOF(0)") +
                            "}MULS{MUEV{MUPT(200)MULV(0)}}GNLS{GNEV{GNPT(300)GNLV(1)}}");
    ASSERT_TRUE(Import("Song.tl"));
    // The mute point at 200 lies before the gain point at 300 and the event at 500, so the
    // earliest point is not always an event.
    EXPECT_EQ(earliest, 200u);
    // In the first case the ramp offset 6 exceeds the ramp length 5. In the second the region
    // would have to start at 5 + 0 - 20 = -15 in the file. Any one such event fails the whole
    // import.
    const std::string bad[] = {
        Event("EDPT(0)EDLN(10)RULN(5)RUOF(6)DSOF(9)"),  // the offset past its ramp
        Event("EDPT(0)EDLN(10)RULN(20)RUOF(0)DSOF(5)"), // a fade before the file's start
        Event("EDPT(0)EDLN(0)DSOF(0)"),                 // nothing to play
        Event("EDPT(0)EDLN(10)DSOF(0)", "Missing.wav"), // a file the user does not find
    };
    for (const std::string& e : bad) {
        SCOPED_TRACE(e);
        alerts.clear();
        OneTrack("SMRT(1)", "EDLS{" + e + "}");
        EXPECT_FALSE(Import("Song.tl"));
        EXPECT_EQ(alerts.back(), kParseError);
    }
}

TEST_F(OpenTlImport, AChosenFileIsFoundAgainAndItsFolderServesItsNeighbours) {
    Write("Elsewhere/Kick.wav", "RIFF");
    Write("Elsewhere/Snare.wav", "RIFF");
    chosen = dir.file("Elsewhere/Kick.wav");
    // The two locators differ only in the file name, which lets the folder learned for one serve
    // the other.
    OpenTlLocator kick{"HFS", "Disk", "Disk:Audio:Kick.wav"}, snare{"HFS", "Disk", "Disk:Audio:Snare.wav"};
    EXPECT_EQ(context.resolve(kick, false), chosen);
    EXPECT_EQ(asked, 1);
    // From here the user chooses nothing, so a path that still comes back was found without
    // asking.
    chosen.clear();
    EXPECT_EQ(context.resolve(kick, false), dir.file("Elsewhere/Kick.wav"));
    EXPECT_EQ(context.resolve(snare, false), dir.file("Elsewhere/Snare.wav")) << "same volume and folder";
    // The folder and file name match those of the snare, but the volume does not, so what was
    // learned for "Disk" is not used.
    OpenTlLocator other{"HFS", "Other", "Other:Audio:Snare.wav"};
    EXPECT_EQ(context.resolve(other, false), "");
    // Only the first kick and the file on the other volume reached the user.
    EXPECT_EQ(asked, 2);
    // Track files are looked for in their own folder beside the main file.
    Write("Track Files/T9", "#");
    // Backslash paths are cut to their last part as well. With the flag set, T9 is found in "Track
    // Files". As an audio file the same locator is not, and the empty choice gives an empty path.
    EXPECT_EQ(context.resolve({"FAT-32", "0", "\\Song\\T9"}, true), dir.file("Track Files/T9"));
    EXPECT_EQ(context.resolve({"FAT-32", "0", "\\Song\\T9"}, false), "");
}

} // namespace
} // namespace mizar::interchange
