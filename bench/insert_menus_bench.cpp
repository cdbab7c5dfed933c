// The plug-in menu of an insert slot over a driver offering 300 plug-ins (built-in, VST and
// DirectX; mono, stereo and instruments), as a click on an insert field builds it: the tree of
// folders by format, source and category with its sorted entries, and that tree made a popup menu.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/choice_menu.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/windows/insert_field.h"
#include "environment/env_objects.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace {

using namespace mizar;
using namespace mizar::audio;

constexpr int kRegistry = 300, kFamily = kFamilyAsio;

class Plugin : public PluginInterface {
public:
    explicit Plugin(int n) : n_(n) {}
    int32_t PluginName(int16_t length, char* text) override {
        // 7919 shares no factor with 1000, so all 300 names differ, and they come in scattered
        // order to give the sorting real work: 1 becomes "Plug 919", 2 becomes "Plug 838". The
        // text buffer must have room for length + 1 bytes.
        std::snprintf(text, size_t(length) + 1, "Plug %03d", (n_ * 7919) % 1000);
        return 0;
    }
    int32_t CanDo(int32_t selector) override {
        // The answers are worked out from the number alone. Selector 513 hands back the number
        // itself, which Category relies on; 514 splits the 300 into 100, 150 and 50.
        switch (selector) {
        case 513:
            return n_;
        case 514:
            return n_ < 100 ? int32_t(kVendorBuiltin) : n_ < 250 ? 3 : 2;
        case 515:
            return 9;
        case 529:
            return n_ % 10 == 0;
        default:
            return 0;
        }
    }
    int32_t AcceptsChannels(int16_t in, int16_t out) override {
        // Every tenth plug-in, the same ones that answer 529 with 1, takes no input and up to two
        // outputs. The others accept 1 to 1, 1 to 2 and 2 to 2, but refuse 2 to 1.
        if (n_ % 10 == 0) return in == 0 && out <= 2;
        return (in == 1 && out <= 2) || (in == 2 && out == 2);
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}

private:
    int n_;
};

class Driver : public AudioDriver {
public:
    // Reports 300 plug-ins for selector 15 and zero for anything else.
    int32_t Query(int16_t selector) override { return selector == 15 ? kRegistry : 0; }
    // The caller gets a plug-in made with new and must give it back through DeletePlugin; those
    // from CreatePluginInstance go back through ReleasePluginInstance.
    PluginInterface* CreatePlugin(int32_t i) override { return new Plugin(i); }
    int32_t DeletePlugin(PluginInterface* p) override {
        delete p;
        return 0;
    }
    int32_t CreatePluginInstance(PluginInterface** out, int32_t i, int16_t, int16_t) override {
        *out = new Plugin(i);
        return 0;
    }
    int32_t ReleasePluginInstance(PluginInterface* p) override {
        delete p;
        return 0;
    }
    int32_t AttachToChannel(PluginInterface*, int16_t, int16_t, int16_t) override { return 0; }
};

std::string Category(PluginInterface* p) {
    static const char* const kNames[] = {"Reverb", "Delay", "Dynamics", "Filter", "Modulation"};
    // Deals the plug-ins evenly over the five names, 60 to each; number 7 falls under "Dynamics".
    return kNames[p->CanDo(513) % 5];
}

struct Fixture {
    // The slot is given this member's address, so the driver has to live as long as the slot uses
    // it; the static Fixture sees to that.
    Driver driver;
    uint8_t* channel = nullptr;

    Fixture() {
        // Static because Qt keeps referring to argc and argv for as long as the application object
        // lives, well past this constructor.
        static int argc = 1;
        static char name[] = "bench_insert_menus";
        static char* argv[] = {name, nullptr};
        // Must come before GuiStartup, since Qt picks its platform when the application is
        // created. The last 0 leaves a value already set in the environment alone.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::GuiStartup(argc, argv);
        environment::InstallEnvironmentSongServices();
        app::AlertTestAnswers({});
        song::ResetSongModel();
        config::ResetAudioConfig();
        config::AudioConfigInstall();
        AudioDriverSlotsReset();
        AudioDriverSlotSetDriver(kFamily, &driver);
        AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamily);
        slot->counts[kListTrack] = 2;
        slot->counts[kListOutput] = 2;
        slot->insert_count = 4;
        slot->channel_caps |= 0x4000000u;
        AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, config::kTypeTrack);
        AudioChannelStateListAlloc(slot, kListOutput, 2, kRecordSizeOutput, config::kTypeOutput);
        // Works on the channel states allocated just above, so it cannot move ahead of the
        // allocation.
        for (AudioChannelState* c = slot->lists[kListTrack]; c; c = c->next)
            c->flags |= 0x8000000u;
        // The category function is installed before the lists are built, so that it is in place if
        // the build asks for it.
        PluginCategoryText() = Category;
        PluginListsBuild(slot);
        song::CreateNewSong(1 << 20);
        config::AudioConfigBlockGetOrCreate(kFamily);
        // Looked up last, once the song and the family's config block have been created; both
        // benchmarks build their menus for this one channel.
        channel = config::AudioConfigFind(config::AudioConfigBlockOfFamily(kFamily), nullptr,
                                          config::kTypeTrack, 0);
    }
};

Fixture& fixture() {
    // Built on the first call and then shared, and both benchmarks call it ahead of their loops,
    // so the setup is never timed.
    static Fixture f;
    return f;
}

size_t Entries(const config::ChoiceMenuNode& n) {
    // A folder counts as nothing itself and adds only what lies below it: a folder with three
    // plug-ins and an empty folder give 3.
    size_t count = n.folder ? 0 : 1;
    for (const config::ChoiceMenuNode& c : n.children)
        count += Entries(c);
    return count;
}

void BM_InsertPluginMenuTree300(benchmark::State& state) {
    Fixture& f = fixture();
    size_t entries = 0;
    for (auto _ : state) {
        const config::ChoiceMenuNode root = config::InsertPluginMenu(f.channel, 0);
        // The count runs inside the timed loop, so one walk over the finished tree is part of the
        // result, as is freeing the tree.
        entries = Entries(root);
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_InsertPluginMenuTree300)->Unit(benchmark::kMicrosecond);

void BM_InsertPluginPopupMenu300(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        gui::HMENU menu = config::InsertPluginMenuCreate(f.channel, 0);
        benchmark::DoNotOptimize(menu);
        // Destroyed in the same pass, so menus do not pile up over the iterations; the time covers
        // making and destroying one.
        gui::DestroyMenu(menu);
    }
}
BENCHMARK(BM_InsertPluginPopupMenu300)->Unit(benchmark::kMicrosecond);

} // namespace
