// Type 1 outline fonts: the segmented and resource-fork forms of a URW font, AFM metrics,
// measuring and drawing, and damaged programs that must be refused.
#include "graphics/outline_font.h"
#include "graphics/ports.h"
#include "png_output.h"
#include "testsupport/checkout_paths.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace mizar::graphics;
namespace fs = std::filesystem;

namespace {

const char* const kPfb = "/usr/share/fonts/X11/Type1/NimbusSansNarrow-Regular.pfb";
const char* const kAfm = "/usr/share/fonts/type1/urw-base35/NimbusSansNarrow-Regular.afm";

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The stream is closed on return, so the bytes are on file before a font loader opens it.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& d) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

struct Segment {
    uint8_t type;
    std::vector<uint8_t> data;
};
// Splits a well-formed segmented font. A header has six bytes: 0x80, the type and a little-endian
// length. Type 3 ends the file and carries no length, so the loop stops there. The length is used
// as it stands, so the input must be complete.
std::vector<Segment> Segments(const std::vector<uint8_t>& pfb) {
    std::vector<Segment> out;
    size_t i = 0;
    while (i + 2 <= pfb.size() && pfb[i] == 0x80 && pfb[i + 1] != 3) {
        uint32_t len = uint32_t(pfb[i + 2]) | uint32_t(pfb[i + 3]) << 8 | uint32_t(pfb[i + 4]) << 16 |
                       uint32_t(pfb[i + 5]) << 24;
        out.push_back({pfb[i + 1], std::vector<uint8_t>(pfb.begin() + long(i + 6), pfb.begin() + long(i + 6 + len))});
        i += 6 + len;
    }
    return out;
}
// The resource-fork form: per segment a little-endian length (type byte and zero included), the
// type and a zero; the binary segment split in two resources to carry the key across.
std::vector<uint8_t> ResourceFork(const std::vector<uint8_t>& pfb) {
    std::vector<uint8_t> out(10, 0); // a preamble before the first header
    auto add = [&](uint8_t type, const uint8_t* d, size_t n) {
        // The length also counts the type byte and the zero behind it: 100 bytes of data are
        // announced as 102.
        uint32_t len = uint32_t(n + 2);
        for (int k = 0; k < 4; ++k)
            out.push_back(uint8_t(len >> (8 * k)));
        out.push_back(type);
        out.push_back(0);
        out.insert(out.end(), d, d + n);
    };
    for (const Segment& s : Segments(pfb)) {
        if (s.type == 2) {
            // The encryption runs on over the cut, so a loader that restarted the key at the
            // second resource would decode rubbish.
            size_t half = s.data.size() / 2;
            add(2, s.data.data(), half);
            add(2, s.data.data() + half, s.data.size() - half);
        } else {
            add(s.type, s.data.data(), s.data.size());
        }
    }
    // A header of type 5 closes the program, and no data follows it.
    out.insert(out.end(), {0, 0, 0, 0, 5, 0});
    return out;
}

// Gives each test a temporary directory of its own, removed afterwards, and skips the test where
// the font is not installed.
struct FontDir : ::testing::Test {
    void SetUp() override {
        if (!fs::exists(kPfb)) GTEST_SKIP() << "URW fonts are not installed";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/mizar_t1_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when no directory was made and dir is still
        // empty.
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The path is returned as a temporary string. Taking c_str() of it inside the call that loads
    // the font is fine, since the string lives until the end of that full expression.
    std::string Put(const std::string& name, const std::vector<uint8_t>& d) {
        WriteFile(dir / name, d);
        return (dir / name).string();
    }
    fs::path dir;
};

// Compares the outlines bit by bit, at 4 bytes a record, along with the right advance. Glyphs
// without records skip the memcmp, so their record pointers are not used.
bool SameGlyphs(const GOutlineFont& a, const GOutlineFont& b) {
    for (int i = 0; i < 256; ++i) {
        const GlyphPath &x = a.glyphs[i], &y = b.glyphs[i];
        if (x.count != y.count || x.advanceRight != y.advanceRight) return false;
        if (x.count && std::memcmp(x.records, y.records, 4 * size_t(x.count)) != 0) return false;
    }
    return true;
}

} // namespace

TEST_F(FontDir, SegmentedAndResourceForkFormsGiveTheSameGlyphs) {
    const std::vector<uint8_t> pfb = ReadFile(kPfb);
    GOutlineFont segmented, fork;
    ASSERT_TRUE(segmented.LoadFromFile(Put("narrow.pfb", pfb).c_str()));
    ASSERT_TRUE(fork.LoadFromFile(Put("narrow.res", ResourceFork(pfb)).c_str()));
    EXPECT_TRUE(SameGlyphs(segmented, fork));
    EXPECT_GT(segmented.Glyph('A').count, 10u);
    EXPECT_EQ(segmented.Glyph('A').name, "A");
    EXPECT_EQ(segmented.foundry, "URW");
    EXPECT_EQ(segmented.fontName, "NimbusSansNarro"); // cut to 15 characters
    // Without a metrics file the lines come from the glyphs of l, x and j.
    EXPECT_GT(segmented.ascender, 600);
    EXPECT_LT(segmented.descender, -150);
    // The size unit is the height between the two lines plus 16.
    EXPECT_FLOAT_EQ(segmented.unitsPerSize, float(segmented.ascender - segmented.descender + 16));

    // A plain-text program has no segment header.
    std::vector<uint8_t> pfa(pfb.begin() + 6, pfb.begin() + 200);
    GOutlineFont text;
    EXPECT_FALSE(text.LoadFromFile(Put("narrow.pfa", pfa).c_str()));
}

TEST_F(FontDir, EveryUrwFontLoads) {
    int loaded = 0;
    for (const auto& e : fs::directory_iterator("/usr/share/fonts/X11/Type1")) {
        if (e.path().extension() != ".pfb") continue;
        GOutlineFont f;
        EXPECT_TRUE(f.LoadFromFile(e.path().c_str())) << e.path();
        // A font may load well and still have no outline at code 'a', so such fonts are left out
        // of the count, which just has to pass 20.
        loaded += f.Glyph('a').count > 0;
    }
    EXPECT_GT(loaded, 20);
}

TEST_F(FontDir, AfmBesideTheFontGivesTheMetrics) {
    // The metrics are found by name: f.afm has to lie beside f.pfb, and both must exist before the
    // load.
    const std::string pfb = Put("f.pfb", ReadFile(kPfb));
    std::vector<uint8_t> afm;
    // The line before StartFontMetrics checks that the reader steps over leading text it does not
    // know.
    const std::string text = "junk\nStartFontMetrics 2.0\nFontBBox -166 -225 1000 931\nAscender 718\n"
                             "Descender -207\nStartKernData\nStartKernPairs 2\nKPX A V -70\nKPX V A -70\n"
                             "EndKernPairs\nEndKernData\nEndFontMetrics\n";
    afm.assign(text.begin(), text.end());
    Put("f.afm", afm);
    GOutlineFont f;
    ASSERT_TRUE(f.LoadFromFile(pfb.c_str()));
    EXPECT_EQ(f.ascender, 718);
    EXPECT_EQ(f.descender, -207);
    // 718 + 207 + 16 = 941.
    EXPECT_FLOAT_EQ(f.unitsPerSize, 941);

    f.SetTextSize(12);
    FloatPoint size;
    ASSERT_TRUE(f.MeasureText("AV", size, 0));
    // The width is the plain sum of the advances, scaled by 12 / 941. The kerning pair of -70 in
    // the metrics does not enter; it would make the text about 0.9 narrower.
    EXPECT_FLOAT_EQ(size.x, (f.Advance('A') + f.Advance('V')) * 12 / 941);
    EXPECT_GT(f.Advance('A'), 0);
    FloatPoint again;
    // The escape \x01 ends before V because V is not a hexadecimal digit, so the string holds four
    // characters, of which A and V are measured.
    ASSERT_TRUE(f.MeasureText("A\x01V\xe9", again, 0)); // codes outside 32..127 are not measured
    EXPECT_FLOAT_EQ(again.x, size.x);
    EXPECT_FALSE(f.MeasureText("", size, 0));
}

TEST_F(FontDir, DamagedProgramsAreRefused) {
    const std::vector<uint8_t> pfb = ReadFile(kPfb);
    auto refuse = [&](const std::vector<uint8_t>& d, const char* what) {
        GOutlineFont f;
        EXPECT_FALSE(f.LoadFromFile(Put("bad.pfb", d).c_str())) << what;
    };
    refuse(std::vector<uint8_t>(pfb.begin(), pfb.begin() + long(pfb.size() / 2)), "cut in the binary segment");
    std::vector<uint8_t> longer = pfb;
    // Byte 5 is the highest byte of the first length, which makes it at least 0x7f000000 while
    // still positive as a signed number.
    longer[5] = 0x7f; // first segment length far past the end
    refuse(longer, "length past the end");
    refuse({}, "empty file");

    // Charstrings that call a subroutine out of range, or one that calls itself, in a small
    // hand-made program.
    auto program = [](const std::string& subr, const std::string& glyph) {
        // Encrypts a charstring with the Type 1 key stream, starting at 4330. Four filler bytes
        // come first, matching the /lenIV 4 in the program. The next key depends on the encrypted
        // byte, not on the plain one, and is cut to 16 bits at each step.
        auto enc = [](std::string plain) {
            plain = std::string(4, '\0') + plain;
            std::string out;
            uint16_t r = 4330;
            for (unsigned char p : plain) {
                unsigned char c = uint8_t(p ^ (r >> 8));
                r = uint16_t((c + r) * 52845u + 22719u);
                out.push_back(char(c));
            }
            return out;
        };
        std::string s1 = enc(subr), g = enc(glyph);
        // The lengths written into the text are those of the encrypted strings, filler included,
        // since the parser uses them to find where the binary data ends. The array has one
        // subroutine, number 0.
        std::string priv = "dup /Private 8 dict dup begin /lenIV 4 def /Subrs 1 array\ndup 0 " +
                           std::to_string(s1.size()) + " RD " + s1 + " NP\nND\n2 index /CharStrings 1 dict dup begin\n/A " +
                           std::to_string(g.size()) + " RD " + g + " ND\nend\nend\n";
        // The section is encrypted as a whole, over the charstrings already encrypted with their
        // own key. Its first four bytes are filler that the decoder discards.
        std::string eexec = std::string(4, 'x') + priv;
        uint16_t r = 55665;
        for (char& ch : eexec) {
            unsigned char c = uint8_t(uint8_t(ch) ^ (r >> 8));
            r = uint16_t((c + r) * 52845u + 22719u);
            ch = char(c);
        }
        std::string clear = "%!FontType1-1.0: Test\n/FontBBox {0 -200 1000 800} readonly def\n"
                            "/Encoding StandardEncoding def\ncurrentfile eexec\n";
        std::vector<uint8_t> out;
        auto seg = [&](uint8_t type, const std::string& d) {
            out.push_back(0x80);
            out.push_back(type);
            for (int k = 0; k < 4; ++k)
                out.push_back(uint8_t(d.size() >> (8 * k)));
            out.insert(out.end(), d.begin(), d.end());
        };
        seg(1, clear);
        seg(2, eexec);
        // The end marker consists of two bytes and has no length.
        out.push_back(0x80);
        out.push_back(3);
        return out;
    };
    // 0 100 hsbw, 100 0 rlineto, 0 100 rlineto, closepath, endchar (numbers as v + 139).
    const std::string draw = {char(139), char(239), 13, char(239), char(139), 5, char(139), char(239), 5, 9, 14};
    {
        GOutlineFont f;
        // Checks the hand-made program itself first, with a subroutine holding a lone return (11).
        // Otherwise the refusals below could come from a mistake in the wrapper.
        ASSERT_TRUE(f.LoadFromFile(Put("ok.pfb", program(std::string(1, 11), draw)).c_str()));
        // The starting point and the two lines take three records each, the closing one more, so
        // the outline has 10.
        EXPECT_EQ(f.Glyph('A').count, 3u + 3 + 3 + 1);
        EXPECT_FLOAT_EQ(f.Advance('A'), 100);
    }
    // 139 + 5 encodes the operand 5, then 10 is callsubr and 14 endchar; subroutine 5 does not
    // exist.
    refuse(program(std::string(1, 11), std::string{char(139 + 5), 10, 14}), "callsubr 5 of one subroutine");
    // 138 decodes to -1, so the index has to be checked against zero as well as against the count.
    refuse(program(std::string(1, 11), std::string{char(139 - 1), 10, 14}), "negative subroutine");
    // Subroutine 0 calls itself before it can return. Loading has to give up at some depth instead
    // of using up the stack.
    refuse(program(std::string{char(139), 10, 11}, std::string{char(139), 10, 14}), "self-calling subroutine");
}

TEST_F(FontDir, OutlineTextMatchesItsReference) {
    GOutlineFont f;
    ASSERT_TRUE(f.LoadFromFile(Put("n.pfb", ReadFile(kPfb)).c_str()));
    RefPtr<GImage> im = GImageCreateSized(200, 40, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgba(250, 250, 245, 255), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    f.SetTextSize(24);
    f.SetStrokeWidth(0);
    f.SetTextColor(ColorRgb(20, 30, 60));
    f.DrawText(port.get(), {4, 4}, "Mizar Obsidian");
    f.SetTextSize(11);
    f.SetTextColor(ColorRgb(160, 40, 30));
    f.DrawText(port.get(), {150, 16}, "AV 12");
    // The picture is written before the comparison, so a failing run leaves a file to look at.
    const std::string written = test::WriteTestPng(*im, "outline_text");
    QImage reference(QString(MIZAR_TEST_REFERENCE_DIR) + "outline_text.png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    // On a little-endian machine this format lies in memory as blue, green, red, alpha, the order
    // of the Bgra32 image, so rows can be compared as raw bytes.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    // The row comparison reads im->width pixels from both pictures, so differing widths must end
    // the test here.
    ASSERT_EQ(reference.width(), im->width);
    int differing = 0;
    for (int32_t row = 0; row < im->height; ++row)
        differing += std::memcmp(reference.constScanLine(row), im->Row(row), 4 * size_t(im->width)) != 0;
    EXPECT_EQ(differing, 0) << "rows differ from the reference; see " << written;
}

#include "graphics/builtin_items.h"
#include "graphics/stream.h"

TEST(GfxOutlineFont, BuiltinType1ItemsLoadThroughTheFontList) {
    for (const char* name : {"u004322t", "u004323t"}) {
        RefPtr<GFont> font;
        int32_t id = -1;
        FontFromResourceItem(font, BuiltinResourceItem(name), id);
        ASSERT_TRUE(font) << name;
        EXPECT_EQ(font->type, FontType::Outline);
        EXPECT_GT(id, 0);
        // The cast rests on the type checked above; the font list hands out the base class.
        auto* outline = static_cast<GOutlineFont*>(font.get());
        EXPECT_GT(outline->Glyph('a').count, 0u) << name;
        EXPECT_GT(outline->unitsPerSize, 0) << name;
    }
}

// An encoding's count past any integer still means "the whole table"; the entries after it are
// read as written.
TEST(GfxOutlineFont, HugeEncodingCountsKeepTheirEntries) {
    // 0 100 hsbw, 100 0 rlineto, 0 100 rlineto, closepath, endchar (numbers as v + 139), with
    // four leading bytes, encrypted as a charstring.
    const std::string plain =
        std::string(4, '\0') +
        std::string{char(139), char(239), 13, char(239), char(139), 5, char(139), char(239), 5, 9, 14};
    // Unlike the segmented fonts above, this text goes straight to Parse, so the charstring is the
    // one encrypted part.
    std::string glyph;
    uint16_t r = 4330;
    for (unsigned char p : plain) {
        unsigned char c = uint8_t(p ^ (r >> 8));
        r = uint16_t((c + r) * 52845u + 22719u);
        glyph.push_back(char(c));
    }
    // The counts run from 1, which is smaller than the code used below, through numbers too big
    // for 64 bits, to 1e400, which overflows a double. The entry at code 66 must survive each of
    // them.
    for (const char* count : {"1", "256", "5.2e25", "1e400", "123456789012345678901234567890"}) {
        const std::string text = std::string("/FontBBox {0 -200 1000 800} readonly def\n/Encoding ") + count +
                                 " array\ndup 66 /A put\nreadonly def\n/lenIV 4 def\n/CharStrings 1 dict dup "
                                 "begin\n/A " +
                                 std::to_string(glyph.size()) + " RD " + glyph + " ND\nend\n";
        std::vector<uint8_t> data(text.begin(), text.end());
        GOutlineFont f;
        ASSERT_TRUE(f.Parse(data)) << count;
        // The encoding maps code 66, the letter B, to the glyph named A. Code 65 has no entry and
        // stays empty.
        EXPECT_EQ(f.Glyph('B').count, 10u) << count; // the glyph named A sits at code 66
        EXPECT_EQ(f.Glyph('A').count, 0u) << count;
    }
}

// Long encrypted sections (decrypted in interleaved quarters) give the bytes of the plain
// byte-by-byte decryption, in the segmented form and across the blocks of the resource-fork form.
TEST(GfxOutlineFont, LongEncryptedSectionsDecryptAsByteByByte) {
    // The plain form of the decryption, used as the yardstick. It works on a copy of the data but
    // advances the caller's key.
    auto reference = [](std::vector<uint8_t> d, uint16_t& r) {
        for (uint8_t& b : d) {
            const uint8_t c = b;
            b = uint8_t(c ^ (r >> 8));
            r = uint16_t((c + r) * 52845u + 22719u);
        }
        return d;
    };
    auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const std::string head = "%!FontType1-1.0: Test 001\n";
    uint32_t seed = 12345;
    // The sizes lie on both sides of 4096, and 4095, 4099 and 65537 are not divisible by four, so
    // the quarters leave a remainder.
    for (size_t size : {size_t(4095), size_t(4096), size_t(4099), size_t(65537)}) {
        std::vector<uint8_t> secret(size);
        for (uint8_t& b : secret)
            b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        // Segmented: a text segment, a binary one, the end.
        std::vector<uint8_t> pfb = {0x80, 1};
        le32(pfb, uint32_t(head.size()));
        pfb.insert(pfb.end(), head.begin(), head.end());
        pfb.insert(pfb.end(), {0x80, 2});
        le32(pfb, uint32_t(size));
        pfb.insert(pfb.end(), secret.begin(), secret.end());
        pfb.insert(pfb.end(), {0x80, 3});
        ASSERT_EQ(Type1DecodeProgram(pfb), pfb.size()) << size;
        uint16_t r = 55665;
        std::vector<uint8_t> plain = reference(secret, r);
        // The decoder blanks the four filler bytes with spaces, so the expected text does the
        // same.
        std::fill(plain.begin(), plain.begin() + 4, uint8_t(' '));
        // The segmented form is decoded in place with its headers kept, so the section starts
        // after two 6-byte headers and the 26 bytes of text, at 38.
        const size_t at = 6 + head.size() + 6;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), pfb.begin() + std::ptrdiff_t(at))) << size;

        // Resource fork: the text block, then the secret in two binary blocks, the key carried over.
        std::vector<uint8_t> fork;
        // The cut is off the middle, for example 2049 and 2047 bytes of 4096, so the second block
        // has to start with the key the first one left.
        const size_t half = size / 2 + 1;
        le32(fork, uint32_t(head.size() + 2));
        fork.insert(fork.end(), {1, 0});
        fork.insert(fork.end(), head.begin(), head.end());
        for (const auto& [from, to] : {std::pair{size_t(0), half}, std::pair{half, size}}) {
            le32(fork, uint32_t(to - from + 2));
            fork.insert(fork.end(), {2, 0});
            fork.insert(fork.end(), secret.begin() + std::ptrdiff_t(from),
                        secret.begin() + std::ptrdiff_t(to));
        }
        le32(fork, 2);
        fork.insert(fork.end(), {5, 0});
        ASSERT_GT(Type1DecodeProgram(fork), 0u) << size;
        // Here the block headers are squeezed out: the decrypted halves lie joined directly behind
        // the text, starting at offset 26.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), fork.begin() + std::ptrdiff_t(head.size())))
            << size;
    }
}

// Both forms of the key stream (the vector scan where the machine has it, the plain one and its
// interleaved quarters) give the byte-by-byte result and leave the same key, whatever the length
// and starting key.
TEST(GfxOutlineFont, DecryptFormsMatchTheByteByByteKeyStream) {
    uint32_t seed = 777;
    // A fixed seed makes the data the same on each run.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (bool vector : {true, false}) {
        // The earlier setting is kept and put back after the loop, because the switch is shared by
        // the whole process. The checks inside do not return early, so the restore is reached even
        // when one fails.
        const bool was = Type1SetVectorDecrypt(vector);
        // The sizes surround multiples of 16 and the 4096 mark, where a block loop hands over to
        // its remainder. Size 0 must leave the key as it was.
        for (size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 48, 255, 4095, 4096, 4111, 70001}) {
            for (uint16_t key : {uint16_t(55665), uint16_t(4330), uint16_t(next())}) {
                std::vector<uint8_t> data(size);
                for (uint8_t& b : data)
                    b = uint8_t(next());
                std::vector<uint8_t> expect = data;
                uint16_t r = key;
                for (uint8_t& b : expect) {
                    const uint8_t c = b;
                    b = uint8_t(c ^ (r >> 8));
                    r = uint16_t((c + r) * 52845u + 22719u);
                }
                uint16_t got = key;
                Type1Decrypt(data.data(), data.size(), got);
                EXPECT_EQ(data, expect) << vector << " " << size << " " << key;
                // The final key matters as much as the bytes, since the next block of a
                // resource-fork font continues from it.
                EXPECT_EQ(got, r) << vector << " " << size << " " << key;
            }
        }
        Type1SetVectorDecrypt(was);
    }
}
