/*
 * Stores the creator functions of the helper, table-driven and built-in plugins, and the table's
 * count function, in the one record that PluginFamilyFactories returns by reference.
 */
#include "audio/mixer/plugins/registry.h"

#include "audio/engine/plugin_registry.h"
#include "audio/mixer/plugins/builtin_wrapper.h"
#include "audio/mixer/plugins/helpers.h"
#include "audio/mixer/plugins/table_effect.h"

namespace mizar::audio::hosting {

void PlugRegistryInstall() {
    PluginFamilies& f = PluginFamilyFactories();
    f.helper = &HelperPlugin;
    f.table = &TableEffectCreate;
    f.table_count = &TableEffectCount;
    f.dsp = &BuiltinPluginCreate;
}

} // namespace mizar::audio::hosting
