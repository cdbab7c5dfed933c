/*
 * Banks are built in memory, written into the test's own folder and converted, and the outcome is
 * checked from both sides: the zones and groups of the instrument left in memory, and the
 * instrument and WAVE files on disk. SoundFontTest carries the converted instrument and the bank's
 * path from Convert to the checks, and ReadWave reads the written samples back with libsndfile,
 * independently of the sampler. The made-up banks cover file placement, stereo pairing, tuning,
 * units, names and damaged input. The last test takes a real bank and compares its samples by
 * hash.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "../sampler/sampler_test_support.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sf2_writer.h"

using namespace mizar::sampler;
using mizar::app::FileSpec;
namespace fs = std::filesystem;

namespace {

// What the menu's conversion answers for a bank converted into instrument files.
constexpr int32_t kConverted = 1;

// The sine is computed at 44100 Hz whatever rate the sample later declares. Different pitches or
// lengths give the samples different data, by which the tests tell them apart.
std::vector<int16_t> Tone(int frames, double hz, double amplitude = 8000) {
    std::vector<int16_t> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[size_t(i)] = int16_t(std::lrint(amplitude * std::sin(2 * M_PI * hz * i / 44100)));
    return x;
}

// The instrument generator is appended after `gens`, because it has to be the last one in a preset
// zone. The preset has this one zone and the number 0, so several presets of a bank share a
// number.
sf2::Preset PresetOf(const std::string& name, uint16_t instrument, std::vector<sf2::Gen> gens = {}) {
    gens.push_back({41, instrument});
    return {name, 0, {{gens}}};
}

// `frames` is interleaved: frame i of a stereo file is at 2 * i (left) and 2 * i + 1 (right).
struct Wave {
    SF_INFO info{};
    std::vector<int16_t> frames;
    SF_INSTRUMENT instrument{};
    bool has_instrument = false;
};
// A file that cannot be opened gives a Wave with no frames, so a missing file shows up as a failed
// comparison in the caller.
Wave ReadWave(const std::string& path) {
    Wave w;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
    if (!f) return w;
    w.frames.resize(size_t(w.info.frames * w.info.channels));
    sf_readf_short(f, w.frames.data(), w.info.frames);
    w.has_instrument = sf_command(f, SFC_GET_INSTRUMENT, &w.instrument, sizeof w.instrument) == SF_TRUE;
    sf_close(f);
    return w;
}

class SoundFontTest : public sampler_test::SamplerTest {
protected:
    void TearDown() override {
        in_.reset(); // before the state's reset destroys the instruments left in memory
        SamplerTest::TearDown();
    }
    // Writes the bank as banks/<name> and converts it into a fresh instrument.
    int32_t Convert(const std::string& name, const std::vector<uint8_t>& bank,
                    const std::string& folder = "banks") {
        bank_ = Spec(folder, name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the converter opens it.
        std::ofstream(bank_.path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bank.data()), std::streamsize(bank.size()));
        // This replaces the instrument of an earlier Convert, so pointers taken from Zones() or
        // Groups() must not be used after the next call.
        in_.reset(SamplerInstrumentConstruct(true));
        return SampleCellBankConvert(in_.get(), bank_);
    }
    // Walks the instrument's linked list in its own order, on which the tests rely when they index
    // the result.
    std::vector<SamplerZone*> Zones() const {
        std::vector<SamplerZone*> out;
        for (SamplerObject* o = in_->heads[kKindZone]; o; o = o->next)
            out.push_back(static_cast<SamplerZone*>(o));
        return out;
    }
    std::vector<SamplerGroup*> Groups() const {
        std::vector<SamplerGroup*> out;
        for (SamplerObject* o = in_->heads[kKindGroup]; o; o = o->next)
            out.push_back(static_cast<SamplerGroup*>(o));
        return out;
    }
    // The samples folder depends on the bank's name alone, not on the folder the bank lies in.
    std::string Samples(const std::string& bank) {
        return dir_.string() + "/data/SoundFont Samples/" + bank + ".Samples/";
    }
    FileSpec bank_;
    std::unique_ptr<SamplerInstrument> in_;
};

TEST_F(SoundFontTest, OnePresetBesideTheBankSeveralInTheBankFolder) {
    const std::vector<sf2::Sample> samples = {{"Flute C4", Tone(2000, 261.6)}};
    const std::vector<sf2::Instrument> instruments = {{"Flute", {{{{53, 0}}}}}};
    ASSERT_EQ(Convert("Flute.sf2", sf2::Writer().Bank({PresetOf("Flute", 0)}, instruments, samples)),
              kConverted);
    // The same bank goes straight to the SoundFont converter here, which has an answer of its own,
    // while Convert goes through the general entry and gets kConverted.
    std::unique_ptr<SamplerInstrument> again(SamplerInstrumentConstruct(true));
    EXPECT_EQ(SoundFontBankConvert(again.get(), bank_), kConvertedSoundFont) << "the bank converter's answer";
    again.reset();
    EXPECT_EQ(in_->spec.path(), bank_.folder + "Flute.kvq");
    EXPECT_TRUE(fs::exists(bank_.folder + "Flute.kvq"));
    const Wave w = ReadWave(Samples("Flute") + "Flute C4.wav");
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(w.info.samplerate, 44100);
    EXPECT_EQ(w.info.frames, 2000);
    // Comparing the whole vector also shows that the 46 zeros the writer puts behind a sample do
    // not end up in the file.
    EXPECT_EQ(w.frames, samples[0].data);

    // A second preset is all that changes here: the instrument files now go into Duo.bk instead of
    // beside the bank.
    ASSERT_EQ(Convert("Duo.sf2", sf2::Writer().Bank({PresetOf("Strings", 0), PresetOf("Brass", 0)},
                                                    instruments, samples)),
              kConverted);
    EXPECT_TRUE(fs::exists(bank_.folder + "Duo.bk/Strings.kvq"));
    EXPECT_TRUE(fs::exists(bank_.folder + "Duo.bk/Brass.kvq"));
    EXPECT_EQ(in_->spec.path(), bank_.folder + "Duo.bk/Strings.kvq") << "the caller gets the first preset";
}

TEST_F(SoundFontTest, ZonesNarrowGlobalZonesStereoPairsAndGroups) {
    const std::vector<sf2::Sample> samples = {
        {"Piano L", Tone(1000, 200), 44100, 60, 0, 0, 0, 1, 4}, // left, linked to 1
        {"Piano R", Tone(1000, 300), 44100, 60, 0, 0, 0, 0, 2}, // right, linked to 0
        {"Hat", Tone(500, 1000), 44100, 72},
    };
    // The preset below admits keys 64..127, and each zone keeps the overlap. 60..72 becomes
    // 64..72, 20..40 has none left and vanishes, and 64..100 stays as it is. Of the two piano
    // zones one remains, as the linked halves become one stereo file.
    const std::vector<sf2::Instrument> instruments = {{"Kit",
                                                       {
                                                           {{{51, 3}}}, // global: coarse tune 3
                                                           {{sf2::Range(43, 60, 72), {53, 0}}},
                                                           {{sf2::Range(43, 60, 72), {53, 1}}},
                                                           {{sf2::Range(43, 20, 40), {53, 2}}},
                                                           {{sf2::Range(43, 64, 100), {57, 1}, {53, 2}}},
                                                       }}};
    ASSERT_EQ(Convert("Kit.sf2", sf2::Writer().Bank({PresetOf("Kit", 0, {sf2::Range(43, 64, 127)})},
                                                    instruments, samples)),
              kConverted);
    const auto zones = Zones();
    ASSERT_EQ(zones.size(), 2u) << "the left sample's own zone and the zone of 20..40 are not made";
    // The right sample's zone: narrowed to 64..72, one stereo file, left first.
    SamplerZone* piano = zones[0];
    EXPECT_EQ(piano->u8(zone::kKeyLow), 64);
    EXPECT_EQ(piano->u8(zone::kKeyHigh), 72);
    EXPECT_EQ(piano->s8(zone::kCoarseTune), 3) << "from the global zone";
    ASSERT_NE(piano->sample, nullptr);
    const Wave stereo = ReadWave(piano->sample->folder() + piano->sample->name());
    ASSERT_EQ(stereo.info.channels, 2) << piano->sample->folder() + piano->sample->name();
    EXPECT_EQ(stereo.frames[0], samples[0].data[0]);
    // A sine starts at 0 on both sides, so frame 0 could not reveal swapped channels. Frame 10
    // can, since the 200 Hz and 300 Hz tones differ there.
    EXPECT_EQ(stereo.frames[2 * 10], samples[0].data[10]);
    EXPECT_EQ(stereo.frames[2 * 10 + 1], samples[1].data[10]);
    EXPECT_EQ(piano->sample->name(), "Piano.wav") << "the R of the pair's name goes";
    EXPECT_EQ(zones[1]->s8(zone::kCoarseTune), 3);
    EXPECT_EQ(zones[1]->u8(zone::kKeyNote), 72) << "the sample's own pitch is the root";
    // Exclusive classes 0 and 1: two groups, the class-1 group with one voice.
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), 2u);
    // Generator 57 set to 1 puts the hat in an exclusive class, where a new note cuts the last
    // one, hence one voice. The piano's class 0 means none, and its group keeps 0.
    EXPECT_EQ(piano->group->u8(group::kVoices), 0);
    EXPECT_EQ(zones[1]->group->u8(group::kVoices), 1);
}

TEST_F(SoundFontTest, LinksThatDoNotLeadBackSoundAlone) {
    // Banks often link the halves of a pair to sample 0 or leave a pair's link one-sided: each
    // half then plays as a mono sample of its own, the left one too.
    const std::vector<sf2::Sample> samples = {
        {"Gun", Tone(300, 100)},
        {"Choir(L)", Tone(1000, 200), 44100, 60, 0, 0, 0, 0, 4},
        {"Choir(R)", Tone(1000, 300), 44100, 60, 0, 0, 0, 0, 2},
        {"Harp L", Tone(800, 400), 44100, 60, 0, 0, 0, 4, 4}, // links to the right half ...
        {"Harp R", Tone(800, 500), 44100, 60, 0, 0, 0, 0, 2}, // ... which links to the gun
    };
    // Generator 17 is the pan in tenths of a percent, so -500 is fully left and 500 fully right.
    // The harp zones set no pan.
    const std::vector<sf2::Instrument> instruments = {
        {"Choir", {{{{17, uint16_t(-500)}, {53, 1}}}, {{{17, 500}, {53, 2}}}, {{{53, 3}}}, {{{53, 4}}}}}};
    ASSERT_EQ(Convert("Choir.sf2", sf2::Writer().Bank({PresetOf("Choir", 0)}, instruments, samples)),
              kConverted);
    const auto zones = Zones();
    ASSERT_EQ(zones.size(), 4u);
    for (size_t i = 0; i < zones.size(); ++i) {
        ASSERT_NE(zones[i]->sample, nullptr);
        const Wave w = ReadWave(zones[i]->sample->folder() + zones[i]->sample->name());
        EXPECT_EQ(w.info.channels, 1) << zones[i]->sample->name();
        // Zone i plays sample i + 1, because no zone uses the gun at index 0. Equal frames prove
        // that the wrong links pulled none of the gun's data into a half.
        EXPECT_EQ(w.frames, samples[i + 1].data) << zones[i]->sample->name();
    }
    EXPECT_LT(zones[0]->s8(zone::kPan), 0);
    EXPECT_GT(zones[1]->s8(zone::kPan), 0);
}

TEST_F(SoundFontTest, AZonesOwnTuningReplacesTheGlobalZonesOnly) {
    // Global fine tune -75 cents, the zone's own coarse tune +2: 1 semitone and 25 cents.
    const std::vector<sf2::Sample> samples = {{"Reed", Tone(1000, 440)}};
    // The first zone has no sample generator, which makes it global. The second sets 51 but not
    // 52, so the global 52 still counts: 2 * 100 - 75 = 125 cents.
    const std::vector<sf2::Instrument> instruments = {
        {"Reed", {{{{52, uint16_t(-75)}}}, {{{51, 2}, {53, 0}}}}}};
    ASSERT_EQ(Convert("Reed.sf2", sf2::Writer().Bank({PresetOf("Reed", 0)}, instruments, samples)),
              kConverted);
    const auto zones = Zones();
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0]->s8(zone::kCoarseTune), 1);
    EXPECT_EQ(zones[0]->s8(zone::kFineTune), 25);
}

TEST_F(SoundFontTest, ABankChosenInTheInstrumentMenuBecomesItsInstruments) {
    SamplerConvertInstall();
    const std::vector<sf2::Sample> samples = {{"Oboe", Tone(1200, 440)}};
    const std::vector<sf2::Instrument> instruments = {{"Oboe", {{{{53, 0}}}}}};
    const auto bank = sf2::Writer().Bank({PresetOf("Oboe", 0), PresetOf("Cor", 0)}, instruments, samples);
    // The bank has to be on disk before the menu is built, as the build is what lists it.
    Write(Spec("program/Sampler Instruments", "Reeds.sf2"), bank);
    SamplerMenuBuild(false);
    FileListNode* node = SamplerMenuFindByName("Reeds.sf2", nullptr);
    ASSERT_NE(node, nullptr) << "banks are listed beside the instruments";
    // The node goes in by address and is read again afterwards, since the call turns the bank's
    // entry into that of an instrument.
    SamplerInstrument* in = SamplerInstrumentFromMenuNode(&node, true);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(node->spec.name, "Oboe.kvq") << "the entry now names the first preset's instrument";
    EXPECT_EQ(in->spec.path(), Folder("program/Sampler Instruments") + "Reeds.bk/Oboe.kvq");
    ASSERT_NE(in->heads[kKindZone], nullptr);
    // `in` is not put into in_, so it is left to the reset of the sampler's state in TearDown.
    auto* z = static_cast<SamplerZone*>(in->heads[kKindZone]);
    ASSERT_NE(z->sample, nullptr);
    EXPECT_EQ(ReadWave(z->sample->folder() + z->sample->name()).frames, samples[0].data);
    EXPECT_TRUE(fs::exists(Folder("program/Sampler Instruments") + "Reeds.bk/Cor.kvq"));
}

TEST_F(SoundFontTest, TuningAndEnvelopeUnits) {
    // Timecents are 1200 to the octave of time, with 0 at one second: -1200 is half a second. 8000
    // gives 2^(8000/1200) = 101.5937 s, and the fraction of a millisecond is dropped.
    EXPECT_EQ(SoundFontTimecentsToMs(-1200), 500);
    EXPECT_EQ(SoundFontTimecentsToMs(8000), 101593) << "the longest time the format has";
    // Values above 8000 are held at 8000.
    EXPECT_EQ(SoundFontTimecentsToMs(32767), 101593);
    // 10^(-12/20) is 0.251, that is 25 percent.
    EXPECT_EQ(SoundFontDecibelsToPercent(-12.0), 25);
    const std::vector<sf2::Sample> samples = {{"Pad", Tone(3000, 440), 22050, 69, 10, 100, 2900}};
    // Generator 52 is the fine tune in cents, 37 the sustain's attenuation in centibels (120 is 12
    // dB), 34 the attack in timecents, and 54 set to 1 turns the loop on.
    const std::vector<sf2::Instrument> instruments = {
        {"Pad", {{{{52, uint16_t(-75)}, {37, 120}, {34, uint16_t(-1200)}, {54, 1}, {53, 0}}}}}};
    ASSERT_EQ(Convert("Pad.sf2", sf2::Writer().Bank({PresetOf("Pad", 0)}, instruments, samples)), kConverted);
    const auto zones = Zones();
    ASSERT_EQ(zones.size(), 1u);
    SamplerZone* z = zones[0];
    // -75 + 10 = -65 cents, held as -1 semitone and +35 cents.
    EXPECT_EQ(z->s8(zone::kCoarseTune), -1);
    EXPECT_EQ(z->s8(zone::kFineTune), 35) << "-75 cents and the sample's correction of +10";
    // The same sustain is kept twice, here as decibels and in the next check as a percentage.
    EXPECT_EQ(z->s8(73), -12);
    EXPECT_EQ(z->u8(zone::kSustainLevel), 25);
    EXPECT_EQ(z->u32(zone::kAttack), 500u);
    EXPECT_EQ(z->u8(zone::kKeyNote), 69);
    EXPECT_EQ(z->u32(zone::kLoopStart), 100u);
    EXPECT_EQ(z->u32(zone::kLoopEnd), 2900u);
    EXPECT_EQ(z->u8(zone::kLoopFlags) & zone::kLoopOn, zone::kLoopOn);
    // The WAVE keeps rate, root key and loop for other programs.
    const Wave w = ReadWave(z->sample->folder() + z->sample->name());
    EXPECT_EQ(w.info.samplerate, 22050);
    ASSERT_TRUE(w.has_instrument);
    EXPECT_EQ(w.instrument.basenote, 69);
    ASSERT_EQ(w.instrument.loop_count, 1);
    EXPECT_EQ(w.instrument.loops[0].start, 100u);
    // The program's 'smpl' writer stores the frame after the loop as its end, which libsndfile
    // (reading the end as the loop's last frame) gives one higher.
    EXPECT_EQ(w.instrument.loops[0].end, 2901u);
    // The group's envelope became the sampler's settings, kept in the instrument.
    EXPECT_NE(in_->heads[kKindParams], nullptr);
}

TEST_F(SoundFontTest, BanksJustBelowAndAtTheMemoryLimitConvertAlike) {
    const std::vector<sf2::Sample> samples = {{"Bell", Tone(4000, 880)}};
    const std::vector<sf2::Instrument> instruments = {{"Bell", {{{{53, 0}}}}}};
    std::vector<std::vector<uint8_t>> results;
    // The two sizes lie on either side of the limit, and the writer's filler chunk reaches them
    // exactly. Sample, instrument and preset are the same in both banks, so a difference in the
    // results can come only from the way the bank is read.
    for (size_t size : {size_t(kSoundFontMemoryImage - 1), size_t(kSoundFontMemoryImage)}) {
        const auto bank = sf2::Writer().Bank({PresetOf("Bell", 0)}, instruments, samples, size);
        ASSERT_EQ(bank.size(), size);
        // Each size gets a bank folder of its own, so the second Bell.kvq does not overwrite the
        // first. The samples folder is the same for both, as it follows from the bank's name.
        ASSERT_EQ(Convert("Bell.sf2", bank, "banks" + std::to_string(size)), kConverted);
        std::ifstream f(bank_.folder + "Bell.kvq", std::ios::binary);
        results.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        EXPECT_EQ(ReadWave(Samples("Bell") + "Bell.wav").frames, samples[0].data);
    }
    // The instrument files must agree byte for byte, not merely both convert.
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(SoundFontTest, NamesFromTheBankStayInsideAndNeverClobber) {
    // Two different samples of one name, two presets of one name, names that climb out.
    const std::vector<sf2::Sample> samples = {
        {"Tone", Tone(800, 300)}, {"Tone", Tone(900, 500)}, {"../../x/..", Tone(700, 700)}};
    // Instrument A plays both samples named Tone, so both must be written, and the second may not
    // replace the first.
    const std::vector<sf2::Instrument> instruments = {
        {"A", {{{{53, 0}}}, {{sf2::Range(43, 64, 127), {53, 1}}}}}, {"B", {{{{53, 2}}}}}};
    const auto bank = sf2::Writer().Bank(
        {PresetOf("Same", 0), PresetOf("Same", 0), PresetOf("../../evil", 1)}, instruments, samples);
    ASSERT_EQ(Convert("Clash.sf2", bank), kConverted);
    const std::string bk = bank_.folder + "Clash.bk/";
    EXPECT_TRUE(fs::exists(bk + "Same.kvq"));
    EXPECT_TRUE(fs::exists(bk + "Same #2.kvq"));
    // From banks/Clash.bk/ the name ../../evil would lead to the test's top folder, and with one
    // step fewer to banks/. Neither place may hold the file.
    EXPECT_FALSE(fs::exists(dir_ / "evil.kvq"));
    EXPECT_FALSE(fs::exists(dir_ / "banks" / "evil.kvq"));
    EXPECT_EQ(ReadWave(Samples("Clash") + "Tone.wav").frames, samples[0].data);
    EXPECT_EQ(ReadWave(Samples("Clash") + "Tone #2.wav").frames, samples[1].data);
    // Everything written lies inside the two folders of the bank.
    std::set<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        if (e.is_regular_file()) written.insert(fs::relative(e.path(), dir_).string());
    // rfind with position 0 looks for a match at the very start, so this tests the path's prefix.
    for (const std::string& f : written)
        EXPECT_TRUE(f.rfind("banks/", 0) == 0 || f.rfind("data/SoundFont Samples/Clash.Samples/", 0) == 0)
            << f;
    // Converting again reuses the bank's own files.
    const size_t count = written.size();
    ASSERT_EQ(Convert("Clash.sf2", bank), kConverted);
    size_t again = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        again += e.is_regular_file();
    // An unchanged count shows that the second run wrote over its own files rather than adding
    // further numbered ones beside them.
    EXPECT_EQ(again, count);
}

TEST_F(SoundFontTest, DamagedBanksAreRefusedWithoutHarm) {
    const std::vector<sf2::Sample> samples = {{"Tone", Tone(800, 300)}};
    const std::vector<sf2::Instrument> instruments = {{"A", {{{{53, 0}}}}}};
    const auto good = sf2::Writer().Bank({PresetOf("P", 0)}, instruments, samples);
    // A well-formed RIFF header of another form, WAVE, gets the answer 0.
    EXPECT_EQ(Convert("Other.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), 0) << "not a bank";
    // Cut anywhere, the bank converts what it can or is refused, and nothing crashes.
    for (size_t cut : {size_t(12), size_t(40), good.size() / 2, good.size() - 50, good.size() - 1}) {
        std::vector<uint8_t> cutted(good.begin(), good.begin() + long(cut));
        const int32_t r = Convert("Cut.sf2", cutted);
        EXPECT_TRUE(r == 0 || r == -1 || r == kConverted) << cut;
    }
    // A sample whose end lies past the sample data is not written.
    std::vector<sf2::Sample> wild = samples;
    auto bank = sf2::Writer().Bank({PresetOf("P", 0)}, instruments, wild);
    const std::string shdr = "shdr";
    auto at = std::search(bank.begin(), bank.end(), shdr.begin(), shdr.end()) - bank.begin();
    // 8 bytes of chunk header, 20 of name and 4 of start lead to the end field, and 3 more to its
    // highest byte. The end goes from 800 to 0x7f000320.
    bank[size_t(at + 8 + 24 + 3)] = 0x7f; // end = huge
    // The bank's one sample is unusable, so nothing is left to convert and the answer is -1 rather
    // than the 0 of a file that is no bank.
    EXPECT_EQ(Convert("Wild.sf2", bank), -1);
    // Loop points far outside the sample (their distance beyond an int): the sample is written
    // whole and plays without a loop.
    wild[0].loop_start = 1056571838u;
    wild[0].loop_end = 2969073657u;
    ASSERT_EQ(Convert("Loop.sf2", sf2::Writer().Bank({PresetOf("P", 0)}, instruments, wild)), kConverted);
    const auto zones = Zones();
    ASSERT_EQ(zones.size(), 1u);
    // The loop end falls back to the sample's length of 800 frames, with the loop flag off.
    EXPECT_EQ(zones[0]->u32(zone::kLoopEnd), 800u);
    EXPECT_EQ(zones[0]->u8(zone::kLoopFlags) & zone::kLoopOn, 0);
    const Wave w = ReadWave(zones[0]->sample->folder() + zones[0]->sample->name());
    EXPECT_EQ(w.frames, samples[0].data);
    // The file may carry an instrument chunk without loops or none at all, and both count as no
    // loop.
    EXPECT_EQ(w.has_instrument ? w.instrument.loop_count : 0, 0);
}

// A bank from outside (MIZAR_SF2_BANK names it, for instance a General MIDI bank): every
// preset becomes an instrument, and every sample file holds one or two of the bank's samples,
// frame for frame, at the sample's rate.
TEST_F(SoundFontTest, AWholeBankFromOutside) {
    const char* path = sampler_test::OutsideGmBank();
    if (!path) GTEST_SKIP() << "no General MIDI bank: MIZAR_SF2_BANK names none";
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f) << path;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The bank read a second way: the sample data and the sample headers, found by their ids.
    auto find = [&](const char* id) -> std::pair<size_t, uint32_t> {
        // The walk starts behind the RIFF header and form type. At a LIST it moves on by 12 bytes,
        // into the list, so nested chunks are met as if they lay side by side. Other chunks are
        // skipped whole with their pad byte: one of 5 bytes takes 8 + 5 + 1 = 14.
        for (size_t at = 12; at + 8 <= bytes.size();) {
            // The top byte is shifted as an unsigned value, because as an int a byte of 0x80 or
            // more would overflow when shifted by 24.
            const uint32_t size = uint32_t(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16) |
                                  uint32_t(bytes[at + 7]) << 24;
            if (std::memcmp(&bytes[at], id, 4) == 0) return {at + 8, size};
            at += std::memcmp(&bytes[at], "LIST", 4) == 0 ? 12 : 8 + size + (size & 1);
        }
        return {0, 0};
    };
    const auto [smpl, smpl_size] = find("smpl");
    const auto [shdr, shdr_size] = find("shdr");
    const auto [phdr, phdr_size] = find("phdr");
    ASSERT_NE(smpl, 0u);
    ASSERT_NE(shdr, 0u);
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) | uint32_t(bytes[at + 3]) << 24;
    };
    // An FNV-style hash over 16-bit values. The stride picks one channel out of interleaved
    // frames, so a channel of a stereo file hashes like the mono sample it came from. The length
    // goes into the start value.
    auto hash = [](const int16_t* x, size_t n, size_t stride) {
        uint64_t h = 1469598103934665603ull ^ n;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ uint16_t(x[i * stride])) * 1099511628211ull;
        return h;
    };
    std::set<std::pair<uint64_t, uint32_t>> known; // (data, rate)
    // The bytes are read in place as the machine's own 16-bit integers, which fits the file's
    // order on a little-endian machine.
    const auto* data = reinterpret_cast<const int16_t*>(&bytes[smpl]);
    // Headers are 46 bytes long, and the bound leaves out the last, the terminal one. Offsets 20,
    // 24 and 36 hold the start, the end and the rate.
    for (size_t at = shdr; at + 46 <= shdr + shdr_size - 46; at += 46) {
        const uint32_t start = u32(at + 20), end = u32(at + 24);
        // Empty samples and those reaching past the data are left out, so a file written from one
        // of them would fail the check further down.
        if (end > start && end <= smpl_size / 2)
            known.insert({hash(data + start, end - start, 1), u32(at + 36)});
    }
    // And a third way, where gigtools is at hand: every sample as sf2extract writes it.
    std::set<std::pair<uint64_t, uint32_t>> extracted;
    const fs::path outside = fs::path(bank_.folder) / "sf2extract";
    fs::create_directories(outside);
    // True only if the tool is found and also succeeds. Otherwise `extracted` stays empty and the
    // comparison at the end passes without comparing anything.
    const bool have_extract = std::system(("command -v sf2extract >/dev/null 2>&1 && sf2extract '" +
                                           std::string(path) + "' '" + outside.string() + "' >/dev/null 2>&1")
                                              .c_str()) == 0;
    if (have_extract) {
        for (const auto& e : fs::directory_iterator(outside)) {
            const Wave w = ReadWave(e.path().string());
            for (int c = 0; c < w.info.channels; ++c)
                extracted.insert({hash(w.frames.data() + c, size_t(w.info.frames), size_t(w.info.channels)),
                                  uint32_t(w.info.samplerate)});
        }
        EXPECT_FALSE(extracted.empty());
    }
    std::set<std::string> names;
    // Preset headers are 38 bytes long, and the terminal one is left out again. strnlen stops at
    // 20 because a full-length name has no terminator.
    for (size_t at = phdr; at + 38 <= phdr + phdr_size - 38; at += 38)
        names.insert(std::string(reinterpret_cast<const char*>(&bytes[at]),
                                 strnlen(reinterpret_cast<const char*>(&bytes[at]), 20)));

    const std::string name = fs::path(path).filename().string();
    const auto began = std::chrono::steady_clock::now();
    // Convert first writes a copy of the bank into the test's folder, so the measured time
    // includes that.
    ASSERT_EQ(Convert(name, bytes), kConverted);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string stem = fs::path(path).stem().string();
    size_t instruments = 0, waves = 0, channels = 0;
    std::set<std::pair<uint64_t, uint32_t>> ours;
    for (const auto& e : fs::directory_iterator(bank_.folder + stem + ".bk"))
        instruments += e.path().extension() == ".kvq";
    // `names` holds each name once, while presets of the same name give a file each, so there may
    // be more files than names but not fewer.
    EXPECT_GE(instruments, names.size()) << "presets of one name are kept side by side";
    for (const auto& e : fs::directory_iterator(Samples(stem))) {
        const Wave w = ReadWave(e.path().string());
        ASSERT_GT(w.info.frames, 0) << e.path();
        ++waves;
        // Channels are looked up one at a time, so a stereo file passes when each side is one of
        // the bank's samples at the file's rate. It does not check that the two belong together.
        for (int c = 0; c < w.info.channels; ++c, ++channels) {
            EXPECT_TRUE(
                known.count({hash(w.frames.data() + c, size_t(w.info.frames), size_t(w.info.channels)),
                             uint32_t(w.info.samplerate)}))
                << e.path() << " channel " << c;
            ours.insert({hash(w.frames.data() + c, size_t(w.info.frames), size_t(w.info.channels)),
                         uint32_t(w.info.samplerate)});
        }
    }
    // sf2extract leaves out the stereo pairs it cannot match; each sample it writes is one of ours.
    size_t missing = 0;
    for (const auto& x : extracted)
        missing += !ours.count(x);
    EXPECT_EQ(missing, 0u) << "of " << extracted.size() << " samples sf2extract wrote";
    EXPECT_GT(Zones().size(), 0u);
    std::printf("%zu presets, %zu instruments, %zu sample files (%zu channels) in %.2f s\n", names.size(),
                instruments, waves, channels, seconds);
}

} // namespace
