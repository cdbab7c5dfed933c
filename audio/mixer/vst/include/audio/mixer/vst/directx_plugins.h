#pragma once
// The program's side of DirectX plug-ins: the host library ("Fxbridge2.dll", here ".so") is bound
// once per engine start, its factory counts the plug-ins and hands out instances, and each instance
// runs in the engine as a DirectXPluginWrapper. GUI thread, except Process and Flush.
#include <cstdint>
#include <string>

#include "audio/mixer/plugins/plug_base.h"
#include "dxhost/fxbridge.h"

namespace mizar::audio::hosting {

constexpr uint32_t kDirectXPluginId = 259;

// Binds the library on the first reference; the plug-in count (0 when unavailable).
int32_t DirectXPluginsInit();
void DirectXPluginsRelease();
PluginInterface* DirectXPluginCreate(int32_t n);
DxPluginFactory* DirectXHostLibraryLoad(DxProgressFn progress);
void DirectXHostLibraryFree(DxPluginFactory* factory);
// The status text shown while the library offers its plug-ins.
void DirectXLoadStatus(const char* name);
const std::string& DirectXStatusText();

// Tests: the library file to load instead of the program's own, and how often one was loaded.
void DirectXSetLibraryPath(const std::string& path);
int32_t DirectXLibraryLoads();
// The alert shown for a factory of another version; tests install their own.
void DirectXSetAlertHandler(void (*fn)(const char* text));

class DirectXPluginWrapper : public PlugBase {
public:
    explicit DirectXPluginWrapper(DxPluginInstance* instance);
    ~DirectXPluginWrapper() override;

    int32_t PluginName(int16_t length, char* buffer) override;
    intptr_t CanDoValue(int32_t selector) override;
    int32_t ClassId(uint8_t* buffer, int32_t size) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) override;
    int32_t ParameterUnit(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t CurrentProgram() override;
    int32_t SetProgram(int32_t n) override;
    int32_t GetChunk(void** data) override;
    int32_t SetChunk(const void* data, int32_t size) override;
    int32_t OpenEditor(void* window, int32_t argument) override;
    int32_t EditorText(int16_t index, char* buffer, int16_t length) override;
    int32_t CloseEditor() override;
    int32_t EditorMessage(void* event) override;
    void EditorRect(void* rect) override;
    void EditorResize(void* message) override;
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames,
                 void* event_context, int32_t lane) noexcept override;
    int32_t Flush() override;
    int32_t OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) override;
    int32_t ClosePlugin() override;
    // The plug-in keeps its settings and editor; its graph runs on at the new rate.
    int32_t SetSampleRate(int32_t rate) override;
    float InputGain() override;
    int32_t SetChannelCounts(int16_t inputs, int16_t outputs) override;

private:
    DxPluginInstance* instance_;
    std::string chunk_;
    int32_t open_rate_ = 0; // 0 while closed
    int32_t max_frames_ = 0, driver_block_ = 0;
};

} // namespace mizar::audio::hosting
