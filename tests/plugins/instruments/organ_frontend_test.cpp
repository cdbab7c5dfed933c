// "TOK9"'s front-end on the instrument test host: the slots and their defaults as the engine
// receives them, the menus and the split partners, and the settings chunk with its registrations:
// written and read back, converted from the other byte order by a python3-built fixture, refused
// when foreign or damaged, the rotor sent again and the registration displays refreshed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::InstrumentHost;
using host::RecordingEngine;

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 128;

// Puts a recording engine inside the real front-end, so a test can read the parameter calls the
// engine gets while the plug-in code under test stays unchanged.
class RecordingOrganPlugin : public TonewheelOrganPlugin {
public:
    // Null until MakeEngine has run. It is the same object the plug-in gets back as its engine,
    // kept under its recording type so that Calls and ClearCalls can be reached.
    RecordingEngine<OrganEngine>* recorder = nullptr;

protected:
    OrganEngine* MakeEngine() override {
        recorder = new RecordingEngine<OrganEngine>();
        return recorder;
    }
};

// Every registration, manual 0 first, key, then drawbar.
std::vector<int32_t> Registrations(const TonewheelOrganPlugin& p) {
    // The flat order is manual, key, drawbar, so an entry sits at (manual * 13 + key) * 9 +
    // drawbar. Manual 1, key 5, drawbar 0 is entry (13 + 5) * 9 = 162, the same sum the
    // damaged-chunk test uses.
    std::vector<int32_t> r;
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t k = 0; k < kOrganPresets; ++k)
            for (int32_t d = 0; d < kOrganDrawbars; ++d)
                r.push_back(p.PublishedRegistration(m, k, d));
    return r;
}

std::vector<float> Values(const BuiltinPlugin& p) {
    // An empty slot adds 0, which keeps the places fixed: parameter i is always entry i - 1, and
    // two snapshots can be compared as whole vectors.
    std::vector<float> v;
    for (int32_t i = 1; i < p.ParameterCount(); ++i)
        v.push_back(p.GetParameter(i) ? p.GetParameter(i)->GetValue() : 0.0f);
    return v;
}

std::string Text(const BuiltinPlugin& p, int32_t index, int32_t step) {
    char text[64] = {};
    PluginParameterValueText(p, index, text, sizeof text, step);
    return text;
}

// Writes little-endian whatever the machine, and overwrites four bytes in place. The chunk must
// already reach to at + 4, so tests patch first and shorten afterwards.
void PutWord(std::vector<uint8_t>& chunk, size_t at, uint32_t v) {
    platform::put_le32(chunk.data() + at, v);
}

// Takes a position in the chunk's value list, not a parameter index; PositionOf turns one into the
// other. The float's bits are copied unchanged, so a NaN can be stored as well.
void PutValue(std::vector<uint8_t>& chunk, int32_t position, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutWord(chunk, kOrganChunkValuesAt + 4 * size_t(position), bits);
}

// Searches the settings order backwards from parameter index to chunk position. The result -1
// means the parameter is not stored and must not be passed on to PutValue, whose offset would then
// fall in the registrations before the values.
int32_t PositionOf(int32_t index) {
    for (int32_t pos = 0; pos < kOrganChunkPositions; ++pos)
        if (kOrganSettingsOrder[pos] == index) return pos;
    return -1;
}

// Each test gets a new plug-in in its own host. Edits wait for a block before the engine has them,
// so the tests call Flush between a change and the check that depends on it.
class OrganFrontEnd : public ::testing::Test {
protected:
    OrganFrontEnd() : made(new RecordingOrganPlugin()), host(kTonewheelOrganId, kRate, kBlock, 2, made) {}
    TonewheelOrganPlugin& Plugin() { return *made; }
    void Flush() { host.RunBlock(kBlock); }
    // A registration pattern unlike the factory one.
    void Register(TonewheelOrganPlugin& p) {
        // The sum modulo 9 stays within the drawbars' 0 to 8. Manual 1, key 7, drawbar 4 gives (5
        // + 21 + 4) % 9 = 3. The values go straight to the engine, past the parameters, so a Flush
        // is needed before the published copy is read.
        for (int32_t m = 0; m < 2; ++m)
            for (int32_t k = 0; k < kOrganPresets; ++k)
                for (int32_t d = 0; d < kOrganDrawbars; ++d)
                    p.Engine()->OrganEngineSetPresetDrawbar((m * 5 + k * 3 + d) % 9, m, k, d);
    }
    // Must stay declared before host: members are initialised in declaration order, and the host's
    // constructor is handed this pointer.
    RecordingOrganPlugin* made;
    InstrumentHost host;
};

TEST_F(OrganFrontEnd, SlotsDefaultsAndTheFirstBlockBringEveryValueToTheEngine) {
    ASSERT_TRUE(host.Ready());
    TonewheelOrganPlugin& p = Plugin();
    EXPECT_EQ(p.ParameterCount(), 130);
    EXPECT_EQ(p.identity_flags, 0x20120u);
    for (int32_t i : {0, 113, 114, 115, 116, 117, 118, 130, -1})
        EXPECT_EQ(p.GetParameter(i), nullptr) << i;
    ASSERT_NE(p.GetParameter(1), nullptr);
    EXPECT_STREQ(p.GetParameter(1)->LongName(), "Preset");
    EXPECT_NE(p.GetParameter(1)->Flags() & kParamFlagEmptyLinear, 0u);
    int32_t held = 0;
    // Slots 1 to 129 less the six empty ones, 113 to 118, leave 123.
    for (int32_t i = 1; i < 130; ++i)
        held += p.GetParameter(i) != nullptr;
    EXPECT_EQ(held, 123);

    Flush();
    // Every parameter reached the engine with its index and value in the first block (the
    // de-click-marked ones with its fade included).
    std::map<int32_t, float> last;
    // Later calls overwrite earlier ones, so a parameter that was faded in several steps is judged
    // by the value it ended on.
    for (const host::ParameterCall& c : made->recorder->Calls())
        last[c.id] = c.value;
    for (int32_t i = 1; i < 130; ++i)
        if (PluginParameter* q = p.GetParameter(i)) {
            // The presence check has to come first: operator[] on the map would insert 0 for a
            // missing index, and a parameter whose value is 0 would then pass without ever having
            // been sent.
            ASSERT_TRUE(last.count(i)) << i;
            EXPECT_EQ(last[i], q->GetValue()) << i;
        }
    // A push of an empty slot sends nothing.
    made->recorder->ClearCalls();
    for (int32_t i : {0, 113, 114, 115, 116, 117, 118})
        p.PushParameter(i);
    EXPECT_TRUE(made->recorder->Calls().empty());

    struct Default {
        int32_t index;
        float value;
        const char* text;
    };
    // A null text means that only the value is checked. The texts are asked for at the parameter's
    // current step, so each row also ties the default value to its step.
    for (const Default& d : {Default{3, 11.0f, "B"},
                             {126, 1.0f, "+1"},
                             {6, 10.0f, "C#"},
                             {7, 2.0f, "2 Breath"},
                             {63, 12.0f, "12"},
                             {60, -1.0f, "Off"},
                             {12, 8.0f, nullptr},
                             {14, 8.0f, nullptr},
                             {32, 8.0f, nullptr},
                             {122, 36.0f, "C 1"},
                             {123, 60.0f, "C 3"},
                             {128, 1.0f, "Open"},
                             {34, 150.0f, nullptr},
                             {87, 0.044f, nullptr}}) {
        PluginParameter* q = p.GetParameter(d.index);
        ASSERT_NE(q, nullptr) << d.index;
        EXPECT_NEAR(q->GetValue(), d.value, 2e-3f) << d.index;
        if (d.text) {
            EXPECT_EQ(Text(p, d.index, q->GetStep()), d.text) << d.index;
        }
    }
    // Drawbars run from 8 (step 0, fully out) to 0 (step 8).
    EXPECT_EQ(p.GetParameter(12)->GetStep(), 0);
    float v = 0;
    p.GetParameter(30)->StepToValue(8, v);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(Text(p, 51, 100), "Paradise");
    // The text is ten times the step up to here, while step 100 shows a name in place of a number.
    EXPECT_EQ(Text(p, 51, 99), "990");
    // The de-click marks and flag words.
    for (int32_t i : {75, 77, 66, 60, 70, 71})
        EXPECT_TRUE(ParameterIsDeferred(*p.GetParameter(i))) << i;
    EXPECT_FALSE(ParameterIsDeferred(*p.GetParameter(76)));
    // The mask 0x86 looks at three bits only, so the other flag bits may change without failing
    // these lines.
    EXPECT_EQ(PluginParameterFlagsOf(p, 76) & 0x86u, 0x80u);
    EXPECT_EQ(PluginParameterFlagsOf(p, 70) & 0x86u, 0x06u);
    EXPECT_EQ(PluginParameterFlagsOf(p, 60) & 0x86u, 0x82u);
    EXPECT_EQ(PluginParameterFlagsOf(p, 127) & 0x86u, 0x02u);
}

TEST_F(OrganFrontEnd, MenusAndTheSplitPartners) {
    TonewheelOrganPlugin& p = Plugin();
    Flush();
    auto* bendDown = static_cast<SwitchParameter*>(p.GetParameter(110));
    EXPECT_EQ(bendDown->EntryCount(), 14);
    EXPECT_EQ(Text(p, 110, 13), "Brake");
    // StepCount is the highest step, not the number of choices: 12 means steps 0 to 12. EntryCount
    // does count choices, so the 14 entries above are steps 0 to 13.
    EXPECT_EQ(p.GetParameter(109)->StepCount(), 12);
    EXPECT_EQ(Text(p, 109, 12), "12");
    // The controller menus: 77 entries, "off" -1 and "Touch" 128, none of the excluded numbers.
    for (int32_t id : {7, 63}) {
        auto* menu = static_cast<SwitchParameter*>(p.GetParameter(id));
        // Of the 128 controller numbers, 53 are excluded: 0, then 38 from 32 to 69, 6 from 96 to
        // 101 and 8 from 120 to 127. The 75 left, with "off" and "Touch", make 77.
        EXPECT_EQ(menu->EntryCount(), 77);
        int32_t step = -1;
        EXPECT_TRUE(menu->ValueToStep(-1.0f, step));
        EXPECT_EQ(Text(p, id, step), "off");
        EXPECT_TRUE(menu->ValueToStep(128.0f, step));
        EXPECT_EQ(Text(p, id, step), "Touch");
        // 95 is the last number before the excluded run 96 to 101, so it also checks the edge of
        // that run.
        EXPECT_TRUE(menu->ValueToStep(95.0f, step));
        EXPECT_EQ(Text(p, id, step), "95 PhDpth");
        std::vector<int32_t> excluded = {0};
        for (auto [lo, hi] : {std::pair{32, 69}, {96, 101}, {120, 127}})
            for (int32_t c = lo; c <= hi; ++c)
                excluded.push_back(c);
        for (int32_t c : excluded)
            EXPECT_FALSE(menu->ValueToStep(float(c), step)) << id << " " << c;
    }
    // Note names.
    for (auto [note, text] : {std::pair{21, "A -1"}, {22, "A#-1"}, {24, "C 0"}, {60, "C 3"}, {108, "C 7"}})
        EXPECT_EQ(Text(p, 122, note - 21), text);

    // The split partners, as (set index, value) -> (lower, upper).
    struct Case {
        float lower, upper;
        int32_t set;
        float to;
        float lowerAfter, upperAfter;
    };
    // The lower split never ends above the upper one, and the partner that was not set gives way.
    // With 36 and 60, setting the upper to 24 pulls the lower down to 24, and setting the lower to
    // 72 pushes the upper up to 72. A value that keeps the order, such as 48 for the lower, leaves
    // the partner alone.
    for (const Case& c : {Case{36, 60, 123, 24, 24, 24},
                          {36, 60, 122, 72, 72, 72},
                          {36, 60, 122, 48, 48, 60},
                          {36, 60, 123, 40, 36, 40}}) {
        host.SetValue(122, c.lower, kSourceNormal);
        host.SetValue(123, c.upper, kSourceNormal);
        host.SetValue(c.set, c.to, kSourceNormal);
        Flush();
        EXPECT_EQ(host.Value(122), c.lowerAfter) << c.set << " " << c.to;
        EXPECT_EQ(host.Value(123), c.upperAfter) << c.set << " " << c.to;
    }
}

// Changes every stored parameter that has no side effect on the others, and the registrations.
void EditOrgan(InstrumentHost& h, TonewheelOrganPlugin& p) {
    // The presets are chosen and a block is run before the loop moves the drawbars, because
    // drawbar moves are kept in the registration of the chosen preset.
    h.SetValue(3, 1.0f, kSourceNormal); // C#
    h.SetValue(5, 2.0f, kSourceNormal); // D
    h.RunBlock(kBlock);
    for (int32_t pos = 1; pos < kOrganChunkPositions; ++pos) {
        const int32_t i = kOrganSettingsOrder[pos];
        // Some positions in the order hold 0, the empty slot, for which GetParameter returns null;
        // skipping them keeps q valid below.
        if (i == 0 || i == 2 || i == 3 || i == 4 || i == 5 || i == 9 || i == 10 || i == 120 || i == 121)
            continue;
        PluginParameter* q = p.GetParameter(i);
        const int32_t steps = q->StepCount();
        // Moves on by a third of the range plus one and wraps, which is less than a full turn for
        // any parameter with at least two steps, so the value must change. A drawbar at step 0 of
        // 8 goes to (0 + 1 + 2) % 9 = 3, a two-way switch from 0 to 1.
        h.SetStep(i, (q->GetStep() + 1 + steps / 3) % (steps + 1), kSourceNormal);
    }
    h.RunBlock(kBlock);
}

TEST_F(OrganFrontEnd, AChunkRestoresEveryParameterAndRegistrationAlsoFromTheOtherByteOrder) {
    TonewheelOrganPlugin& a = Plugin();
    Flush();
    Register(a);
    EditOrgan(host, a);
    Flush();
    const std::vector<uint8_t> chunk = host.GetChunk();
    ASSERT_EQ(chunk.size(), 1464u);
    // A null buffer asks for the size alone.
    EXPECT_EQ(a.GetSettingsChunk(nullptr), 1464u);
    EXPECT_EQ(platform::le32(chunk.data() + 8), 126u);
    EXPECT_EQ(chunk[7], 0);
    EXPECT_EQ(platform::le32(chunk.data() + 20), 216u);

    test::TempDir dir;
    // The other byte order, written from the layout alone: head, 234 whole numbers, 126 floats.
    const std::string le = dir.file("organ.le"), be = dir.file("organ.be");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the child process opens it.
    std::ofstream(le, std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
    // The head takes 24 bytes, the 234 registrations (2 * 13 * 9) end at 24 + 936 = 960, and the
    // 126 floats end at 1464. The explicit byte orders make struct pack without padding. Apart
    // from the order, only the flag at byte 6 changes, to 1.
    const char* script = "import struct,sys\n"
                         "b=open(sys.argv[1],'rb').read()\n"
                         "size,ver,flag,rev,count,maker,tag,pid=struct.unpack_from('<IHBBIIIi',b,0)\n"
                         "regs=struct.unpack_from('<234i',b,24)\n"
                         "vals=struct.unpack_from('<126f',b,960)\n"
                         "out=struct.pack('>IHBBIIIi',size,ver,1,rev,count,maker,tag,pid)\n"
                         "out+=struct.pack('>234i',*regs)+struct.pack('>126f',*vals)\n"
                         "open(sys.argv[2],'wb').write(out)\n";
    ASSERT_EQ(test::RunChild({"python3", "-c", script, le, be}).status, 0);
    std::ifstream in(be, std::ios::binary);
    const std::vector<uint8_t> swapped{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(swapped.size(), 1464u);
    // The order flag is a single byte, so it reads the same in either order and can be checked
    // before any wider field is decoded.
    ASSERT_EQ(swapped[6], 1);

    for (const std::vector<uint8_t>* bytes : {&chunk, &swapped}) {
        // A new host for each byte order, so nothing loaded from the first chunk can make the
        // second one pass.
        InstrumentHost b(kTonewheelOrganId, kRate, kBlock, 2, new TonewheelOrganPlugin());
        auto& organ = static_cast<TonewheelOrganPlugin&>(b.Plugin());
        ASSERT_EQ(b.SetChunk(*bytes), 0);
        b.RunBlock(kBlock);
        EXPECT_EQ(Registrations(organ), Registrations(a));
        for (int32_t i = 1; i < 130; ++i)
            if (a.GetParameter(i) && i != 1) {
                EXPECT_EQ(b.Value(i), host.Value(i)) << i;
            }
        // Also what the engine was given.
        EXPECT_EQ(organ.Engine()->OrganEngineGetPresetDrawbar(1, 7, 4),
                  a.Engine()->OrganEngineGetPresetDrawbar(1, 7, 4));
    }
}

TEST_F(OrganFrontEnd, ForeignAndDamagedChunksChangeNothing) {
    TonewheelOrganPlugin& p = Plugin();
    Flush();
    Register(p);
    Flush();
    std::vector<uint8_t> good = host.GetChunk();
    const std::vector<int32_t> registrationsGood = Registrations(p);
    // Registrations and values are both moved away from the stored ones, so a refused chunk that
    // was applied even in part would show in the snapshots taken next.
    for (int32_t d = 0; d < kOrganDrawbars; ++d)
        p.Engine()->OrganEngineSetPresetDrawbar(4, 1, 5, d);
    EditOrgan(host, p);
    Flush();
    const std::vector<float> before = Values(p);
    const std::vector<int32_t> registrationsBefore = Registrations(p);

    struct Damage {
        const char* what;
        size_t keep; // bytes held
        // 0 means no word is patched, as in the rows that only shorten the chunk.
        size_t at;
        uint32_t word;
    };
    // The revision row writes the whole word at 4: little-endian 0x01000000 puts 1 in byte 7, the
    // revision, and 0 in the version and the order flag. The row that keeps 1463 bytes lacks just
    // one byte of the last float, while its count still says 126.
    for (const Damage& d : {Damage{"plug-in id 223", 1464, 20, 223},
                            {"tag SAMP", 1464, 16, kChunkTagSamp},
                            {"maker", 1464, 12, 0x41424344},
                            {"revision 1", 1464, 4, 0x01000000},
                            {"short of its values", 1463, 0, 0},
                            {"only the registrations", 960, 0, 0},
                            {"head alone", 24, 0, 0},
                            {"less than a head", 23, 0, 0}}) {
        std::vector<uint8_t> bad = good;
        if (d.at != 0) PutWord(bad, d.at, d.word);
        bad.resize(d.keep);
        EXPECT_FALSE(p.ApplySettingsChunk(bad.data(), bad.size(), 0, 0)) << d.what;
        Flush();
        EXPECT_EQ(Values(p), before) << d.what;
        EXPECT_EQ(Registrations(p), registrationsBefore) << d.what;
    }
    EXPECT_FALSE(p.ApplySettingsChunk(nullptr, 1464, 0, 0));

    // Version 1 is taken; a count above 126 reads 126.
    std::vector<uint8_t> v1 = good;
    v1[4] = 1;
    PutWord(v1, 8, 200);
    EXPECT_TRUE(p.ApplySettingsChunk(v1.data(), v1.size(), 0, 0));
    Flush();
    // Drawbar 0 here was overwritten with 4 and is stored as (5 + 15 + 0) % 9 = 2, so a match
    // shows that the registrations really came back from the chunk.
    for (int32_t d = 0; d < kOrganDrawbars; ++d)
        EXPECT_EQ(p.PublishedRegistration(1, 5, d), registrationsGood[size_t((13 + 5) * 9 + d)]) << d;
    EXPECT_EQ(host.Value(126), 1.0f);
}

TEST_F(OrganFrontEnd, StoredValuesAreHeldToTheirRanges) {
    TonewheelOrganPlugin& p = Plugin();
    Flush();
    std::vector<uint8_t> chunk = host.GetChunk();
    // These two are changed after the chunk was taken. A stored value that cannot be used must
    // leave the current 1 and 50 standing, which differs from falling back to the stored or
    // default ones.
    host.SetValue(73, 1.0f, kSourceNormal); // Reverb Mode "Small"
    host.SetValue(72, 50.0f, kSourceNormal);
    Flush();
    PutValue(chunk, PositionOf(14), 9.0f);          // "UM 8'" beyond fully out
    PutValue(chunk, PositionOf(73), 2.5f);          // no entry's value
    PutValue(chunk, PositionOf(72), std::nanf("")); // no number
    // An ordinary value among the bad ones: it must still arrive, since one unusable entry does
    // not stop the rest.
    PutValue(chunk, PositionOf(103), 30.0f);
    // Registrations beyond the drawbars' travel.
    PutWord(chunk, kChunkHeadSize + 4 * 0, 9);
    // Words 0 to 2 are manual 0, key 0, drawbars 0 to 2. They are read as signed numbers and held
    // to 0 to 8: 9 becomes 8, -3 becomes 0 and the largest positive number becomes 8.
    PutWord(chunk, kChunkHeadSize + 4 * 1, uint32_t(-3));
    PutWord(chunk, kChunkHeadSize + 4 * 2, 0x7fffffff);
    ASSERT_EQ(host.SetChunk(chunk), 0);
    Flush();
    EXPECT_EQ(p.GetParameter(14)->GetStep(), 0);
    EXPECT_EQ(host.Value(73), 1.0f);
    EXPECT_EQ(host.Value(72), 50.0f);
    EXPECT_EQ(host.Value(103), 30.0f);
    EXPECT_EQ(p.PublishedRegistration(0, 0, 0), 8);
    EXPECT_EQ(p.PublishedRegistration(0, 0, 1), 0);
    EXPECT_EQ(p.PublishedRegistration(0, 0, 2), 8);
    for (int32_t v : Registrations(p))
        EXPECT_TRUE(v >= 0 && v <= 8);
}

TEST_F(OrganFrontEnd, AShortChunkLeavesTheNewerParametersAtTheirDefaults) {
    TonewheelOrganPlugin& p = Plugin();
    Flush();
    EditOrgan(host, p);
    const std::vector<uint8_t> edited = host.GetChunk();
    std::vector<uint8_t> shorter = edited;
    // Count and length shrink together, to 100 values and 960 + 400 = 1360 bytes, and the chunk is
    // accepted. In the damage test the count stays at 126 while bytes are missing, and that chunk
    // is refused.
    PutWord(shorter, 8, 100);
    shorter.resize(kOrganChunkValuesAt + 4 * 100);
    InstrumentHost b(kTonewheelOrganId, kRate, kBlock, 2, new TonewheelOrganPlugin());
    b.RunBlock(kBlock);
    // The receiving organ is edited first, so positions from 100 on are away from their defaults.
    // The load has to reset them; leaving them untouched would fail the check below.
    EditOrgan(b, static_cast<TonewheelOrganPlugin&>(b.Plugin()));
    ASSERT_EQ(b.SetChunk(shorter), 0);
    b.RunBlock(kBlock);
    for (int32_t pos = 1; pos < kOrganChunkPositions; ++pos) {
        const int32_t i = kOrganSettingsOrder[pos];
        if (i == 0) continue;
        PluginParameter* q = b.Plugin().GetParameter(i);
        if (pos < 100) {
            EXPECT_EQ(q->GetValue(), host.Value(i)) << pos;
        } else {
            EXPECT_EQ(q->GetStep(), PluginParameterDefaultStep(b.Plugin(), i)) << pos;
        }
    }
}

TEST_F(OrganFrontEnd, TheRotorIsSentAgainWhenTheEngineLeftTheStoredSpeed) {
    TonewheelOrganPlugin& p = Plugin();
    host.SetValue(kOrganSpeedControl, 6.0f, kSourceNormal); // the other speed while the wheel is up
    Flush();
    Flush();
    const std::vector<uint8_t> chunk = host.GetChunk(); // "Chorale"
    // A chunk that matches the engine pushes no rotor speed.
    made->recorder->ClearCalls();
    ASSERT_EQ(host.SetChunk(chunk), 0);
    Flush();
    for (const host::ParameterCall& c : made->recorder->Calls())
        EXPECT_NE(c.id, kOrganRotorSpeed);
    // The wheel moves the rotor alone, then the same chunk comes: the speed is sent again.
    host.Render({{host.Position(), 0xB0, 1, 100, 0, 0}}, kBlock);
    ASSERT_EQ(host.Value(kOrganRotorSpeed), 0.0f);
    // The parameter still holds 0 while the engine's rotor is at 2. The chunk's value equals the
    // parameter's, so comparing those two alone would find nothing to send; the published rotor
    // state shows the difference.
    ASSERT_EQ(p.PublishedRotorState(), 2);
    made->recorder->ClearCalls();
    ASSERT_EQ(host.SetChunk(chunk), 0);
    Flush();
    int32_t sent = 0;
    for (const host::ParameterCall& c : made->recorder->Calls())
        if (c.id == kOrganRotorSpeed) {
            ++sent;
            EXPECT_EQ(c.value, 0.0f);
        }
    // Exactly one call: none would leave the rotor at the wheel's speed, and a second would be a
    // needless push.
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(p.Engine()->OrganEngineRotorSpeedMode(), 0);
}

// Copies the values out, so they can be checked after the call, and counts the calls, so a display
// drawn twice or not at all is noticed.
struct StandInButton : OrganRegistrationDisplay {
    std::vector<int32_t> shown;
    int32_t redraws = 0;
    void ShowRegistration(const int32_t* values, int32_t count) override {
        shown.assign(values, values + count);
        ++redraws;
    }
};

TEST_F(OrganFrontEnd, TheRegistrationDisplaysShowTheLoadedRegistrations) {
    TonewheelOrganPlugin& p = Plugin();
    Flush();
    Register(p);
    Flush();
    const std::vector<uint8_t> chunk = host.GetChunk();
    // Clears every registration after the chunk was taken, so the pattern can reach the displays
    // and the engine only through the load.
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t k = 0; k < kOrganPresets; ++k)
            for (int32_t d = 0; d < kOrganDrawbars; ++d)
                p.Engine()->OrganEngineSetPresetDrawbar(0, m, k, d);
    Flush();
    // The plug-in is given plain pointers to these, and the array ends with the test body while
    // the fixture's host lives on. The pointers are therefore taken back before the end.
    StandInButton buttons[kOrganPanelSlots];
    for (int32_t slot = 0; slot < kOrganPanelSlots; ++slot)
        p.SetRegistrationDisplay(slot, &buttons[slot]);
    ASSERT_EQ(host.SetChunk(chunk), 0);
    // No block is run between the load and these checks, so the displays must be redrawn within
    // SetChunk itself.
    for (int32_t slot = 0; slot < kOrganPanelSlots; ++slot) {
        // Slots 25 to 35 are keys 1 to 11 of manual 0, slots 38 to 48 the same keys of manual 1.
        // Slot 40 is manual 1, key 3, whose drawbar 0 is (5 + 9 + 0) % 9 = 5. Keys 0 and 12 have
        // no display here.
        const bool upper = slot >= 25 && slot <= 35, lower = slot >= 38 && slot <= 48;
        if (!upper && !lower) {
            EXPECT_EQ(buttons[slot].redraws, 0) << slot;
            continue;
        }
        const int32_t m = upper ? 0 : 1, key = upper ? slot - 24 : slot - 37;
        std::vector<int32_t> expected;
        for (int32_t d = 0; d < kOrganDrawbars; ++d)
            expected.push_back((m * 5 + key * 3 + d) % 9);
        EXPECT_EQ(buttons[slot].redraws, 1) << slot;
        EXPECT_EQ(buttons[slot].shown, expected) << slot;
    }
    // Nothing but the registrations changed: the next block still hands them to the engine.
    Flush();
    // Reads the engine's own copy, not the published one. For key 4, drawbar 0 is 12 % 9 = 3 on
    // manual 0 and 17 % 9 = 8 on manual 1, where the clearing above had left 0.
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t d = 0; d < kOrganDrawbars; ++d)
            EXPECT_EQ(p.Engine()->OrganEngineGetPresetDrawbar(m, 4, d), (m * 5 + 4 * 3 + d) % 9)
                << m << " " << d;
    // A closed panel's displays are gone: the reader skips them.
    for (int32_t slot = 0; slot < kOrganPanelSlots; ++slot)
        p.SetRegistrationDisplay(slot, nullptr);
    EXPECT_EQ(host.SetChunk(chunk), 0);
}

} // namespace
} // namespace mizar::plugins::instruments
