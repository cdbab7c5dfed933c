/*
 * Builds and runs a chain of DirectShow filters, each wrapped in a stage object, and tears it down
 * again. Stages are inserted while the graph is stopped; SwitchDxGraphState then adds their
 * filters to the builder, joins each output pin to the next input pin and runs the graph, and
 * stopping takes the connections apart. Data goes in through the source stage's buffer and comes
 * out through the sink's callback. A graph ends through ReleaseDxGraph, which hands it to the
 * release thread while that runs and otherwise destroys it on the caller's thread.
 */
#include "dxhost/graph.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

namespace mizar::dxhost {

using namespace mizar::ds;

void DxEvent::set() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
    cv_.notify_all();
}

void DxEvent::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = false;
}

// A negative ms waits without limit. On a timeout the answer is false and the flag stays as it
// was.
bool DxEvent::wait(int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    auto ready = [this] { return signalled_; };
    if (ms < 0) cv_.wait(guard, ready);
    else if (!cv_.wait_for(guard, std::chrono::milliseconds(ms), ready)) return false;
    // Without manual_, the waiter that got through takes the signal with it, still under lock_, so
    // of several waiters woken by one set() one passes and the others go on waiting.
    if (!manual_) signalled_ = false;
    return true;
}

DxGraphStage::DxGraphStage(const CLSID& clsid) {
    void* p = nullptr;
    if (Succeeded(CoCreateInstance(clsid, IID_IBaseFilter, &p))) filter_ = static_cast<IBaseFilter*>(p);
}

DxGraphStage::~DxGraphStage() {
    if (!filter_) return;
    // Each successful host_interface() left one reference on the filter. They are given back here,
    // so whoever holds such a pointer must neither release it nor use it after the stage is gone.
    for (int i = 0; i < host_refs_; ++i) filter_->Release();
    filter_->Release();
}

void* DxGraphStage::host_interface(const IID& iid) {
    void* p = nullptr;
    if (!filter_ || Failed(filter_->QueryInterface(iid, &p))) return nullptr;
    ++host_refs_;
    return p;
}

// Hands out the first input and the first output among the filter's first two pins, each with a
// reference the caller must release. Both are null on failure. With two inputs, the second is
// released and *out stays null.
void DxGraphStage::pins(IPin** in, IPin** out) const {
    *in = nullptr;
    *out = nullptr;
    if (!filter_) return;
    IEnumPins* e = nullptr;
    if (Failed(filter_->EnumPins(&e)) || !e) {
        OutputDebugString("Could Not EnumPins");
        return;
    }
    IPin* got[2] = {nullptr, nullptr};
    uint32_t fetched = 0;
    if (Failed(e->Next(2, got, &fetched))) {
        OutputDebugString("Could Not Get Next Set of EnumPins");
        e->Release();
        return;
    }
    bool ok = true;
    for (uint32_t i = 0; i < fetched && ok; ++i) {
        PIN_INFO info;
        if (Failed(got[i]->QueryPinInfo(&info))) {
            OutputDebugString("Could Not Query pinInfo");
            ok = false;
            break;
        }
        // QueryPinInfo adds a reference to the owning filter; kept, it would hold the filter alive
        // beyond the stage.
        if (info.pFilter) info.pFilter->Release();
        IPin** slot = info.dir == PINDIR_INPUT ? in : out;
        if (!*slot) {
            *slot = got[i];
            // Clearing the entry passes its reference to the caller; the loop below releases
            // whatever is still in got.
            got[i] = nullptr;
        }
    }
    for (IPin*& p : got)
        if (p) p->Release();
    if (!ok) {
        if (*in) (*in)->Release();
        if (*out) (*out)->Release();
        *in = *out = nullptr;
    } else {
        IPin* more = nullptr;
        uint32_t extra = 0;
        if (Succeeded(e->Next(1, &more, &extra)) && extra > 0) {
            OutputDebugString("More then 2 Pins found !");
            more->Release();
        }
    }
    e->Release();
}

DxSourceStage::DxSourceStage() : DxGraphStage(CLSID_DsVelmorSrc) {
    src_ = static_cast<IDsVelmorSrc*>(host_interface(IID_IDsVelmorSrc));
    src2_ = static_cast<IDsVelmorSrc2*>(host_interface(IID_IDsVelmorSrc2));
}

bool DxSourceStage::set_format_code(uint32_t code) { return src_ && Succeeded(src_->ops->set_format_code(src_, code)); }
bool DxSourceStage::set_format(const DsVelmorFormat& f) { return src2_ && Succeeded(src2_->ops->set_format(src2_, &f)); }
bool DxSourceStage::get_buffer(uint8_t** buffer, uint32_t* bytes) {
    return src_ && Succeeded(src_->ops->get_buffer(src_, buffer, bytes));
}
bool DxSourceStage::deliver(uint32_t frames) { return src_ && Succeeded(src_->ops->deliver(src_, frames)); }

DxSinkStage::DxSinkStage() : DxGraphStage(CLSID_DsVelmorRender) {
    render_ = static_cast<IDsVelmorRender*>(host_interface(IID_IDsVelmorRender));
    if (render_) render_->ops->set_callback(render_, &DxSinkStage::Capture, this);
}

void DxSinkStage::set_capture(uint8_t* buffer, uint32_t frames) {
    dest_ = buffer;
    expected_ = frames;
    captured_ = 0;
}

void DxSinkStage::clear_capture() {
    dest_ = nullptr;
    expected_ = 0;
    captured_ = 0;
}

bool DxSinkStage::get_format(DsVelmorFormat* f) {
    if (!render_ || Failed(render_->ops->get_format(render_, f))) return false;
    // Capture() divides by this value and refuses data while it is 0, so the format has to be read
    // before anything can be captured.
    block_align_ = f->block_align;
    return true;
}

int DxSinkStage::Capture(const uint8_t* data, uint32_t bytes, void* context) {
    auto* s = static_cast<DxSinkStage*>(context);
    if (!s->dest_ || !data || bytes == 0 || s->block_align_ == 0) return 1;
    // The limit is kCaptureCapacity, not expected_, so dest_ needs room for that many bytes. If
    // 4096 bytes are copied with a block_align_ of 4, captured_ becomes 1024.
    uint32_t n = std::min(bytes, kCaptureCapacity);
    std::memcpy(s->dest_, data, n);
    s->captured_ = n / s->block_align_;
    return 0;
}

DxFilterGraph* DxFilterGraph::Create() {
    auto* g = new DxFilterGraph;
    void* p = nullptr;
    if (Failed(CoCreateInstance(CLSID_FilterGraph, IID_IGraphBuilder, &p))) {
        OutputDebugString("Could not create FilterGraph\n");
        ReleaseDxGraph(g);
        return nullptr;
    }
    g->builder_ = static_cast<IGraphBuilder*>(p);
    if (Failed(g->builder_->QueryInterface(IID_IMediaControl, &p))) {
        OutputDebugString("Could not get IMediaControl Interface\n");
        ReleaseDxGraph(g);
        return nullptr;
    }
    g->control_ = static_cast<IMediaControl*>(p);
    // The thread starts last, so the failure exits above have none to stop; destroy() accepts a
    // graph without a thread or with null interfaces.
    g->idle_ = std::thread([g] { g->idle_loop(); });
    return g;
}

void DxFilterGraph::idle_loop() {
    for (;;) {
        idle_event_.wait(30000);
        idle_event_.reset();
        // Read after the reset on purpose: destroy() sets quit_ before the event, so even a signal
        // wiped by that reset is noticed here.
        if (quit_) break;
    }
    std::lock_guard<std::mutex> guard(idle_lock_);
    idle_done_ = true;
    idle_cv_.notify_all();
}

bool DxFilterGraph::insert(size_t position, DxGraphStage* stage) {
    if (state_ != kStopped) {
        OutputDebugString("Can't insert filter while graph is running !\n");
        return false;
    }
    if (!stage) return false;
    // A position past the end appends: with two stages, 9 becomes 2. From here on the graph owns
    // the stage and deletes it in destroy(), unless remove() hands it back.
    stages_.insert(stages_.begin() + std::min(position, stages_.size()), stage);
    return true;
}

bool DxFilterGraph::remove(size_t position, bool destroy_stage) {
    if (state_ != kStopped) {
        OutputDebugString("Can't remove filter while graph is running !\n");
        return false;
    }
    if (position >= stages_.size()) return false;
    DxGraphStage* s = stages_[position];
    stages_.erase(stages_.begin() + position);
    if (destroy_stage) delete s;
    return true;
}

bool DxFilterGraph::connect() {
    if (stages_.size() < 2) return true;
    if (!stages_[0]->filter() || Failed(builder_->AddFilter(stages_[0]->filter(), nullptr))) return false;
    for (size_t i = 1; i < stages_.size(); ++i) {
        IBaseFilter* f = stages_[i]->filter();
        if (!f || Failed(builder_->AddFilter(f, nullptr))) return false;
        IPin *prev_in, *prev_out, *in, *out;
        stages_[i - 1]->pins(&prev_in, &prev_out);
        stages_[i]->pins(&in, &out);
        bool ok = false;
        if (!prev_out || !in) OutputDebugString("Can't Connect Filter, No matching Pins");
        else ok = Succeeded(builder_->ConnectDirect(prev_out, in, nullptr));
        for (IPin* p : {prev_in, prev_out, in, out})
            if (p) p->Release();
        // Filters and connections made so far stay in the builder; disconnect() clears them on the
        // switch to kStopped.
        if (!ok) return false;
    }
    return true;
}

void DxFilterGraph::disconnect() {
    for (DxGraphStage* s : stages_) {
        if (!s->filter()) continue;
        IPin *in, *out;
        s->pins(&in, &out);
        // The builder's Disconnect frees just the pin it is given, not its partner, so both pins
        // of a stage are treated. The Release returns the reference from pins().
        if (in) builder_->Disconnect(in), in->Release();
        if (out) builder_->Disconnect(out), out->Release();
        builder_->RemoveFilter(s->filter());
    }
}

bool DxFilterGraph::SwitchDxGraphState(int state) {
    if (state != kStopped && state != kRunning) {
        OutputDebugString("Illegal State Switch\n");
        return false;
    }
    if (state == state_) return true;
    // Set before the outcome is known, so after a failed start a switch to kStopped still cleans
    // up instead of returning early above.
    state_ = state;
    bool ok;
    if (state == kRunning) {
        bool connected = connect();
        bool ran = control_ && Succeeded(control_->Run());
        ok = connected && ran;
    } else {
        // Filters have to be stopped before their pins can be disconnected, hence this order.
        ok = control_ && Succeeded(control_->Stop());
        if (builder_) disconnect();
    }
    if (!ok) OutputDebugString("State Switch Failed\n");
    return ok;
}

void DxFilterGraph::destroy() {
    if (builder_) {
        SwitchDxGraphState(kStopped);
        disconnect();
    }
    for (DxGraphStage* s : stages_) delete s;
    stages_.clear();
    if (idle_.joinable()) {
        quit_ = true;
        idle_event_.set();
        std::unique_lock<std::mutex> guard(idle_lock_);
        // The idle thread gets 500 ms to confirm its end. The join then makes sure it has left the
        // lock and the condition variable before the object holding them is deleted.
        if (idle_cv_.wait_for(guard, std::chrono::milliseconds(500), [this] { return idle_done_; })) {
            guard.unlock();
            idle_.join();
        } else {
            guard.unlock();
            OutputDebugString("Timeout while terminating thread\n");
            idle_.detach(); // the graph then stays allocated for the thread
            if (control_) control_->Release();
            if (builder_) builder_->Release();
            return;
        }
    }
    if (control_) control_->Release();
    if (builder_) builder_->Release();
    delete this;
}

namespace {

struct ReleaseQueue {
    std::mutex lock;
    std::deque<DxFilterGraph*> graphs;
    DxEvent event{false};
    bool stop = false;
    // While true, released graphs are queued; otherwise ReleaseDxGraph() destroys them itself.
    // Guarded by lock, like graphs, stop and done.
    bool running = false;
    bool done = false;
    std::condition_variable done_cv;
    std::thread thread;
    bool abandoned = false; // its thread did not stop in time and still runs
};
// The queue ends with the library (unloading it or the program's end), unless a thread that did
// not stop in time may still use it.
struct QueueOwner {
    ReleaseQueue* queue = new ReleaseQueue;
    ~QueueOwner() {
        // Destroying a std::thread that is still joinable would terminate the program, so in that
        // case the queue is left allocated.
        if (!queue->abandoned && !queue->thread.joinable()) delete queue;
    }
};
ReleaseQueue& Queue() {
    static QueueOwner owner;
    return *owner.queue;
}

void ReleaseLoop() {
    ReleaseQueue& q = Queue();
    for (;;) {
        q.event.wait(-1);
        for (;;) {
            DxFilterGraph* g = nullptr;
            {
                std::lock_guard<std::mutex> guard(q.lock);
                if (q.graphs.empty()) break;
                g = q.graphs.front();
                q.graphs.pop_front();
            }
            // Called without the lock, because destroy() can wait up to half a second and callers
            // of ReleaseDxGraph() would wait with it.
            g->destroy();
        }
        std::lock_guard<std::mutex> guard(q.lock);
        if (q.stop) {
            q.done = true;
            q.done_cv.notify_all();
            return;
        }
    }
}

} // namespace

void ReleaseDxGraph(DxFilterGraph* graph) {
    if (!graph) return;
    ReleaseQueue& q = Queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (q.running) {
            q.graphs.push_back(graph);
            q.event.set();
            return;
        }
    }
    graph->destroy();
}

void StartDxReleaseThread() {
    ReleaseQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    if (q.running) return;
    q.stop = false;
    // A done left over from an earlier run would let StopDxReleaseThread() go on to its join
    // before the new thread had confirmed anything.
    q.done = false;
    q.running = true;
    q.thread = std::thread(ReleaseLoop);
}

void StopDxReleaseThread() {
    ReleaseQueue& q = Queue();
    std::unique_lock<std::mutex> guard(q.lock);
    if (!q.running) return;
    q.stop = true;
    q.event.set();
    // The wait gives up the lock, which the loop needs to empty the queue and set done.
    if (q.done_cv.wait_for(guard, std::chrono::milliseconds(500), [&q] { return q.done; })) {
        guard.unlock();
        q.thread.join();
    } else {
        guard.unlock();
        OutputDebugString("Timeout while terminating graph thread\n");
        q.thread.detach();
        q.abandoned = true;
    }
    guard.lock();
    q.running = false;
}

} // namespace mizar::dxhost
