/*
 * Builds whole DLS and Giga images in memory, bottom up: each helper returns finished bytes and
 * the next level splices them in unchanged. Put16, Put32 and PutId append raw fields, Ck wraps
 * them as a chunk, and List joins chunks into a list, so sizes are fixed from the inside out.
 * Instrument and Region shape the instrument side, WaveList turns a Wave into its pool entry, and
 * File joins both with the offset table. EncodeDelta and GigaBlock prepare sample bytes that a
 * Wave then carries as its data. No state is shared between calls.
 */
#pragma once
// DLS and Giga files written by hand for the tests, chunk by chunk as the published layouts give
// them: a collection of instruments with regions and articulation, a wave pool, and the Giga
// chunks (dimension links, dimension regions, sample groups, compressed waves).
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dls {

using Bytes = std::vector<uint8_t>;

// Low byte first, and bits above 16 are dropped: 0x1234 becomes 34 12. Callers may pass a negative
// value converted to unsigned, since its low 16 bits are the two's complement form.
inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
// Reads exactly four characters, so shorter ids must be padded with spaces by the caller, as in
// "fmt " and "ins ".
inline void PutId(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}
// The size field counts the data without the pad byte that keeps the next chunk on an even offset.
// Three bytes of data store size 3 but take 4 + 4 + 3 + 1 = 12 bytes.
inline Bytes Ck(const char* id, const Bytes& data) {
    Bytes b;
    PutId(b, id);
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}
// The size covers the type id and the children with their own headers: one 12-byte child gives
// size 16 and 24 bytes in all. No padding is added here, so each child must already have an even
// length, as Ck's results do.
inline Bytes List(const char* type, const std::vector<Bytes>& children, const char* id = "LIST") {
    Bytes body;
    PutId(body, type);
    for (const Bytes& c : children)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, id);
    Put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// The terminating zero is part of the text and is counted in the chunk size: "abc" gives 4 bytes.
inline Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
inline Bytes Info(const std::string& name) {
    return List("INFO", {Ck("INAM", Text(name))});
}

struct Loop {
    uint32_t start = 0, length = 0;
};
inline Bytes Wsmp(int unity, int fine, int32_t gain, std::vector<Loop> loops = {}) {
    Bytes b;
    // The fixed part's own length, this field included: 4 + 2 + 2 + 4 + 4 + 4 = 20. The loop
    // records follow it.
    Put32(b, 20);
    Put16(b, uint32_t(unity));
    // Going through int16_t keeps the sign of a negative fine tune: -50 is stored as 0xFFCE.
    Put16(b, uint16_t(int16_t(fine)));
    Put32(b, uint32_t(gain));
    Put32(b, 0);
    Put32(b, uint32_t(loops.size()));
    for (const Loop& l : loops) {
        // Each loop record also starts with its own length, four 32-bit fields making 16 bytes.
        Put32(b, 16);
        Put32(b, 0);
        Put32(b, l.start);
        Put32(b, l.length);
    }
    return Ck("wsmp", b);
}
inline Bytes Rgnh(int key_low, int key_high, int vel_low = 0, int vel_high = 127, int key_group = 0) {
    Bytes b;
    for (int v : {key_low, key_high, vel_low, vel_high, 0, key_group})
        Put16(b, uint32_t(v));
    return Ck("rgnh", b);
}
// The wave number indexes the pool table, which File fills in the order of its waves: 0 links to
// the first wave passed there.
inline Bytes Wlnk(uint32_t wave) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, 1);
    Put32(b, wave);
    return Ck("wlnk", b);
}
struct Connection {
    uint16_t destination;
    int32_t scale;
};
inline Bytes Art1(const std::vector<Connection>& blocks) {
    Bytes b;
    // Eight bytes of header, this length and the count, come before the connections of 12 bytes
    // each.
    Put32(b, 8);
    Put32(b, uint32_t(blocks.size()));
    for (const Connection& c : blocks) {
        // Source and control are zero, meaning none, so the scale acts on the destination as a
        // constant.
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, c.destination);
        Put16(b, 0);
        Put32(b, uint32_t(c.scale));
    }
    return List("lart", {Ck("art1", b)});
}
// The region count must agree with the 'lrgn' list beside it; Instrument takes both from the same
// vector.
inline Bytes Insh(uint32_t regions, uint32_t bank, uint32_t program) {
    Bytes b;
    Put32(b, regions);
    Put32(b, bank);
    Put32(b, program);
    return Ck("insh", b);
}
// Giga: the instrument's values (fine tune, bend range, dimension key low).
inline Bytes Ewg3(int fine = 0, int bend = 2, int key_switch_low = 0) {
    Bytes b(12, 0);
    b[6] = uint8_t(fine);
    b[7] = uint8_t(uint16_t(int16_t(fine)) >> 8);
    b[8] = uint8_t(bend);
    // The key sits above bit 0, which stays clear: key 24 is stored as 48.
    b[10] = uint8_t(key_switch_low << 1);
    b[11] = 127;
    return List("lart", {Ck("3ewg", b)});
}
struct Dimension {
    uint8_t type, bits;
};
inline Bytes Lnk3(const std::vector<Dimension>& dims, const std::vector<uint32_t>& waves) {
    Bytes b(172, 0);
    b[0] = uint8_t(dims.size());
    // Dimension records are 8 bytes apart from offset 4, and five of them end at 44, where the
    // wave table starts. Further dimensions get no record.
    for (size_t i = 0; i < dims.size() && i < 5; ++i) {
        b[4 + 8 * i] = dims[i].type;
        b[4 + 8 * i + 1] = dims[i].bits;
    }
    for (size_t i = 0; i < 32; ++i) {
        // All 32 slots are written, 44 + 32 * 4 = 172 bytes, and those without a wave hold all
        // ones. A zero would name the first wave instead.
        const uint32_t w = i < waves.size() ? waves[i] : 0xFFFFFFFFu;
        std::memcpy(b.data() + 44 + 4 * i, &w, 4);
    }
    return Ck("3lnk", b);
}
struct DimValues {
    int32_t attack = 0, decay = 0, release = 0;
    int16_t sustain = 1000;
    int16_t start = 0;
    uint8_t flags = 0, pan = 0, vel_upper = 127;
};
// Values go to fixed offsets in a zeroed block, so whatever DimValues does not cover reads as
// zero. The memcpy calls store the host's byte order, which has to be little-endian to match Put16
// and Put32.
inline Bytes Ewa3(const DimValues& v) {
    Bytes b(140, 0);
    std::memcpy(b.data() + 28, &v.attack, 4);
    std::memcpy(b.data() + 32, &v.decay, 4);
    std::memcpy(b.data() + 38, &v.sustain, 2);
    std::memcpy(b.data() + 40, &v.release, 4);
    std::memcpy(b.data() + 104, &v.start, 2);
    b[108] = v.flags;
    b[109] = v.pan;
    b[124] = v.vel_upper;
    return Ck("3ewa", b);
}
// `wsmp` is a finished chunk as Wsmp returns it, not bare data, because List adds no header to its
// children.
inline Bytes Ewl3(const Bytes& wsmp, const DimValues& v) {
    return List("3ewl", {wsmp, Ewa3(v)});
}

struct Wave {
    Wave(std::string n, Bytes d, int ch = 1) : name(std::move(n)), data(std::move(d)), channels(ch) {}
    std::string name;
    Bytes data;
    int channels = 1, bits = 16;
    uint32_t rate = 44100;
    // Only sets the mark in 'ewav'; the data must already be compressed, for example blocks from
    // GigaBlock.
    bool compressed = false;
    // Negative means no group, as 0 is a valid group index.
    int sample_group = -1;
    Bytes extra; // more chunks of the wave list (a 'wsmp')
};
inline Bytes Frames(const std::vector<int16_t>& x) {
    Bytes b;
    for (int16_t v : x)
        Put16(b, uint16_t(v));
    return b;
}
inline Bytes WaveList(const Wave& w) {
    Bytes fmt;
    Put16(fmt, 1);
    Put16(fmt, uint32_t(w.channels));
    Put32(fmt, w.rate);
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
    Put32(fmt, w.rate * uint32_t(w.channels * w.bits / 8));
    Put16(fmt, uint32_t(w.channels * w.bits / 8));
    Put16(fmt, uint32_t(w.bits));
    std::vector<Bytes> parts = {Ck("fmt ", fmt)};
    if (!w.extra.empty()) parts.push_back(w.extra);
    // A grouped wave gets an 'ewav' chunk even when it is not compressed, with the mark left at
    // zero.
    if (w.compressed || w.sample_group >= 0) {
        Bytes ewav(60, 0);
        if (w.compressed) ewav[8] = 1;
        parts.push_back(Ck("ewav", ewav));
    }
    if (w.sample_group >= 0) {
        Bytes g;
        Put32(g, uint32_t(w.sample_group));
        parts.push_back(Ck("3gix", g));
    }
    parts.push_back(Ck("data", w.data));
    if (!w.name.empty()) parts.push_back(Info(w.name));
    return List("wave", parts);
}

// The whole file: instruments (each a 'LIST ins '), the pool of waves with its offset table, and
// the Giga sample groups when named.
inline Bytes File(const std::vector<Bytes>& instruments, const std::vector<Wave>& waves,
                  const std::vector<std::string>& sample_groups = {}, bool giga = false) {
    Bytes colh;
    Put32(colh, uint32_t(instruments.size()));
    Bytes vers(8, 0);
    std::vector<Bytes> wave_lists;
    Bytes ptbl;
    Put32(ptbl, 8);
    Put32(ptbl, uint32_t(waves.size()));
    uint32_t offset = 0;
    for (const Wave& w : waves) {
        wave_lists.push_back(WaveList(w));
        Put32(ptbl, offset);
        // Offsets count from the first wave list and include each list's header. An unnamed mono
        // wave of two samples takes 12 + 24 + 12 = 48 bytes, so the next one starts at 48.
        offset += uint32_t(wave_lists.back().size());
    }
    std::vector<Bytes> top = {Ck("vers", vers), Ck("colh", colh), List("lins", instruments), Ck("ptbl", ptbl),
                              List("wvpl", wave_lists)};
    // With `giga` set and no names, the group lists are still written, only empty.
    if (giga || !sample_groups.empty()) {
        std::vector<Bytes> names;
        for (const std::string& n : sample_groups) {
            Bytes t(64, 0);
            // At most 63 of the 64 bytes are copied, so a long name is cut and still ends in a
            // zero.
            std::memcpy(t.data(), n.data(), std::min<size_t>(n.size(), 63));
            names.push_back(Ck("3gnm", t));
        }
        top.push_back(List("3gri", {List("3gnl", names)}));
    }
    return List("DLS ", top, "RIFF");
}

inline Bytes Instrument(const std::string& name, const std::vector<Bytes>& regions,
                        std::vector<Bytes> extra = {}, uint32_t bank = 0, uint32_t program = 0) {
    std::vector<Bytes> parts = {Insh(uint32_t(regions.size()), bank, program), List("lrgn", regions)};
    parts.insert(parts.end(), extra.begin(), extra.end());
    parts.push_back(Info(name));
    return List("ins ", parts);
}
inline Bytes Region(const std::vector<Bytes>& chunks) {
    return List("rgn ", chunks);
}

// Giga compression, as a test encodes it: x and d start so the first frame is the first sample,
// then each frame's second difference is one signed byte.
inline void EncodeDelta(const std::vector<int16_t>& s, Bytes& head, std::vector<int8_t>& deltas) {
    // For samples 10, 12, 15 the head is 10, 0 and the deltas are 0, 2, 1. Decoding subtracts each
    // delta from d and then d from x: d goes 0, -2, -3 and x goes 10, 12, 15.
    int16_t x = s.empty() ? 0 : s[0], d = 0;
    Put16(head, uint16_t(x));
    Put16(head, uint16_t(d));
    for (int16_t v : s) {
        const int16_t nd = int16_t(x - v);
        // The second difference must lie in -128..127; a larger one loses its high bits here and
        // decodes to another sample.
        deltas.push_back(int8_t(d - nd));
        d = nd;
        x = v;
    }
}
// One block of 2048 stereo frames (or fewer for the last) in `mode`.
inline Bytes GigaBlock(int16_t mode, const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
    Bytes b;
    Put16(b, uint16_t(mode));
    // The left channel sets the frame count, so `right` needs at least as many samples. The 2048
    // limit is the caller's to keep.
    const size_t n = left.size();
    // One channel is packed: its 4-byte start values come first, then 3 bytes per frame with left
    // always before right. The low byte of the mode marks left as packed, the high byte right.
    if (mode == 1 || mode == 0x100) {
        std::vector<int8_t> deltas;
        EncodeDelta(mode == 1 ? left : right, b, deltas);
        for (size_t i = 0; i < n; ++i) {
            if (mode == 1) {
                b.push_back(uint8_t(deltas[i]));
                Put16(b, uint16_t(right[i]));
            } else {
                Put16(b, uint16_t(left[i]));
                b.push_back(uint8_t(deltas[i]));
            }
        }
    } else if (mode == 0x101) {
        // Both heads must precede the interleaved deltas, so each channel is encoded into buffers
        // of its own first. A full block takes 2 + 8 + 2048 * 2 = 4106 bytes.
        std::vector<int8_t> dl, dr;
        Bytes hl, hr;
        EncodeDelta(left, hl, dl);
        EncodeDelta(right, hr, dr);
        b.insert(b.end(), hl.begin(), hl.end());
        b.insert(b.end(), hr.begin(), hr.end());
        for (size_t i = 0; i < n; ++i) {
            b.push_back(uint8_t(dl[i]));
            b.push_back(uint8_t(dr[i]));
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            Put16(b, uint16_t(left[i]));
            Put16(b, uint16_t(right[i]));
        }
    }
    return b;
}

} // namespace dls
