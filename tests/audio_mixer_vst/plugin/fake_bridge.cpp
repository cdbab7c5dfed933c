// A DirectX host library stand-in for the host-side tests: three plug-ins whose instances answer
// the parameter-count question with 0; the factory's version is set at build time. Selector 600
// answers the rate of the last open, 601 how many opens came.
#include <cstring>

#include "dxhost/fxbridge.h"

namespace {

// base has to stay the first member: the host holds a pointer to it, and the functions below cast
// that pointer back to Instance.
struct Instance {
    DxPluginInstance base;
    int32_t rate = 0, opens = 0;
};

// Create allocates an Instance, so the delete must go through that type and not through the base.
void* Destroy(DxPluginInstance* self, int32_t) {
    delete reinterpret_cast<Instance*>(self);
    return nullptr;
}
int32_t Name(DxPluginInstance*, int32_t length, char* buffer) {
    if (length > 0) std::strncpy(buffer, "Fake", size_t(length));
    return 0;
}
int32_t Property(DxPluginInstance* self, int32_t selector) {
    const Instance* i = reinterpret_cast<Instance*>(self);
    return selector == 515 ? 0 : selector == 600 ? i->rate : selector == 601 ? i->opens : -1;
}
int32_t Open(DxPluginInstance* self, int32_t, int32_t rate, int32_t) {
    auto* i = reinterpret_cast<Instance*>(self);
    i->rate = rate;
    // Counts opens at an unchanged rate too, which lets a test tell a reopen from a rate merely
    // stored.
    ++i->opens;
    return 0;
}
// Fills the table slots the tests do not need; the argument types are spelled out there so that
// each instance matches its slot's signature.
template <typename... A> int32_t Zero(DxPluginInstance*, A...) {
    return 0;
}
void Process(DxPluginInstance*, float* in0, float*, float* out0, float*, int32_t, int32_t frames, int32_t) {
    // Negating shows in the output that the signal passed through here: 3 becomes -3.
    for (int32_t i = 0; i < frames; ++i)
        out0[i] = -in0[i];
}
float Gain(DxPluginInstance*) {
    return 1.0f;
}

// The entries are matched by position, so their order must follow the members of
// DxPluginInstanceOps.
const DxPluginInstanceOps kInstanceOps = {
    Destroy,
    Name,
    Property,
    Zero<int32_t, int32_t>,
    Zero<void*, int32_t>,
    Zero<int32_t, int32_t, char*>,
    Zero<int32_t, int32_t, int32_t, char*>,
    Zero<int32_t, int32_t, char*>,
    Zero<int32_t>,
    Zero<int32_t>,
    Zero<int32_t, int32_t>,
    Zero<>,
    Zero<int32_t>,
    Zero<void*>,
    Zero<const void*, int32_t>,
    Zero<void*, int32_t>,
    Zero<>,
    Zero<int32_t>,
    Zero<int32_t*>,
    Zero<int32_t*>,
    Open,
    Zero<>,
    Process,
    Zero<>,
    Zero<>,
    Gain,
    Zero<int32_t, int32_t>,
    Zero<int32_t, char*, int32_t>,
};

void* FactoryDestroy(DxPluginFactory*, int32_t) {
    // The factory is a static object, so there is nothing to free.
    return nullptr;
}
int32_t Count(DxPluginFactory*) {
    return 3;
}
DxPluginInstance* Create(DxPluginFactory*, int32_t index) {
    if (index < 0 || index >= 3) return nullptr;
    auto* i = new Instance;
    i->base.ops = &kInstanceOps;
    return &i->base;
}
int32_t Version(DxPluginFactory*) {
    return FAKE_VERSION;
}

const DxPluginFactoryOps kFactoryOps = {FactoryDestroy, Count, Create, Version};
DxPluginFactory g_factory = {&kFactoryOps};

} // namespace

// C linkage keeps the name unmangled, so it can be looked up in the loaded library.
extern "C" __attribute__((visibility("default"))) DxPluginFactory* GetExtDirectShow(DxProgressFn progress) {
    if (progress != nullptr) {
        progress("Fake");
        // A null text follows the name as the last progress call.
        progress(nullptr);
    }
    return &g_factory;
}
