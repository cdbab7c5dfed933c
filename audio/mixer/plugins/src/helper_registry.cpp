/*
 * Creates the helper plug-in for a number from 0 to 3; other numbers and a failed allocation both
 * give null.
 */
#include <new>

#include "audio/mixer/plugins/helpers.h"

namespace mizar::audio::hosting {

PluginInterface* HelperPlugin(int32_t n) {
    switch (n) {
    case 0:
        return new (std::nothrow) Gainer();
    case 1:
        return new (std::nothrow) SampleDelay();
    case 2:
        return new (std::nothrow) Spreader();
    case 3:
        return new (std::nothrow) IoHelper();
    default:
        return nullptr;
    }
}

} // namespace mizar::audio::hosting
