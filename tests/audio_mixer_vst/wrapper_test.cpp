/*
 * Runs the plug-in wrapper against small test plug-ins copied into a temporary home. A test opens
 * one through OpenWrapper, calls the wrapper as the mixer would, and compares the result with the
 * plug-in's own view, read through Probe or the effect's function pointers. Two further helpers
 * build state chunks and program files byte by byte, so that a test can damage single fields.
 * Alerts and song hooks are process-wide state: the fixture clears the alerts before a test, and
 * the test that sets the song hooks puts them back itself.
 */
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_song_time.h"
#include "audio/mixer/vst/vst_wrapper.h"
#include "platform/core/byteorder.h"
#include "vst_fixture.h"

namespace mizar::audio::hosting::testing {
namespace {

// The alert handler is a plain function pointer without a context argument, so the collected texts
// have to live outside the fixture.
std::vector<std::string> g_alerts;
void CollectAlert(const char* text) {
    g_alerts.push_back(text);
}

// Goes through both stages of opening: VstPluginOpen fills the record from the path, then the
// wrapper takes ownership of the record and OpenPlugin makes it ready to play. The record stays
// reachable through Record(). The checks do not end the test, so after a failed open the caller
// still gets a wrapper.
std::unique_ptr<VstPluginWrapper> OpenWrapper(const std::string& path, int32_t max_frames = 1024) {
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry e;
    e.path = path;
    VstPluginOpen(*record, e);
    EXPECT_EQ(record->error, 0);
    auto w = std::make_unique<VstPluginWrapper>(std::move(record));
    EXPECT_EQ(w->OpenPlugin(max_frames, 48000, 256), 0);
    return w;
}

// Asks the test plug-in for one of its internal values through opcode 50, the index choosing
// which. As the tests use them, 1 counts process calls, 2 received MIDI events, 4 is the sum of
// the events' offsets, 3 the editor's parent window and 5 the sample rate.
intptr_t Probe(VstPluginWrapper& w, int32_t what) {
    return VstDispatch(*w.Record(), 50, what);
}

class VstWrapper : public VstFolder {
protected:
    void SetUp() override {
        VstFolder::SetUp();
        g_alerts.clear();
        VstSetAlertHandler(&CollectAlert);
    }
    void TearDown() override {
        // The handler goes before the base class resets the plug-ins, so alerts from that reset
        // are not collected.
        VstSetAlertHandler(nullptr);
        VstFolder::TearDown();
    }
};

TEST_F(VstWrapper, ParameterTextsNamesAndSteps) {
    auto w = OpenWrapper(folder_ + "/Plain.so");
    // Wrapper parameter 0 is not one of the plug-in's: the plug-in's six follow as 1 to 6, which
    // makes seven. Wrapper index 2 is therefore effect index 1, as the getParameter check below
    // relies on.
    EXPECT_EQ(w->parameterCount, 7);
    char text[80];
    w->ParameterText(1, 0, 64, text);
    EXPECT_STREQ(text, "---");
    w->ParameterText(2, 0, 64, text);
    EXPECT_STREQ(text, "0.25"); // blanks around the plug-in's text removed
    w->ParameterName(5, 32, text);
    EXPECT_STREQ(text, "Control #5");
    // The length limit counts characters without the closing zero, so a limit of 3 fills four
    // bytes of the buffer.
    w->ParameterName(2, 3, text);
    EXPECT_STREQ(text, "Gai");
    w->ParameterUnit(2, 32, text);
    EXPECT_STREQ(text, "dB");
    // Integer range 0..10 in steps of 2: 5 steps; value 3 goes out as 0.6.
    EXPECT_EQ(w->ParameterSteps(2), 5);
    w->SetParameter(2, 3);
    EXPECT_FLOAT_EQ(w->Record()->effect->getParameter(w->Record()->effect, 1), 0.6f);
    EXPECT_EQ(w->GetParameter(2), 3);
    EXPECT_EQ(w->ParameterSteps(3), 1);
    EXPECT_EQ(w->ParameterFlags(3), 128);
    // The scale belongs to the parameter: full level is 1000 here but 5 for parameter 2, so a
    // value can't be carried from one parameter to another.
    EXPECT_EQ(w->ParameterSteps(4), 1000);
    EXPECT_EQ(w->ParameterSteps(0), 1);
    w->SetParameter(4, 5000); // beyond the steps: clamped to 1.0
    EXPECT_EQ(w->GetParameter(4), 1000);
}

// For ParameterName an index of zero or below means a program, with -n standing for program n: 0
// is "First" and -1 is "Second", whichever program is current. A length of -1 turns the call
// round, so that the text is written to the plug-in as the current program's name.
TEST_F(VstWrapper, ProgramsNamesAndRenaming) {
    auto w = OpenWrapper(folder_ + "/Plain.so");
    EXPECT_EQ(w->CanDo(kCanDoPrograms), 2);
    char text[64];
    w->ParameterName(-1, 32, text);
    EXPECT_STREQ(text, "Second");
    w->SetProgram(1);
    EXPECT_EQ(w->CurrentProgram(), 1);
    w->SetProgram(2); // out of range
    EXPECT_EQ(w->CurrentProgram(), 1);
    char rename[] = "Renamed program name longer than twenty-four";
    w->ParameterName(-1, -1, rename);
    w->ParameterName(0, 32, text); // program 0 is not current: asked by index
    EXPECT_STREQ(text, "First");
    // Program 1 was renamed while it was current. Reading it again after leaving it shows that the
    // name stayed with that program, cut to its first 24 characters.
    w->SetProgram(0);
    w->ParameterName(-1, 32, text);
    EXPECT_STREQ(text, "Renamed program name lon");
}

TEST_F(VstWrapper, FortyOutputsAreUsedAsThirtyTwoWithAnAlert) {
    auto w = OpenWrapper(Extra("Wide"));
    EXPECT_EQ(w->pluginOutputs, 32);
    ASSERT_EQ(g_alerts.size(), 1u);
    // The alert names the count the plug-in reported, 40, while pluginOutputs already holds the
    // limited 32.
    EXPECT_EQ(g_alerts[0], "[1][\"Wide\"|Number of outputs too high (40).|The maximum is 32.][Continue]");
    EXPECT_EQ(w->AcceptsChannels(4, 32), 1);
    EXPECT_EQ(w->AcceptsChannels(2, 2), 0);
}

TEST_F(VstWrapper, BlocksAreCutToThePluginBlockSize) {
    auto w = OpenWrapper(folder_ + "/Plain.so", 256);
    w->SetChannelCounts(2, 2);
    w->SetParameter(2, 5); // gain 1.0: output = 2 x input
    // The outputs start at 9, a value no expected sample has since those are even whole numbers,
    // so a frame left unwritten between two plug-in blocks shows up.
    std::vector<float> l(1000), r(1000), ol(1000, 9.0f), or_(1000, 9.0f);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = float(i);
        r[i] = -float(i);
    }
    float* in[4] = {l.data(), r.data(), nullptr, nullptr};
    float* out[32] = {ol.data(), or_.data()};
    w->Process(in, out, 0, 1000, nullptr, 3);
    EXPECT_EQ(Probe(*w, 0), 256);
    EXPECT_EQ(Probe(*w, 1), 4); // 256 + 256 + 256 + 232
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_FLOAT_EQ(ol[i], 2.0f * l[i]) << i;
        ASSERT_FLOAT_EQ(or_[i], 2.0f * r[i]) << i;
    }
    // In place: the plug-in reads a copy of what it overwrites.
    float* same[32] = {l.data(), r.data()};
    // Input and output now share their buffers. Frame 999 lies in the last, shorter block of 232
    // frames and must still be doubled exactly once, from 999 to 1998.
    w->Process(in, same, 1000, 1000, nullptr, 3);
    EXPECT_FLOAT_EQ(l[999], 2.0f * 999.0f);
    // Closed: silence.
    w->ClosePlugin();
    w->Process(in, out, 0, 10, nullptr, 3);
    // This sample still held 6 from the first call, so zero proves that a closed wrapper clears
    // the output instead of leaving it alone.
    EXPECT_EQ(ol[3], 0.0f);
}

// A new engine rate reaches an open plug-in while it is switched off, as hosts hand it over; a
// closed one is left alone and takes the rate its next open gives.
TEST_F(VstWrapper, ANewRateComesWhileThePluginIsSwitchedOff) {
    auto w = OpenWrapper(folder_ + "/Plain.so");
    EXPECT_EQ(Probe(*w, 5), 48000);
    EXPECT_EQ(w->SetSampleRate(96000), 0);
    EXPECT_EQ(Probe(*w, 5), 96000);
    EXPECT_EQ(Probe(*w, 6), 0) << "never while switched on";
    EXPECT_EQ(w->Record()->timeInfo.sampleRate, 96000.0) << "the time the plug-in asks for";
    w->ClosePlugin();
    EXPECT_EQ(w->SetSampleRate(44100), 0);
}

TEST_F(VstWrapper, AnInstrumentGetsItsMidiPerPluginBlock) {
    auto w = OpenWrapper(Extra("Synth"), 256);
    EXPECT_EQ(w->CanDo(kCanDoInstrument), 1);
    EXPECT_EQ(w->takesMidi, 1);
    // No input channels are set for the instrument, which is why the input pointers further down
    // may all be null.
    w->SetChannelCounts(0, 2);
    HostMidiEvent second;
    second.position = 300;
    second.status = 0x90;
    second.data1 = 62;
    second.data2 = 100;
    HostMidiEvent first;
    first.position = 10;
    first.status = 0x90;
    first.data1 = 60;
    first.data2 = 100;
    // The list is linked in order of position, 10 before 300, and its head is what SendMidiEvents
    // gets.
    first.next = &second;
    w->SendMidiEvents(&first);
    std::vector<float> l(512), r(512);
    float* in[4] = {};
    float* out[32] = {l.data(), r.data()};
    w->Process(in, out, 0, 512, nullptr, 3);
    EXPECT_EQ(Probe(*w, 2), 2);
    // With blocks of 256 the 512 frames take two calls. Position 300 falls into the second one at
    // offset 44, so the offsets add up to 54; positions passed on unchanged would give 310.
    EXPECT_EQ(Probe(*w, 4), 10 + (300 - 256)); // each in its own plug-in block
}

// The refusal comes from OpenPlugin, not from loading the record: the same second wrapper opens
// without being loaded again once the first has closed and the count is back at 0.
TEST_F(VstWrapper, TheSingleInstancePluginRefusesASecondOpen) {
    auto a = OpenWrapper(Extra("Once"));
    EXPECT_EQ(VstSingleInstanceCount(), 1);
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry e;
    e.path = Extra("Once");
    VstPluginOpen(*record, e);
    VstPluginWrapper b(std::move(record));
    EXPECT_EQ(b.OpenPlugin(512, 44100, 512), -1);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "[1][\"Once\" can not be used twice!][Abort]");
    a->ClosePlugin();
    EXPECT_EQ(VstSingleInstanceCount(), 0);
    EXPECT_EQ(b.OpenPlugin(512, 44100, 512), 0);
}

// Builds a little-endian state chunk: total size at 0, value count at 8, tag at 16, plug-in ID at
// 20, values from 24, then the program name. Three values and a 32-byte name make 24 + 12 + 32 =
// 68 bytes.
std::vector<uint8_t> ValuesChunk(uint32_t uid, const std::vector<float>& values, size_t name_bytes) {
    std::vector<uint8_t> b(24 + 4 * values.size() + name_bytes, 0);
    platform::put_le32(b.data(), uint32_t(b.size()));
    platform::put_le16(b.data() + 4, 4);
    platform::put_le32(b.data() + 8, uint32_t(values.size()));
    platform::put_le32(b.data() + 12, 3);
    std::memcpy(b.data() + 16, "fEvN", 4); // 'NvEf' little-endian
    platform::put_le32(b.data() + 20, uid);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        platform::put_le32(b.data() + 24 + 4 * i, bits);
    }
    // strncpy fills the rest of the field with zeros, but it would leave out the closing zero if
    // the field had six bytes or fewer.
    if (name_bytes > 0)
        std::strncpy(reinterpret_cast<char*>(b.data() + 24 + 4 * values.size()), "Loaded", name_bytes);
    return b;
}

TEST_F(VstWrapper, StateChunkRoundTripsAndShortNamesAreNotApplied) {
    auto w = OpenWrapper(folder_ + "/Plain.so");
    VstEffect* fx = w->Record()->effect;
    fx->setParameter(fx, 3, 0.75f);
    void* data = nullptr;
    const int32_t size = w->GetChunk(&data);
    ASSERT_EQ(size, 24 + 4 * 6 + 32);
    // A null pointer asks for the size alone.
    EXPECT_EQ(w->GetChunk(nullptr), size);
    // The state is copied out before the parameter changes, so the restore does not depend on what
    // happens to the buffer GetChunk handed out.
    const std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    fx->setParameter(fx, 3, 0.0f);
    EXPECT_EQ(w->SetChunk(saved.data(), size), 0);
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 3), 0.75f);

    char name[64];
    auto full = ValuesChunk(w->id, {0.1f, 0.2f, 0.3f}, 32);
    EXPECT_EQ(w->SetChunk(full.data(), int32_t(full.size())), 0);
    w->ParameterName(0, 32, name);
    EXPECT_STREQ(name, "Loaded");
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 2), 0.3f);

    char kept[] = "Kept";
    w->ParameterName(0, -1, kept); // renames the current program
    // With 20 name bytes instead of 32 the chunk is still accepted: its values are applied and the
    // old name stays.
    auto short_name = ValuesChunk(w->id, {0.4f, 0.5f, 0.6f}, 20);
    EXPECT_EQ(w->SetChunk(short_name.data(), int32_t(short_name.size())), 0);
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 2), 0.6f);
    w->ParameterName(0, 32, name);
    EXPECT_STREQ(name, "Kept");
}

TEST_F(VstWrapper, DamagedChunksAreRefusedWithNothingApplied) {
    auto w = OpenWrapper(folder_ + "/Plain.so");
    VstEffect* fx = w->Record()->effect;
    fx->setParameter(fx, 0, 0.5f);
    auto good = ValuesChunk(w->id, {0.9f, 0.9f}, 32);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // The length handed to SetChunk. It is kept apart from the vector's size so that one case
        // can pass 20 bytes of an intact chunk whose header needs 24.
        int32_t given;
    };
    auto claims_more = good;
    platform::put_le32(claims_more.data(), 4000);
    auto count_too_big = good;
    // Four bytes times this count is exactly 2^32, which wraps to 0 in 32 bits. A bounds check
    // multiplying in that width would let the chunk pass.
    platform::put_le32(count_too_big.data() + 8, 0x40000000);
    auto other_id = good;
    platform::put_le32(other_id.data() + 20, 0x12345678);
    const Case cases[] = {
        {"size beyond the data", claims_more, int32_t(claims_more.size())},
        {"count beyond the data", count_too_big, int32_t(count_too_big.size())},
        {"shorter than its header", good, 20},
        {"another plug-in's chunk", other_id, int32_t(other_id.size())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w->SetChunk(c.bytes.data(), c.given), -1) << c.what;
        EXPECT_FLOAT_EQ(fx->getParameter(fx, 0), 0.5f) << c.what;
    }
}

// A program file as written on disk: big-endian fields.
std::vector<uint8_t> ProgramFile(uint32_t fx_id, const std::vector<float>& values, const char* name) {
    // The header takes 56 bytes, the last 28 of them the name, and each value adds four.
    std::vector<uint8_t> b(56 + 4 * values.size(), 0);
    std::memcpy(b.data(), "CcnK", 4);
    // On disk the size leaves out the tag and the size field itself: three values make 68 bytes,
    // stored as 60.
    platform::put_be32(b.data() + 4, uint32_t(b.size() - 8));
    std::memcpy(b.data() + 8, "FxCk", 4);
    platform::put_be32(b.data() + 12, 1);
    platform::put_be32(b.data() + 16, fx_id);
    platform::put_be32(b.data() + 20, 1);
    platform::put_be32(b.data() + 24, uint32_t(values.size()));
    std::strncpy(reinterpret_cast<char*>(b.data() + 28), name, 28);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        platform::put_be32(b.data() + 56 + 4 * i, bits);
    }
    return b;
}

// Replaces the big-endian size at offset 4 with the whole length in little-endian order, the form
// SetChunk is given here. For the 68-byte file, 60 becomes 68.
void SetSizeWord(std::vector<uint8_t>& b) {
    platform::put_le32(b.data() + 4, uint32_t(b.size()));
}

TEST_F(VstWrapper, ProgramAndBankFilesInEitherByteOrder) {
    auto w = OpenWrapper(folder_ + "/Plain.so");
    VstEffect* fx = w->Record()->effect;
    auto prog = ProgramFile(w->id, {0.1f, 0.2f, 0.3f}, "Big");
    SetSizeWord(prog);
    EXPECT_EQ(w->SetChunk(prog.data(), int32_t(prog.size())), 0);
    char name[64];
    w->ParameterName(0, 32, name);
    EXPECT_STREQ(name, "Big");
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 0), 0.1f);
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 2), 0.3f);
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 3), 0.0f);

    // The same program in native order.
    auto little = prog;
    // Turns the words round one by one, except the size word, which is little-endian already, and
    // the name in bytes 28 to 55, which is text.
    for (size_t at = 0; at < little.size(); at += 4)
        if (at != 4 && (at < 28 || at >= 56))
            platform::put_le32(little.data() + at, platform::be32(prog.data() + at));
    platform::put_le32(little.data() + 56, 0x3f000000); // 0.5
    EXPECT_EQ(w->SetChunk(little.data(), int32_t(little.size())), 0);
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 0), 0.5f);

    // A bank of two programs.
    std::vector<uint8_t> bank(156, 0);
    std::memcpy(bank.data(), "CcnK", 4);
    std::memcpy(bank.data() + 8, "FxBk", 4);
    platform::put_be32(bank.data() + 16, w->id);
    platform::put_be32(bank.data() + 24, 2);
    for (const char* n : {"One", "Two"}) {
        // The programs keep their on-disk size field; just the bank around them gets the
        // little-endian size word. The bank is 156 + 2 * 60 = 276 bytes long.
        auto p = ProgramFile(w->id, {std::strcmp(n, "One") == 0 ? 0.11f : 0.22f}, n);
        bank.insert(bank.end(), p.begin(), p.end());
    }
    SetSizeWord(bank);
    EXPECT_EQ(w->SetChunk(bank.data(), int32_t(bank.size())), 0);
    w->ParameterName(0, 32, name);
    EXPECT_STREQ(name, "One");
    w->ParameterName(-1, 32, name);
    EXPECT_STREQ(name, "Two");

    // Damaged images: a parameter count past the end, another plug-in's ID, a program size word
    // claiming more than was given.
    fx->setParameter(fx, 0, 0.5f);
    auto too_many = ProgramFile(w->id, {0.9f}, "X");
    platform::put_be32(too_many.data() + 24, 1000);
    SetSizeWord(too_many);
    auto other = ProgramFile(0x11111111, {0.9f}, "X");
    SetSizeWord(other);
    auto claims = ProgramFile(w->id, {0.9f}, "X");
    // Twenty values need 136 bytes, which fits the claimed 4000 but not the 60 given, so the count
    // must be checked against the real length.
    platform::put_be32(claims.data() + 24, 20);
    platform::put_le32(claims.data() + 4, 4000);
    for (auto* bad : {&too_many, &other, &claims}) {
        EXPECT_EQ(w->SetChunk(bad->data(), int32_t(bad->size())), -1);
        EXPECT_FLOAT_EQ(fx->getParameter(fx, 0), 0.5f);
    }
}

// The owner hears of parameters in wrapper numbering, so the plug-in's index 2 arrives as 3. While
// hostSetIndex holds an index, in the plug-in's numbering, an automation call for that index is
// taken as the echo of the host's own change and dropped. Of the two display updates, without and
// with an open editor, a single one is relayed.
TEST_F(VstWrapper, AutomationRelaySkipsTheHostsOwnChange) {
    auto w = OpenWrapper(folder_ + "/Plain.so");
    static std::vector<int32_t> seen;
    seen.clear();
    auto routine = +[](void*, int32_t index, int32_t) { seen.push_back(index); };
    w->SetOwner(reinterpret_cast<void*>(routine), nullptr);
    VstEffect* fx = w->Record()->effect;
    VstHostCallback(fx, vst2::audioMasterAutomate, 2, 0, nullptr, 0.5f);
    w->hostSetIndex = 3;
    VstHostCallback(fx, vst2::audioMasterAutomate, 3, 0, nullptr, 0.5f);
    w->hostSetIndex = -1;
    VstHostCallback(fx, vst2::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    int32_t window = 7;
    w->OpenEditor(&window, 0);
    EXPECT_EQ(Probe(*w, 3), reinterpret_cast<intptr_t>(&window));
    VstHostCallback(fx, vst2::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    w->CloseEditor();
    EXPECT_EQ(seen, (std::vector<int32_t>{3, kVstDisplayUpdate + 1}));
    int32_t rect[4];
    w->EditorRect(rect);
    EXPECT_EQ(rect[2], 200);
    EXPECT_EQ(rect[3], 120);
}

// The plug-in asks for the time in its process calls and sees the engine song's.
TEST_F(VstWrapper, APluginSeesTheEngineSongsTime) {
    // Static because the hook's lambda captures nothing and so can reach just variables of static
    // lifetime.
    static EngineSongFields song;
    song = EngineSongFields{};
    song.position = kBar1Position + 2 * 4 * kQuarterUnits; // bar 3 in 4/4
    song.tempo = 900000;
    EngineSongHooksOf().fields = [](EngineSongFields* f) {
        *f = song;
        return true;
    };
    auto w = OpenWrapper(folder_ + "/Plain.so", 256);
    w->SetChannelCounts(2, 2);
    // Tells the test plug-in which time fields to request in its process calls; opcode 91 later
    // hands back what it got.
    VstDispatch(*w->Record(), 90, 0, 0xff00);
    std::vector<float> l(512), r(512), ol(512), or_(512);
    float* in[4] = {l.data(), r.data(), nullptr, nullptr};
    float* out[32] = {ol.data(), or_.data()};
    w->Process(in, out, 0, 512, nullptr, 3);
    VstTimeInfo seen{};
    ASSERT_EQ(VstDispatch(*w->Record(), 91, 1, 0, &seen), 2);
    // Two bars of 4/4 are eight quarters, so the plug-in's zero lies 40 quarters before bar 1. The
    // bar start is the same because the position sits on a bar line, and the second block still
    // sees 48 because the song is stopped.
    EXPECT_EQ(seen.ppqPos, 48.0);
    EXPECT_EQ(seen.barStartPos, 48.0);
    EXPECT_EQ(seen.tempo, 90.0);
    EXPECT_EQ(seen.flags & 0x3, 0);
    EXPECT_EQ(seen.flags & 0xaa00, 0xaa00);
    // The hooks outlive the test, so they are cleared to keep later ones from reading this song.
    EngineSongHooksOf() = EngineSongHooks{};
}

} // namespace
} // namespace mizar::audio::hosting::testing
