/*
 * Fills the engine's plug-in family table with function pointers, so VST and DirectX plug-ins are
 * counted and created through it.
 */
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/vst/directx_plugins.h"
#include "audio/mixer/vst/vst_wrapper.h"

namespace mizar::audio::hosting {

void VstRegistryInstall() {
    PluginFamilies& f = PluginFamilyFactories();
    f.vst = &VstPluginCreate;
    f.vst_count = &VstPluginsScan;
    f.directx = &DirectXPluginCreate;
    f.directx_count = &DirectXPluginsInit;
}

} // namespace mizar::audio::hosting
