/*
 * Tests the path from an AKAI disk image to saved instruments and WAVE files. AkaiTest::Open
 * writes an image built by the akai helpers, offers it as a simulated SCSI drive, scans for it and
 * opens the disk on the drive's handle; the tests then walk from partitions to volumes, samples
 * and programs, and convert these. The drive lists, the image list and the preferences are shared
 * state reached through free functions, so SetUp clears what the tests rely on. Results are
 * checked against the words that went in, libsndfile's reading and, where installed, akaiextract.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "../sampler/sampler_test_support.h"
#include "akai_image.h"
#include "app/platform/preferences_block.h"
#include "platform/vendor/aspi/aspi.h"
#include "sampler/convert/akai.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"

using namespace mizar::sampler;
namespace aspi = mizar::platform::aspi;
namespace fs = std::filesystem;
using mizar::app::FileSpec;

namespace {

// The result is interleaved, frames times channels long, while sf_readf_short counts frames: 3000
// stereo frames give 6000 values. A file that does not open gives an empty vector.
std::vector<int16_t> ReadFrames(const std::string& path, SF_INFO& info) {
    // libsndfile wants the format field zero before a read, and callers pass the same `info` for
    // several files.
    info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> x(size_t(info.frames * info.channels));
    sf_readf_short(f, x.data(), info.frames);
    sf_close(f);
    return x;
}

class AkaiTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        ScsiStateReset();
        // Windows NT is the pass-through road, which Open depends on; the ASPI test switches it
        // off for itself.
        aspi::SetWindowsNT(true);
        aspi::ScsiImagesSet({});
        aspi::AspiSimulationSet({});
        std::memset(mizar::app::Preferences().bytes + kAkaiSubFolder, 0, 40);
    }
    void TearDown() override {
        // The disk reads through a drive handle, so it is closed before the SCSI state goes; the
        // base class comes last because it deletes the folder with the images.
        if (disk_) AkaiDiskClose(disk_);
        ScsiStateReset();
        aspi::ScsiImagesSet({});
        SamplerTest::TearDown();
    }
    // Words of a sox-made sine.
    std::vector<int16_t> SoxWords(int frames, int rate, const std::string& name) {
        const FileSpec spec = Spec("sox", name + ".wav");
        EXPECT_TRUE(Sox(spec, frames, rate, 16, 1, "wav"));
        SF_INFO info;
        return ReadFrames(spec.path(), info);
    }
    // Opens the image as a pass-through drive.
    AkaiDisk* Open(const akai::Bytes& image, aspi::ScsiImage options = {}) {
        // Numbered from 0 within a test, so the first image is disk0.img, the name the akaiextract
        // test passes on.
        const FileSpec spec = Spec("images", "disk" + std::to_string(images_++) + ".img");
        Write(spec, image);
        // The path in `options` is replaced here; a caller gives "" and sets only the fields it
        // wants to try.
        options.path = spec.path();
        aspi::ScsiImagesSet({options});
        ScsiDriveListFree();
        ScsiDriveScan();
        ScsiDrive* drive = nullptr;
        // 5 is the SCSI device type of a CD-ROM. A real drive of the machine has a negative
        // `image` and is passed over, so the search ends at the simulated one.
        for (uint8_t n = 0; ScsiDriveFind(n, 5, &drive); ++n)
            if (drive->image >= 0) break;
        int32_t handle = -1;
        EXPECT_TRUE(drive && ScsiDriveOpen(drive, handle));
        // A second Open ends the disk of the first, so partitions, volumes and samples taken from
        // it must be finished with by then.
        if (disk_) AkaiDiskClose(disk_);
        disk_ = AkaiDiskOpenHandle(2048, handle);
        return disk_;
    }
    AkaiDisk* disk_ = nullptr;
    int images_ = 0;
};

aspi::AspiInstallation Installed(std::vector<aspi::AspiAdapter> adapters = {}) {
    aspi::AspiInstallation a;
    for (auto& f : a.files)
        f = {{4, 6, 0, 0}};
    a.adapters = std::move(adapters);
    return a;
}

TEST_F(AkaiTest, AspiVersionsAdaptersTargetsAndRetries) {
    aspi::SetWindowsNT(false);
    const struct {
        aspi::FileVersion first, others;
        bool passes;
    } versions[] = {{{{4, 5, 6, 9}}, {{4, 5, 6, 9}}, false},
                    {{{4, 5, 7, 0}}, {{4, 5, 7, 1}}, false},
                    {{{4, 6, 0, 0}}, {{4, 6, 0, 0}}, true}};
    for (const auto& v : versions) {
        aspi::AspiInstallation a = Installed();
        a.files[0] = v.first;
        for (int i = 1; i < 4; ++i)
            a.files[i] = v.others;
        aspi::AspiSimulationSet(a);
        EXPECT_EQ(AspiCheck(false), v.passes) << v.first.v[0] << "." << v.first.v[1] << "." << v.first.v[2];
    }
    aspi::SetWindowsNT(true);
    aspi::AspiSimulationSet(Installed());
    EXPECT_FALSE(AspiCheck(false));
    EXPECT_FALSE(aspi::AspiLibraryLoaded()) << "the pass-through road never loads the library";
    aspi::SetWindowsNT(false);

    // Adapters reporting 15 and 16 targets; one CD-ROM at target 2 of the first.
    const FileSpec image = Spec("images", "cd.img");
    Write(image, akai::Partition({}));
    aspi::ScsiImagesSet({{image.path(), -1, false, 512}});
    aspi::AspiAdapter a15, a16;
    a15.max_targets = 15;
    a15.targets = {{2, 5, 0}};
    a16.max_targets = 16;
    aspi::AspiSimulationSet(Installed({a15, a16}));
    ASSERT_TRUE(AspiLoad());
    ScsiAdapterScan();
    ScsiDeviceScan();
    EXPECT_EQ(ScsiAdapterMaxTargets(0), 8);
    EXPECT_EQ(ScsiAdapterMaxTargets(1), 16);
    // The limit of 15 counts as 8 and 16 stays 16, so 8 + 16 = 24 entries; targets with nothing
    // attached have entries too.
    ASSERT_EQ(Scsi().devices->size(), 24u);
    EXPECT_EQ((*Scsi().devices)[0]->type, 31) << "an empty target";
    ScsiDevice* cd = nullptr;
    ASSERT_TRUE(ScsiDeviceFind(0, 5, &cd));
    EXPECT_EQ(cd->target, 2);
    EXPECT_EQ(cd->block_length, 2048u) << "512-byte blocks reported, 2048 recorded";
    EXPECT_STREQ(cd->vendor, "MIZAR");
    EXPECT_FALSE(ScsiDeviceFind(1, 5, &cd)) << "one CD-ROM only";
    EXPECT_TRUE(AspiSetTimeout(255, 255, 10));
    EXPECT_EQ(aspi::AspiTimeoutOf(255, 255), 10u);

    // UNIT ATTENTION fails at once; another failure is sent twice; a hanging request times out.
    uint8_t cdb[6];
    ScsiTestUnitReadyBlock(cdb);
    aspi::ScsiImages()[0].unit_attention = true;
    Scsi().requests_sent = 0;
    EXPECT_FALSE(AspiExecute(0, 2, 8, 0, nullptr, 6, cdb));
    EXPECT_EQ(Scsi().requests_sent, 1);
    aspi::ScsiImages()[0].not_ready = true;
    Scsi().requests_sent = 0;
    EXPECT_FALSE(AspiExecute(0, 2, 8, 0, nullptr, 6, cdb));
    EXPECT_EQ(Scsi().requests_sent, 2);
    aspi::AspiSimulation().adapters[0].targets[0].hang = true;
    Scsi().aspi_wait_ms = 20;
    EXPECT_FALSE(AspiExecute(0, 2, 8, 0, nullptr, 6, cdb)) << "a request that never completes fails";
}

TEST_F(AkaiTest, DrivesCommandBlocksAndNames) {
    const FileSpec image = Spec("images", "cd.img");
    Write(image, akai::Partition({}));
    aspi::ScsiImagesSet({{image.path()}});
    ScsiDriveScan();
    ScsiDrive* drive = nullptr;
    for (uint8_t n = 0; ScsiDriveFind(n, 5, &drive); ++n)
        if (drive->image >= 0) break;
    ASSERT_NE(drive, nullptr);
    int32_t h1 = -1, h2 = -1;
    // Opening twice yields one shared, counted handle: the first release must leave it open for
    // the other user and only the second sets it to -1.
    ASSERT_TRUE(ScsiDriveOpen(drive, h1));
    ASSERT_TRUE(ScsiDriveOpen(drive, h2));
    EXPECT_EQ(h1, h2);
    ScsiDriveRelease(drive);
    EXPECT_EQ(drive->handle, h1);
    ScsiDriveRelease(drive);
    EXPECT_EQ(drive->handle, -1);
    EXPECT_TRUE(ScsiDriveProbe(drive));

    uint8_t inquiry[6], read[10];
    ScsiInquiryBlock(inquiry);
    EXPECT_EQ(std::vector<uint8_t>(inquiry, inquiry + 6), (std::vector<uint8_t>{0x12, 0, 0, 0, 0x24, 0}));
    // AKAI block 5 is CD block 20 and is four blocks long. The SCSI command stores numbers high
    // byte first, so 20 lands in byte 5 and 4 in byte 8.
    ScsiRead10Block(read, 5 * 4, 4);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 10),
              (std::vector<uint8_t>{0x28, 0, 0, 0, 0, 20, 0, 0, 4, 0}));

    // 26 - 11 = 15 is the letter P, 10 a blank and 1 a digit. The blank inside the name is kept,
    // those at the end are dropped.
    const uint8_t piano[12] = {26, 19, 11, 24, 25, 10, 1, 10, 10, 10, 10, 10};
    EXPECT_EQ(AkaiNameToText(piano), "PIANO 1");
}

// A real drive (/dev/sr0), when the machine has one: listed, opened read-only and probed.
TEST_F(AkaiTest, ARealDriveIsListedAndProbed) {
    ScsiDriveScan();
    ScsiDrive* real = nullptr;
    if (!ScsiDriveFind(0, 5, &real) || real->image >= 0) GTEST_SKIP() << "no CD-ROM drive";
    const bool ready = ScsiDriveProbe(real);
    std::printf("drive %s: %s\n", real->root.c_str(), ready ? "ready" : "no disk");
    EXPECT_EQ(real->handle, -1) << "released after the probe";
}

TEST_F(AkaiTest, PartitionsVolumesFilesAndSampleHeaders) {
    akai::SampleDef s{"LOOPS", std::vector<int16_t>(1000, 100)};
    s.loops[1] = {900, 200, 0}; // dwell 0: not used
    s.loops[2] = {400, 100, 50};
    s.loops[5] = {800, 300, 50};
    // rate_valid keeps its default, so the header claims a valid rate of 0 and the reader has to
    // fall back on 44,100.
    s.rate = 0;
    const akai::Bytes sample = akai::SampleFile(s);
    akai::VolumeDef first{
        "FIRST", {{"LOOPS", kAkaiS3000Sample, sample}, {"B", 0x10, {1}}, {"C", 0x10, {1}}, {"D", 0x10, {1}}}};
    // Entries 3 and 7 leave gaps in the volume table; a reader that stopped at the first empty
    // entry would find no volume.
    first.entry = 3;
    akai::VolumeDef second{"SECOND", {}};
    second.entry = 7;
    akai::Bytes image = akai::Partition({first, second});
    // A second partition whose check words fail.
    akai::Bytes bad = akai::Partition({});
    // Byte 4 is the low byte of check word 1: 3333 is 0x0D05 and becomes 0x0D04. One wrong bit is
    // enough to keep the partition off the list.
    bad[4] ^= 1;
    image.insert(image.end(), bad.begin(), bad.end());
    ASSERT_NE(Open(image), nullptr);
    ASSERT_EQ(disk_->partitions.size(), 1u);
    EXPECT_EQ(disk_->partitions[0]->Name(), "Partition A");
    const auto& volumes = disk_->partitions[0]->volumes;
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0]->Name(), "FIRST");
    EXPECT_EQ(volumes[1]->Name(), "SECOND");
    EXPECT_EQ(volumes[0]->files.size(), 4u) << "the fifth entry has type 0";
    AkaiSample* smp = nullptr;
    ASSERT_TRUE(volumes[0]->FindSample("LOOPS", &smp));
    AkaiSampleInfo info;
    ASSERT_TRUE(smp->GetInfo(info));
    EXPECT_EQ(info.loops, 2);
    EXPECT_EQ(info.loop1_point, 400u);
    EXPECT_EQ(info.loop2_point, 800u) << "the second used loop, from record 5";
    EXPECT_EQ(info.loop2_length, 300u);
    EXPECT_EQ(info.rate, 44100u) << "rate valid with a rate of 0";
    std::vector<int16_t> words(2000);
    EXPECT_EQ(smp->ReadWords(words.data(), 990, 100), 10) << "cut at the sample's end";
    EXPECT_EQ(smp->ReadWords(words.data(), 1000, 10), 0);

    // A partition of size 0 and a keygroup count past the file's end end cleanly.
    akai::ProgramDef p{"LONG"};
    p.keygroups = {{0, 127, 0, 0, 0, 99, 0, {{"LOOPS"}}}};
    p.keygroup_count = 200;
    akai::Bytes zero = akai::Partition({{"V", {{"LONG", kAkaiS3000Program, akai::ProgramFile(p)}}}});
    // A size of 0 gives no distance to a following partition, so the disk opens with an empty
    // partition list.
    akai::Put16(zero.data(), 0);
    ASSERT_NE(Open(zero), nullptr);
    EXPECT_TRUE(disk_->partitions.empty());
    akai::Bytes one = akai::Partition({{"V", {{"LONG", kAkaiS3000Program, akai::ProgramFile(p)}}}});
    ASSERT_NE(Open(one), nullptr);
    AkaiProgram* program = nullptr;
    ASSERT_EQ(disk_->partitions.size(), 1u);
    ASSERT_TRUE(disk_->partitions[0]->volumes[0]->ProgramAt(0, &program));
    EXPECT_EQ(program->KeygroupCount(), 1);
    EXPECT_EQ(program->ZoneCount(), 1);

    // A read that fails counts as a read error.
    ASSERT_NE(Open(one, {"", 4, false, 2048}), nullptr);
    EXPECT_GT(disk_->errors, 0);
}

TEST_F(AkaiTest, ConversionUnits) {
    // Ten steps are about one dB, but not exactly: 50 gives 6, so a plain division by ten would
    // fail here.
    EXPECT_EQ(AkaiLoudnessToDb(10), 1);
    EXPECT_EQ(AkaiLoudnessToDb(-20), -2);
    EXPECT_EQ(AkaiLoudnessToDb(50), 6);
    EXPECT_EQ(AkaiLoudnessToDb(-50), -6);
    int32_t semis = 0, cents = 0;
    // Tuning counts 256ths of a semitone: 192 is 75 cents, nearer to the next semitone, so 1 and
    // -25; -200 is about -78 cents, so -1 and +22.
    AkaiTuneSplit(192, semis, cents);
    EXPECT_EQ(semis, 1);
    EXPECT_EQ(cents, -25);
    AkaiTuneSplit(-200, semis, cents);
    EXPECT_EQ(semis, -1);
    EXPECT_EQ(cents, 22);
    EXPECT_EQ(AkaiTimeToMs(50), 165);
    EXPECT_EQ(AkaiTimeToMs(80), 2784);
}

TEST_F(AkaiTest, ProgramsBecomeInstrumentsWithTheirSamples) {
    const auto left = SoxWords(3000, 44100, "left"), right = SoxWords(2500, 44100, "right");
    const auto mono = SoxWords(2000, 32000, "mono");
    akai::SampleDef l{"PIANO-L", left}, r{"PIANO-R", left}, m{"FLUTE", mono};
    r.words = right; // shorter than its left, which plays as far and holds more
    // Left stores 3000 words but plays 2500, as many as the right one has; the extracted stereo
    // file must still keep the 3000.
    l.play_end = 2500;
    m.rate = 32000;
    // The point is where the loop ends: 1500 less a length of 500 starts it at 1000, as checked
    // further down.
    m.loops[0] = {1500, 500, 50};
    akai::SampleDef fast{"FAST", mono};
    fast.rate = 48000;
    akai::ProgramDef stereo{"PIANO", 5, 0, 15};
    akai::ZoneDef zl{"PIANO-L"}, zr{"PIANO-R"};
    zl.pan = -50;
    zr.pan = 50;
    stereo.keygroups = {{0, 127, 0, 10, 20, 99, 30, {zl, zr}}};
    akai::ProgramDef flute{"FLUTE", 5, 0, 7};
    akai::ZoneDef zf{"FLUTE"};
    zf.loudness = 10;
    akai::ZoneDef zq{"FAST"};
    zq.loudness = -20;
    flute.keygroups = {{0, 60, 0, 0, 0, 99, 0, {zf}}, {61, 127, 0, 0, 0, 99, 0, {zq, zf, zf}}};
    akai::VolumeDef v{"KEYS",
                      {{"PIANO", kAkaiS3000Program, akai::ProgramFile(stereo)},
                       {"FLUTE", kAkaiS3000Program, akai::ProgramFile(flute)},
                       {"PIANO-L", kAkaiS3000Sample, akai::SampleFile(l)},
                       {"PIANO-R", kAkaiS3000Sample, akai::SampleFile(r)},
                       {"FLUTE", kAkaiS3000Sample, akai::SampleFile(m)},
                       {"FAST", kAkaiS3000Sample, akai::SampleFile(fast)}}};
    const akai::Bytes image = akai::Partition({v});
    ASSERT_NE(Open(image), nullptr);
    AkaiVolume* volume = disk_->partitions.at(0)->volumes.at(0).get();
    AkaiProgram *piano = nullptr, *fl = nullptr;
    ASSERT_TRUE(volume->ProgramAt(0, &piano));
    ASSERT_TRUE(volume->ProgramAt(1, &fl));

    AkaiConversion c;
    ASSERT_EQ(AkaiProgramConvert(c, volume, piano, true), 1);
    // The table has 17 places for each program number, then the channel: program 5 on channel 0 is
    // place 85. The flute has the same numbers and so meets the piano there.
    SamplerInstrument* in = c.table[5 * 17 + 0];
    ASSERT_NE(in, nullptr);
    auto* z = static_cast<SamplerZone*>(in->heads[kKindZone]);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->next, nullptr) << "one zone for the pair";
    EXPECT_EQ(z->s8(zone::kPan), 0);
    EXPECT_EQ(z->sample->name(), "PIANO.wav");
    EXPECT_EQ(z->group->u8(group::kVoices), 8) << "16 voices halved";
    SF_INFO info;
    const auto frames = ReadFrames(z->sample->folder() + z->sample->name(), info);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 3000);
    // Steps of 499 end at 2994, past the right half's 2500 words, so its silence is tested as
    // well.
    for (size_t i = 0; i < 3000; i += 499) {
        EXPECT_EQ(frames[2 * i], left[i]);
        EXPECT_EQ(frames[2 * i + 1], i < right.size() ? right[i] : 0)
            << "the shorter right half ends in silence";
    }

    // Merged: the flute joins the piano's instrument as a second group; mono, with its units.
    ASSERT_EQ(AkaiProgramConvert(c, volume, fl, true), 1);
    std::vector<SamplerZone*> zones;
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
        zones.push_back(static_cast<SamplerZone*>(o));
    // One piano zone, one from the flute's first keygroup and three from its second; zones[2] is
    // therefore the FAST one.
    ASSERT_EQ(zones.size(), 5u);
    EXPECT_EQ(zones[1]->s8(zone::kVolume), 1);
    EXPECT_EQ(zones[2]->s8(zone::kVolume), -2);
    // 32,000 Hz: +1421/256 semitone is 5 semitones and 55 cents, so 6 and -45.
    EXPECT_EQ(zones[1]->s8(zone::kCoarseTune) * 100 + zones[1]->s8(zone::kFineTune), 555);
    // The rate goes into the tuning: 44,100 over 48,000 is -1.467 semitones, cut to -375/256,
    // which is -146 whole cents and not -147.
    EXPECT_EQ(zones[2]->s8(zone::kCoarseTune) * 100 + zones[2]->s8(zone::kFineTune), -146)
        << "48,000 Hz: -375";
    EXPECT_EQ(zones[1]->u32(zone::kLoopStart), 1000u);
    EXPECT_EQ(zones[1]->u32(zone::kLoopEnd), 1500u);
    EXPECT_NE(zones[1]->s8(zone::kPan), 0 + 1) << "a mono zone keeps its own pan";

    mizar::app::Preferences().bytes[kAkaiHeadRoom] = 1; // -9 dB
    // Two merged programs take the volume's name, KEYS; a program alone, as in the loop below,
    // keeps its own.
    AkaiInstrumentsFinish(c, "", "KEYS");
    ASSERT_EQ(c.saved.size(), 1u);
    EXPECT_EQ(c.saved[0].name, "KEYS.kvq");
    EXPECT_TRUE(fs::exists(c.saved[0].path()));
    // One program converted twice: a file of its own beside the first.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(AkaiProgramConvert(c, volume, piano, true), 1);
        AkaiInstrumentsFinish(c, "", "KEYS");
    }
    ASSERT_EQ(c.saved.size(), 3u);
    EXPECT_EQ(c.saved[1].name, "PIANO.kvq");
    EXPECT_EQ(c.saved[2].name, "PIANO #2.kvq");

    // libsndfile reads the files at their rate and length.
    const std::string samples = dir_.string() + "/data/AKAI Samples/KEYS/";
    for (const char* name : {"PIANO.wav", "FLUTE.wav", "FAST.wav"})
        EXPECT_TRUE(fs::exists(samples + name)) << name;
    // The audio keeps its own 32,000 Hz and its words unchanged; the difference in rate lives only
    // in the zone's tuning.
    const auto flute_frames = ReadFrames(samples + "FLUTE.wav", info);
    EXPECT_EQ(info.samplerate, 32000);
    EXPECT_EQ(flute_frames, mono);
    // libsndfile's instrument data: the root key and the loop.
    SNDFILE* f = sf_open((samples + "FLUTE.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    SF_INSTRUMENT inst{};
    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    sf_close(f);
    EXPECT_EQ(inst.basenote, 60);
    ASSERT_EQ(inst.loop_count, 1);
    EXPECT_EQ(inst.loops[0].start, 1000u);
}

// An S1000 volume, which libakai reads too: akaiextract finds the same audio at the same rate.
TEST_F(AkaiTest, AkaiextractFindsTheSameAudio) {
    if (std::system("command -v akaiextract >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "akaiextract is not installed";
    const auto mono = SoxWords(2000, 32000, "mono");
    std::vector<int16_t> ramp(4321);
    // The ramp climbs by 97 from -32768 and wraps: word 675 is 32707, word 676 is -32732. It
    // covers both signs and nearly the full range, so swapped bytes or a lost sign would show.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(int(i * 97 % 65536) - 32768);
    akai::SampleDef a{"VOICE", mono}, b{"RAMP", ramp};
    a.rate = 32000;
    b.rate = 22050;
    akai::ProgramDef program{"CHOIR", 0, 0, 15};
    program.keygroups = {{0, 60, 0, 0, 0, 99, 0, {{"VOICE"}}}, {61, 127, 0, 0, 0, 99, 0, {{"RAMP"}}}};
    const akai::Bytes image =
        akai::Partition({{"OLD",
                          {{"CHOIR", kAkaiS1000Program, akai::ProgramFile(program, 150)},
                           {"VOICE", kAkaiS1000Sample, akai::SampleFile(a, 150)},
                           {"RAMP", kAkaiS1000Sample, akai::SampleFile(b, 150)}}}});
    ASSERT_NE(Open(image), nullptr);
    AkaiVolume* volume = disk_->partitions.at(0)->volumes.at(0).get();
    AkaiProgram* choir = nullptr;
    ASSERT_TRUE(volume->ProgramAt(0, &choir));
    AkaiConversion c;
    ASSERT_EQ(AkaiProgramConvert(c, volume, choir, true), 1);
    AkaiInstrumentsFinish(c, "", "OLD");

    const std::string out = Folder("akaiextract");
    const std::string cmd = "echo y | akaiextract '" + Spec("images", "disk0.img").path() + "' '" + out +
                            "x' >'" + out + "log.txt' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream log_file(out + "log.txt");
    const std::string log{std::istreambuf_iterator<char>(log_file), {}};
    const std::string samples = dir_.string() + "/data/AKAI Samples/OLD/";
    for (const char* name : {"VOICE", "RAMP"}) {
        SF_INFO ours, theirs;
        const auto mine = ReadFrames(samples + name + ".wav", ours);
        const auto other = ReadFrames(out + "x/" + name + ".wav", theirs);
        // Checked first because ReadFrames gives an empty vector for a missing file, and two
        // missing files would compare as equal.
        ASSERT_FALSE(other.empty()) << name << "\n" << log;
        EXPECT_EQ(mine, other) << name;
        EXPECT_EQ(ours.channels, theirs.channels) << name;
        // It writes every file at 44,100 Hz; the rate it read is in its listing.
        const std::string listed = "Number of samples: " + std::to_string(ours.frames) + " (" +
                                   std::to_string(ours.samplerate) + " Hz)";
        EXPECT_NE(log.find(listed), std::string::npos) << listed << "\n" << log;
    }
}

} // namespace
