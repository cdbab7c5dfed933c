// Opening engine audio files: a file whose header does not read is refused as an unsupported
// format and kept out of the open-file list, as a missing file is; a whole file opens.
#include <fstream>

#include "audio/engine/engine_errors.h"
#include "disk_fixture.h"

namespace mizar::audio::test_disk {
namespace {

class EngineFileOpenTest : public DiskFixture {};

TEST_F(EngineFileOpenTest, UnreadableHeadersAreRefusedLikeMissingFiles) {
    const std::string whole = dir_.path() + "/whole.wav";
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-b", "16", "-c", "2", whole, "synth", "0.1", "sine", "440"}));
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(bytes.size(), 44u);
    auto put = [&](const std::string& name, const std::string& content) {
        std::ofstream(dir_.path() + "/" + name, std::ios::binary) << content;
    };
    put("cut.wav", bytes.substr(0, 20));                    // ends inside the format chunk
    put("text.wav", "not an audio file at all, only text"); // no header of any kind
    std::string no_format = bytes;
    no_format.replace(12, 4, "junk"); // the format chunk renamed away
    put("noformat.wav", no_format);

    FileSpec missing;
    missing.folder = dir_.path();
    missing.name = "missing.wav";
    EngineAudioFile* f = nullptr;
    const int32_t missing_error = EngineAudioFileOpen(missing, &f);
    EXPECT_NE(missing_error, 0);
    EXPECT_NE(missing_error, kErrUnsupportedFormat) << "a missing file keeps the open's own error";
    EXPECT_EQ(f, nullptr);

    for (const char* name : {"cut.wav", "text.wav", "noformat.wav"}) {
        FileSpec spec;
        spec.folder = dir_.path();
        spec.name = name;
        f = reinterpret_cast<EngineAudioFile*>(1);
        EXPECT_EQ(EngineAudioFileOpen(spec, &f), kErrUnsupportedFormat) << name;
        EXPECT_EQ(f, nullptr) << name;
        EXPECT_EQ(EngineAudioFileCount(), 0) << name;
    }
    EngineAudioFile* ok = Open("whole.wav");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->channels, 2);
    EXPECT_EQ(EngineAudioFileCount(), 1);
}

} // namespace
} // namespace mizar::audio::test_disk
