/*
 * Runs the plug-in host against real test filters, from the first load through processing, editor
 * pages, state and shutdown. The fixture registers the filter servers, each test offers some of
 * them by name, and Load builds a factory whose indexes follow the sorted names. Open then creates
 * an instance, sets its layout and opens it, in that order. What happened is read back from the
 * per-user records, the debug log, the progress calls and a log kept inside the filter module. The
 * last tests work on the graph itself, on the built module, and on a plug-in that crashes while it
 * is being tested.
 */
#include "dxhost/catalog.h"
#include "dxhost/factory.h"
#include "test_filters.h"
#include "testsupport/checkout_paths.h"

#include "platform/modules/modules.h"
#include "platform/store/registry.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace mizar;
using namespace mizar::dxhost;
using platform::Hive;
using platform::Registry;

namespace {

// Reads the log out of the filter module and by default empties it, so a call whose result is
// ignored just discards earlier entries. The text is copied into the returned string; if the
// function is not found the result is empty.
std::string FilterLog(bool clear = true) {
    auto module = platform::LoadModule(DXTEST_FILTERS);
    auto fn = platform::FindFunction<const char* (*)(bool)>(module, "DsTestFilterLog");
    return fn ? fn(clear) : "";
}

// Global because the host takes a plain function pointer, which can carry no state of its own. The
// host ends a load with a null name, kept here as "<null>" since a string cannot be built from
// null.
std::vector<std::string> g_progress;
void Progress(const char* name) {
    g_progress.push_back(name ? name : "<null>");
}

class HostTest : public ::testing::Test {
protected:
    // Registers every test filter's server, but offers none: a filter is found only after Offer
    // has written its key.
    void SetUp() override {
        FreeDxLists();
        g_progress.clear();
        ds::RegisterInprocServer(ds::CLSID_DsVelmorSrc, DXTEST_MIZ_DS);
        ds::RegisterInprocServer(ds::CLSID_DsVelmorRender, DXTEST_MIZ_DS);
        for (int i = 0; i < dxtest::kCount; ++i)
            ds::RegisterInprocServer(dxtest::Clsid(i), DXTEST_FILTERS);
        FilterLog();
    }
    // Runs before the members are destroyed, so open instances are closed after the factory and
    // the lists have gone. Closing an instance therefore must not depend on either.
    void TearDown() override {
        if (factory_) factory_->ops->destroy(factory_, 1);
        FreeDxLists();
    }
    void Offer(int kind, const std::string& name) {
        Registry::SetString(Hive::LocalMachine,
                            "SOFTWARE\\Classes\\Filter\\" + ds::GuidToText(dxtest::Clsid(kind)), "", name);
    }
    std::optional<uint32_t> Record(int kind, const char* name) {
        return Registry::GetDword(Hive::CurrentUser, RecordKey(dxtest::Clsid(kind)), name);
    }
    // Destroys the previous factory first, so a pointer kept from an earlier call is dead after
    // this one; use factory_ or the new result.
    DxPluginFactory* Load() {
        if (factory_) factory_->ops->destroy(factory_, 1);
        factory_ = CreateDxFactory(&Progress);
        return factory_;
    }
    // An open instance of the offered plug-in at `index`, destroyed with the fixture.
    DxPluginInstance* Open(int index, int inputs, int outputs) {
        DxPluginInstance* in = factory_->ops->create(factory_, index);
        if (!in) return nullptr;
        // Stored before the layout and open calls, so that an instance that fails to open is still
        // closed and destroyed with the fixture.
        instances_.emplace_back(in);
        in->ops->set_layout(in, inputs, outputs);
        if (in->ops->open(in, 0, 44100, 0) != 0) return nullptr;
        return in;
    }

    test::ScopedHome home_;
    DxPluginFactory* factory_ = nullptr;
    // Closes before destroying, and is also applied to instances that were never opened.
    struct Closer {
        void operator()(DxPluginInstance* in) const {
            in->ops->close(in);
            in->ops->destroy(in, 1);
        }
    };
    // Declared after home_, so the instances are destroyed while the scoped home still exists.
    std::vector<std::unique_ptr<DxPluginInstance, Closer>> instances_;
};

TEST_F(HostTest, EmptyRegistryGivesAnEmptyFactory) {
    DxPluginFactory* f = Load();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ops->count(f), 0);
    EXPECT_EQ(f->ops->version(f), 2);
    // Even with nothing to test, the closing null call is made once.
    EXPECT_EQ(g_progress, std::vector<std::string>{"<null>"});
    EXPECT_EQ(f->ops->create(f, 0), nullptr);
}

// The names sort as Integer, Mono to Stereo, Pass, Trio, which gives the indexes 0 to 3 used in
// the layout table below.
TEST_F(HostTest, FirstLoadTestsEachPluginAndRecordsItsLayouts) {
    Offer(dxtest::kPass, "Pass");
    Offer(dxtest::kMonoToStereo, "Mono to Stereo");
    Offer(dxtest::kPcmOnly, "Integer");
    Offer(dxtest::kThreePins, "Trio");
    ds::ClearDebugLog();
    DxPluginFactory* f = Load();
    ASSERT_EQ(f->ops->count(f), 4);
    EXPECT_EQ(g_progress, (std::vector<std::string>{"Integer", "Mono to Stereo", "Pass", "Trio", "<null>"}));
    // Modes is a set of bits: 2 is one channel in and two out, and 9 covers mono to mono and
    // stereo to stereo.
    struct Expect {
        int kind;
        uint32_t modes, is_float;
    } expect[] = {{dxtest::kPass, 9, 1},
                  {dxtest::kMonoToStereo, 2, 1},
                  {dxtest::kPcmOnly, 9, 0},
                  {dxtest::kThreePins, 9, 1}};
    for (const Expect& e : expect) {
        EXPECT_EQ(Record(e.kind, "Modes"), e.modes) << e.kind;
        EXPECT_EQ(Record(e.kind, "Float"), e.is_float) << e.kind;
        EXPECT_EQ(Record(e.kind, "Enable"), 1u) << e.kind;
        EXPECT_EQ(Record(e.kind, "Test"), 0u) << e.kind;
        EXPECT_TRUE(Record(e.kind, "LTime")) << e.kind;
    }
    EXPECT_NE(ds::DebugLog().find("Start Testing :Pass ..."), std::string::npos);
    // The extra pin is only reported; Trio is still recorded as enabled with both plain layouts.
    EXPECT_NE(ds::DebugLog().find("More then 2 Pins found !"), std::string::npos);

    // Index 0 refuses mono to mono although its record has modes 9, the same as Pass at index 2.
    // Its Float value of 0 is what sets the two records apart.
    struct Layout {
        int index, in, out, supported;
    } layouts[] = {{0, 1, 1, 0}, {1, 1, 2, 1}, {1, 1, 1, 0}, {2, 1, 1, 1},
                   {2, 2, 2, 1}, {2, 2, 1, 0}, {2, 1, 2, 0}};
    for (const Layout& l : layouts) {
        DxPluginInstance* in = f->ops->create(f, l.index);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->ops->supports_layout(in, l.in, l.out), l.supported) << l.index << " " << l.in << l.out;
        in->ops->destroy(in, 1);
    }

    // The verdicts are current: the next load tests nothing.
    ds::ClearDebugLog();
    // This destroys the factory that f points to, which is why the count is then read through
    // factory_.
    Load();
    EXPECT_EQ(ds::DebugLog().find("Start Testing"), std::string::npos);
    EXPECT_EQ(factory_->ops->count(factory_), 4);
}

TEST_F(HostTest, InstanceParametersAndNames) {
    Offer(dxtest::kPass, "Stereo Delay Pro Max");
    DxPluginFactory* f = Load();
    DxPluginInstance* in = f->ops->create(f, 0);
    ASSERT_TRUE(in);
    instances_.emplace_back(in);
    char buf[64];
    // The size given selects the form of the name: 10 yields the abbreviation, 64 the full text.
    EXPECT_EQ(in->ops->name(in, 10, buf), 0);
    EXPECT_STREQ(buf, "SD P Max");
    EXPECT_EQ(in->ops->name(in, 64, buf), 0);
    EXPECT_STREQ(buf, "Stereo Delay Pro Max");
    // The text shows the distance from 100 with its sign: 200 gives "+100", 37 gives "-63", and
    // 100 itself gives "0" without a sign.
    struct Text {
        int value;
        const char* text;
    } texts[] = {{200, "+100"}, {37, "-63"}, {100, "0"}, {150, "+50"}, {0, "-100"}};
    for (const Text& t : texts) {
        in->ops->parameter_text(in, 1, t.value, 0, buf);
        EXPECT_STREQ(buf, t.text);
    }
    // Parameter 2 is refused with -1, while parameter 1 accepts a value and returns it unchanged.
    EXPECT_EQ(in->ops->set_parameter(in, 2, 5), -1);
    EXPECT_EQ(in->ops->set_parameter(in, 1, 150), 0);
    EXPECT_EQ(in->ops->get_parameter(in, 1), 150);
    EXPECT_EQ(in->ops->parameter_maximum(in, 1), 200);
    in->ops->parameter_name(in, 1, 64, buf);
    EXPECT_STREQ(buf, "Gain");
    in->ops->parameter_unit(in, 1, 64, buf);
    EXPECT_STREQ(buf, "%");
    EXPECT_EQ(in->ops->property(in, 518), 1);
    EXPECT_EQ(in->ops->property(in, 999), -1);
    uint8_t id[16];
    // A buffer one byte too small for the class id gets 0 as the result; with 16 bytes the whole
    // id is copied.
    EXPECT_EQ(in->ops->identity(in, id, 15), 0);
    EXPECT_EQ(in->ops->identity(in, id, 16), 16);
    ds::CLSID pass = dxtest::Clsid(dxtest::kPass);
    EXPECT_EQ(std::memcmp(id, &pass, 16), 0);
    EXPECT_EQ(in->ops->gain_factor(in), 1.0f);

    // Closed: nothing runs, and results say so.
    std::vector<float> input(100, 0.5f), out(100, 7.0f);
    in->ops->process(in, input.data(), nullptr, out.data(), nullptr, 0, 100, 0);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(in->ops->flush(in), -1);
    EXPECT_EQ(in->ops->run(in), -1);
    EXPECT_EQ(in->ops->open_editor(in, nullptr, 0), -1);
    EXPECT_EQ(in->ops->close_editor(in), -1);
    EXPECT_EQ(in->ops->get_state(in, nullptr), 0);
}

// A chunk is 8192 frames in mono and 4096 in stereo, which is 32768 bytes of float samples either
// way. For 10000 frames that leaves a last chunk of 1808 in both cases.
TEST_F(HostTest, ProcessSplitsIntoChunksAndPadsShortReturns) {
    // The leading letters fix the sorted order, so Pass is index 0 and Short is index 1.
    Offer(dxtest::kPass, "A Pass");
    Offer(dxtest::kShort, "B Short");
    Load();
    const int frames = 10000;
    std::vector<float> l(frames), r(frames), o0(frames, 9.f), o1(frames, 9.f);
    for (int i = 0; i < frames; ++i) {
        l[i] = std::sin(i * 0.01f);
        // The right channel differs from the left, so swapped or doubled channels would be
        // noticed.
        r[i] = -l[i] * 0.5f;
    }
    // Pass-through: output equals input, mono and stereo.
    DxPluginInstance* mono = Open(0, 1, 1);
    ASSERT_TRUE(mono);
    mono->ops->process(mono, l.data(), nullptr, o0.data(), nullptr, 0, frames, 0);
    EXPECT_EQ(o0, l);
    DxPluginInstance* stereo = Open(0, 2, 2);
    ASSERT_TRUE(stereo);
    stereo->ops->process(stereo, l.data(), r.data(), o0.data(), o1.data(), 0, frames, 0);
    EXPECT_EQ(o0, l);
    EXPECT_EQ(o1, r);

    // 96 frames short of each chunk: the gap comes first, at every chunk boundary.
    auto expect_chunks = [&](const std::vector<float>& out, const std::vector<float>& in,
                             std::vector<int> chunks) {
        int pos = 0;
        for (int c : chunks) {
            for (int i = 0; i < c; ++i) {
                // Each chunk starts with 96 zeros and is followed by its input from the beginning.
                // In the second mono chunk, output 8192 to 8287 is zero and output 8288 equals
                // input 8192; the last 96 input frames of a chunk are never heard.
                float want = i < 96 ? 0.f : in[pos + i - 96];
                ASSERT_EQ(out[pos + i], want) << "chunk at " << pos << " frame " << i;
            }
            pos += c;
        }
    };
    DxPluginInstance* short_mono = Open(1, 1, 1);
    ASSERT_TRUE(short_mono);
    // Refilled because the earlier runs left valid samples here, which could hide frames that were
    // not written.
    std::fill(o0.begin(), o0.end(), 9.f);
    short_mono->ops->process(short_mono, l.data(), nullptr, o0.data(), nullptr, 0, frames, 0);
    expect_chunks(o0, l, {8192, 1808});
    DxPluginInstance* short_stereo = Open(1, 2, 2);
    ASSERT_TRUE(short_stereo);
    short_stereo->ops->process(short_stereo, l.data(), r.data(), o0.data(), o1.data(), 0, frames, 0);
    expect_chunks(o0, l, {4096, 4096, 1808});
    expect_chunks(o1, r, {4096, 4096, 1808});

    // The block path allocates nothing.
    test::StartCountingAllocations();
    // Both instances have already processed longer blocks, so this measures steady running and not
    // the first call.
    stereo->ops->process(stereo, l.data(), r.data(), o0.data(), o1.data(), 0, 1024, 0);
    mono->ops->process(mono, l.data(), nullptr, o0.data(), nullptr, 0, 1024, 0);
    EXPECT_EQ(test::StopCountingAllocations(), 0);

    // Flush stops the graph; run starts it again.
    EXPECT_EQ(mono->ops->flush(mono), 0);
    EXPECT_EQ(mono->ops->run(mono), 0);
    mono->ops->process(mono, l.data(), nullptr, o0.data(), nullptr, 0, 512, 0);
    // The last frame of the block shows that the signal passes all the way through again after the
    // restart.
    EXPECT_EQ(o0[511], l[511]);
}

TEST_F(HostTest, EditorPagesAndStateChunk) {
    Offer(dxtest::kPaged, "Paged");
    Load();
    DxPluginInstance* a = Open(0, 1, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ops->property(a, 520), 2);
    int32_t rect[4];
    // Before a page is open the rectangle starts at 0,0 and has the page's own size.
    ASSERT_NE(a->ops->editor_rect(a, rect), 0);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 0, 300, 200}));
    int32_t origin[2] = {10, 20};
    EXPECT_NE(a->ops->editor_origin(a, origin), 0);
    EXPECT_EQ(a->ops->editor_origin(a, nullptr), 0);
    // Drops what loading and opening logged, so the comparison below starts with the first page.
    FilterLog();
    EXPECT_EQ(a->ops->open_editor(a, nullptr, 0), 0);
    ASSERT_NE(a->ops->editor_rect(a, rect), 0);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{10, 0, 320, 200}));
    EXPECT_EQ(a->ops->open_editor(a, nullptr, 1), 0);
    // The old page is deactivated before the new one is activated. The logged rectangles are left,
    // top, right and bottom: page 0 is 300 by 200, so at origin 10,20 it ends at 310,220.
    EXPECT_EQ(FilterLog(),
              "activate 0 10,20,310,220\nshow 0 5\ndeactivate 0\nactivate 1 10,20,160,120\nshow 1 5\n");
    EXPECT_EQ(a->ops->close_editor(a), 0);
    EXPECT_EQ(FilterLog(), "deactivate 1\n");

    char title[8];
    // The result describes the whole title, not the seven characters that fit, and a null buffer
    // asks for the size alone. A page that does not exist gives 0.
    EXPECT_EQ(a->ops->page_title(a, 1, title, sizeof title), 25);
    EXPECT_STREQ(title, "A rathe");
    EXPECT_EQ(a->ops->page_title(a, 0, nullptr, 0), 5);
    EXPECT_EQ(a->ops->page_title(a, 2, title, sizeof title), 0);

    // A chunk read from one instance loads into another; a short one is refused.
    ASSERT_EQ(a->ops->get_state(a, nullptr), 16);
    std::vector<uint8_t> chunk(16);
    ASSERT_EQ(a->ops->get_state(a, chunk.data()), 16);
    DxPluginInstance* b = Open(0, 1, 1);
    ASSERT_TRUE(b);
    FilterLog();
    EXPECT_EQ(b->ops->set_state(b, chunk.data(), 15), -1);
    // The empty log shows that the short chunk was turned down before it reached the plug-in.
    EXPECT_EQ(FilterLog(), "");
    EXPECT_EQ(b->ops->set_state(b, chunk.data(), 16), 0);
    // Null data with the right size is accepted and still causes a load, hence the two entries
    // below.
    EXPECT_EQ(b->ops->set_state(b, nullptr, 16), 0);
    EXPECT_EQ(FilterLog(), "load\nload\n");
}

// Hertz of a tone by its rising zero crossings, at `rate`.
double ToneHz(const std::vector<float>& x, double rate) {
    // The value -1 means no crossing yet; a real crossing time is never negative.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Places the crossing between the two samples by straight-line interpolation: from
            // -0.2 to 0.6 it lies 0.25 of a step after the first.
            const double t = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            // The first crossing only starts the measurement, so crossings counts whole periods.
            // Crossings at 10, 90 and 170 make 2 periods in 160 samples, which at 48000 is 600 Hz.
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    // Without one full period there is nothing to divide by, and the result is 0.
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// Opened again at another rate, the plug-in hears it through its connection's format: its tone
// keeps its pitch, and its settings and open page stay, for mono and stereo layouts alike.
TEST_F(HostTest, NewRateReachesThePluginAndKeepsItsSettingsAndPage) {
    Offer(dxtest::kTone, "Tone");
    Load();
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        DxPluginInstance* a = Open(0, channels, channels);
        ASSERT_TRUE(a);
        std::vector<uint8_t> state(16);
        // Stored low byte first: 88 + 2 * 256 = 600.
        state[0] = 600 & 0xFF, state[1] = 600 >> 8; // a 600 Hz tone
        ASSERT_EQ(a->ops->set_state(a, state.data(), 16), 0);
        ASSERT_EQ(a->ops->open_editor(a, nullptr, 0), 0);
        auto play = [&](double rate) {
            // The input is silent, so whatever is measured was generated by the plug-in.
            std::vector<float> in(8192), left(8192), right(8192);
            a->ops->process(a, in.data(), in.data(), left.data(), right.data(), 0, 8192, 0);
            // Compares the two channels in stereo only; for mono the left side is compared with
            // itself, since the right one carries nothing to check.
            EXPECT_EQ(left, channels == 2 ? right : left);
            return ToneHz(left, rate);
        };
        EXPECT_NEAR(play(44100), 600.0, 0.5);
        FilterLog();
        for (int rate : {48000, 96000, 44100}) {
            // Opened again without closing first. A plug-in still working at 44100 would sound at
            // about 653 Hz when played at 48000, far outside the tolerance.
            ASSERT_EQ(a->ops->open(a, 0, rate, 0), 0);
            EXPECT_NEAR(play(rate), 600.0, 0.5) << rate;
        }
        EXPECT_EQ(FilterLog(), "load\nload\nload\n"); // the settings given back, the page never closed
        std::vector<uint8_t> now(16);
        ASSERT_EQ(a->ops->get_state(a, now.data()), 16);
        EXPECT_EQ(now, state);
        EXPECT_EQ(a->ops->property(a, 520), 2);
        EXPECT_EQ(a->ops->close_editor(a), 0);
        EXPECT_EQ(FilterLog(), "deactivate 0\n");
    }
}

TEST_F(HostTest, GraphRulesAndSinkCapture) {
    // Started before the graph exists and stopped after ReleaseDxGraph, and the stop must not log
    // a timeout.
    StartDxReleaseThread();
    DxFilterGraph* g = DxFilterGraph::Create();
    ASSERT_TRUE(g);
    auto* source = new DxSourceStage;
    ASSERT_TRUE(source->filter());
    g->insert(0, source);
    ds::ClearDebugLog();
    EXPECT_TRUE(g->SwitchDxGraphState(DxFilterGraph::kRunning)); // one stage: nothing to connect
    // A refused insert leaves the stage with the caller, which has to delete it. Stages that were
    // accepted are not deleted here.
    auto* refused = new DxSinkStage;
    EXPECT_FALSE(g->insert(1, refused));
    delete refused;
    EXPECT_EQ(g->stage_count(), 1u);
    EXPECT_FALSE(g->remove(0, true));
    EXPECT_NE(ds::DebugLog().find("Can't insert filter while graph is running !\n"), std::string::npos);
    EXPECT_NE(ds::DebugLog().find("Can't remove filter while graph is running !\n"), std::string::npos);
    EXPECT_FALSE(g->SwitchDxGraphState(5));
    // Stopping lifts the refusal, so the sink can now be inserted.
    ASSERT_TRUE(g->SwitchDxGraphState(DxFilterGraph::kStopped));
    auto* sink = new DxSinkStage;
    ASSERT_TRUE(g->insert(1, sink));
    // Set before the graph runs, because the sink's format is checked after the two stages are
    // connected: one float channel gives 4 bytes per frame.
    ASSERT_TRUE(source->set_format_code(ds::kDsFloatMono));
    ASSERT_TRUE(g->SwitchDxGraphState(DxFilterGraph::kRunning));
    ds::DsVelmorFormat f;
    ASSERT_TRUE(sink->get_format(&f));
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.block_align, 4);
    EXPECT_EQ(f.extra, 18u);
    // The destination is 16 bytes longer than the capacity, so a write past the end lands in
    // memory that can be checked.
    std::vector<uint8_t> big(50000, 1), dest(kCaptureCapacity + 16, 0);
    // The 50000 bytes are 12500 mono frames, more than the 8192 asked for; the call still returns
    // 0 and the count stops at 8192.
    sink->set_capture(dest.data(), 8192);
    EXPECT_EQ(DxSinkStage::Capture(big.data(), 50000, sink), 0);
    EXPECT_EQ(sink->captured_frames(), 8192u);
    EXPECT_EQ(dest[kCaptureCapacity], 0); // nothing past the capacity
    sink->clear_capture();
    EXPECT_EQ(DxSinkStage::Capture(big.data(), 100, sink), 1); // no destination: not taken
    ReleaseDxGraph(g);
    ds::ClearDebugLog();
    StopDxReleaseThread();
    EXPECT_EQ(ds::DebugLog().find("Timeout"), std::string::npos);
}

TEST_F(HostTest, ModuleExportsOnlyTheEntryPoint) {
    Offer(dxtest::kPass, "Pass");
    auto module = platform::LoadModule(DXTEST_FXBRIDGE);
    ASSERT_TRUE(module) << platform::LastModuleError();
    auto get = platform::FindFunction<GetExtDirectShowFn>(module, "GetExtDirectShow");
    ASSERT_TRUE(get);
    // The mangled C++ name of CreateDxFactory, which must stay hidden in the built module.
    EXPECT_EQ(platform::FindSymbol(module, "_ZN5mizar6dxhost15CreateDxFactoryEPFvPKcE"), nullptr);
    DxPluginFactory* f = get(&Progress);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ops->count(f), 1);
    EXPECT_EQ(f->ops->version(f), 2);
    // Destroyed here because this factory was not made by Load, so TearDown does not know it.
    f->ops->destroy(f, 1);
}

// "Crash" sorts before "Pass", so the child process dies before Pass is tested. The mark was
// stored before the plug-in ran, so it outlives the child and keeps Crash off the next load, which
// then tests Pass.
TEST_F(HostTest, CrashDuringTestLeavesTheMarkAndIsNotTestedAgain) {
    GTEST_FLAG_SET(death_test_style, "fast");
    Offer(dxtest::kPass, "Pass");
    Offer(dxtest::kCrash, "Crash");
    // The body runs in a child process, so this process keeps empty lists and sees only what the
    // child stored in the registry. The empty pattern accepts any output.
    EXPECT_DEATH(CreateDxFactory(nullptr), "");
    EXPECT_EQ(Record(dxtest::kCrash, "Test"), 1u);
    ds::ClearDebugLog();
    DxPluginFactory* f = Load();
    EXPECT_EQ(f->ops->count(f), 1);
    EXPECT_EQ(ds::DebugLog().find("Start Testing :Crash"), std::string::npos);
    EXPECT_EQ(Record(dxtest::kPass, "Enable"), 1u);
}

} // namespace
