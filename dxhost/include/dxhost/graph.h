#pragma once
// Private filter graphs of three stages (the host source, a plug-in, the host sink), switched
// between stopped and running, and torn down on a process-wide release thread.
#include "platform/vendor/directshow/dshow.h"
#include "platform/vendor/directshow/velmor_filters.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mizar::dxhost {

constexpr uint32_t kCaptureCapacity = 32768;

class DxGraphStage {
public:
    virtual ~DxGraphStage();
    DxGraphStage(const DxGraphStage&) = delete;
    DxGraphStage& operator=(const DxGraphStage&) = delete;
    ds::IBaseFilter* filter() const { return filter_; }
    // The first input and output pin among the filter's first two; referenced, the caller
    // releases them.
    void pins(ds::IPin** in, ds::IPin** out) const;

protected:
    explicit DxGraphStage(const ds::CLSID& clsid);
    // Takes a host interface; its reference is given back through the filter on destruction.
    void* host_interface(const ds::IID& iid);
    ds::IBaseFilter* filter_ = nullptr;

private:
    int host_refs_ = 0;
};

class DxSourceStage : public DxGraphStage {
public:
    DxSourceStage();
    bool set_format_code(uint32_t code);
    bool set_format(const ds::DsVelmorFormat& format);
    bool get_buffer(uint8_t** buffer, uint32_t* bytes);
    bool deliver(uint32_t frames);

private:
    ds::IDsVelmorSrc* src_ = nullptr;
    ds::IDsVelmorSrc2* src2_ = nullptr;
};

class DxSinkStage : public DxGraphStage {
public:
    DxSinkStage();
    void set_capture(uint8_t* buffer, uint32_t frames_expected);
    uint32_t captured_frames() const { return captured_; }
    void clear_capture();
    bool get_format(ds::DsVelmorFormat* format);
    uint32_t block_align() const { return block_align_; }

    // The sink's callback: 0 when the data was taken.
    static int Capture(const uint8_t* data, uint32_t bytes, void* context);

private:
    ds::IDsVelmorRender* render_ = nullptr;
    uint8_t* dest_ = nullptr;
    uint32_t expected_ = 0;
    uint32_t block_align_ = 0;
    uint32_t captured_ = 0;
};

struct DxPageSet;
struct DxStateStream;
class DxPluginStage : public DxGraphStage {
public:
    explicit DxPluginStage(const ds::CLSID& clsid);
    ~DxPluginStage() override;

    uint32_t page_count() const;
    bool open_page(ds::HWND parent, uint32_t index);
    void close_page();
    bool editor_rect(int32_t rect[4]);
    bool set_editor_origin(const int32_t* xy);
    size_t page_title(uint32_t index, char* buffer, size_t size) const;
    uint32_t get_state(uint8_t* buffer);
    bool set_state(const uint8_t* buffer, int32_t size);

private:
    void collect_pages();
    bool prepare_state();
    ds::CAUUID pages_;
    std::vector<ds::PROPPAGEINFO> info_;
    bool have_info_ = false;
    ds::IPropertyPage* active_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    int32_t origin_x_ = 0, origin_y_ = 0;
    ds::IPersistStream* persist_ = nullptr;
    ds::IStream* stream_ = nullptr;
    bool state_prepared_ = false;
    bool state_ok_ = false;
    uint32_t chunk_size_ = 0;
};

// A manual- or auto-reset event over a condition variable.
class DxEvent {
public:
    explicit DxEvent(bool manual) : manual_(manual) {}
    void set();
    void reset();
    // False on time-out; a negative time waits without limit.
    bool wait(int milliseconds);

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool manual_;
    bool signalled_ = false;
};

class DxFilterGraph {
public:
    enum State { kStopped = 0, kRunning = 1 };
    // Null on failure.
    static DxFilterGraph* Create();
    bool insert(size_t position, DxGraphStage* stage);
    bool remove(size_t position, bool destroy);
    bool SwitchDxGraphState(int state);
    int state() const { return state_; }
    size_t stage_count() const { return stages_.size(); }
    DxGraphStage* stage(size_t i) const { return stages_[i]; }

    // On the release thread: stops, destroys the stages and ends the idle thread.
    void destroy();

private:
    DxFilterGraph() = default;
    ~DxFilterGraph() = default;
    bool connect();
    void disconnect();
    void idle_loop();
    ds::IGraphBuilder* builder_ = nullptr;
    ds::IMediaControl* control_ = nullptr;
    DxEvent idle_event_{true};
    std::thread idle_;
    bool idle_done_ = false;
    std::mutex idle_lock_;
    std::condition_variable idle_cv_;
    bool quit_ = false;
    int state_ = kStopped;
    std::vector<DxGraphStage*> stages_;
};

// Hands a graph to the release thread (destroyed at once when that thread is not running).
void ReleaseDxGraph(DxFilterGraph* graph);
void StartDxReleaseThread();
void StopDxReleaseThread();

} // namespace mizar::dxhost
