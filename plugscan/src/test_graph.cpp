/*
 * Builds a DirectShow graph of a source, a sink and stages between them, and uses it to find out
 * which channel layouts a plug-in connects with. stages_ holds the order of the chain; insert and
 * remove go through change, which stops and disconnects the graph, edits that vector and connects
 * it again. TestScannerPlugin tries one plug-in stage behind a mono and then a stereo source and
 * reads the outcome at the sink. Meanwhile a separate thread fetches graph events until the
 * destructor wakes it through stop_fd_.
 */
#include "plugscan/test_graph.h"

#include "dxhost/discovery.h"
#include "platform/vendor/directshow/velmor_filters.h"

#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mizar::plugscan {

using namespace mizar::ds;
using namespace mizar::dxhost;

namespace {

// The event thread runs at a raised priority where the user may raise it; otherwise as it is.
void RaiseThreadPriority() {
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    int nice_now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    // A lower nice value means a higher priority. Starting from 0 this tries -10, -5, -2 and -1
    // and keeps the first one the system allows.
    for (int step = 10; step > 0; step /= 2)
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_now - step) == 0) return;
}

WAVEFORMATEX FloatWave(uint16_t channels) {
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    w.nChannels = channels;
    w.nSamplesPerSec = 44100;
    // Four bytes per float sample: stereo gives 8 bytes a frame and 352800 bytes a second.
    w.nBlockAlign = static_cast<uint16_t>(4 * channels);
    w.nAvgBytesPerSec = 44100u * w.nBlockAlign;
    w.wBitsPerSample = 32;
    return w;
}

} // namespace

DxTestGraph* DxTestGraph::Build() {
    auto* g = new DxTestGraph;
    g->source_ = new DxSourceStage;
    g->sink_ = new DxSinkStage;
    g->stages_ = {g->source_, g->sink_};
    // The order counts: create_graph makes the builder_ that connect uses.
    if (!g->source_->filter() || !g->sink_->filter() || !g->create_graph() || !g->connect()) {
        delete g;
        return nullptr;
    }
    return g;
}

bool DxTestGraph::create_graph() {
    void* p = nullptr;
    if (Failed(CoCreateInstance(CLSID_FilterGraph, IID_IGraphBuilder, &p))) {
        OutputDebugString("Could not create FilterGraph\n");
        return false;
    }
    builder_ = static_cast<IGraphBuilder*>(p);
    if (Failed(builder_->QueryInterface(IID_IMediaControl, &p))) return false;
    control_ = static_cast<IMediaControl*>(p);
    if (Failed(builder_->QueryInterface(IID_IMediaEvent, &p))) return false;
    event_ = static_cast<IMediaEvent*>(p);
    int graph_fd = -1;
    if (Failed(event_->GetEventHandle(&graph_fd))) return false;
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    // Started last, because the loop uses event_ and stop_fd_ from its first turn.
    thread_ = std::thread([this, graph_fd] { event_loop(graph_fd); });
    return true;
}

void DxTestGraph::event_loop(int graph_fd) {
    RaiseThreadPriority();
    for (;;) {
        pollfd fds[2] = {{graph_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // Waits without limit for a graph event or the stop signal. Going on after EINTR does no
        // harm: GetEvent with a timeout of 0 does not block and fails when no event is queued.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (quit_) break;
        int32_t code;
        intptr_t p1, p2;
        if (Succeeded(event_->GetEvent(&code, &p1, &p2, 0))) {
            event_->FreeEventParams(code, p1, p2);
            ++events_;
        }
    }
}

DxTestGraph::~DxTestGraph() {
    if (builder_) {
        set_state(kStopped);
        // The filters leave the graph before their stages are deleted.
        disconnect();
    }
    for (DxGraphStage* s : stages_) delete s;
    stages_.clear();
    if (thread_.joinable()) {
        // Set before the write that wakes the thread, so the loop sees it on waking. The join has
        // to come before stop_fd_ is closed and event_ released, because the loop uses both.
        quit_ = true;
        const uint64_t one = 1;
        if (write(stop_fd_, &one, sizeof one) != sizeof one) OutputDebugString("Could not stop event thread\n");
        // The thread only waits and fetches, so it ends as soon as it wakes.
        thread_.join();
    }
    if (stop_fd_ >= 0) close(stop_fd_);
    if (event_) event_->Release();
    if (control_) control_->Release();
    if (builder_) builder_->Release();
}

bool DxTestGraph::connect() {
    if (stages_.size() < 2) return true;
    // With source, plug-in and sink, turn 0 just adds the source, turn 1 joins source and plug-in,
    // and turn 2 joins plug-in and sink. A failure returns at once and leaves the part built so
    // far in the graph; insert clears it with disconnect.
    for (size_t i = 0; i < stages_.size(); ++i) {
        IBaseFilter* f = stages_[i]->filter();
        if (!f || Failed(builder_->AddFilter(f, nullptr))) return false;
        if (i == 0) continue;
        IPin *prev_in, *prev_out, *in, *out;
        stages_[i - 1]->pins(&prev_in, &prev_out);
        stages_[i]->pins(&in, &out);
        bool ok = false;
        // ConnectDirect puts no converting filter between the pins, so success means that the two
        // stages agree on a format themselves.
        if (!prev_out || !in) OutputDebugString("Can't Connect Filter, No matching Pins");
        else ok = Succeeded(builder_->ConnectDirect(prev_out, in, nullptr));
        // pins hands out references, which are released whether or not the connection was made.
        for (IPin* p : {prev_in, prev_out, in, out})
            if (p) p->Release();
        if (!ok) return false;
    }
    return true;
}

void DxTestGraph::disconnect() {
    for (DxGraphStage* s : stages_) {
        if (!s->filter()) continue;
        IPin *in, *out;
        s->pins(&in, &out);
        // Disconnect frees one side of a connection, so both pins of every stage get their own
        // call. Results are ignored, because after a failed connect some pins have no partner.
        if (in) builder_->Disconnect(in), in->Release();
        if (out) builder_->Disconnect(out), out->Release();
        builder_->RemoveFilter(s->filter());
    }
}

bool DxTestGraph::set_state(int state) {
    HRESULT hr = E_FAIL;
    switch (state) {
    case kRunning:
        hr = control_->Run();
        break;
    case kPaused:
        hr = control_->Pause();
        break;
    case kStopped:
        hr = control_->StopWhenReady();
        if (Succeeded(hr)) hr = control_->Stop();
        break;
    default:
        OutputDebugString("Illegal State Switch\n");
        return false;
    }
    if (Failed(hr)) return false;
    // Changed only after success, so state() names the last state that was reached.
    state_ = state;
    return true;
}

bool DxTestGraph::change(const std::function<bool()>& edit) {
    const int saved = state_;
    set_state(kStopped);
    disconnect();
    if (!edit()) return false;
    bool ok = connect();
    set_state(saved);
    return ok;
}

bool DxTestGraph::insert(size_t position, DxGraphStage* stage) {
    if (!stage || position > stages_.size()) return false;
    const int saved = state_;
    // The edit itself cannot fail, so false means that the chain does not connect with the new
    // stage.
    bool ok = change([&] {
        stages_.insert(stages_.begin() + static_cast<ptrdiff_t>(position), stage);
        return true;
    });
    if (ok) return true;
    // Take the stage out again and leave the graph as it was.
    disconnect();
    stages_.erase(stages_.begin() + static_cast<ptrdiff_t>(position));
    connect();
    set_state(saved);
    return false;
}

bool DxTestGraph::remove(size_t position, bool destroy) {
    if (position >= stages_.size()) return false;
    return change([&] {
        DxGraphStage* s = stages_[position];
        stages_.erase(stages_.begin() + static_cast<ptrdiff_t>(position));
        // Cleared so that TestScannerPlugin refuses a graph without its source or sink instead of
        // using a stage that has left it.
        if (s == source_) source_ = nullptr;
        if (s == sink_) sink_ = nullptr;
        if (destroy) delete s;
        return true;
    });
}

bool TestScannerPlugin(DxTestGraph* graph, const CLSID& clsid, uint32_t* modes_out, uint8_t* float_out) {
    *modes_out = 0;
    *float_out = 0;
    if (!graph || !graph->source() || !graph->sink()) return false;
    auto* stage = new DxPluginStage(clsid);
    if (!stage->filter()) {
        delete stage;
        return false;
    }
    IPin *in, *out;
    stage->pins(&in, &out);
    bool is_float = false;
    for (uint16_t channels = 1; in && channels <= 2 && !is_float; ++channels) {
        AM_MEDIA_TYPE mt = AudioMediaType(FloatWave(channels));
        // Compared with S_OK because a refusal is S_FALSE, which Succeeded would count as success.
        is_float = in->QueryAccept(&mt) == S_OK;
    }
    if (in) in->Release();
    if (out) out->Release();
    const uint32_t codes[2] = {is_float ? kDsFloatMono : kDsPcm16Mono, is_float ? kDsFloatStereo : kDsPcm16Stereo};
    uint32_t modes = 0;
    for (int probe = 0; probe < 2; ++probe) {
        // Has to be set before insert, which connects the stages and so fixes the format.
        graph->source()->set_format_code(codes[probe]);
        // The source sits at 0 and the sink at the end; the plug-in goes between them.
        if (!graph->insert(1, stage)) continue;
        DsVelmorFormat f;
        if (graph->sink()->get_format(&f)) {
            // The probe gives the source's channels, f.channels the sink's. A plug-in that turns
            // mono into stereo answers 2 in probe 0, which sets kModeMonoStereo.
            if (f.channels == 1) modes |= probe == 0 ? kModeMonoMono : kModeStereoMono;
            if (f.channels == 2) modes |= probe == 0 ? kModeMonoStereo : kModeStereoStereo;
        }
        // Not destroyed, because the second probe uses the same stage. A failed insert skips this
        // line: it has already taken the stage out, and position 1 would then be the sink.
        graph->remove(1, false);
    }
    // The stage is out of the graph after either probe result, so the graph's destructor will not
    // delete it again.
    delete stage;
    *modes_out = modes;
    *float_out = is_float ? 1 : 0;
    // Passing takes at least one layout that connected and gave one or two channels at the sink.
    return modes != 0;
}

} // namespace mizar::plugscan
