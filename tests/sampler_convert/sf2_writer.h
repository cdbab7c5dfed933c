/*
 * Serialises a whole bank into a byte vector in one pass over plain descriptions. Sample data goes
 * first, because the headers need the frame at which each sample begins. Instruments and presets
 * then append to shared bag and generator tables, and each record notes the table's length before
 * its own entries are added, so a record's entries end where the next record's begin. Terminal
 * records close every table, and the finished tables are wrapped into three LIST chunks and one
 * RIFF chunk. Writer keeps no state between calls.
 */
#pragma once
// Small SoundFont 2 banks written by the tests: presets, instruments, zones of generators and
// 16-bit samples, laid out as the SoundFont 2 format has them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sf2 {

// The amount is the raw 16-bit field. Signed values are passed as their two's complement:
// uint16_t(-75) is stored as 0xffb5.
struct Gen {
    uint16_t op;
    uint16_t amount;
};
// Low bound in the low byte, high bound in the high byte: Range(43, 60, 72) gives the amount
// 0x483c. Both bounds must fit a byte.
inline Gen Range(uint16_t op, int lo, int hi) {
    return {op, uint16_t(lo | hi << 8)};
}
// Generators are written in the order given, so the caller puts ranges first and the instrument
// (41) or sample (53) last. A first zone without that last generator is a global zone.
struct Zone {
    std::vector<Gen> gens;
};
struct Instrument {
    std::string name;
    std::vector<Zone> zones;
};
struct Preset {
    std::string name;
    uint16_t number = 0;
    std::vector<Zone> zones; // generator 41 names the instrument
};
// `link` is the partner's index in the vector given to Bank. Of the types, 1 is mono, 2 right and
// 4 left.
struct Sample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t rate = 44100;
    uint8_t pitch = 60;
    int8_t correction = 0;
    uint32_t loop_start = 0, loop_end = 0; // relative to the sample's start
    uint16_t link = 0, type = 1;
};

class Writer {
public:
    std::vector<uint8_t> Bank(const std::vector<Preset>& presets, const std::vector<Instrument>& instruments,
                              const std::vector<Sample>& samples, size_t exact_size = 0) {
        std::vector<uint8_t> smpl, shdr, phdr, pbag, pgen, inst, ibag, igen;
        std::vector<uint32_t> starts;
        for (const Sample& s : samples) {
            // Positions count 16-bit samples, not bytes.
            starts.push_back(uint32_t(smpl.size() / 2));
            for (int16_t v : s.data)
                put16(smpl, uint16_t(v));
            // The format wants at least 46 zero samples after each sample, so a second sample
            // behind one of 2000 frames starts at 2046.
            for (int i = 0; i < 46; ++i)
                put16(smpl, 0);
        }
        for (size_t i = 0; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            name(shdr, s.name);
            put32(shdr, starts[i]);
            // The end is the position one past the last frame, and the zeros behind it are not
            // counted.
            put32(shdr, starts[i] + uint32_t(s.data.size()));
            put32(shdr, starts[i] + s.loop_start);
            put32(shdr, starts[i] + s.loop_end);
            put32(shdr, s.rate);
            shdr.push_back(s.pitch);
            shdr.push_back(uint8_t(s.correction));
            put16(shdr, s.link);
            put16(shdr, s.type);
        }
        name(shdr, "EOS");
        // 20 bytes of name and 26 zeros make the 46 bytes of a sample header.
        shdr.resize(shdr.size() + 26, 0);
        auto zones = [&](const std::vector<Zone>& zs, std::vector<uint8_t>& bag, std::vector<uint8_t>& gen) {
            for (const Zone& z : zs) {
                // Taken before this zone's generators are appended: a zone has the generators from
                // its own index up to that of the next bag.
                put16(bag, uint16_t(gen.size() / 4));
                put16(bag, 0);
                for (const Gen& g : z.gens) {
                    put16(gen, g.op);
                    put16(gen, g.amount);
                }
            }
        };
        for (const Instrument& in : instruments) {
            name(inst, in.name);
            put16(inst, uint16_t(ibag.size() / 4));
            zones(in.zones, ibag, igen);
        }
        name(inst, "EOI");
        // The terminal record points at the terminal bag appended below, which closes the last
        // instrument's run of zones.
        put16(inst, uint16_t(ibag.size() / 4));
        for (const Preset& p : presets) {
            name(phdr, p.name);
            put16(phdr, p.number);
            put16(phdr, 0);
            put16(phdr, uint16_t(pbag.size() / 4));
            put32(phdr, 0), put32(phdr, 0), put32(phdr, 0);
            zones(p.zones, pbag, pgen);
        }
        name(phdr, "EOP");
        put16(phdr, 0), put16(phdr, 0);
        put16(phdr, uint16_t(pbag.size() / 4));
        put32(phdr, 0), put32(phdr, 0), put32(phdr, 0);
        // Terminal bags and generators.
        for (auto* b : {&pbag, &ibag}) {
            put16(*b, uint16_t((b == &pbag ? pgen : igen).size() / 4));
            put16(*b, 0);
        }
        put32(pgen, 0);
        put32(igen, 0);
        // One empty 10-byte record serves as the terminal of both modulator tables, as no zone has
        // modulators.
        std::vector<uint8_t> mod(10, 0);

        std::vector<uint8_t> info = list("INFO", {{"ifil", {2, 0, 1, 0}}});
        std::vector<uint8_t> sdta = list("sdta", {{"smpl", smpl}});
        // The format fixes the order of these nine chunks.
        std::vector<uint8_t> pdta = list("pdta", {{"phdr", phdr},
                                                  {"pbag", pbag},
                                                  {"pmod", mod},
                                                  {"pgen", pgen},
                                                  {"inst", inst},
                                                  {"ibag", ibag},
                                                  {"imod", mod},
                                                  {"igen", igen},
                                                  {"shdr", shdr}});
        std::vector<uint8_t> body = {'s', 'f', 'b', 'k'};
        for (auto* l : {&info, &sdta, &pdta})
            body.insert(body.end(), l->begin(), l->end());
        if (exact_size > 0) {
            // A chunk no reader knows fills the bank to the size asked for.
            const size_t pad = exact_size - 8 - body.size() - 8;
            std::vector<uint8_t> junk = {'j', 'u', 'n', 'k'};
            put32(junk, uint32_t(pad));
            junk.resize(junk.size() + pad, 0);
            body.insert(body.end(), junk.begin(), junk.end());
        }
        std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
        put32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    static void put16(std::vector<uint8_t>& b, uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    static void put32(std::vector<uint8_t>& b, uint32_t v) {
        put16(b, uint16_t(v));
        put16(b, uint16_t(v >> 16));
    }
    // Longer names are cut to 20 bytes and shorter ones filled with zeros, so a name of 20
    // characters has no terminator.
    static void name(std::vector<uint8_t>& b, const std::string& n) {
        char field[20] = {};
        std::memcpy(field, n.data(), std::min<size_t>(n.size(), 20));
        b.insert(b.end(), field, field + 20);
    }
    // The list's size counts the four bytes of its type too. No pad byte follows a chunk, which
    // holds because the data Bank passes has an even length throughout.
    static std::vector<uint8_t> list(const char* type,
                                     const std::vector<std::pair<const char*, std::vector<uint8_t>>>& subs) {
        std::vector<uint8_t> body(type, type + 4);
        for (const auto& [id, data] : subs) {
            body.insert(body.end(), id, id + 4);
            put32(body, uint32_t(data.size()));
            body.insert(body.end(), data.begin(), data.end());
        }
        std::vector<uint8_t> out = {'L', 'I', 'S', 'T'};
        put32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

} // namespace sf2
