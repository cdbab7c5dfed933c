#pragma once
// The running index of every plug-in a native driver can make: 0-3 the helper plug-ins, 4 the
// sampler, then the table-driven effects, the DSP-library plug-ins, the VST and the DirectX
// plug-ins. Each family is made by a factory its own subsystem installs (the engine links none
// of them); a family's count is taken at engine start. GUI thread.
#include <cstdint>

#include "audio/engine/engine_errors.h"
#include "audio/engine/plugin_interface.h"

namespace mizar::plugins {
class PluginLibrary;
}

namespace mizar::audio {

class NativeAudioDriver;

constexpr int32_t kHelperPlugins = 4;
constexpr int32_t kSamplerIndex = 4;
constexpr int32_t kFirstFamilyIndex = 5;
constexpr int32_t kMaxPluginBufferChannel = 31;

// Makes plug-in n of a family (n counted within the family), or null.
using PluginFactory = PluginInterface* (*)(int32_t n);
// A family's count at engine start.
using PluginCountFn = int32_t (*)();

struct PluginFamilies {
    PluginFactory helper = nullptr; // 0 gain, 1 sample delay, 2 spreader, 3 I/O
    PluginFactory sampler = nullptr;
    PluginFactory table = nullptr;
    PluginCountFn table_count = nullptr;
    PluginFactory dsp = nullptr; // over the built-in plug-in library
    PluginFactory vst = nullptr;
    PluginCountFn vst_count = nullptr;
    PluginFactory directx = nullptr;
    PluginCountFn directx_count = nullptr;
};
PluginFamilies& PluginFamilyFactories();

// Index slots of plugin_counts in the driver.
enum PluginCountSlot { kCountDsp = 0, kCountTable = 1, kCountVst = 2, kCountDirectX = 3 };

// Engine start: takes the four counts (the DSP library's through PluginLibraryUse).
void PluginRegistryTakeCounts(NativeAudioDriver& driver);

PluginInterface* PluginCreateByIndex(NativeAudioDriver& driver, int32_t index);
// 0, the open's own error, -1 when nothing was made, -10108 when the extra buffers could not
// be made. *out is null on failure.
int32_t PluginInstanceCreate(NativeAudioDriver& driver, PluginInterface** out, int32_t index, int16_t host1,
                             int16_t host2);
int32_t PluginInstanceRelease(NativeAudioDriver& driver, PluginInterface* plugin);

// The built-in plug-in library, made once and kept for the program's run.
int32_t PluginLibraryUse();
void PluginLibraryRelease();
void PluginLibraryFeatures(int32_t flag);
int32_t PluginLibraryUseCount();
plugins::PluginLibrary* PluginLibraryObject();
// The library's maker (CreatePluginLibrary unless a test installs another; null makes none).
using PluginLibraryMaker = plugins::PluginLibrary* (*)();
void PluginLibraryMakerInstall(PluginLibraryMaker maker);
// Tests: forgets the library and the use count (the library object is destroyed).
void PluginLibraryLinkReset();

} // namespace mizar::audio
