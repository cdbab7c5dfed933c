// Audio file formats against files written and read by sox and libsndfile, and the headers,
// refusals and damaged files of the pool's readers.
#include <unistd.h>

#include "format_fixture.h"

#include <cmath>

using namespace formattest;
using mizar::platform::be16;
using mizar::platform::be32;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_be32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

namespace {

// One combination of container, channel count, depth and loop. All four go into the name, so the
// files of one run don't overwrite each other: stereo 16-bit AIFF with a loop is aif16_2_loop.aif.
struct Variant {
    uint32_t type;
    int channels, bits;
    bool loop;
    std::string name() const {
        return std::string(type == kTypeAiff ? "aif" : "wav") + std::to_string(bits) + "_" +
               std::to_string(channels) + (loop ? "_loop" : "") + (type == kTypeAiff ? ".aif" : ".wav");
    }
};

std::vector<Variant> variants() {
    std::vector<Variant> v;
    for (uint32_t type : {kTypeAiff, kTypeWave})
        for (int bits : {16, 24})
            for (int channels : {1, 2})
                for (bool loop : {false, true})
                    v.push_back({type, channels, bits, loop});
    return v;
}

// libsndfile's samples as left-aligned 32-bit integers.
std::vector<int32_t> sndfile_samples(const std::string& path, SF_INFO* info, SF_INSTRUMENT* inst,
                                     bool* has_inst) {
    *info = SF_INFO{};
    // libsndfile wants the info cleared before opening for reading. A file it can't open gives an
    // empty list, so the caller has to check the frame count before indexing.
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
    if (!f) return {};
    std::vector<int32_t> out(size_t(info->frames * info->channels));
    sf_readf_int(f, out.data(), info->frames);
    *inst = SF_INSTRUMENT{};
    *has_inst = sf_command(f, SFC_GET_INSTRUMENT, inst, sizeof *inst) == SF_TRUE;
    sf_close(f);
    return out;
}

std::string sox_info(const std::string& path, const char* what) {
    auto r = mizar::test::RunChild({"sox", "--i", what, path});
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

// Each variant is written by the pool's writers and then read three ways: by libsndfile, by sox
// and by the pool's own reader. The loop's start, length and end are 500, 1200 and 1700, all
// different, so a mixed-up field shows.
TEST_F(FormatTest, OurFilesGiveSoxAndLibsndfileTheSameSamples) {
    constexpr int32_t kFrames = 3000, kLoopStart = 500, kLoopLength = 1200;
    for (const Variant& v : variants()) {
        std::string name = v.name();
        WriteOurs(name, v.type, v.channels, v.bits, kFrames, v.loop ? kLoopStart : 0,
                  v.loop ? kLoopLength : 0);
        SF_INFO info;
        SF_INSTRUMENT inst;
        bool has_inst = false;
        std::vector<int32_t> got = sndfile_samples(dir.file(name), &info, &inst, &has_inst);
        ASSERT_EQ(info.frames, kFrames) << name;
        EXPECT_EQ(info.channels, v.channels) << name;
        EXPECT_EQ(info.samplerate, 44100) << name;
        // libsndfile's values are left-aligned and Sample's right-aligned: 16-bit ones move up by
        // 16 and 24-bit ones by 8. The shift is done unsigned because the samples can be negative.
        int shift = 32 - v.bits;
        for (int32_t i = 0; i < kFrames; ++i)
            for (int c = 0; c < v.channels; ++c)
                ASSERT_EQ(got[size_t(i * v.channels + c)], int32_t(uint32_t(Sample(i, c, v.bits)) << shift))
                    << name << " frame " << i;
        if (v.loop) {
            ASSERT_TRUE(has_inst) << name;
            ASSERT_EQ(inst.loop_count, 1) << name;
            EXPECT_EQ(inst.loops[0].start, uint32_t(kLoopStart)) << name;
            // libsndfile reports the end of a 'smpl' loop one past the stored end.
            EXPECT_EQ(inst.loops[0].end, uint32_t(kLoopStart + kLoopLength + (v.type == kTypeWave ? 1 : 0)))
                << name;
            EXPECT_EQ(inst.basenote, 64) << name;
        }
        // sox: the same rate, channels and samples.
        EXPECT_EQ(sox_info(dir.file(name), "-r"), "44100") << name;
        EXPECT_EQ(sox_info(dir.file(name), "-c"), std::to_string(v.channels)) << name;
        // The samples are asked for as 32-bit little-endian integers, so on a little-endian
        // machine the raw bytes can be compared with the memory of got directly.
        std::string raw = dir.file(name + ".raw");
        ASSERT_EQ(
            RunPeer({"sox", dir.file(name), "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", raw}), 0)
            << name;
        Bytes sox = Slurp(raw);
        ASSERT_EQ(sox.size(), size_t(kFrames * v.channels * 4)) << name;
        EXPECT_EQ(std::memcmp(sox.data(), got.data(), sox.size()), 0) << name;

        // And our own reader reads its loop back.
        uint8_t* e = Entry(name);
        if (v.loop) {
            EXPECT_EQ(le32(RegionAt(e, 0) + arg::kLoopStart), uint32_t(kLoopStart)) << name;
            EXPECT_EQ(le32(RegionAt(e, 0) + arg::kLoopLength), uint32_t(kLoopLength)) << name;
        }
    }
}

TEST_F(FormatTest, FilesOfSoxAndLibsndfileGiveUsTheSameSamples) {
    constexpr int32_t kFrames = 2000;
    struct Peer {
        std::string name;
        std::vector<std::string> sox_type; // empty: written by libsndfile
        int sf_format;
    };
    std::vector<Peer> peers = {
        {"sox.wav", {"-t", "wav"}, 0},   {"sox.aiff", {"-t", "aiff"}, 0},
        {"sox.aifc", {"-t", "aifc"}, 0}, {"sf_sowt.aifc", {}, SF_FORMAT_AIFF | SF_ENDIAN_LITTLE},
        {"sf.wav", {}, SF_FORMAT_WAV},
    };
    for (const Peer& p : peers)
        for (int bits : {16, 24})
            for (int channels : {1, 2}) {
                // libsndfile writes 24-bit little-endian AIFC as '42n1', which is no pool format.
                if (bits == 24 && (p.sf_format & SF_ENDIAN_LITTLE)) continue;
                std::string name = std::to_string(bits) + "_" + std::to_string(channels) + "_" + p.name;
                Bytes src = Samples(kFrames, channels, bits);
                if (!p.sox_type.empty()) {
                    std::string raw = dir.file(name + ".src");
                    Spit(raw, src);
                    // The raw input has no header, so its rate, channels, encoding, depth and byte
                    // order are given before its name; sox applies such options to the file that
                    // follows them.
                    std::vector<std::string> args = {"sox",
                                                     "-t",
                                                     "raw",
                                                     "-r",
                                                     "48000",
                                                     "-c",
                                                     std::to_string(channels),
                                                     "-e",
                                                     "signed-integer",
                                                     "-b",
                                                     std::to_string(bits),
                                                     "-L",
                                                     raw};
                    args.insert(args.end(), p.sox_type.begin(), p.sox_type.end());
                    args.push_back(dir.file(name));
                    ASSERT_EQ(RunPeer(args), 0) << name;
                } else {
                    SF_INFO info{};
                    info.samplerate = 48000;
                    info.channels = channels;
                    info.format = p.sf_format | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
                    SNDFILE* f = sf_open(dir.file(name).c_str(), SFM_WRITE, &info);
                    ASSERT_NE(f, nullptr) << name << sf_strerror(nullptr);
                    std::vector<int32_t> ints(size_t(kFrames * channels));
                    // libsndfile takes full-scale 32-bit integers and keeps the top bits, so the
                    // samples are moved up by 32 less their depth to come out unchanged.
                    for (int32_t i = 0; i < kFrames; ++i)
                        for (int c = 0; c < channels; ++c)
                            ints[size_t(i * channels + c)] =
                                int32_t(uint32_t(Sample(i, c, bits)) << (32 - bits));
                    sf_writef_int(f, ints.data(), kFrames);
                    sf_close(f);
                }
                int32_t detected = 0;
                uint8_t* e = Entry(name, &detected);
                ASSERT_EQ(detected, 1) << name << " " << LastAlert();
                EXPECT_EQ(le32(e + afe::kRate), 48000u) << name;
                EXPECT_EQ(le16(e + afe::kChannels), channels) << name;
                EXPECT_EQ(le16(e + afe::kBits), bits) << name;
                ASSERT_EQ(int32_t(le32(e + afe::kFrames)), kFrames) << name;
                // A little-endian AIFC is marked by its compression type, which tells a reader not
                // to swap the samples as it would for plain AIFF.
                if (p.sf_format & SF_ENDIAN_LITTLE) {
                    EXPECT_EQ(le32(e + afe::kCompression), kCompressionSowt) << name;
                }
                // AudioFileReadFrames counts channels from 1 and Sample from 0. It returns one
                // channel without the other, so the buffer holds kFrames samples and not kFrames
                // times channels.
                for (int c = 0; c < channels; ++c) {
                    Bytes got(size_t(kFrames * bits / 8));
                    ASSERT_EQ(AudioFileReadFrames(e, got.data(), 0, kFrames, bits, c + 1), 0) << name;
                    for (int32_t i = 0; i < kFrames; ++i)
                        ASSERT_EQ(Read(&got[size_t(i * bits / 8)], bits), Sample(i, c, bits))
                            << name << " frame " << i;
                }
            }
}

TEST_F(FormatTest, RefusedFormatsAndRawFiles) {
    auto sox_make = [&](const std::string& name, std::vector<std::string> opts) {
        std::vector<std::string> args = {"sox", "-n", "-r", "44100", "-c", "1"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.insert(args.end(), {dir.file(name), "synth", "0.01", "sine", "440"});
        ASSERT_EQ(RunPeer(args), 0) << name;
    };
    sox_make("float.wav", {"-e", "floating-point", "-b", "32"});
    sox_make("eight.wav", {"-e", "unsigned-integer", "-b", "8"});
    sox_make("float.aifc", {"-e", "floating-point", "-b", "32"});
    // LastAlert puts a bar after each line, so a double bar at the end stands for an empty last
    // line, as for eight.wav.
    struct Case {
        std::string name, alert;
    } cases[] = {
        {"float.wav", "\"float.wav\"|is not a standard|PCM Wave format|audio file.|"},
        {"eight.wav", "The audiofile|\"eight.wav\"|has a 8 bit format|and can't be used.||"},
        {"float.aifc", "The file \"float.aifc\" seems to be damaged.|"},
    };
    for (const Case& c : cases) {
        int32_t r = 0;
        size_t before = Alerts();
        uint8_t* e = Entry(c.name, &r);
        EXPECT_EQ(r, -1) << c.name;
        EXPECT_EQ(Alerts(), before + 1) << c.name;
        EXPECT_EQ(LastAlert(), c.alert) << c.name;
        if (c.name == "float.aifc") {
            EXPECT_EQ(le32(e + afe::kCompression), kCompressionFl32);
        }
    }
    // Silent when asked.
    size_t before = Alerts();
    int32_t r = 0;
    Entry("float.wav", &r, -1);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Alerts(), before);

    // No extension and no known header: raw 16-bit mono at 44.1 kHz.
    Spit(dir.file("rawtake"), Bytes(1001, 0x11));
    uint8_t* raw = Entry("rawtake", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(le32(raw + afe::kType), kTypeRaw);
    // 1001 bytes at 2 a frame make 500 frames; the odd byte at the end is dropped.
    EXPECT_EQ(le32(raw + afe::kFrames), 500u);
    EXPECT_EQ(le16(raw + afe::kBits), 16);
    EXPECT_EQ(le32(raw + afe::kRate), 44100u);
    EXPECT_TRUE(AudioFileNeedsConversion(raw));
    // With an extension it is a file of no known kind.
    Spit(dir.file("notes.txt"), Bytes(100, 'x'));
    Entry("notes.txt", &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(LastAlert(), "\"notes.txt\"|What kind of file is this?|");
    // An external recorder's file is recognised by its bytes and never read.
    Bytes drfi = {'I', 'F', 'R', 'D', 0x00, 0x10, 0, 0};
    Spit(dir.file("take.drf"), drfi);
    uint8_t* d = Entry("take.drf", &r);
    EXPECT_EQ(le32(d + afe::kType), kTypeDrfi);
    // The size is taken from bytes 4 to 7, little-endian: 00 10 00 00 is 0x1000, although the file
    // itself is 8 bytes long.
    EXPECT_EQ(le32(d + afe::kFileSize), 0x1000u);
    EXPECT_TRUE(d[afe::kFlags] & afe::kFlagRecorder);
}

TEST_F(FormatTest, HeadersWeWrite) {
    Bytes aiff(512), wave(44);
    EXPECT_EQ(AudioFileWriteHeader(aiff.data(), kTypeAiff, 1000, 44100, 2, 16), 512);
    // 1000 stereo frames of 16 bits are 4000 bytes. The FORM size leaves out its own 8-byte head,
    // 512 + 4000 - 8 = 4504, and the SSND size at 500 adds its offset and block words, 4000 + 8 =
    // 4008.
    EXPECT_EQ(be32(aiff.data() + 4), 4504u);
    EXPECT_EQ(be32(aiff.data() + 500), 4008u);
    EXPECT_EQ(AudioFileWriteHeader(wave.data(), kTypeWave, 1000, 44100, 2, 16), 44);
    EXPECT_EQ(le32(wave.data() + 4), 4036u);
    // A raw file has no header: nothing is written, so a null destination is allowed.
    EXPECT_EQ(AudioFileWriteHeader(nullptr, kTypeRaw, 1000, 44100, 2, 16), 0);
    EXPECT_EQ(AudioFileTotalSize(kTypeWave, 10, 44100, 2, 20), 44 + 60); // 20 bits take 3 bytes
    // The rate is an 80-bit extended float with its exponent biased by 16383. 0x400E means 15, so
    // the mantissa word 0xAC44 reads as 44100; 22050 has the same mantissa and an exponent one
    // lower, and 0x400F with 0xBB80, which is 48000, doubles to 96000.
    struct Rate {
        uint32_t rate;
        Bytes ext;
    } rates[] = {{44100, {0x40, 0x0E, 0xAC, 0x44}},
                 {22050, {0x40, 0x0D, 0xAC, 0x44}},
                 {96000, {0x40, 0x0F, 0xBB, 0x80}}};
    for (const Rate& r : rates) {
        uint8_t ext[10];
        AiffRateWrite(ext, r.rate);
        EXPECT_EQ(Bytes(ext, ext + 4), r.ext) << r.rate;
        EXPECT_EQ(AiffRateRead(ext), r.rate);
    }
    // An exponent beyond 32-bit rates is no rate, whatever its mantissa.
    uint8_t huge[10] = {0x40, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // 0x401F less 16383 is 32, so the value would be at least 2 to the power 32.
    EXPECT_EQ(AiffRateRead(huge), 0u);

    // A 'smpl' loop reaching past its region is left out; a pitch fraction of 3/4 reads as -25 cents.
    uint8_t smpl[68];
    // The region covers 100 to 1100. A loop from 500 for 700 frames would end at 1200, so the
    // chunk is 44 bytes with a loop count of 0 at offset 36; for 600 frames it ends at 1100
    // exactly and fits, and the chunk is 68 bytes.
    EXPECT_EQ(WaveSmplChunkWrite(smpl, 100, 1000, 500, 700, 60, 0, 44100, 0), 44);
    EXPECT_EQ(le32(smpl + 4), 36u);
    EXPECT_EQ(le32(smpl + 36), 0u);
    EXPECT_EQ(WaveSmplChunkWrite(smpl, 100, 1000, 500, 600, 60, -25, 48000, 0), 68);
    EXPECT_EQ(le32(smpl + 16), 1000000000u / 48000);
    // The stored fraction is unsigned, so 25 cents below key 60 becomes key 59 plus three quarters
    // of a semitone, and 0.75 of 2 to the power 32 is 0xC0000000.
    EXPECT_EQ(le32(smpl + 20), 59u);
    EXPECT_EQ(le32(smpl + 24), 0xC0000000u);
    WriteOurs("tuned.wav", kTypeWave, 1, 16, 2000);
    Bytes file = Slurp(dir.file("tuned.wav"));
    put_le32(smpl + 20, 59);
    file.insert(file.end(), smpl, smpl + 68);
    // The RIFF size has to grow with the appended chunk, or the chunk would lie beyond the file's
    // declared end.
    put_le32(file.data() + 4, uint32_t(file.size() - 8));
    Spit(dir.file("tuned.wav"), file);
    uint8_t* e = Entry("tuned.wav");
    // The reader turns key 59 and 0.75 back into the nearer key, 60 at -25 cents, rather than 59
    // at +75.
    EXPECT_EQ(RegionAt(e, 0)[arg::kRootKey], 60);
    EXPECT_EQ(int8_t(RegionAt(e, 0)[arg::kFineTune]), -25);
}

TEST_F(FormatTest, FramesConvertBetweenDepthsAndChannels) {
    constexpr int32_t kFrames = 20000; // more than one piece of the small buffers
    WriteOurs("wide.aif", kTypeAiff, 2, 24, kFrames);
    uint8_t* e = Entry("wide.aif");
    Bytes mono16(size_t(kFrames * 2));
    ASSERT_EQ(AudioFileReadFrames(e, mono16.data(), 0, kFrames, 16, 2), 0);
    for (int32_t i = 0; i < kFrames; i += 97) {
        int32_t v = Sample(i, 1, 24);
        // Narrowing rounds by the highest dropped bit: 0x000180 gives 1 + 1 = 2. The cap holds a
        // value that would round up to 32768 at 32767, where it would otherwise wrap to negative.
        int32_t expect = std::min(32767, (v >> 8) + ((v & 0x80) ? 1 : 0));
        ASSERT_EQ(Read(&mono16[size_t(2 * i)], 16), expect) << i;
    }
    // Writing 16-bit data into this 24-bit stereo file is refused with -50, although the mono file
    // below takes the same conversion. A negative count is refused too, while zero frames counts
    // as success.
    EXPECT_EQ(AudioFileWriteFrames(e, mono16.data(), 0, 10, 16, 1), -50);
    EXPECT_EQ(AudioFileReadFrames(e, mono16.data(), 0, -1, 16, 1), -50);
    EXPECT_EQ(AudioFileReadFrames(e, mono16.data(), 0, 0, 16, 1), 0);
    // 16-bit samples into a 24-bit mono file, and back.
    WriteOurs("mono24.wav", kTypeWave, 1, 24, 100);
    uint8_t* m = Entry("mono24.wav");
    Bytes s16 = Samples(100, 1, 16);
    Bytes keep = s16;
    ASSERT_EQ(AudioFileWriteFrames(m, s16.data(), 0, 100, 16, 1), 0);
    EXPECT_EQ(s16, keep);
    Bytes back(200);
    ASSERT_EQ(AudioFileReadFrames(m, back.data(), 0, 100, 16, 1), 0);
    EXPECT_EQ(back, keep);
    // The caller's buffer is unchanged by a same-depth write into a big-endian file.
    WriteOurs("mono16.aif", kTypeAiff, 1, 16, 100);
    uint8_t* a = Entry("mono16.aif");
    ASSERT_EQ(AudioFileWriteFrames(a, s16.data(), 0, 100, 16, 1), 0);
    EXPECT_EQ(s16, keep);
    // A file that is not open reads as zeros and -38.
    AudioFileClose(a);
    // The buffer starts as 0xAA, so zeros afterwards show that the reader cleared it itself and
    // did not just return early.
    Bytes z(200, 0xAA);
    EXPECT_EQ(AudioFileReadFrames(a, z.data(), 0, 100, 16, 1), -38);
    EXPECT_EQ(z, Bytes(200, 0));
}

TEST_F(FormatTest, DamagedFilesAreRefusedSafely) {
    WriteOurs("good.wav", kTypeWave, 2, 16, 100);
    WriteOurs("good.aif", kTypeAiff, 1, 24, 100);
    Bytes wav = Slurp(dir.file("good.wav")), aif = Slurp(dir.file("good.aif"));
    struct Damage {
        std::string name;
        Bytes bytes;
    };
    std::vector<Damage> damages;
    auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
        std::copy(v.begin(), v.end(), b.begin() + long(at));
        return b;
    };
    // The WAVE header is 44 bytes, with the format fields from 20 to 35 and the data chunk from
    // 36, so a cut at 30 falls inside the fields and one at 36 drops the data chunk.
    damages.push_back({"cut_fmt.wav", Bytes(wav.begin(), wav.begin() + 30)});
    damages.push_back({"no_data.wav", Bytes(wav.begin(), wav.begin() + 36)});
    damages.push_back({"zero_channels.wav", with(wav, 22, {0, 0})});
    damages.push_back({"zero_bits.wav", with(wav, 34, {0, 0})});
    damages.push_back({"zero_rate.wav", with(wav, 24, {0, 0, 0, 0})});
    // The size word at 16 covers the format fields: 8 would end them before the depth at 34, and
    // 0x7FFFFFFF would run far past the file.
    damages.push_back({"short_fmt.wav", with(wav, 16, {8, 0, 0, 0})});
    damages.push_back({"huge_fmt.wav", with(wav, 16, {0xFF, 0xFF, 0xFF, 0x7F})});
    damages.push_back({"riff0.wav", with(wav, 4, {0, 0, 0, 0})});
    // In our AIFF header COMM holds the channels at 478, the frames at 480, the depth at 484 and
    // the rate at 486; SSND starts at 496. The cuts fall right after the channels and right before
    // SSND.
    damages.push_back({"cut_comm.aif", Bytes(aif.begin(), aif.begin() + 480)});
    damages.push_back({"no_ssnd.aif", Bytes(aif.begin(), aif.begin() + 496)});
    damages.push_back({"zero_channels.aif", with(aif, 478, {0, 0})});
    damages.push_back({"zero_bits.aif", with(aif, 484, {0, 0})});
    // The exponent stays as it was and the mantissa loses its 0xAC44, so the rate reads as zero.
    damages.push_back({"zero_rate.aif", with(aif, 486, {0x40, 0x0E, 0, 0})});
    // Offset 16 is the size word of the first chunk inside FORM; followed as it stands, it would
    // lead almost 2 GiB forward, past the real COMM.
    damages.push_back({"comt_lies.aif", with(aif, 16, {0x7F, 0xFF, 0xFF, 0xF0})});
    Bytes sfil(1336, 0);
    sfil[0] = 0x05, sfil[1] = 0x38;
    damages.push_back({"cut.sfil", Bytes(sfil.begin(), sfil.begin() + 600)});
    damages.push_back({"zero_rate.sfil", with(sfil, 1028, {0, 16})});
    for (const Damage& d : damages) {
        Spit(dir.file(d.name), d.bytes);
        int32_t r = 0;
        size_t before = Alerts();
        Entry(d.name, &r);
        EXPECT_EQ(r, -1) << d.name;
        EXPECT_EQ(Alerts(), before + 1) << d.name;
        EXPECT_NE(LastAlert().find("seems to be damaged"), std::string::npos)
            << d.name << ": " << LastAlert();
    }
}

// Data past 2 GiB (sparse files) counts every frame; a count beyond the frame field's range stops
// at its largest value instead of turning negative.
TEST_F(FormatTest, DataPast2GiBCountsItsFrames) {
    struct Case {
        const char* name;
        uint32_t type;
        int bits;
        int64_t data_bytes;
        int32_t frames;
    };
    // 2'200'000'000 bytes don't fit a signed 32-bit number, but they make 1'100'000'000 frames of
    // 2 bytes, which do. At one byte a frame the 8-bit file's 2'500'000'000 frames don't fit, so
    // the count stops at 2147483647.
    const Case cases[] = {{"far.wav", kTypeWave, 16, 2'200'000'000, 1'100'000'000},
                          {"far.aif", kTypeAiff, 8, 2'500'000'000, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes head(2048, 0);
        // The header is written for 1000 frames and its size words are then overwritten; the
        // returned length is where the data begins. COMM still says 1000 in the AIFF case, so the
        // expected count has to come from the SSND size.
        const int32_t data = AudioFileWriteHeader(head.data(), c.type, 1000, 44100, 1, c.bits);
        ASSERT_GT(data, 0);
        head.resize(size_t(data));
        const int64_t total = data + c.data_bytes;
        if (c.type == kTypeWave) {
            mizar::platform::put_le32(head.data() + 4, uint32_t(total - 8));
            mizar::platform::put_le32(head.data() + data - 4, uint32_t(c.data_bytes));
        } else {
            // The SSND chunk's size counts its offset and block words before the data.
            mizar::platform::put_be32(head.data() + 4, uint32_t(total - 8));
            mizar::platform::put_be32(head.data() + data - 12, uint32_t(c.data_bytes + 8));
        }
        Spit(dir.file(c.name), head);
        // truncate extends the file to its full length without writing the data, so it takes
        // almost no disk space.
        ASSERT_EQ(truncate(dir.file(c.name).c_str(), total), 0);
        int32_t r = 0;
        // The pool refuses 8-bit files (quietly here) after their header was read.
        uint8_t* e = Entry(c.name, &r, -1);
        ASSERT_EQ(r, c.bits == 8 ? -1 : 1);
        EXPECT_EQ(int32_t(mizar::platform::le32(e + afe::kFrames)), c.frames);
    }
}

TEST_F(FormatTest, OddChunksWithAndWithoutPadByte) {
    WriteOurs("base.wav", kTypeWave, 1, 16, 50);
    Bytes wav = Slurp(dir.file("base.wav"));
    for (bool padded : {true, false}) {
        // An odd-sized chunk between 'fmt ' and 'data'.
        Bytes b(wav.begin(), wav.begin() + 36);
        Bytes odd = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};
        b.insert(b.end(), odd.begin(), odd.end());
        if (padded) b.push_back(0);
        b.insert(b.end(), wav.begin() + 36, wav.end());
        put_le32(b.data() + 4, uint32_t(b.size() - 8));
        std::string name = padded ? "padded.wav" : "unpadded.wav";
        Spit(dir.file(name), b);
        int32_t r = 0;
        uint8_t* e = Entry(name, &r);
        ASSERT_EQ(r, 1) << name;
        EXPECT_EQ(le32(e + afe::kFrames), 50u) << name;
        // The sum is the 36 bytes kept, the odd chunk of 11, its pad if there is one, and the data
        // chunk's 8-byte head: 56 with the pad and 55 without. The reader has to find the data
        // chunk at either position.
        EXPECT_EQ(le32(e + afe::kDataOffset), 36u + 11 + (padded ? 1 : 0) + 8) << name;
    }
}

TEST_F(FormatTest, SfilFilesAndHeaderUpdates) {
    Bytes sfil(1336 + 2 * 300, 0);
    put_be32(sfil.data(), 0x05380000);
    put_be32(sfil.data() + 184, 2 * 200); // the data bytes in the header are fewer than the file's
    // Loop start and end are byte offsets at 2 bytes a frame: 20 and 220 become a start of 10 and
    // a length of 100.
    put_be32(sfil.data() + 752, 2 * 10);
    put_be32(sfil.data() + 756, 2 * 110);
    put_be32(sfil.data() + 1020, 32000);
    sfil[1028] = 0, sfil[1029] = 16;
    sfil[1332] = 2;
    sfil[500] = 0x5A; // a kept range
    // The number goes into the second byte of each frame, the low one in big-endian order; it
    // wraps to 0 at frame 256.
    for (int i = 0; i < 300; ++i)
        sfil[size_t(1336 + 2 * i + 1)] = uint8_t(i);
    Spit(dir.file("voice.sfil"), sfil);
    int32_t r = 0;
    uint8_t* e = Entry("voice.sfil", &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(le32(e + afe::kType), kTypeSfil);
    EXPECT_EQ(le32(e + afe::kFrames), 200u);
    EXPECT_EQ(le32(e + afe::kRate), 32000u);
    EXPECT_EQ(le32(RegionAt(e, 0) + arg::kLoopStart), 10u);
    EXPECT_EQ(le32(RegionAt(e, 0) + arg::kLoopLength), 100u);
    uint8_t s[2];
    ASSERT_EQ(AudioFileReadFrames(e, s, 7, 1, 16, 1), 0);
    EXPECT_EQ(le16(s), 7); // big-endian in the file
    // The update writes the rate and the data bytes and keeps the rest.
    put_le32(e + afe::kRate, 22050);
    // The second argument is the number of data bytes added, so 400 becomes 420 at offset 184.
    ASSERT_EQ(AudioFileHeaderUpdate(e, 20), 0);
    Bytes after = Slurp(dir.file("voice.sfil"));
    EXPECT_EQ(be32(after.data() + 1020), 22050u);
    EXPECT_EQ(be32(after.data() + 184), 420u);
    EXPECT_EQ(after[500], 0x5A);

    // A WAVE file grown by 400 bytes: RIFF and data sizes follow.
    WriteOurs("grow.wav", kTypeWave, 2, 16, 100);
    uint8_t* w = Entry("grow.wav");
    Bytes more(400, 0);
    // The new bytes go right behind the old data, at 44 + 100 frames of 4 bytes, and the header is
    // updated after them: 400 bytes more are 100 frames more, 200 in all.
    ASSERT_EQ(AudioFileRawWrite(w, more.data(), 44 + 400, 400), 0);
    ASSERT_EQ(AudioFileHeaderUpdate(w, 400), 0);
    EXPECT_EQ(le32(w + afe::kFrames), 200u);
    Bytes g = Slurp(dir.file("grow.wav"));
    EXPECT_EQ(le32(g.data() + 4), 36u + 800);
    EXPECT_EQ(le32(g.data() + 40), 800u);
    // The same for AIFF: FORM, SSND and the frame count in COMM.
    WriteOurs("grow.aif", kTypeAiff, 1, 16, 100);
    uint8_t* a = Entry("grow.aif");
    // 512 + 200 is the end of 100 mono frames. With 600 data bytes the FORM size is 1104, the SSND
    // size 608 and the frame count 300.
    ASSERT_EQ(AudioFileRawWrite(a, more.data(), 512 + 200, 400), 0);
    ASSERT_EQ(AudioFileHeaderUpdate(a, 400), 0);
    Bytes ga = Slurp(dir.file("grow.aif"));
    EXPECT_EQ(be32(ga.data() + 4), 504u + 600);
    EXPECT_EQ(be32(ga.data() + 500), 608u);
    EXPECT_EQ(be32(ga.data() + 480), 300u);
    EXPECT_EQ(le32(a + afe::kFrames), 300u);
}

TEST_F(FormatTest, InfoAndDescription) {
    WriteOurs("desc.wav", kTypeWave, 2, 24, 44100);
    AudioFileInfo info;
    ASSERT_EQ(AudioFileGetInfo(Spec("desc.wav"), &info), 0);
    EXPECT_EQ(info.type, kTypeWave);
    EXPECT_EQ(info.bits, 24);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.big_endian, 0);
    EXPECT_EQ(info.data_offset, 44u);
    EXPECT_EQ(info.frames, 44100u);
    std::string text;
    EXPECT_EQ(AudioFileDescribe(Spec("desc.wav"), kTypeWave, &text, -1), 24);
    EXPECT_EQ(text, "WAVE   44100   24 Bit   Stereo   0:01.000   ");
    AudioFileInfo missing;
    // A file that isn't there gives an error, yet the info is filled with the raw defaults and not
    // left unset.
    EXPECT_NE(AudioFileGetInfo(Spec("none.wav"), &missing), 0);
    EXPECT_EQ(missing.type, kTypeRaw);
    EXPECT_EQ(missing.rate, 44100u);
    EXPECT_EQ(missing.bits, 16);
    EXPECT_EQ(missing.channels, 1);
}
