/*
 * Turns a flat plug-in index into an object from one of several factories, and opens and releases
 * plug-in instances for the driver. The index ranges depend on counts stored in the driver, so
 * PluginRegistryTakeCounts has to run before family plug-ins are created. Instances get extra
 * channel buffers at creation and give them up at release. The plug-in library is created on
 * demand, shared by the process and tracked by a use counter.
 */
#include "audio/engine/plugin_registry.h"

#include <algorithm>

#include "app/platform/startup_status.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/sample_buffer.h"
#include "plugins/framework/library.h"

namespace mizar::audio {
namespace {

struct LibraryLink {
    int32_t uses = 0;
    plugins::PluginLibrary* library = nullptr;
    PluginLibraryMaker maker = &plugins::CreatePluginLibrary;
};
LibraryLink& Link() {
    static LibraryLink l;
    return l;
}

int32_t Count(PluginCountFn fn) {
    return fn != nullptr ? std::max(0, fn()) : 0;
}

PluginInterface* Make(PluginFactory f, int32_t n) {
    return f != nullptr ? f(n) : nullptr;
}

} // namespace

PluginFamilies& PluginFamilyFactories() {
    static PluginFamilies f;
    return f;
}

void PluginRegistryTakeCounts(NativeAudioDriver& d) {
    const PluginFamilies& f = PluginFamilyFactories();
    d.plugin_counts[kCountTable] = Count(f.table_count);
    // Asking for this count also adds a use of the library, so taking the counts again raises the
    // use counter again.
    d.plugin_counts[kCountDsp] = PluginLibraryUse();
    d.plugin_counts[kCountVst] = Count(f.vst_count);
    d.plugin_counts[kCountDirectX] = Count(f.directx_count);
}

PluginInterface* PluginCreateByIndex(NativeAudioDriver& d, int32_t index) {
    const PluginFamilies& f = PluginFamilyFactories();
    // Narrowed to 16 bits before the range checks: 65535 becomes -1 and is refused.
    int32_t i = int16_t(index);
    if (i < 0) return nullptr;
    if (i < kHelperPlugins) return Make(f.helper, i);
    if (i == kSamplerIndex) return Make(f.sampler, 0);
    i -= kFirstFamilyIndex;
    const struct {
        PluginFactory factory;
        int32_t count;
    } families[] = {{f.table, int16_t(d.plugin_counts[kCountTable])},
                    {f.dsp, int16_t(d.plugin_counts[kCountDsp])},
                    {f.vst, int16_t(d.plugin_counts[kCountVst])},
                    {f.directx, int16_t(d.plugin_counts[kCountDirectX])}};
    for (const auto& family : families) {
        // Walks the families in order, taking off the size of those passed. With counts 3, 2 and
        // 4, offset 4 skips the table family and becomes entry 1 of the dsp family. A negative
        // count takes nothing off, so later families do not shift.
        if (i < family.count) return Make(family.factory, i);
        i -= std::max(family.count, 0);
    }
    return nullptr;
}

int32_t PluginInstanceCreate(NativeAudioDriver& d, PluginInterface** out, int32_t index, int16_t host1,
                             int16_t host2) {
    *out = nullptr;
    PluginInterface* p = PluginCreateByIndex(d, index);
    if (p == nullptr) return -1;
    p->SetChannelCounts(host1, host2);
    if (int32_t e = p->OpenPlugin(d.transfer_sizes[0], d.sample_rate, d.block_size); e != 0) {
        // A plug-in that fails to open is deleted without ClosePlugin, and its own error code goes
        // to the caller while *out stays null.
        d.DeletePlugin(p);
        return e;
    }
    const int32_t channels =
        std::min<int32_t>(std::max(p->input_count, p->output_count), kMaxPluginBufferChannel + 1);
    // Channels 0 and 1 use the channel's own buffers; each further one gets a locked buffer.
    for (int32_t c = channels - 1; c >= 2; --c) {
        SampleBuffer* b = SampleBufferAlloc(std::max(d.transfer_sizes[0], d.block_size), 1);
        if (b == nullptr) {
            SampleBufferChainFree(p->extra_buffers);
            p->extra_buffers = nullptr;
            p->ClosePlugin();
            d.DeletePlugin(p);
            return kErrPluginMemory;
        }
        b->link = p->extra_buffers;
        p->extra_buffers = b;
    }
    *out = p;
    return 0;
}

int32_t PluginInstanceRelease(NativeAudioDriver& d, PluginInterface* p) {
    if (p == nullptr) return -1;
    // Closing comes first, then the wait, then the buffers and the object go. Freeing earlier
    // could pull memory from under a block still running.
    const int32_t result = p->ClosePlugin();
    if (p->extra_buffers != nullptr) {
        // A running block may still read an extra output: give it time to leave.
        EngineSleepTicks(20, nullptr);
        SampleBufferChainFree(p->extra_buffers);
        p->extra_buffers = nullptr;
    }
    d.DeletePlugin(p);
    return result;
}

int32_t PluginLibraryUse() {
    LibraryLink& l = Link();
    // The maker runs when the use count leaves zero and no library exists. If it returns null,
    // further calls do not retry until the count is back at zero.
    if (l.uses++ == 0 && l.library == nullptr && l.maker != nullptr) {
        app::ShowStartupStatus("Initializing Graphic Engine");
        l.library = l.maker();
        app::ShowStartupStatus(nullptr);
        if (l.library != nullptr) {
            app::ShowStartupStatus("Set DSPLib Features");
            l.library->OptionSet(1);
            app::ShowStartupStatus(nullptr);
        }
    }
    return l.library != nullptr ? l.library->Count() : 0;
}

void PluginLibraryRelease() {
    LibraryLink& l = Link();
    // Dropping the last use keeps the library alive, so a later use finds it without building it
    // again. PluginLibraryLinkReset is what deletes it.
    if (l.uses > 0) --l.uses;
}

void PluginLibraryFeatures(int32_t flag) {
    plugins::PluginLibrary* lib = Link().library;
    if (lib == nullptr) return;
    if (flag != 0)
        lib->OptionSet(1);
    else
        lib->OptionClear(1);
}

int32_t PluginLibraryUseCount() {
    return Link().uses;
}
plugins::PluginLibrary* PluginLibraryObject() {
    return Link().library;
}
void PluginLibraryMakerInstall(PluginLibraryMaker maker) {
    Link().maker = maker;
}

// Pointers obtained from PluginLibraryObject are invalid afterwards. The installed maker is kept,
// so the next use can build a new library.
void PluginLibraryLinkReset() {
    delete Link().library;
    Link().library = nullptr;
    Link().uses = 0;
}

} // namespace mizar::audio

namespace mizar::audio {

PluginInterface* NativeAudioDriver::CreatePlugin(int32_t index) {
    return PluginCreateByIndex(*this, index);
}

int32_t NativeAudioDriver::DeletePlugin(PluginInterface* plugin) {
    delete plugin;
    return 0;
}

int32_t NativeAudioDriver::CreatePluginInstance(PluginInterface** out, int32_t index, int16_t host1,
                                                int16_t host2) {
    return PluginInstanceCreate(*this, out, index, host1, host2);
}

int32_t NativeAudioDriver::ReleasePluginInstance(PluginInterface* plugin) {
    return PluginInstanceRelease(*this, plugin);
}

} // namespace mizar::audio
