/*
 * Ties five built-in instrument ids to the functions that create them, through the plugin
 * framework's registration call. Function addresses are handed over and none of them is called
 * here, so registering builds no instrument; a new instrument needs its own id and creator pair in
 * this list.
 */
#include "plugins/instruments/frontends/register.h"

#include "plugins/framework/library.h"
#include "plugins/instruments/frontends/drum_voice_plugin.h"
#include "plugins/instruments/frontends/electric_piano_plugin.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"
#include "plugins/instruments/frontends/poly_synth_plugin.h"
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"

namespace mizar::plugins::instruments {

void RegisterInstrumentFrontEnds() {
    RegisterBuiltinPluginConstructor(kDrumVoiceId, &CreateDrumVoicePlugin);
    RegisterBuiltinPluginConstructor(kPolySynthId, &CreatePolySynthPlugin);
    RegisterBuiltinPluginConstructor(kTonewheelOrganId, &CreateTonewheelOrganPlugin);
    RegisterBuiltinPluginConstructor(kElectricPianoId, &CreateElectricPianoPlugin);
    RegisterBuiltinPluginConstructor(kPluckedKeyboardId, &CreatePluckedKeyboardPlugin);
}

} // namespace mizar::plugins::instruments
