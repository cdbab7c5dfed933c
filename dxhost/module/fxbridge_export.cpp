// The one export of the loadable library.
#include "dxhost/factory.h"

extern "C" __attribute__((visibility("default"))) DxPluginFactory* GetExtDirectShow(DxProgressFn progress) {
    return mizar::dxhost::CreateDxFactory(progress);
}
