/*
 * Turns plain structs into chunk bytes and joins the chunks into a container. Each chunk method
 * appends its fields to a local buffer with the small writers, Chunk puts id and size in front,
 * and File adds the form type and container header. The byte order is the one setting: it affects
 * numbers and the container id, while text and chunk ids come out the same either way. Fields have
 * fixed offsets, so adding or widening one shifts all that follow in its chunk.
 */
#pragma once
// SampleCell instruments and banks written by hand for the tests, in either container: 'FORM'
// with every number big-endian or 'RIFF' with every number little-endian, the same content.
#include <cstdint>
#include <string>
#include <vector>

namespace sc {

using Bytes = std::vector<uint8_t>;

struct Writer {
    bool big = true;

    // Keeps the low 16 bits, so negative values are stored in two's complement: -1 gives FF FF.
    // 258 gives 01 02 when big and 02 01 otherwise.
    void U16(Bytes& b, int v) const {
        const uint16_t x = uint16_t(int16_t(v));
        if (big) {
            b.push_back(uint8_t(x >> 8));
            b.push_back(uint8_t(x));
        } else {
            b.push_back(uint8_t(x));
            b.push_back(uint8_t(x >> 8));
        }
    }
    void U32(Bytes& b, uint32_t v) const {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    // id needs at least four characters, since four are read without a check; further ones are
    // dropped.
    static void Id(Bytes& b, const std::string& id) { b.insert(b.end(), id.begin(), id.begin() + 4); }
    // A field of fixed width: length byte, text, zeros. "Low.wav" in 32 bytes is a 7, seven
    // characters and 24 zeros; longer text is cut to bytes - 1. bytes must be at least 1.
    static void Pascal(Bytes& b, const std::string& s, size_t bytes) {
        Bytes p(bytes, 0);
        p[0] = uint8_t(std::min(s.size(), bytes - 1));
        for (size_t i = 0; i < p[0]; ++i)
            p[1 + i] = uint8_t(s[i]);
        b.insert(b.end(), p.begin(), p.end());
    }
    // No pad byte after an odd size.
    Bytes Chunk(const std::string& id, const Bytes& data) const {
        Bytes b;
        Id(b, id);
        U32(b, uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
    Bytes File(const std::string& form, const std::vector<Bytes>& chunks) const {
        Bytes body;
        Id(body, form);
        for (const Bytes& c : chunks)
            body.insert(body.end(), c.begin(), c.end());
        Bytes b;
        Id(b, big ? "FORM" : "RIFF");
        // Counts the form type and the chunks, but not the eight bytes of container id and size.
        U32(b, uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }

    struct General {
        int channel = 1, key_low = 0, key_high = 127, octave = 0, semitone = 0, fine = 0, fine_off = 0,
            tracking = 1, mono = 0, pan = 0, out1 = 0, out2 = 1, volume = 99, bend = 0;
    };
    Bytes GenP(const General& g) const {
        Bytes b;
        U16(b, 0);
        for (int v : {g.channel, g.key_low, g.key_high, g.octave, g.semitone, g.fine, g.fine_off, g.tracking,
                      g.mono, 0, 0, 0})
            U16(b, v);
        // The 13 numbers so far take 26 bytes; the zeros put pan at offset 38 and volume at 46.
        b.resize(38, 0);
        for (int v : {g.pan, g.out1, g.out2, 0, g.volume})
            U16(b, v);
        // The five numbers end at 48; the zeros put bend at 52, and the data comes to 60 bytes.
        b.resize(52, 0);
        for (int v : {g.bend, 0, 0, 0})
            U16(b, v);
        return Chunk("GenP", b);
    }

    struct FileEntry {
        std::string name, file_name, type;
    };
    Bytes Filp(const std::vector<FileEntry>& entries) const {
        Bytes b;
        U32(b, uint32_t(entries.size()));
        // Size of one entry: 28 + 4 + 32 + 4.
        U32(b, 68);
        for (const FileEntry& e : entries) {
            Pascal(b, e.name, 28);
            U32(b, 0);
            Pascal(b, e.file_name, 32);
            Bytes t(4, 0);
            for (size_t i = 0; i < e.type.size() && i < 4; ++i)
                t[i] = uint8_t(e.type[i]);
            b.insert(b.end(), t.begin(), t.end());
        }
        return Chunk("FILP", b);
    }
    Bytes Fpth(const std::vector<std::string>& paths) const {
        Bytes b;
        U32(b, uint32_t(paths.size()));
        for (const std::string& p : paths) {
            // The length includes the terminating zero.
            U32(b, uint32_t(p.size() + 1));
            b.insert(b.end(), p.begin(), p.end());
            b.push_back(0);
        }
        return Chunk("FPTH", b);
    }

    // fine is centred on 63: the tests expect no tuning from it and +50 from 126.
    struct Record {
        uint32_t sample = 0;
        int32_t length = 0;
        std::string file_name;
        int fine = 63, loop = 0, loop_tune = 63;
    };
    Bytes KeyS(const std::vector<Record>& records) const {
        Bytes b;
        U32(b, 0);
        U32(b, uint32_t(records.size()));
        // Size of one record: 18 bytes of numbers, 32 of name, 4 of zeros and 10 for the last five
        // numbers.
        U32(b, 64);
        for (const Record& r : records) {
            U32(b, r.sample);
            U32(b, 0);
            U16(b, 0);
            U32(b, 0);
            U32(b, uint32_t(r.length));
            Pascal(b, r.file_name, 32);
            U32(b, 0);
            for (int v : {r.fine, 0, 0, r.loop, r.loop_tune})
                U16(b, v);
        }
        return Chunk("KeyS", b);
    }

    // record is an index into the KeyS records, and velocity8 the layer's lowest velocity divided
    // by 8.
    struct Layer {
        uint32_t record = 0;
        int velocity8 = 0, reverse = 0, key = 60;
    };
    // Only the top key is stored. A range begins one key past the previous top, or at 0 for the
    // first, so ranges must be listed in ascending order.
    struct Range {
        int high_key = 127, pan = 0;
        std::vector<Layer> layers;
    };
    Bytes KeyP(const std::vector<Range>& ranges) const {
        Bytes b;
        U16(b, int(ranges.size()));
        U16(b, 6);
        U16(b, 0);
        for (const Range& r : ranges) {
            U16(b, r.high_key);
            U16(b, r.pan);
            // Layers of 18 bytes follow directly, so this count is what leads a reader to the next
            // range.
            U16(b, int(r.layers.size()));
            for (const Layer& l : r.layers) {
                U32(b, l.record);
                U32(b, 0);
                for (int v : {l.velocity8, 0, l.reverse, 0, l.key})
                    U16(b, v);
            }
        }
        return Chunk("KeyP", b);
    }
    Bytes EnvP(int attack, int decay, int sustain, int release) const {
        Bytes b;
        U16(b, 3);
        U16(b, 16);
        // Only the middle envelope is filled, at positions 0, 1, 2 and 4, which puts attack at
        // data offset 4 + 32 = 36.
        for (int e = 0; e < 3; ++e)
            for (int i = 0; i < 16; ++i)
                U16(b, e == 1 && i == 0   ? attack
                       : e == 1 && i == 1 ? decay
                       : e == 1 && i == 2 ? sustain
                       : e == 1 && i == 4 ? release
                                          : 0);
        return Chunk("EnvP", b);
    }

    struct Slot {
        int volume = 99, pan = 0, output = 0, value = 0, channel = 1, key_low = 0, key_high = 127;
    };
    Bytes InsP(const std::vector<Slot>& slots) const {
        Bytes b;
        U32(b, 0);
        // Size of one slot: seven numbers of two bytes and four zero bytes.
        U32(b, 18);
        for (const Slot& s : slots) {
            for (int v : {s.volume, s.pan, s.output, s.value, s.channel, s.key_low, s.key_high})
                U16(b, v);
            U32(b, 0);
        }
        return Chunk("InsP", b);
    }
};

} // namespace sc
