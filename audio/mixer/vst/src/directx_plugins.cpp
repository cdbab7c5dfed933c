/*
 * Keeps one process-wide binding to the host library and adapts its plug-in instances to the
 * engine's plug-in interface. Init calls are counted: the first loads the library and obtains its
 * factory, and the release that brings the count back to zero destroys the factory and unloads the
 * library. Instances come from that factory, so creation needs an earlier successful init. A
 * wrapper owns its instance and forwards calls through the instance's function table, while the
 * value of parameter 0 stays with PlugBase and the format of the last open is remembered so that a
 * rate change can reopen the plug-in.
 */
#include "audio/mixer/vst/directx_plugins.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/platform/alert.h"
#include "app/platform/startup_status.h"
#include "audio/mixer/vst/vst_plugins.h"
#include "platform/modules/modules.h"

namespace mizar::audio::hosting {
namespace {

struct Binding {
    platform::ModuleHandle library = nullptr;
    DxPluginFactory* factory = nullptr;
    int32_t references = 0;
    std::string path = "Fxbridge2.dll";
    int32_t loads = 0;
    std::string status;
    void (*alert)(const char*) = nullptr;
};
Binding& B() {
    static Binding b;
    return b;
}

} // namespace

void DirectXSetLibraryPath(const std::string& path) {
    // Read at the next load; a library already bound stays in use.
    B().path = path.empty() ? "Fxbridge2.dll" : path;
}

int32_t DirectXLibraryLoads() {
    return B().loads;
}

void DirectXSetAlertHandler(void (*fn)(const char*)) {
    B().alert = fn;
}

const std::string& DirectXStatusText() {
    return B().status;
}

void DirectXLoadStatus(const char* name) {
    B().status = name != nullptr ? std::string(" (DirectShow Plug-In \"") + name + "\")"
                                 : " (DirectShow Plug-Ins Init)";
    const std::string text = VstStartupStatusBase() + B().status;
    app::ShowStartupStatus(text.c_str());
}

DxPluginFactory* DirectXHostLibraryLoad(DxProgressFn progress) {
    Binding& b = B();
    b.library = platform::LoadModule(b.path);
    if (b.library == nullptr) return nullptr;
    // Counted before the entry point is looked up, so a library without it still counts as loaded.
    b.loads++;
    auto entry = platform::FindFunction<GetExtDirectShowFn>(b.library, "GetExtDirectShow");
    if (entry == nullptr) {
        platform::FreeModule(b.library);
        b.library = nullptr;
        return nullptr;
    }
    return entry(progress);
}

void DirectXHostLibraryFree(DxPluginFactory* factory) {
    Binding& b = B();
    // Without a library the factory is left alone. Otherwise the factory goes before the module,
    // because its destroy function is reached through code the module provides.
    if (b.library == nullptr) return;
    if (factory != nullptr) factory->ops->destroy(factory, 1);
    platform::FreeModule(b.library);
    b.library = nullptr;
}

int32_t DirectXPluginsInit() {
    Binding& b = B();
    // The reference counts even when loading fails, so further calls return 0 without another
    // attempt until releases bring the count back to zero.
    if (++b.references == 1) {
        DirectXLoadStatus(nullptr);
        b.factory = DirectXHostLibraryLoad(&DirectXLoadStatus);
        b.status.clear();
        app::ShowStartupStatus(VstStartupStatusBase().c_str());
    }
    if (b.factory == nullptr) return 0;
    if (b.factory->ops->version(b.factory) != 2) {
        const char* text = "[1][Wrong version of \"Fxbridge.dll\"][Ok]";
        if (b.alert != nullptr)
            b.alert(text);
        else
            app::ShowAlert(1, text);
        // Gives back the reference taken above; when it was the only one, the library is unloaded
        // and the next init loads and checks it again.
        DirectXPluginsRelease();
        return 0;
    }
    return b.factory->ops->count(b.factory);
}

void DirectXPluginsRelease() {
    Binding& b = B();
    // A release without a reference gives -1, which is reset to 0 so that the next init counts 1
    // and loads.
    if (--b.references > 0) return;
    b.references = 0;
    DirectXHostLibraryFree(b.factory);
    b.factory = nullptr;
}

PluginInterface* DirectXPluginCreate(int32_t n) {
    DxPluginFactory* f = B().factory;
    if (f == nullptr) return nullptr;
    DxPluginInstance* instance = f->ops->create(f, n);
    if (instance == nullptr) return nullptr;
    auto* w = new (std::nothrow) DirectXPluginWrapper(instance);
    // The wrapper's destructor would have destroyed the instance; with no wrapper allocated, that
    // falls to this function.
    if (w == nullptr) instance->ops->destroy(instance, 1);
    return w;
}

DirectXPluginWrapper::DirectXPluginWrapper(DxPluginInstance* instance) : instance_(instance) {
    id = kDirectXPluginId;
    creator = kCreatorDirectX;
    // This query goes through instance_, which the initializer has already set.
    parameterCount = int32_t(CanDoValue(kCanDoParameterCount));
}

DirectXPluginWrapper::~DirectXPluginWrapper() {
    instance_->ops->destroy(instance_, 1);
}

int32_t DirectXPluginWrapper::PluginName(int16_t length, char* buffer) {
    return instance_->ops->name(instance_, length, buffer);
}

intptr_t DirectXPluginWrapper::CanDoValue(int32_t selector) {
    // A negative answer from the library hands the question to PlugBase. Index 0 is the wrapper's
    // own parameter, so a library reporting 8 gives 9 here: 0 is kept by PlugBase, and 1 to 8 are
    // passed to the library unchanged.
    const int32_t v = instance_->ops->property(instance_, selector);
    if (v < 0) return PlugBase::CanDoValue(selector);
    return selector == kCanDoParameterCount ? v + 1 : v;
}

int32_t DirectXPluginWrapper::ClassId(uint8_t* buffer, int32_t size) {
    return instance_->ops->identity(instance_, buffer, size);
}

int32_t DirectXPluginWrapper::AcceptsChannels(int16_t inputs, int16_t outputs) {
    return instance_->ops->supports_layout(instance_, inputs, outputs);
}

int32_t DirectXPluginWrapper::ParameterName(int16_t index, int16_t length, char* buffer) {
    return instance_->ops->parameter_name(instance_, index, length, buffer);
}

int32_t DirectXPluginWrapper::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    return instance_->ops->parameter_text(instance_, index, value, length, buffer);
}

int32_t DirectXPluginWrapper::ParameterUnit(int16_t index, int16_t length, char* buffer) {
    return instance_->ops->parameter_unit(instance_, index, length, buffer);
}

int32_t DirectXPluginWrapper::ParameterSteps(int16_t index) {
    return index == 0 ? 1 : instance_->ops->parameter_maximum(instance_, index);
}

int32_t DirectXPluginWrapper::GetParameter(int16_t index) {
    if (index <= 0) return PlugBase::GetParameter(0);
    return instance_->ops->get_parameter(instance_, index);
}

int32_t DirectXPluginWrapper::SetParameter(int16_t index, int32_t value) {
    if (index <= 0) return PlugBaseSetValue(value);
    return instance_->ops->set_parameter(instance_, index, value);
}

int32_t DirectXPluginWrapper::CurrentProgram() {
    return instance_->ops->reserved11(instance_);
}

int32_t DirectXPluginWrapper::SetProgram(int32_t n) {
    return instance_->ops->reserved12(instance_, n);
}

// Asks for the size first, then has the state written into chunk_. The pointer handed out belongs
// to the wrapper and holds until the next call that fetches data or the wrapper's destruction.
int32_t DirectXPluginWrapper::GetChunk(void** data) {
    const int32_t size = instance_->ops->get_state(instance_, nullptr);
    if (data == nullptr || size <= 0) return size;
    chunk_.assign(size_t(size), '\0');
    const int32_t written = instance_->ops->get_state(instance_, chunk_.data());
    *data = chunk_.data();
    return written;
}

int32_t DirectXPluginWrapper::SetChunk(const void* data, int32_t size) {
    return instance_->ops->set_state(instance_, data, size);
}

int32_t DirectXPluginWrapper::OpenEditor(void* window, int32_t argument) {
    return instance_->ops->open_editor(instance_, window, argument);
}

int32_t DirectXPluginWrapper::EditorText(int16_t index, char* buffer, int16_t length) {
    return instance_->ops->page_title(instance_, index, buffer, length);
}

int32_t DirectXPluginWrapper::CloseEditor() {
    return instance_->ops->close_editor(instance_);
}

int32_t DirectXPluginWrapper::EditorMessage(void* event) {
    // The library gets just the first 32-bit word of the event, or 0 for a null event.
    return instance_->ops->reserved17(instance_, event != nullptr ? *static_cast<const int32_t*>(event) : 0);
}

void DirectXPluginWrapper::EditorRect(void* rect) {
    instance_->ops->editor_rect(instance_, static_cast<int32_t*>(rect));
}

void DirectXPluginWrapper::EditorResize(void* message) {
    instance_->ops->editor_origin(instance_, static_cast<int32_t*>(message));
}

void DirectXPluginWrapper::Process(float* const* inputs, float* const* outputs, int32_t position,
                                   int32_t frames, void*, int32_t) noexcept {
    // Reads two entries from each list whatever layout was set, so both must have at least two.
    instance_->ops->process(instance_, inputs[0], inputs[1], outputs[0], outputs[1], position, frames, 0);
}

int32_t DirectXPluginWrapper::Flush() {
    instance_->ops->flush(instance_);
    return instance_->ops->run(instance_);
}

int32_t DirectXPluginWrapper::OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) {
    const int32_t result = instance_->ops->open(instance_, max_frames, sample_rate, driver_block);
    // A nonzero rate marks the instance as open, so a failed open leaves 0 and later rate changes
    // are ignored.
    open_rate_ = result == 0 ? sample_rate : 0;
    max_frames_ = max_frames;
    driver_block_ = driver_block;
    return result;
}

int32_t DirectXPluginWrapper::ClosePlugin() {
    open_rate_ = 0;
    return instance_->ops->close(instance_);
}

int32_t DirectXPluginWrapper::SetSampleRate(int32_t rate) {
    // While closed there is nothing to reopen; the next OpenPlugin brings its own rate.
    if (open_rate_ == 0 || rate <= 0 || rate == open_rate_) return 0;
    // The library takes an open on an open instance as a new format for the same plug-in.
    OpenPlugin(max_frames_, rate, driver_block_);
    return 0;
}

float DirectXPluginWrapper::InputGain() {
    return instance_->ops->gain_factor(instance_);
}

int32_t DirectXPluginWrapper::SetChannelCounts(int16_t inputs, int16_t outputs) {
    // PlugBase and the library are both told the counts, and the library's answer is the result.
    PlugBase::SetChannelCounts(inputs, outputs);
    return instance_->ops->set_layout(instance_, inputs, outputs);
}

} // namespace mizar::audio::hosting
