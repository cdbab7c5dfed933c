/*
 * Builds disk images in memory from small description structs. SampleFile and ProgramFile turn a
 * definition into the bytes of one file; those bytes go into the FileDef lists of volumes, and
 * Partition lays the volumes out and fills in the start blocks. Sizes are taken from the finished
 * bytes, so a file has to be built before the partition that holds it. Partitions returned by
 * separate calls can be joined end to end to make a disk with more than one.
 */
#pragma once
// AKAI S3000 disk images written by the tests: partitions of 8192-byte blocks with their check
// words and volume table, volume directories, programs with keygroups and samples with their
// headers, all little-endian as the format has it.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace akai {

using Bytes = std::vector<uint8_t>;
constexpr size_t kBlock = 8192;

// Text in the AKAI character set, 12 codes, blank-padded.
inline void Name(uint8_t* out, const std::string& text) {
    // A character without a code of its own, lower-case letters included, stays at 10, the blank,
    // and text past 12 characters is dropped. 'P' is the 16th letter and becomes 11 + 15 = 26.
    for (int i = 0; i < 12; ++i) {
        const char c = i < int(text.size()) ? text[size_t(i)] : ' ';
        uint8_t v = 10;
        if (c >= '0' && c <= '9') v = uint8_t(c - '0');
        if (c >= 'A' && c <= 'Z') v = uint8_t(11 + c - 'A');
        if (c == '#') v = 37;
        if (c == '+') v = 38;
        if (c == '-') v = 39;
        if (c == '.') v = 40;
        out[i] = v;
    }
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

struct SampleDef {
    SampleDef(std::string n, std::vector<int16_t> w) : name(std::move(n)), words(std::move(w)) {}
    std::string name;
    std::vector<int16_t> words;
    uint16_t rate = 44100;
    uint8_t rate_flag = 1, root = 60, playback = 0, rate_valid = 0x80;
    int16_t tune = 0;
    uint32_t play_start = 0, play_end = 0; // 0: the length
    struct Loop {
        uint32_t point = 0, length = 0;
        uint16_t dwell = 0;
    } loops[8];
};
// `header`: 192 bytes for the S3000, 150 for the S1000.
inline Bytes SampleFile(const SampleDef& s, size_t header = 192) {
    Bytes b(header + 2 * s.words.size(), 0);
    b[0] = 3;
    b[1] = s.rate_flag;
    b[2] = s.root;
    Name(b.data() + 3, s.name);
    b[15] = s.rate_valid;
    b[19] = s.playback;
    Put16(b.data() + 20, uint16_t(s.tune));
    Put32(b.data() + 26, uint32_t(s.words.size()));
    Put32(b.data() + 30, s.play_start);
    Put32(b.data() + 34, s.play_end ? s.play_end : uint32_t(s.words.size()));
    for (int k = 0; k < 8; ++k) {
        // Records are 12 bytes apart: record 2 starts at 38 + 24 = 62 and the last ends at 134,
        // short of the rate at 138.
        uint8_t* l = b.data() + 38 + 12 * k;
        Put32(l, s.loops[k].point);
        Put32(l + 6, s.loops[k].length);
        Put16(l + 10, s.loops[k].dwell);
    }
    Put16(b.data() + 138, s.rate);
    for (size_t i = 0; i < s.words.size(); ++i)
        Put16(b.data() + header + 2 * i, uint16_t(s.words[i]));
    return b;
}

struct ZoneDef {
    ZoneDef(std::string s) : sample(std::move(s)) {}
    std::string sample;
    uint8_t low_velocity = 0, high_velocity = 127;
    int16_t tune = 0;
    int8_t loudness = 0, pan = 0;
    uint8_t playback = 0, constant_pitch = 0;
};
// Tests fill this by position, so the order of the members counts: {0, 127, 0, 10, 20, 99, 30,
// {...}} sets attack 10, decay 20, sustain 99 and release 30.
struct KeygroupDef {
    uint8_t low = 0, high = 127;
    int16_t tune = 0;
    uint8_t attack = 0, decay = 0, sustain = 99, release = 0;
    std::vector<ZoneDef> zones;
};
struct ProgramDef {
    ProgramDef(std::string n, uint8_t prog = 0, uint8_t ch = 0, uint8_t poly = 15)
        : name(std::move(n)), program(prog), channel(ch), polyphony(poly) {}
    std::string name;
    uint8_t program = 0, channel = 0, polyphony = 15, output = 0, bend_up = 2, bend_down = 2;
    int8_t transpose = 0;
    int16_t tune = 0;
    std::vector<KeygroupDef> keygroups;
    int keygroup_count = -1; // as stored; -1: the real count
};
// `slot`: the header's and each keygroup's bytes, 192 for the S3000, 150 for the S1000.
inline Bytes ProgramFile(const ProgramDef& p, size_t slot = 192) {
    Bytes b(slot * (p.keygroups.size() + 1), 0);
    b[0] = 1;
    Name(b.data() + 3, p.name);
    b[15] = p.program;
    b[16] = p.channel;
    b[17] = p.polyphony;
    b[22] = p.output;
    b[39] = p.bend_up;
    // One byte holds the count, and it may disagree with the bytes that follow: 200 stored over a
    // single keygroup gives a test a program that promises more than it has.
    b[42] = uint8_t(p.keygroup_count >= 0 ? p.keygroup_count : int(p.keygroups.size()));
    Put16(b.data() + 65, uint16_t(p.tune));
    b[73] = p.bend_down;
    b[75] = uint8_t(p.transpose);
    for (size_t k = 0; k < p.keygroups.size(); ++k) {
        uint8_t* g = b.data() + slot * (k + 1);
        const KeygroupDef& d = p.keygroups[k];
        g[0] = 2;
        g[3] = d.low;
        g[4] = d.high;
        Put16(g + 5, uint16_t(d.tune));
        g[12] = d.attack;
        g[13] = d.decay;
        g[14] = d.sustain;
        g[15] = d.release;
        for (int z = 0; z < 4; ++z) {
            uint8_t* zp = g + 24 * z;
            if (z < int(d.zones.size())) {
                const ZoneDef& zd = d.zones[size_t(z)];
                Name(zp + 34, zd.sample);
                zp[46] = zd.low_velocity;
                zp[47] = zd.high_velocity;
                Put16(zp + 48, uint16_t(zd.tune));
                zp[50] = uint8_t(zd.loudness);
                zp[52] = uint8_t(zd.pan);
                zp[53] = zd.playback;
                g[132 + z] = zd.constant_pitch;
            } else {
                // An unused zone needs blanks written, since the zero bytes already there would
                // read as a name of twelve '0' characters.
                Name(zp + 34, "");
            }
        }
    }
    return b;
}

// One partition of volumes, each volume a list of files; `size` blocks (0: as needed).
struct FileDef {
    std::string name;
    uint8_t type;
    Bytes data;
};
struct VolumeDef {
    VolumeDef(std::string n, std::vector<FileDef> f, int e = -1)
        : name(std::move(n)), files(std::move(f)), entry(e) {}
    std::string name;
    std::vector<FileDef> files;
    int entry = -1; // its slot in the volume table (-1: the next)
};
inline Bytes Partition(const std::vector<VolumeDef>& volumes, uint16_t size = 0) {
    Bytes disk(kBlock, 0);
    // Fifty check words fill bytes 2 to 101. The products are cut to 16 bits: word 19 is 63327,
    // word 20 is 66660 - 65536 = 1124.
    for (int i = 0; i < 50; ++i)
        Put16(disk.data() + 2 + 2 * i, uint16_t(i * 3333));
    int next_entry = 0;
    for (const VolumeDef& v : volumes) {
        const int entry = v.entry >= 0 ? v.entry : next_entry;
        next_entry = entry + 1;
        // Taken before the disk grows, so it is the number of the first new block: 1 for the first
        // volume, whose files then begin at block 4.
        const size_t dir_block = disk.size() / kBlock;
        disk.resize(disk.size() + 3 * kBlock, 0);
        uint8_t* e = disk.data() + 202 + 16 * entry;
        Name(e, v.name);
        e[12] = 1;
        Put16(e + 14, uint16_t(dir_block));
        for (size_t f = 0; f < v.files.size(); ++f) {
            const size_t start = disk.size() / kBlock;
            const Bytes& data = v.files[f].data;
            // Rounds up to whole blocks: 1 byte takes one block, 8192 bytes take one, 8193 take
            // two.
            disk.resize(disk.size() + (data.size() + kBlock - 1) / kBlock * kBlock, 0);
            std::memcpy(disk.data() + start * kBlock, data.data(), data.size());
            // Found again for each file because the resize above may have moved the disk's
            // storage; a pointer kept from an earlier pass would dangle.
            uint8_t* d = disk.data() + dir_block * kBlock + 24 * f;
            Name(d, v.files[f].name);
            d[16] = v.files[f].type;
            d[17] = uint8_t(data.size());
            d[18] = uint8_t(data.size() >> 8);
            d[19] = uint8_t(data.size() >> 16);
            Put16(d + 20, uint16_t(start));
        }
    }
    // A `size` larger than the content pads the disk with zero blocks; a smaller one changes only
    // the stored count.
    const size_t blocks = size ? size : disk.size() / kBlock;
    if (disk.size() < blocks * kBlock) disk.resize(blocks * kBlock, 0);
    Put16(disk.data(), uint16_t(blocks));
    return disk;
}

} // namespace akai
