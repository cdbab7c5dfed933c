/*
 * Checks how a plug-in's parameter values are written to a settings chunk and read back. A chunk
 * is a 24-byte header followed by one 32-bit float per slot, where slot 0 belongs to no parameter.
 * The fixture builds plug-ins with known values and defaults, serialises them, and can turn a
 * chunk into its opposite byte order. The tests cover the layout, the round trip, the option that
 * enables writing, refusal of bad headers, and counts that differ from the plug-in's own.
 */
#include "platform/core/byteorder.h"
#include "plugins/framework/library.h"
#include "plugins/framework/settings_chunk.h"
#include "test_plugins.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::platform;
using mizar::plugins::test::TestPlugin;

namespace {

class SettingsChunk : public ::testing::Test {
protected:
    // Option 1 is global and enables chunk writing. Setting it on both sides of a test keeps the
    // one that clears it from affecting others.
    void SetUp() override { PluginOptionSet(1); }
    void TearDown() override { PluginOptionSet(1); }

    // A plug-in of n parameters whose parameter i holds the value 10 * i, with factory defaults 1..n.
    static void Fill(TestPlugin& p) {
        // Parameters are created during initialisation, not in the constructor, so this must come
        // before the count or a parameter is asked for.
        PluginInitialize(p);
        std::vector<double> defaults(size_t(p.ParameterCount()));
        // Default i differs from the value 10 * i set below, so a result shows which of the two it
        // came from: 3 is a default, 30 a stored value.
        for (size_t i = 0; i < defaults.size(); ++i)
            defaults[i] = double(i);
        p.SetFactoryDefaults(new ValueList("Init", "", int32_t(defaults.size()), defaults.data()));
        for (int32_t i = 1; i < p.ParameterCount(); ++i)
            p.GetParameter(i)->SetValue(10.0f * float(i), kSourceNormal);
    }
    static std::vector<uint8_t> Chunk(BuiltinPlugin& p) {
        // Calling with null only measures; the second call writes and must report the same size.
        std::vector<uint8_t> bytes(p.GetSettingsChunk(nullptr));
        EXPECT_EQ(p.GetSettingsChunk(bytes.data()), bytes.size());
        return bytes;
    }
    static std::vector<float> Values(BuiltinPlugin& p) {
        std::vector<float> v;
        for (int32_t i = 1; i < p.ParameterCount(); ++i)
            v.push_back(p.GetParameter(i)->GetValue());
        return v;
    }
    // Builds the big-endian twin: a 32-bit size, a 16-bit version, the byte-order flag set to 1,
    // the reserved byte left alone, then 32-bit words to the end. The length must be a multiple of
    // four, or the last swap would run past the buffer.
    static std::vector<uint8_t> Reversed(const std::vector<uint8_t>& le) {
        std::vector<uint8_t> be(le);
        swap32_at(be.data());
        swap16_at(be.data() + 4);
        be[6] = 1;
        for (size_t at = 8; at < be.size(); at += 4)
            swap32_at(be.data() + at);
        return be;
    }
};

} // namespace

TEST_F(SettingsChunk, FiveParametersMakeFortyEightBytes) {
    TestPlugin p(5, 164);
    Fill(p);
    // 24 header bytes plus six 4-byte values, slot 0 included.
    EXPECT_EQ(p.GetSettingsChunk(nullptr), 48u);
    std::vector<uint8_t> c = Chunk(p);
    ASSERT_EQ(c.size(), 48u);
    EXPECT_EQ(le32(c.data()), 48u);
    EXPECT_EQ(le16(c.data() + 4), 1u);
    EXPECT_EQ(c[6], 0);
    EXPECT_EQ(c[7], 0);
    EXPECT_EQ(le32(c.data() + 8), 6u);
    EXPECT_EQ(std::memcmp(c.data() + 12, "RMLV", 4), 0); // 'VLMR' little-endian
    EXPECT_EQ(le32(c.data() + 16), fourcc("PPST"));
    EXPECT_EQ(le32(c.data() + 20), 164u);
    EXPECT_EQ(le32(c.data() + 24), 0u);
    float v5;
    // Parameter 5 sits at 24 + 5 * 4 = 44. Going through le32 makes the check independent of the
    // host's byte order.
    uint32_t bits = le32(c.data() + 44);
    std::memcpy(&v5, &bits, 4);
    EXPECT_EQ(v5, 50.0f);
}

TEST_F(SettingsChunk, AppliesBackInBothByteOrders) {
    TestPlugin source(5, 164);
    Fill(source);
    const std::vector<uint8_t> le = Chunk(source);
    for (const std::vector<uint8_t>& chunk : {le, Reversed(le)}) {
        TestPlugin target(5, 164);
        // The target is initialised but not filled, so matching values must have come from the
        // chunk.
        PluginInitialize(target);
        const int32_t before = target.unflushed_changes.load();
        ASSERT_TRUE(PluginApplySettingsChunk(target, chunk.data(), chunk.size(), 0, 0));
        EXPECT_EQ(Values(target), Values(source));
        EXPECT_GT(target.unflushed_changes.load(), before); // the next block pushes the values
    }
}

TEST_F(SettingsChunk, OptionOffWritesNothing) {
    TestPlugin p(5);
    Fill(p);
    PluginOptionClear(1);
    EXPECT_EQ(p.GetSettingsChunk(nullptr), 0u);
    // With the option off the one-byte buffer must stay untouched, since any chunk would overrun
    // it.
    uint8_t sentinel = 0xAB;
    EXPECT_EQ(p.GetSettingsChunk(&sentinel), 0u);
    EXPECT_EQ(sentinel, 0xAB);
}

TEST_F(SettingsChunk, ForeignOrDamagedChunksAreRefusedAndChangeNothing) {
    TestPlugin source(5, 185);
    Fill(source);
    const std::vector<uint8_t> good = Chunk(source);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // The byte count given by the caller, separate from the size field inside the chunk; the
        // two are checked against each other.
        size_t held;
    };
    auto patched = [&](size_t at, uint32_t v, int width) {
        std::vector<uint8_t> b = good;
        if (width == 4)
            put_le32(b.data() + at, v);
        else if (width == 2)
            put_le16(b.data() + at, uint16_t(v));
        else
            b[at] = uint8_t(v);
        return b;
    };
    // The good chunk has size 48 and count 6, and size must equal 24 + 4 * count exactly: count 7
    // would need 52 bytes and count 5 would need 44. Size 50 leaves 26 bytes for values, which is
    // no multiple of four.
    const Case cases[] = {
        {"another plug-in", good, good.size()},
        {"version 2", patched(4, 2, 2), good.size()},
        {"reserved byte", patched(7, 1, 1), good.size()},
        {"maker", patched(12, 0x11223344, 4), good.size()},
        {"tag", patched(16, fourcc("VstP"), 4), good.size()},
        {"short of the header", good, 23},
        {"size beyond the bytes held", good, good.size() - 4},
        {"size under the header", patched(0, 20, 4), good.size()},
        {"count larger than the size", patched(8, 7, 4), good.size()},
        {"count smaller than the size", patched(8, 5, 4), good.size()},
        {"huge count", patched(8, 0x40000005, 4), good.size()},
        {"huge size", patched(0, 0xFFFFFFF8u, 4), good.size()},
        {"size not a whole number of values", patched(0, 50, 4), good.size() + 8},
    };
    for (const Case& c : cases) {
        TestPlugin target(5, 164);
        Fill(target);
        // Matching the source's id lets the damaged field alone cause the refusal; the first case
        // keeps id 164 to test the id check itself.
        if (std::string(c.what) != "another plug-in") target.id = 185;
        const std::vector<float> before = Values(target);
        EXPECT_FALSE(target.ApplySettingsChunk(c.bytes.data(), c.held, 0, 0)) << c.what;
        EXPECT_EQ(Values(target), before) << c.what;
        // The byte-reversed form of a damaged chunk is refused too.
        std::vector<uint8_t> rev = c.bytes.size() >= 24 ? Reversed(c.bytes) : c.bytes;
        EXPECT_FALSE(target.ApplySettingsChunk(rev.data(), std::min(c.held, rev.size()), 0, 0)) << c.what;
    }
    TestPlugin target(5, 185);
    // A null pointer is refused even with a plausible length.
    EXPECT_FALSE(target.ApplySettingsChunk(nullptr, 48, 0, 0));
}

TEST_F(SettingsChunk, ShorterChunksResetTheRestLongerOnesAreCut) {
    // count 3 to a plug-in with parameters 1..4: 1 and 2 from the chunk, 3 and 4 factory defaults.
    TestPlugin source(8, 164);
    Fill(source);
    std::vector<uint8_t> full = Chunk(source);
    // Keeps the first count values and rewrites both size and count, so the shortened chunk is
    // still consistent: count 3 gives 36 bytes. The source's eight parameters allow counts up to
    // 9.
    auto cut = [&](uint32_t count) {
        std::vector<uint8_t> b(full.begin(), full.begin() + 24 + 4 * count);
        put_le32(b.data(), uint32_t(b.size()));
        put_le32(b.data() + 8, count);
        return b;
    };
    struct Case {
        uint32_t count;
        std::vector<float> expect;
    };
    const Case cases[] = {
        {3, {10, 20, 3, 4}},
        {9, {10, 20, 30, 40}}, // values 5 to 8 ignored
        {1, {1, 2, 3, 4}},     // header and value 0 only: every parameter to its default
        {0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        TestPlugin target(4, 164);
        Fill(target);
        // 99 appears in no expected list, so a parameter that the chunk left untouched would show
        // up.
        for (int32_t i = 1; i <= 4; ++i)
            target.GetParameter(i)->SetValue(99.0f, kSourceNormal);
        std::vector<uint8_t> chunk = cut(c.count);
        ASSERT_TRUE(target.ApplySettingsChunk(chunk.data(), chunk.size(), 0, 0)) << c.count;
        EXPECT_EQ(Values(target), c.expect) << c.count;
    }
}

TEST(SwapBytesByLayout, ConvertsCopiesSkipsAndStopsAtTheLimit) {
    const uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t dst[12] = {};
    const int8_t layout[] = {4, 2, -2, 0};
    // The limit of 6 is used up by the 4 and the 2, so the -2 entry is not carried out and bytes 6
    // and 7 stay zero.
    PluginSwapBytesByLayout(dst, src, layout, 6);
    const uint8_t expect[12] = {4, 3, 2, 1, 6, 5, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dst, expect, 12), 0);
    std::memset(dst, 0xEE, sizeof dst);
    const int8_t skip[] = {2, 3, -1, 0}; // 2 reverses; 3 passes over without writing
    // The -1 entry copies one byte unchanged, so dst[5] is 6, and the 0 ends the list before the
    // limit of 12.
    PluginSwapBytesByLayout(dst, src, skip, 12);
    const uint8_t expect2[6] = {2, 1, 0xEE, 0xEE, 0xEE, 6};
    EXPECT_EQ(std::memcmp(dst, expect2, 6), 0);
    uint8_t header[24], converted[24] = {};
    for (int i = 0; i < 24; ++i)
        header[i] = uint8_t(i + 1);
    // The limit of 28 exceeds the 24-byte buffers, so the layout's own end must stop the
    // conversion.
    PluginSwapBytesByLayout(converted, header, kChunkHeaderLayout, 28);
    EXPECT_EQ(converted[0], 4);
    EXPECT_EQ(converted[6], 7); // flag and reserved byte copied
    EXPECT_EQ(converted[7], 8);
    EXPECT_EQ(converted[20], 24);
}
