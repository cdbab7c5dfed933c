/*
 * Stores the parameter values of a plug-in as one fixed-size record and applies such a record
 * again. A table indexed by family number links both directions: each value sits in the slot of
 * its number, and a null entry marks a number the member lacks. Writing is little-endian; reading
 * first turns either byte order into a little-endian local copy, checks the head, and then sets
 * parameters in a fixed order. The factory defaults use the same numbering, so numbers beyond a
 * record's count fall back to values given here.
 */
#include "plugins/instruments/frontends/vocoder_settings_chunk.h"

#include "platform/core/byteorder.h"
#include "plugins/framework/settings_chunk.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace mizar::plugins::instruments {
namespace {

constexpr uint32_t kVocMaker = 0x564C4D52; // 'VLMR'
constexpr uint32_t kVocTagPpst = 0x50505354;
constexpr uint32_t kVocTagSamp = 0x53414D50;
// Read first, in this order; the value loop passes them over.
constexpr int32_t kVocKybdMode = 92, kVocUnison = 107, kVocRoot = 115, kVocScaleType = 116;
constexpr int32_t kVocCutoff = 99;

void VocPutLe32(uint8_t* p, uint32_t v) {
    platform::put_le32(p, v);
}

// Copies the bits rather than casting the pointer, which would break the aliasing rules; the value
// is stored bit for bit, not converted to an integer.
uint32_t VocBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float VocFloat(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The swap layout of a whole record: the head, then 144 words.
const int8_t* VocSwapLayout() {
    // Built once, on the first call, so the returned pointer stays valid afterwards. The widths of
    // the seven head entries add up to 24 bytes and the words to 144 * 4 = 576, together the 600
    // bytes of a record; the last element stays 0.
    static const auto layout = [] {
        std::array<int8_t, 8 + kVocoderFamilyNumbers> l{};
        const int8_t head[] = {4, 2, -2, 4, 4, 4, 4};
        std::memcpy(l.data(), head, sizeof head);
        for (int32_t i = 0; i < kVocoderFamilyNumbers; ++i)
            l[size_t(7 + i)] = 4;
        l.back() = 0;
        return l;
    }();
    return layout.data();
}

} // namespace

ValueList* VocoderFactoryDefaults() {
    // Numbers not set below default to 0.
    double v[kVocoderFamilyNumbers] = {};
    const auto set = [&v](int32_t from, int32_t to, double x) {
        for (int32_t n = from; n <= to; ++n)
            v[n] = x;
    };
    v[3] = 10, v[4] = 80, v[5] = 8000, v[7] = 1, v[8] = 1, v[10] = 20, v[11] = 40, v[12] = 1, v[14] = 40;
    v[15] = 30, v[17] = 1;
    set(21, 40, 100);
    v[41] = 1, v[42] = 1;
    set(46, 65, 100);
    v[67] = 200;
    set(70, 81, 1);
    v[82] = 440, v[83] = double(0.2f), v[85] = 5, v[88] = 5, v[89] = double(0.1f), v[90] = 5, v[93] = 1;
    // The cutoff, number 99, is on the 0 .. 1 scale that the chunk reader also produces: 0.7
    // stands for 20 * 1000^0.7, about 2.5 kHz.
    v[99] = double(0.7f), v[100] = 1, v[101] = 800, v[103] = 0.5, v[105] = 20, v[106] = 20, v[116] = 1;
    return new ValueList("Filter", "Filter", kVocoderFamilyNumbers, v);
}

void VocoderApplyFactoryDefaultsTo(BuiltinPlugin& plugin, const VocoderFamilyTable& table) {
    plugin.SetFactoryDefaults(VocoderFactoryDefaults());
    // Refers to the list the plug-in holds, so the loop must finish reading it before the list is
    // taken away below.
    const ValueList& list = *plugin.factory_defaults;
    for (int32_t n = 1; n < kVocoderFamilyNumbers; ++n)
        if (PluginParameter* p = table.entries[n]) p->SetDefaultValue(float(list.Value(n)), kSourceSilent);
    // The list's indexes are family numbers, not the member's own: the plug-in keeps none, and
    // each parameter resets to the default it was just given.
    plugin.SetFactoryDefaults(nullptr);
    plugin.ResetParameters(0);
}

uint32_t VocoderWriteSettingsChunk(const VocoderFamilyTable& table, int32_t plugin_id, uint8_t* buffer) {
    // A null buffer asks only for the size; otherwise the buffer must have room for
    // kVocoderChunkSize bytes.
    if (!buffer) return kVocoderChunkSize;
    // Clearing first gives 0 to the numbers the member lacks and to the swap and zero bytes, which
    // the reader tests.
    std::memset(buffer, 0, kVocoderChunkSize);
    VocPutLe32(buffer + kVocChunkSizeAt, kVocoderChunkSize);
    platform::put_le16(buffer + kVocChunkVersionAt, 1);
    VocPutLe32(buffer + kVocChunkCountAt, uint32_t(kVocoderFamilyNumbers));
    VocPutLe32(buffer + kVocChunkMakerAt, kVocMaker);
    VocPutLe32(buffer + kVocChunkTagAt, kVocTagPpst);
    VocPutLe32(buffer + kVocChunkIdAt, uint32_t(plugin_id));
    for (int32_t n = 1; n < kVocoderFamilyNumbers; ++n)
        if (const PluginParameter* p = table.entries[n])
            VocPutLe32(buffer + VocoderChunkValueAt(n), VocBits(p->GetValue()));
    return kVocoderChunkSize;
}

bool VocoderReadSettingsChunk(BuiltinPlugin& plugin, const VocoderFamilyTable& table, int32_t plugin_id,
                              const uint8_t* chunk, size_t held) {
    // Size, count and the bytes held are checked before anything is swapped or read: the record
    // holds at most 144 values in its 600 bytes.
    if (!chunk || held < kVocoderChunkSize) return false;
    // A single byte reads the same in either order, so it can tell how to read the words that
    // follow.
    const bool swapped = chunk[kVocChunkSwapAt] != 0;
    const auto word = [&](size_t at) {
        return swapped ? platform::be32(chunk + at) : platform::le32(chunk + at);
    };
    const uint32_t size = word(kVocChunkSizeAt);
    const uint32_t count = word(kVocChunkCountAt);
    if (size != kVocoderChunkSize || count == 0 || count > uint32_t(kVocoderFamilyNumbers)) return false;

    // The caller's chunk stays untouched, and the cutoff can be rewritten in place further down.
    std::array<uint8_t, kVocoderChunkSize> copy;
    if (swapped)
        PluginSwapBytesByLayout(copy.data(), chunk, VocSwapLayout(), kVocoderChunkSize);
    else
        std::memcpy(copy.data(), chunk, kVocoderChunkSize);
    const uint8_t* r = copy.data();
    const uint32_t tag = platform::le32(r + kVocChunkTagAt);
    // Each refusal up to here leaves the parameters as they were. Both tags are accepted, though
    // the writer uses only the first.
    if (platform::le16(r + kVocChunkVersionAt) != 1 || r[kVocChunkZeroAt] != 0 ||
        platform::le32(r + kVocChunkMakerAt) != kVocMaker || (tag != kVocTagPpst && tag != kVocTagSamp) ||
        int32_t(platform::le32(r + kVocChunkIdAt)) != plugin_id)
        return false;

    // With a count of 100, numbers 1 to 99 are read and 100 to 143 are reset. The reset asks for a
    // number above 0 because 0 is the argument used for the whole plug-in.
    const int32_t n_values = int32_t(count);
    const auto value = [&](int32_t n) { return VocFloat(platform::le32(r + VocoderChunkValueAt(n))); };
    // Numbers the record does not reach go back to their defaults.
    for (int32_t n = n_values; n < kVocoderFamilyNumbers; ++n)
        if (PluginParameter* p = table.entries[n]; p && p->Number() > 0) plugin.ResetParameters(p->Number());
    const auto take = [&](int32_t n, int source) {
        PluginParameter* p = table.entries[n];
        if (!p || n >= n_values) return;
        const float v = value(n);
        if (std::isnan(v)) return; // passes no comparison: skipped, the parameter kept
        p->SetValue(v, source);
    };
    take(kVocKybdMode, kSourceNormal);
    take(kVocUnison, kSourceNormal);
    take(kVocScaleType, kSourceForced);
    take(kVocRoot, kSourceForced);
    // An older record holds the cutoff in Hz (20 and above): 20 Hz .. 20 kHz become 0 .. 1.
    if (kVocCutoff < n_values) {
        const float c = value(kVocCutoff);
        // A value on the 0 .. 1 scale cannot reach 20, so the threshold tells the two forms apart.
        // NaN fails the test too and is left for take to skip.
        if (c >= 20.0f) {
            // Multiplying by 0.05 divides by 20, and log10(1000) is 3: 20 Hz gives 0, 200 Hz gives
            // 1/3, 20 kHz gives 1.
            const float upgraded = float(std::log10(double(c) * 0.05) / std::log10(1000.0));
            // Goes into the copy that value() reads, so the loop below picks up the converted
            // cutoff.
            VocPutLe32(copy.data() + VocoderChunkValueAt(kVocCutoff), VocBits(upgraded));
        }
    }
    for (int32_t n = 1; n < n_values; ++n) {
        // Already applied above; taking them again would send the scale type and root as normal
        // changes instead of forced ones.
        if (n == kVocKybdMode || n == kVocUnison || n == kVocRoot || n == kVocScaleType) continue;
        take(n, kSourceNormal);
    }
    return true;
}

} // namespace mizar::plugins::instruments
