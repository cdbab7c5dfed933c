/*
 * Declares a C-linkage interface built from two tables of function pointers, one for a factory and
 * one for the instances it creates. A caller gets the factory from GetExtDirectShow, reads count,
 * passes an index to create, and then calls through the instance's ops, handing the object itself
 * back as the first argument. A slot is found by its offset, so reordering entries breaks callers
 * built against the old order.
 */
#pragma once
// The library's face toward the program: GetExtDirectShow returns a factory; the factory and
// every instance are used through their tables of operations, by position.
#include <cstdint>

extern "C" {

struct DxPluginFactory;
struct DxPluginInstance;

// Called with each offered plug-in's name, then once with null.
typedef void (*DxProgressFn)(const char* name);

struct DxPluginFactoryOps {
    void* (*destroy)(DxPluginFactory* self, int32_t flags);
    int32_t (*count)(DxPluginFactory* self);
    DxPluginInstance* (*create)(DxPluginFactory* self, int32_t index);
    int32_t (*version)(DxPluginFactory* self);
};

struct DxPluginInstanceOps {
    void* (*destroy)(DxPluginInstance* self, int32_t flags);
    // The length comes before the buffer here and in parameter_name and parameter_unit, but after
    // it in identity and page_title.
    int32_t (*name)(DxPluginInstance* self, int32_t length, char* buffer);
    int32_t (*property)(DxPluginInstance* self, int32_t selector);
    int32_t (*supports_layout)(DxPluginInstance* self, int32_t inputs, int32_t outputs);
    int32_t (*identity)(DxPluginInstance* self, void* buffer, int32_t size);
    int32_t (*parameter_name)(DxPluginInstance* self, int32_t index, int32_t length, char* buffer);
    int32_t (*parameter_text)(DxPluginInstance* self, int32_t index, int32_t value, int32_t unused, char* buffer);
    int32_t (*parameter_unit)(DxPluginInstance* self, int32_t index, int32_t length, char* buffer);
    int32_t (*parameter_maximum)(DxPluginInstance* self, int32_t index);
    int32_t (*get_parameter)(DxPluginInstance* self, int32_t index);
    int32_t (*set_parameter)(DxPluginInstance* self, int32_t index, int32_t value);
    // The number is the zero-based slot, with destroy at 0. Dropping this entry would move
    // get_state from slot 13 to 12.
    int32_t (*reserved11)(DxPluginInstance* self);
    int32_t (*reserved12)(DxPluginInstance* self, int32_t unused);
    int32_t (*get_state)(DxPluginInstance* self, void* buffer);
    int32_t (*set_state)(DxPluginInstance* self, const void* buffer, int32_t size);
    // `parent`: the toolkit widget of the host's window (gui::NativeWidgetOf).
    int32_t (*open_editor)(DxPluginInstance* self, void* parent, int32_t page);
    int32_t (*close_editor)(DxPluginInstance* self);
    int32_t (*reserved17)(DxPluginInstance* self, int32_t unused);
    int32_t (*editor_rect)(DxPluginInstance* self, int32_t* rect);
    int32_t (*editor_origin)(DxPluginInstance* self, int32_t* xy);
    int32_t (*open)(DxPluginInstance* self, int32_t unused, int32_t sample_rate, int32_t unused2);
    int32_t (*close)(DxPluginInstance* self);
    // Each channel has its own float pointer, two in and two out, so samples are not interleaved.
    void (*process)(DxPluginInstance* self, float* in0, float* in1, float* out0, float* out1, int32_t unused,
                    int32_t frames, int32_t unused2);
    int32_t (*run)(DxPluginInstance* self);
    int32_t (*flush)(DxPluginInstance* self);
    float (*gain_factor)(DxPluginInstance* self);
    int32_t (*set_layout)(DxPluginInstance* self, int32_t inputs, int32_t outputs);
    int32_t (*page_title)(DxPluginInstance* self, int32_t page, char* buffer, int32_t size);
};

struct DxPluginFactory {
    const DxPluginFactoryOps* ops;
};
// With ops as the first member, the table pointer sits at offset 0 of the object.
struct DxPluginInstance {
    const DxPluginInstanceOps* ops;
};

typedef DxPluginFactory* (*GetExtDirectShowFn)(DxProgressFn progress);
DxPluginFactory* GetExtDirectShow(DxProgressFn progress);

} // extern "C"

static_assert(sizeof(DxPluginFactoryOps) == 4 * sizeof(void*));
// With 8-byte pointers this is 224 bytes. It catches an added or removed entry, but not two
// swapped ones or a changed signature.
static_assert(sizeof(DxPluginInstanceOps) == 28 * sizeof(void*));
