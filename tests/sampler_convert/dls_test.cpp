/*
 * Tests the conversion of DLS and Giga files into instruments and extracted WAVE files. A test
 * builds the file's bytes with the dls writers; Convert stores them under the test's folder, puts
 * a fresh instrument in in_ and runs SampleCellBankConvert on both. The outcome is then read from
 * the object lists of in_ and from the files on disk, with libsndfile, sox and, where installed,
 * gigextract as outside readers. Each Convert replaces in_, so zones and groups fetched before it
 * must not be used after it.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "../sampler/sampler_test_support.h"
#include "dls_writer.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"

using namespace mizar::sampler;
using mizar::app::FileSpec;
namespace fs = std::filesystem;

namespace {

// Convert returns this for a finished conversion; the tests below also see 0 for a file of another
// kind and -1 for one given up.
constexpr int32_t kConverted = 1;

std::vector<int16_t> Tone(int frames, double hz, double amplitude = 3000) {
    // Rounds to the nearest sample value; the amplitude has to stay within 32767 for the cast to
    // hold.
    std::vector<int16_t> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[size_t(i)] = int16_t(std::lrint(amplitude * std::sin(2 * M_PI * hz * i / 44100)));
    return x;
}

struct WaveRead {
    SF_INFO info{};
    std::vector<int16_t> frames;
    SF_INSTRUMENT instrument{};
    bool has_instrument = false;
};
WaveRead ReadWave(const std::string& path) {
    WaveRead w;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
    if (!f) return w;
    w.frames.resize(size_t(w.info.frames * w.info.channels));
    sf_readf_short(f, w.frames.data(), w.info.frames);
    // SF_TRUE comes back only when the file carries instrument data, so has_instrument tells a
    // missing root key from a zeroed one.
    w.has_instrument = sf_command(f, SFC_GET_INSTRUMENT, &w.instrument, sizeof w.instrument) == SF_TRUE;
    sf_close(f);
    return w;
}

// sox's own reading of a file: channels, rate, frames and encoding.
std::string SoxInfo(const std::string& path) {
    const std::string cmd = "sox --i '" + path + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Unless told otherwise the wave plays at its own pitch on key 60 with no fine tune or gain;
// `wave` counts from 0 in the file's wave list.
dls::Bytes PlainRegion(int key_low, int key_high, uint32_t wave, dls::Bytes wsmp = dls::Wsmp(60, 0, 0)) {
    return dls::Region({dls::Rgnh(key_low, key_high), wsmp, dls::Wlnk(wave)});
}

class DlsTest : public sampler_test::SamplerTest {
protected:
    void TearDown() override {
        // The base class resets the sampler state, which destroys instruments still in memory; in_
        // has to release its own first or it would be destroyed twice.
        in_.reset();
        SamplerTest::TearDown();
    }
    int32_t Convert(const std::string& name, const dls::Bytes& file, const std::string& folder = "banks") {
        file_ = Spec(folder, name);
        Write(file_, file);
        in_.reset(SamplerInstrumentConstruct(true));
        return SampleCellBankConvert(in_.get(), file_);
    }
    template <typename T> std::vector<T*> Objects(int kind) const {
        // `kind` must belong to T, as the static_cast checks nothing. The order is that of the
        // instrument's list.
        std::vector<T*> out;
        for (SamplerObject* o = in_->heads[kind]; o; o = o->next)
            out.push_back(static_cast<T*>(o));
        return out;
    }
    std::string Samples(const std::string& file) {
        return dir_.string() + "/data/DLS-Giga Samples/" + file + ".wve/";
    }
    FileSpec file_;
    std::unique_ptr<SamplerInstrument> in_;
};

TEST_F(DlsTest, OneInstrumentBesideTheFileThreeInItsFolderAndAudioOnce) {
    const auto a = Tone(1500, 220), b = Tone(900, 330);
    const std::vector<dls::Wave> waves = {{"Low", dls::Frames(a)}, {"High.wav", dls::Frames(b)}};
    const auto one =
        dls::File({dls::Instrument("Organ", {PlainRegion(0, 59, 0), PlainRegion(60, 127, 1)})}, waves);
    ASSERT_EQ(Convert("Organ.dls", one), kConverted);
    EXPECT_EQ(in_->spec.path(), file_.folder + "Organ.kvq");
    EXPECT_EQ(in_->name(), "Organ");
    const auto zones = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[1]->u8(zone::kKeyLow), 60);
    EXPECT_EQ(zones[1]->sample->name(), "High.wav") << "one .wav only";
    for (auto [name, frames] : {std::pair{"Low.wav", &a}, std::pair{"High.wav", &b}}) {
        const std::string path = Samples("Organ") + name;
        const WaveRead w = ReadWave(path);
        EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << name;
        EXPECT_EQ(w.frames, *frames) << name;
        const std::string sox = SoxInfo(path);
        // Matched with sox's own column spacing, so the blanks before the colon are part of the
        // check.
        EXPECT_NE(sox.find("Sample Rate    : 44100"), std::string::npos) << sox;
        EXPECT_NE(sox.find("16-bit Signed Integer PCM"), std::string::npos) << sox;
        EXPECT_NE(sox.find(std::to_string(frames->size()) + " samples"), std::string::npos) << sox;
    }
    // Converting again uses the files of the first conversion: none is written anew.
    const std::string low = Samples("Organ") + "Low.wav";
    // An hour back, so that a rewrite shows even where the clock of the file system is coarse; the
    // stamp is read back because that system may round it.
    fs::last_write_time(low, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = fs::last_write_time(low);
    ASSERT_EQ(Convert("Organ.dls", one), kConverted);
    EXPECT_EQ(fs::last_write_time(low), stamp);

    const auto three = dls::File({dls::Instrument("Bass", {PlainRegion(0, 127, 0)}),
                                  dls::Instrument("Lead", {PlainRegion(0, 127, 1)}),
                                  dls::Instrument("Pad", {PlainRegion(0, 127, 0)})},
                                 waves);
    ASSERT_EQ(Convert("Set.dls", three), kConverted);
    EXPECT_EQ(FilesBelow(file_.folder + "Set.bk"),
              (std::vector<std::string>{"Bass.kvq", "Lead.kvq", "Pad.kvq"}));
    EXPECT_EQ(in_->spec.path(), file_.folder + "Set.bk/Bass.kvq");
}

TEST_F(DlsTest, TuningLevelsEnvelopeAndLoop) {
    const std::vector<dls::Wave> waves = {{"Tone", dls::Frames(Tone(2000, 440))}};
    // Fine tune -51 cents, gain +6 dB, a loop of 500 frames from 1000, an attack of 0 time-cents.
    const auto file = dls::File(
        {dls::Instrument("Flute",
                         {dls::Region({dls::Rgnh(10, 90, 20, 100),
                                       dls::Wsmp(67, -51, 6 * 655360, {{1000, 500}}), dls::Wlnk(0)})},
                         {dls::Art1({{0x206, 0}, {0x20A, 500 * 65536}})})},
        waves);
    ASSERT_EQ(Convert("Flute.dls", file), kConverted);
    const auto zones = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(zones.size(), 1u);
    SamplerZone* z = zones[0];
    // -51 cents lies past half a semitone, so it becomes one semitone down and 49 cents up.
    EXPECT_EQ(z->s8(zone::kCoarseTune), -1);
    EXPECT_EQ(z->s8(zone::kFineTune), 49);
    EXPECT_EQ(z->u8(zone::kKeyNote), 67);
    // Gain is stored in 655360ths of a dB: 6 * 655360 comes back as 6.
    EXPECT_EQ(z->s8(zone::kVolume), 6);
    EXPECT_EQ(z->u8(zone::kKeyLow), 10);
    // The zones of a layer share their velocity range: it moves into their group.
    ASSERT_NE(z->group, nullptr);
    EXPECT_EQ(z->group->u8(group::kVelLow), 20);
    EXPECT_EQ(z->group->u8(group::kVelHigh), 100);
    EXPECT_FALSE(z->u8(zone::kFlags) & zone::kVelocityRange);
    EXPECT_EQ(z->u32(zone::kLoopStart), 1000u);
    // Start 1000 plus length 500: the end is one past the last frame of the loop, 1499.
    EXPECT_EQ(z->u32(zone::kLoopEnd), 1500u);
    EXPECT_EQ(z->u8(zone::kLoopFlags) & zone::kLoopOn, zone::kLoopOn);
    EXPECT_EQ(z->u32(zone::kSampleEnd), 2000u);
    // The extracted file carries the wave's root key and loop for other programs too.
    const WaveRead w = ReadWave(z->sample->folder() + z->sample->name());
    ASSERT_TRUE(w.has_instrument);
    EXPECT_EQ(w.instrument.basenote, 60) << "no 'wsmp' or 'smpl' of its own: middle C";
    // Time-cents are logarithmic: 0 stands for one second, not for no time, so a given 0 must
    // differ from a time left out, as the decay is.
    EXPECT_EQ(z->u32(zone::kAttack), 650u) << "0 time-cents";
    EXPECT_EQ(z->u32(zone::kDecay), 0u) << "a time not given";
    // The level is given as 500 tenths of a percent, scaled by 65536.
    EXPECT_EQ(z->u8(zone::kSustainLevel), 50);

    // Each call converts again and so ends the life of z and the zones above. {99, 99} marks a
    // conversion without zones, a pair no tuning here gives.
    const auto fold = [&](int cents) {
        const auto f =
            dls::File({dls::Instrument("T", {PlainRegion(0, 127, 0, dls::Wsmp(60, cents, 0))})}, waves);
        EXPECT_EQ(Convert("Fold.dls", f), kConverted);
        const auto zs = Objects<SamplerZone>(kKindZone);
        return zs.empty() ? std::pair{99, 99}
                          : std::pair{int(zs[0]->s8(zone::kCoarseTune)), int(zs[0]->s8(zone::kFineTune))};
    };
    // Fine tune stays within half a semitone: -130 splits as -100 - 30, but -180 as -200 + 20.
    EXPECT_EQ(fold(-130), (std::pair{-1, -30}));
    EXPECT_EQ(fold(-180), (std::pair{-2, 20}));
    EXPECT_EQ(fold(75), (std::pair{1, -25}));
}

TEST_F(DlsTest, GigaDimensionsBecomeGroups) {
    const std::vector<dls::Wave> waves = {{"Soft", dls::Frames(Tone(800, 200))},
                                          {"Loud", dls::Frames(Tone(800, 300))},
                                          {"Pedal", dls::Frames(Tone(800, 400))},
                                          {"Up", dls::Frames(Tone(800, 500))}};
    const auto wsmp = dls::Wsmp(60, 0, 0);
    // Key switch of 4 values from key 36, each its own wave; pans 63 and 127 on the first two.
    std::vector<dls::Bytes> ks = {dls::Rgnh(0, 127), wsmp, dls::Wlnk(0),
                                  dls::Lnk3({{0x85, 2}}, {0, 1, 2, 3})};
    // Two bits in Lnk3 make four values, so four '3ewl' lists follow; list i goes with value i.
    for (int i = 0; i < 4; ++i) {
        dls::DimValues v;
        v.pan = i == 0 ? 63 : i == 1 ? 127 : 0;
        ks.push_back(dls::Ewl3(wsmp, v));
    }
    const auto keys =
        dls::File({dls::Instrument("Switch", {dls::Region(ks)}, {dls::Ewg3(0, 2, 36)})}, waves, {}, true);
    ASSERT_EQ(Convert("Switch.gig", keys), kConverted);
    const auto groups = Objects<SamplerGroup>(kKindGroup);
    ASSERT_EQ(groups.size(), 4u);
    const char* names[] = {"Key C  1", "Key C# 1", "Key D  1", "Key D# 1"};
    for (int i = 0; i < 4; ++i) {
        // The name gives the key itself: 36 is C 1, padded so that naturals and sharps have one
        // width.
        EXPECT_EQ(groups[size_t(i)]->name(), names[i]);
        EXPECT_EQ(groups[size_t(i)]->u8(group::kSelectBy1), group::kSelectNote_);
        EXPECT_EQ(groups[size_t(i)]->u8(group::kSelectNote), 36 + i);
    }
    const auto zones = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(zones.size(), 4u);
    // Source pan 63 becomes 100 and 127 becomes -100, so the value is not one straight scale from
    // 0 to 127.
    EXPECT_EQ(zones[0]->s8(zone::kPan), 100);
    EXPECT_EQ(zones[1]->s8(zone::kPan), -100);

    // Two sustain-pedal splits: controller 64 below and from 64.
    std::vector<dls::Bytes> pedal = {dls::Rgnh(0, 127),   wsmp,
                                     dls::Wlnk(0),        dls::Lnk3({{0x40, 1}}, {0, 1}),
                                     dls::Ewl3(wsmp, {}), dls::Ewl3(wsmp, {})};
    ASSERT_EQ(
        Convert("Pedal.gig", dls::File({dls::Instrument("Pedal", {dls::Region(pedal)})}, waves, {}, true)),
        kConverted);
    const auto pg = Objects<SamplerGroup>(kKindGroup);
    ASSERT_EQ(pg.size(), 2u);
    EXPECT_EQ(pg[0]->name(), "Sustain pedal #1");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pg[size_t(i)]->u8(group::kSelectBy1), group::kSelectCtrl);
        EXPECT_EQ(pg[size_t(i)]->u8(group::kSelectController), 64);
        // Bytes 86 and 87 are the low and high controller limits: 0 to 63 for the first group, 64
        // to 127 for the second.
        EXPECT_EQ(pg[size_t(i)]->u8(86), 64 * i);
        EXPECT_EQ(pg[size_t(i)]->u8(87), 64 * i + 63);
    }

    // Four velocity splits without limits share the range evenly.
    std::vector<dls::Bytes> vel = {dls::Rgnh(0, 127), wsmp, dls::Wlnk(0),
                                   dls::Lnk3({{0x82, 2}}, {0, 1, 2, 3})};
    for (int i = 0; i < 4; ++i) {
        dls::DimValues v;
        // 0 stands for no limit given; the 128 velocities then split into four parts of 32, which
        // end at 31, 63, 95 and 127.
        v.vel_upper = 0;
        vel.push_back(dls::Ewl3(wsmp, v));
    }
    ASSERT_EQ(Convert("Vel.gig", dls::File({dls::Instrument("Vel", {dls::Region(vel)})}, waves, {}, true)),
              kConverted);
    const auto vz = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(vz.size(), 4u);
    const int highs[] = {31, 63, 95, 127};
    for (size_t i = 0; i < 4; ++i) {
        const SamplerZone* z = vz[i];
        // The range can sit in the zone or in its group: a zone without the kVelocityRange flag
        // takes the group's, and one with it, or without a group, its own.
        const int low = z->group && !(z->u8(zone::kFlags) & zone::kVelocityRange)
                            ? z->group->u8(group::kVelLow)
                            : z->u8(zone::kVelLow);
        const int high = z->group && !(z->u8(zone::kFlags) & zone::kVelocityRange)
                             ? z->group->u8(group::kVelHigh)
                             : z->u8(zone::kVelHigh);
        EXPECT_EQ(high, highs[i]) << i;
        EXPECT_EQ(low, i == 0 ? 0 : highs[i - 1] + 1) << i;
    }
}

TEST_F(DlsTest, GigaDecompressEachModeAndCompressedWaves) {
    const auto left = Tone(2048, 100, 2000), right = Tone(2048, 150, 1500);
    std::vector<int16_t> interleaved;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    const dls::Bytes expected = dls::Frames(interleaved);
    for (int16_t mode : {int16_t(0), int16_t(1), int16_t(0x100), int16_t(0x101)}) {
        const dls::Bytes block = dls::GigaBlock(mode, left, right);
        std::vector<uint8_t> out;
        // The result is a byte count: 2048 frames of two 16-bit samples are 8192.
        EXPECT_EQ(GigaDecompress(block.data(), int64_t(block.size()), out), int64_t(expected.size())) << mode;
        EXPECT_EQ(out, expected) << mode;
        // A block cut short decodes the frames it holds.
        EXPECT_GT(GigaDecompress(block.data(), int64_t(block.size()) - 7, out), 0) << mode;
        // `out` held the full block before this call, so a smaller size also shows that it is
        // refilled, not appended to.
        EXPECT_LT(out.size(), expected.size());
    }

    // A compressed stereo wave of two blocks and a short third is extracted decoded.
    const auto l3 = Tone(4096 + 100, 120, 2500), r3 = Tone(4096 + 100, 90, 2500);
    dls::Bytes data;
    std::vector<int16_t> want;
    for (size_t at = 0; at < l3.size(); at += 2048) {
        // 4196 frames make two blocks of 2048 and a last one of 100.
        const size_t n = std::min<size_t>(2048, l3.size() - at);
        std::vector<int16_t> l(l3.begin() + long(at), l3.begin() + long(at + n)),
            r(r3.begin() + long(at), r3.begin() + long(at + n));
        // The first block has another mode than the rest, so the mode has to be read anew for each
        // block.
        const dls::Bytes b = dls::GigaBlock(at == 0 ? 0x101 : 1, l, r);
        data.insert(data.end(), b.begin(), b.end());
        for (size_t i = 0; i < n; ++i) {
            want.push_back(l[i]);
            want.push_back(r[i]);
        }
    }
    dls::Wave stereo{"Stereo", data, 2};
    stereo.compressed = true;
    const auto file = dls::File({dls::Instrument("Pack", {PlainRegion(0, 127, 0)})}, {stereo}, {}, true);
    ASSERT_EQ(Convert("Pack.gig", file), kConverted);
    const WaveRead w = ReadWave(Samples("Pack") + "Stereo.wav");
    EXPECT_EQ(w.info.channels, 2);
    EXPECT_EQ(w.frames, want);
    // gigtools' own extraction of the same file gives the same frames.
    if (std::system("command -v gigextract >/dev/null 2>&1") == 0) {
        const std::string out = Folder("gigextract");
        ASSERT_EQ(std::system(("gigextract '" + file_.path() + "' '" + out + "' >/dev/null 2>&1").c_str()),
                  0);
        EXPECT_EQ(ReadWave(out + "1_Stereo.wav").frames, want);
    }

    // A compressed mono wave cannot be: the conversion ends and builds no instrument.
    dls::Wave mono{"Mono", data, 1};
    mono.compressed = true;
    EXPECT_EQ(
        Convert("Mono.gig", dls::File({dls::Instrument("Mono", {PlainRegion(0, 127, 0)})}, {mono}, {}, true)),
        -1);
    EXPECT_FALSE(fs::exists(file_.folder + "Mono.kvq"));
    EXPECT_FALSE(mizar::app::AlertTestLog().empty()) << "the error is shown";
}

TEST_F(DlsTest, NamesFromTheFileStayInsideAndNeverClobber) {
    // Different lengths tell the two waves named alike apart: each zone must play its own audio.
    const auto a = Tone(700, 250), b = Tone(600, 350);
    const std::vector<dls::Wave> waves = {
        {"../../Escape", dls::Frames(a)}, {"../../Escape", dls::Frames(b)}, {"", dls::Frames(a)}};
    const auto file = dls::File(
        {dls::Instrument("..", {PlainRegion(0, 40, 0), PlainRegion(41, 80, 1), PlainRegion(81, 127, 2)}),
         dls::Instrument("..\\..\\up/x", {PlainRegion(0, 127, 1)}, {}, 0x100),
         dls::Instrument("Kit", {PlainRegion(0, 127, 0)}, {}, 0x80000000u)},
        waves);
    // Taken before Convert writes the bank, which is why the bank itself is among the files
    // allowed below.
    const auto before = FilesBelow(dir_);
    ASSERT_EQ(Convert("Hostile.dls", file), kConverted);
    std::set<std::string> added;
    for (const std::string& f : FilesBelow(dir_))
        if (!std::count(before.begin(), before.end(), f)) added.insert(f);
    // Two levels up from Hostile.wve is the data folder, still inside the test's folder, so a wave
    // written to "../../Escape" would appear in this list and fail.
    for (const std::string& f : added)
        EXPECT_TRUE(f.rfind("banks/Hostile.bk/", 0) == 0 ||
                    f.rfind("data/DLS-Giga Samples/Hostile.wve/", 0) == 0 || f == "banks/Hostile.dls")
            << f;
    // Three waves, three files: two of one name do not share one; a wave without a name gets
    // its number.
    const auto samples = FilesBelow(Samples("Hostile"));
    EXPECT_EQ(samples.size(), 3u);
    EXPECT_TRUE(std::count(samples.begin(), samples.end(), "__003__.wav"));
    // Banks 0, 0x100 and a drum bank: one subfolder each.
    EXPECT_TRUE(fs::exists(file_.folder + "Hostile.bk/0000"));
    // Bank folders carry the number in four decimal digits: 0x100 is 0256. The top bit of the bank
    // word marks drums and is not part of the number.
    EXPECT_TRUE(fs::exists(file_.folder + "Hostile.bk/0256"));
    EXPECT_TRUE(fs::exists(file_.folder + "Hostile.bk/0000 Drums/Kit.kvq"));
    const auto zones = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(ReadWave(zones[0]->sample->folder() + zones[0]->sample->name()).frames, a);
    EXPECT_EQ(ReadWave(zones[1]->sample->folder() + zones[1]->sample->name()).frames, b);
}

TEST_F(DlsTest, DamagedFilesAreRefusedWithoutHarm) {
    const std::vector<dls::Wave> waves = {{"Tone", dls::Frames(Tone(800, 300))}};
    const auto wsmp = dls::Wsmp(60, 0, 0);
    // More '3ewl' lists than the table has slots, and dimension bits past five.
    std::vector<dls::Bytes> many = {dls::Rgnh(0, 127), wsmp, dls::Wlnk(0),
                                    dls::Lnk3({{0x82, 4}, {0x81, 4}}, std::vector<uint32_t>(32, 0))};
    // The dimensions ask for 4 + 4 = 8 bits, 256 combinations, against 32 wave slots, and 40 lists
    // follow; the converter has to stop at the 32.
    for (int i = 0; i < 40; ++i)
        many.push_back(dls::Ewl3(wsmp, {}));
    ASSERT_EQ(Convert("Many.gig", dls::File({dls::Instrument("Many", {dls::Region(many)})}, waves, {}, true)),
              kConverted);
    EXPECT_LE(Objects<SamplerZone>(kKindZone).size(), 32u);

    const auto good = dls::File({dls::Instrument("A", {PlainRegion(0, 127, 0)})}, waves);
    EXPECT_EQ(Convert("Wave.dls", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), 0)
        << "not a DLS file";
    // The cuts fall right after the form type, among the first chunks, half way and near the end.
    // What a cut file yields is left open, converted or given up; it still says DLS, so 0 would be
    // wrong.
    for (size_t cut : {size_t(12), size_t(30), good.size() / 2, good.size() - 9, good.size() - 1}) {
        const int32_t r = Convert("Cut.dls", dls::Bytes(good.begin(), good.begin() + long(cut)));
        EXPECT_TRUE(r == -1 || r == kConverted) << cut;
    }
    // Lists nested past any real file's depth end the parse.
    dls::Bytes deep = dls::List("ins ", {dls::Insh(0, 0, 0)});
    // Wraps the list in itself 200 times; a parser that follows lists by recursion needs a depth
    // limit, or nesting like this could exhaust the stack.
    for (int i = 0; i < 200; ++i)
        deep = dls::List("lrgn", {deep});
    EXPECT_EQ(Convert("Deep.dls", dls::File({deep}, waves)), -1);
    // A child larger than its parent.
    dls::Bytes wild = good;
    const std::string rgnh = "rgnh";
    const auto at = std::search(wild.begin(), wild.end(), rgnh.begin(), rgnh.end()) - wild.begin();
    // The size follows the four letters, low byte first, so at + 6 is its third byte: 0x40 there
    // adds 0x400000, far more than the file holds.
    wild[size_t(at + 6)] = 0x40;
    EXPECT_EQ(Convert("Wild.dls", wild), -1);
}

} // namespace
