// The outside sample editor: started with an argument vector (paths with blanks and quotes pass
// whole), the region argument as win.ini decides, a missing program reported, and the hand-over
// to an editor already linked.
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "editors/arrange_clicks.h"
#include "editors/place_audio.h"
#include "editors/sample_editor_launch.h"
#include "editors/track_list.h"
#include "platform/store/profile.h"
#include "song/events.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace files = mizar::audio::files;

namespace {

// Uses a shell script as the outside editor: LaunchExternalSampleEditor starts it, it writes its
// arguments to a file, and Received() reads them back. A linked editor is played by hooks instead.
// Alerts go to a log that the tests query, with their answers queued in advance.
class SampleEditorLaunchTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        char pattern[] = "/tmp/mizar-sedit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        // With a blank in the program name, a launch that split its command at blanks would not
        // find it.
        editor = dir + "edit or";
        // The script writes one argument a line, its own path first, to args.tmp and then renames
        // it. The rename shows the file complete or not at all, so Received() can't read half of
        // it.
        std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" << dir << "args.tmp\"\nmv \""
                              << dir << "args.tmp\" \"" << dir << "args\"\n";
        chmod(editor.c_str(), 0755);
        app::AlertTestReset();
        SampleEditorLaunchTestReset();
        // nullopt leaves the setting absent. The profile reaches beyond one test, so both keys are
        // cleared here and again in TearDown.
        platform::WriteProfileString("Mizar", "SampleEditor", std::nullopt);
        platform::WriteProfileString("Mizar", "SampleEditorSendRegion", std::nullopt);
    }
    void TearDown() override {
        SampleEditorLaunchTestReset();
        platform::WriteProfileString("Mizar", "SampleEditor", std::nullopt);
        platform::WriteProfileString("Mizar", "SampleEditorSendRegion", std::nullopt);
        app::AlertTestReset();
        ArrangeTest::TearDown();
        // dir stays empty when mkdtemp failed, as TearDown runs even after a failed SetUp; then
        // nothing is removed.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    // The lines the test editor was started with (its own path first); empty after 10 s.
    std::vector<std::string> Received() {
        const std::string path = dir + "args";
        // The editor is a process of its own, so its file is polled: 1000 tries of 10 ms.
        for (int i = 0; i < 1000 && access(path.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        // Removed after reading, so the next call waits for the next start instead of returning
        // the old arguments.
        unlink(path.c_str());
        return lines;
    }
    // A pool entry for a WAVE file whose name has a blank and a quote, with a region 1000..5000.
    int32_t Take() {
        const std::string name = "my \"take\" 1.wav";
        // 0.2 s at 44100 Hz is 8820 samples, long enough for the region up to 5000. The single
        // quotes keep the shell from acting on the double quotes in the name.
        if (std::system(("sox -q -n -r 44100 -c 1 -b 16 '" + dir + name + "' synth 0.2 sine 440").c_str()) !=
            0)
            return -1;
        const int32_t id = files::AudioPoolAddFile({0, dir, name}, files::kTypeWave, 0, true);
        if (id < 0) return -1;
        uint8_t* r = files::RegionAt(files::AudioFileById(id), 0);
        platform::put_le32(r + files::arg::kStart, 1000);
        platform::put_le32(r + files::arg::kLength, 4000);
        return id;
    }
    // Counts matching lines over the whole log, so the number adds up through a test until the log
    // is reset.
    size_t Alerts(const std::string& part) {
        size_t n = 0;
        for (const app::ParsedAlert& a : app::AlertTestLog())
            for (const std::string& l : a.lines)
                n += l.find(part) != std::string::npos;
        return n;
    }
    std::string dir, editor;
};

TEST_F(SampleEditorLaunchTest, TheEditorGetsThePathsWholeAndTheRegionAsWinIniSays) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    const int32_t id = Take();
    ASSERT_GE(id, 0);
    platform::WriteProfileString("Mizar", "SampleEditor", editor);
    const std::string file = dir + "my \"take\" 1.wav";
    struct Case {
        std::optional<std::string> send;
        int32_t region;
        std::vector<std::string> expected;
    };
    // An absent setting behaves like "1". Two things drop the region argument: the setting "0",
    // and a region index of -1 even when the setting is absent.
    const Case cases[] = {
        {std::nullopt, 0, {editor, file, "/REGION:1000,4000"}},
        {"1", 0, {editor, file, "/REGION:1000,4000"}},
        {"0", 0, {editor, file}},
        {std::nullopt, -1, {editor, file}},
    };
    for (const Case& c : cases) {
        platform::WriteProfileString("Mizar", "SampleEditorSendRegion", c.send);
        EXPECT_EQ(LaunchExternalSampleEditor(id, c.region, false), id);
        EXPECT_EQ(Received(), c.expected) << c.send.value_or("absent") << " region " << c.region;
        EXPECT_EQ(LastHandedOverSampleFile(), id);
    }
    // Without a file the editor starts alone.
    EXPECT_EQ(LaunchExternalSampleEditor(-1, -1, false), 1);
    EXPECT_EQ(Received(), std::vector<std::string>{editor});
    EXPECT_EQ(LastHandedOverSampleFile(), -1);
    EXPECT_EQ(app::AlertTestLog().size(), 0u);
}

TEST_F(SampleEditorLaunchTest, TheArrangeCommandPassesTheFirstSelectedRegionLaunch) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    // Empties the folder first, so the region launch found below can only be the one placed here.
    song::DeleteAllEvents(song::kTableSequences, folder, 0);
    EnsureTracks(2);
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    // A track refers to its object by the offset from the start of the environment table, not by
    // address; it has to fit in 16 bits.
    platform::put_le16(Track(2) + kTrackObject,
                       uint16_t(slot - song::TableStart(song, song::kTableEnvironment)));
    ASSERT_GE(Take(), 0);
    const app::FileSpec spec{0, dir, "my \"take\" 1.wav"};
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 2, 0, true), 1);
    platform::WriteProfileString("Mizar", "SampleEditor", editor);
    song::Addr launch =
        song::FindEventByStatus(song::FirstEventOfSequence(folder), song::ev::kStatusRegionLaunch);
    ASSERT_NE(launch, 0u);
    // The launch carries the pool file's id at offset 12 and the region index at 22. The expected
    // text is built from them, so the test does not depend on which region the placement chose.
    const int32_t id = song::ReadI16(song, launch + 12);
    const int32_t index = song::ReadI16(song, launch + 22);
    const uint8_t* r = files::RegionAt(files::AudioFileById(id), index);
    const std::string region = "/REGION:" + std::to_string(platform::le32(r + files::arg::kStart)) + "," +
                               std::to_string(platform::le32(r + files::arg::kLength));
    // Nothing selected: the editor starts alone.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    // The query returns 0 or 1 for whether a region launch is selected; the plain call returns 1
    // for an editor started alone and the file id for one started with a file.
    EXPECT_EQ(StartExternalSampleEditorForSequence(folder, kSampleEditorQuery), 0);
    EXPECT_EQ(StartExternalSampleEditorForSequence(folder, 0), 1);
    EXPECT_EQ(Received(), std::vector<std::string>{editor});
    launch = song::FindEventByStatus(song::FirstEventOfSequence(folder), song::ev::kStatusRegionLaunch);
    // Bit 0x80 of data 1 marks the unit as selected; its other values are written back unchanged.
    song::WriteUnit(launch, song::UnitWord(launch), song::UnitData2(launch),
                    uint8_t(song::UnitData1(launch) | 0x80));
    ASSERT_TRUE(song::UnitSelected(launch));
    EXPECT_EQ(StartExternalSampleEditorForSequence(folder, kSampleEditorQuery), 1);
    EXPECT_EQ(StartExternalSampleEditorForSequence(folder, 0), id);
    EXPECT_EQ(Received(), (std::vector<std::string>{editor, dir + "my \"take\" 1.wav", region}));
    // Alt with a double click on the launch does the same.
    EXPECT_EQ(OpenArrangeObject(content, launch, kModAltKey), 1);
    EXPECT_EQ(Received(), (std::vector<std::string>{editor, dir + "my \"take\" 1.wav", region}));
}

TEST_F(SampleEditorLaunchTest, AMissingEditorIsAskedForAndAFailedStartReported) {
    // No editor set: Cancel ends the call with the alert's answer.
    app::AlertTestAnswers({1});
    // The 1 here is the Cancel answer, but an editor started alone returns 1 as well. The alert
    // count and the still empty setting tell the two apart.
    EXPECT_EQ(LaunchExternalSampleEditor(-1, -1, false), 1);
    EXPECT_EQ(Alerts("There is no external sample editor defined."), 1u);
    EXPECT_EQ(platform::GetProfileString("Mizar", "SampleEditor", ""), "");
    // OK asks for the program and keeps it.
    SetSampleEditorAsker([this] { return editor; });
    app::AlertTestAnswers({2});
    EXPECT_EQ(LaunchExternalSampleEditor(-1, -1, false), 1);
    EXPECT_EQ(Received(), std::vector<std::string>{editor});
    EXPECT_EQ(platform::GetProfileString("Mizar", "SampleEditor", ""), editor);
    // A program that is gone (or cannot run) is said so.
    platform::WriteProfileString("Mizar", "SampleEditor", dir + "gone");
    EXPECT_EQ(LaunchExternalSampleEditor(-1, -1, false), -1);
    EXPECT_EQ(Alerts("could not be started"), 1u);
    // A plain new file has no execute permission, so the start fails although the file exists.
    std::ofstream(dir + "plain") << "text";
    platform::WriteProfileString("Mizar", "SampleEditor", dir + "plain");
    EXPECT_EQ(LaunchExternalSampleEditor(-1, -1, false), -1);
    EXPECT_EQ(Alerts("could not be started"), 2u);
}

TEST_F(SampleEditorLaunchTest, ALinkedEditorGetsThePathAndTheRegionAsMessages) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    const int32_t id = Take();
    ASSERT_GE(id, 0);
    // Set although an editor is linked: a program started by mistake would then leave an args file
    // to be found.
    platform::WriteProfileString("Mizar", "SampleEditor", editor);
    std::vector<std::pair<int32_t, std::string>> sent;
    int raised = 0;
    SampleEditorLinkHooks hooks;
    hooks.has_linked_editor = [] { return true; };
    hooks.bring_to_top = [&] { ++raised; };
    hooks.send_path = [&](int32_t code, const std::string& path) {
        sent.emplace_back(code, path);
        return true;
    };
    hooks.send_sync = [&](int32_t code, int64_t value) { sent.emplace_back(code, std::to_string(value)); };
    SetSampleEditorLinkHooks(hooks);
    const std::string file = dir + "my \"take\" 1.wav";
    EXPECT_EQ(LaunchExternalSampleEditor(id, 0, false), id);
    const std::vector<std::pair<int32_t, std::string>> expected{
        {kHandOver, file}, {kHandOverRegionStart, "1000"}, {kHandOverRegionExtent, "4000"}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(raised, 1);
    const uint16_t first = SampleEditorHandOverAtom();
    sent.clear();
    // With true as the last argument just the path goes out, under kHandOverOpen, and with a new
    // atom.
    EXPECT_EQ(LaunchExternalSampleEditor(id, 0, true), id);
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, std::string>>{{kHandOverOpen, file}}));
    EXPECT_NE(SampleEditorHandOverAtom(), first);
    // A path too long to carry skips the region messages.
    sent.clear();
    EXPECT_EQ(PassRegionByAtom(std::string(300, 'a'), false), 0);
    // send_path would have added to the list too, so not even the path was sent.
    EXPECT_TRUE(sent.empty());
    // No program was started while an editor was linked.
    EXPECT_NE(access((dir + "args").c_str(), F_OK), 0);
}

} // namespace
