#pragma once
// The scanner's own test graph: the host source and sink with plug-in stages between them. Unlike
// the host library's graph, stages go in and out in any state: the graph is stopped, taken apart,
// changed, put together again and put back into the state it had.
#include "dxhost/graph.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace mizar::plugscan {

class DxTestGraph {
public:
    enum State { kStopped = 0, kRunning = 1, kPaused = 2 };

    // The source at position 0 and the sink at 1; null when either host filter or the graph
    // itself cannot be made.
    static DxTestGraph* Build();
    ~DxTestGraph();
    DxTestGraph(const DxTestGraph&) = delete;
    DxTestGraph& operator=(const DxTestGraph&) = delete;

    // False for a position beyond the count, or when the graph does not connect with the stage
    // in it (the stage is then taken out again, not destroyed).
    bool insert(size_t position, dxhost::DxGraphStage* stage);
    // Answers whether the remaining stages connect again.
    bool remove(size_t position, bool destroy);
    bool set_state(int state);
    int state() const { return state_; }

    size_t stage_count() const { return stages_.size(); }
    dxhost::DxGraphStage* stage(size_t i) const { return stages_[i]; }
    dxhost::DxSourceStage* source() const { return source_; }
    dxhost::DxSinkStage* sink() const { return sink_; }
    // Events the event thread fetched so far.
    int events_fetched() const { return events_.load(); }

private:
    DxTestGraph() = default;
    bool create_graph();
    bool connect();
    void disconnect();
    bool change(const std::function<bool()>& edit);
    void event_loop(int graph_fd);

    ds::IGraphBuilder* builder_ = nullptr;
    ds::IMediaControl* control_ = nullptr;
    ds::IMediaEvent* event_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    int stop_fd_ = -1;
    std::atomic<int> events_{0};
    int state_ = kStopped;
    std::vector<dxhost::DxGraphStage*> stages_;
    dxhost::DxSourceStage* source_ = nullptr;
    dxhost::DxSinkStage* sink_ = nullptr;
};

// Tests one plug-in in the graph without running it: inserting its stage connects the source,
// the plug-in and the sink, and the sink's format is read at once.
bool TestScannerPlugin(DxTestGraph* graph, const ds::CLSID& clsid, uint32_t* modes, uint8_t* is_float);

} // namespace mizar::plugscan
