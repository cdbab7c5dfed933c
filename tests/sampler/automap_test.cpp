/*
 * Checks what a sampler zone takes over from an audio file: its key, its loop and its region, and
 * how a sample's stored folder is turned into a usable path. The loop tests make a WAVE file with
 * sox, add loop data to it by hand, load it as a sample and then let the automap or the
 * pending-loop call fill a zone. The path test needs no file and works on an empty sample.
 */
#include <cstring>
#include <memory>

#include "sampler/instrument.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using namespace sampler_test;
using mizar::app::FileSpec;

namespace {

// Appends a 'smpl' chunk (unity note, one forward loop of inclusive end) to a WAVE file that sox
// wrote, and grows the RIFF size.
void add_smpl(const FileSpec& spec, uint32_t unity, uint32_t loop_start, uint32_t loop_end) {
    // The chunk goes at the very end, so nothing before it shifts. RIFF chunks start on even
    // bytes; 16-bit samples keep the data even, so no pad byte is needed.
    Bytes f;
    {
        // The inner block closes the reader before the same path is opened for writing with
        // truncation.
        std::ifstream in(spec.path(), std::ios::binary);
        f.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // 8 bytes of chunk header, then 36 fixed bytes and one 24-byte loop record. The 60 stored as
    // the chunk's size leaves the header out.
    Bytes c(8 + 60, 0);
    std::memcpy(c.data(), "smpl", 4);
    put32le(c, 4, 60);
    put32le(c, 8 + 12, unity);
    put32le(c, 8 + 28, 1); // one loop
    put32le(c, 8 + 36 + 8, loop_start);
    put32le(c, 8 + 36 + 12, loop_end);
    f.insert(f.end(), c.begin(), c.end());
    // The RIFF size leaves out its own first 8 bytes: a file of 4044 bytes grows by 68 to 4112 and
    // stores 4104.
    put32le(f, 4, uint32_t(f.size() - 8));
    std::ofstream(spec.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char*>(f.data()), std::streamsize(f.size()));
}

} // namespace

class AutoMapTest : public SamplerTest {};

TEST_F(AutoMapTest, KeyAndLoopComeFromTheFileOrItsName) {
    FileSpec looped = Spec("a", "Flute_C4.wav");
    ASSERT_TRUE(Sox(looped, 2000, 44100, 16, 1, "wav"));
    add_smpl(looped, 64, 500, 1500);
    std::unique_ptr<SamplerSample> s(SamplerSampleConstruct(&looped, nullptr));
    ASSERT_EQ(2000u, s->frames());
    struct Case {
        // The file's chunk says 64 and "C4" in its name reads as 72, so the expected key shows
        // which source a mode prefers.
        int32_t mode;
        int key;
    } cases[] = {{0, 64}, {1, 72}, {2, 64}, {3, 72}};
    for (const Case& c : cases) {
        Sampler().prefs.read_key_mode = c.mode;
        std::unique_ptr<SamplerZone> z(SamplerZoneConstruct(0, nullptr));
        uint8_t info[zone::kDataSize];
        // The info block has the layout of the zone's data. The call works on a copy, and the zone
        // changes only when the copy is written back.
        std::memcpy(info, z->data, sizeof info);
        ASSERT_TRUE(SamplerAutoMapInfoFromFile(s.get(), info, true));
        std::memcpy(z->data, info, sizeof info);
        EXPECT_EQ(c.key, z->u8(zone::kKeyNote)) << "mode " << c.mode;
        EXPECT_EQ(500u, z->u32(zone::kLoopStart));
        EXPECT_EQ(1500u, z->u32(zone::kLoopEnd));
        EXPECT_TRUE(z->u8(zone::kLoopFlags) & zone::kLoopOn);
        EXPECT_EQ(0u, z->u32(zone::kSampleStart));
        // The region spans all 2000 frames and does not shrink to the loop's end at 1500.
        EXPECT_EQ(2000u, z->u32(zone::kSampleEnd));
        EXPECT_FALSE(z->u8(zone::kFlags) & zone::kVelocityRange);
    }
}

TEST_F(AutoMapTest, PendingFileLoopIsAppliedOnce) {
    FileSpec looped = Spec("a", "loop.wav"), plain = Spec("a", "plain.wav");
    ASSERT_TRUE(Sox(looped, 2000, 44100, 16, 1, "wav"));
    add_smpl(looped, 60, 100, 1900);
    ASSERT_TRUE(Sox(plain, 2000, 44100, 16, 1, "wav"));
    for (auto [file, loop_on] : {std::pair{looped, true}, std::pair{plain, false}}) {
        std::unique_ptr<SamplerSample> s(SamplerSampleConstruct(&file, nullptr));
        std::unique_ptr<SamplerZone> z(SamplerZoneConstruct(0, nullptr));
        // The zone only borrows the sample. It is declared after it and so is destroyed first.
        z->sample = s.get();
        z->set_u32(zone::kSampleEnd, 1000);
        z->set_u8(zone::kLoopFlags, zone::kLoopOn | zone::kLoopFromFile);
        // True means that a pending request was handled, not that a loop was found: the plain file
        // answers true as well and then has its loop switched off.
        ASSERT_TRUE(SamplerZoneApplyFileLoop(z.get())) << file.name;
        EXPECT_FALSE(SamplerZoneApplyFileLoop(z.get())) << "only once";
        EXPECT_EQ(loop_on, (z->u8(zone::kLoopFlags) & zone::kLoopOn) != 0) << file.name;
        if (loop_on) {
            EXPECT_EQ(100u, z->u32(zone::kLoopStart));
            EXPECT_EQ(1900u, z->u32(zone::kSampleEnd)) << "the end is raised to the loop end";
        }
    }
}

TEST(SamplePaths, ColonFoldersBecomeRelativePaths) {
    struct Case {
        const char* folder;
        uint8_t platform;
        uint32_t type;
        const char* result;
        uint32_t big_endian;
    } cases[] = {
        {"Disk:Samples:Piano:", 0, kFileTypeWave, "Samples/Piano/", 0},
        {":Loose:", 0, FourCC("AIFF"), "Loose/", 1},
        {"/home/u/x/", 1, FourCC("AIFF"), "/home/u/x/", 1},
        {"NoColon", 0, kFileTypeWave, "NoColon", 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SamplerSample> s(SamplerSampleConstruct(nullptr, nullptr));
        s->set_folder(c.folder);
        s->set_u32(sample::kFileType, c.type);
        // On platform 0 the part before the first colon is dropped, even an empty one:
        // "Disk:Samples:Piano:" becomes "Samples/Piano/" and ":Loose:" becomes "Loose/". The byte
        // order follows the file type, whatever the platform.
        SamplerSampleFixPath(s.get(), c.platform);
        EXPECT_EQ(c.result, s->folder()) << c.folder;
        EXPECT_EQ(c.big_endian, s->u32(sample::kBigEndian)) << c.folder;
    }
}
