/*
 * Implements media type helpers, a growable memory stream and the filter graph. The graph holds a
 * reference to its filters, switches them on and off, and leaves the moving of samples to their
 * pins. Its control and event interfaces are members that forward reference counting to the graph,
 * so holding one keeps the whole graph alive. State changes go into a queue paired with an eventfd
 * counter, and the two must change together for the descriptor to read ready exactly when an event
 * waits.
 */
#include "platform/vendor/directshow/dshow.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mizar::ds {

// These are parsed during static initialisation, so a mistyped constant aborts the program at
// startup.
const IID IID_IPin = Guid("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
const IID IID_IBaseFilter = Guid("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
const IID IID_IGraphBuilder = Guid("{56A868A9-0AD4-11CE-B03A-0020AF0BA770}");
const IID IID_IMediaControl = Guid("{56A868B1-0AD4-11CE-B03A-0020AF0BA770}");
const IID IID_IMediaEvent = Guid("{56A868B6-0AD4-11CE-B03A-0020AF0BA770}");
const CLSID CLSID_FilterGraph = Guid("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
const IID IID_ISpecifyPropertyPages = Guid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
const IID IID_IPropertyPage = Guid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
const IID IID_IStream = Guid("{0000000C-0000-0000-C000-000000000046}");
const IID IID_IPersistStream = Guid("{00000109-0000-0000-C000-000000000046}");
const GUID MEDIATYPE_Audio = Guid("{73647561-0000-0010-8000-00AA00389B71}");
const GUID FORMAT_WaveFormatEx = Guid("{05589F81-C356-11CE-BF01-00AA0055595A}");

// Sets what IsWaveType checks, apart from the channel count and block align, which come from the
// caller. The subtype and sample size keep their defaults.
AM_MEDIA_TYPE AudioMediaType(const WAVEFORMATEX& wave) {
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(WAVEFORMATEX);
    mt.wave = wave;
    return mt;
}

// Requiring a non-zero block align lets later code divide by it. A null type is simply refused.
bool IsWaveType(const AM_MEDIA_TYPE* mt) {
    return mt && mt->majortype == MEDIATYPE_Audio && mt->formattype == FORMAT_WaveFormatEx &&
           mt->cbFormat >= sizeof(WAVEFORMATEX) && mt->wave.nChannels > 0 && mt->wave.nBlockAlign > 0;
}

// The text must be non-null and zero-terminated. The terminator is copied too: "Gain" takes 5
// units, 10 bytes. The caller frees the copy with CoTaskMemFree.
char16_t* CoTaskStrDup(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((n + 1) * sizeof(char16_t)));
    std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    return copy;
}

namespace {

// Reads and writes share one position, so data just written must be sought back to before it can
// be read.
class MemoryStream : public IStream {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IStream) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT Read(void* data, uint32_t bytes, uint32_t* read) override {
        // The position may lie past the end, where the unsigned subtraction would wrap, so it is
        // compared first. With 10 bytes, position 8 and a request for 4, 2 bytes are copied and
        // the answer is S_FALSE.
        size_t n = pos_ < bytes_.size() ? std::min<size_t>(bytes, bytes_.size() - pos_) : 0;
        if (n) std::memcpy(data, bytes_.data() + pos_, n);
        pos_ += n;
        if (read) *read = static_cast<uint32_t>(n);
        return n == bytes ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* data, uint32_t bytes, uint32_t* written) override {
        // Writing past the end grows the stream and zero-fills the gap: 4 bytes at position 12 of
        // a 10-byte stream make it 16 long, with bytes 10 and 11 zero.
        if (pos_ + bytes > bytes_.size()) bytes_.resize(pos_ + bytes);
        if (bytes) std::memcpy(bytes_.data() + pos_, data, bytes);
        pos_ += bytes;
        if (written) *written = bytes;
        return S_OK;
    }
    HRESULT Seek(int64_t move, int origin, uint64_t* position) override {
        // An unknown origin gives -1, which the next check refuses along with targets before the
        // start.
        int64_t base = origin == STREAM_SEEK_SET ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos_)
                       : origin == STREAM_SEEK_END ? static_cast<int64_t>(bytes_.size())
                                                   : -1;
        if (base < 0 || base + move < 0) return E_INVALIDARG;
        // A position beyond the end is allowed; the stream grows only if something is written
        // there.
        pos_ = static_cast<size_t>(base + move);
        if (position) *position = pos_;
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override {
        // Caps the size at 1 GiB. Shrinking leaves the position where it was, so a read from
        // beyond the new end returns nothing.
        if (size > (1u << 30)) return E_OUTOFMEMORY;
        bytes_.resize(size);
        return S_OK;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
    uint32_t refs_ = 1;
};

// The graph holds its filters and connects pins directly; samples flow through the filters'
// own pushes, so Run and Stop only switch the filters.
class FilterGraph : public IGraphBuilder {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder) {
            AddRef();
            *out = static_cast<IGraphBuilder*>(this);
            return S_OK;
        }
        if (iid == IID_IMediaControl) {
            AddRef();
            *out = &control_;
            return S_OK;
        }
        if (iid == IID_IMediaEvent) {
            AddRef();
            *out = &events_;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT AddFilter(IBaseFilter* filter, const char* name) override {
        if (!filter) return E_POINTER;
        // Adding a filter twice takes no second reference, so one RemoveFilter always undoes it.
        if (std::find(filters_.begin(), filters_.end(), filter) != filters_.end()) return S_FALSE;
        filter->AddRef();
        filters_.push_back(filter);
        filter->JoinFilterGraph(this, name);
        // A filter added to a running graph has missed run(), so it is started here.
        if (running_) filter->Run();
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        auto it = std::find(filters_.begin(), filters_.end(), filter);
        if (it == filters_.end()) return E_INVALIDARG;
        // The filter is stopped and told to forget the graph while the graph still holds it.
        // Release comes last because it may destroy the filter.
        filter->Stop();
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        filter->Release();
        return S_OK;
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
        if (!out || !in) return E_POINTER;
        return out->Connect(in, mt);
    }
    HRESULT Disconnect(IPin* pin) override { return pin ? pin->Disconnect() : E_POINTER; }

    // Walks the filters in reverse order of adding, so upstream filters have to be added before
    // downstream ones. The state event is posted only once they have all started.
    HRESULT run() {
        // Downstream filters first, so nothing is pushed into a stopped filter.
        for (auto it = filters_.rbegin(); it != filters_.rend(); ++it)
            if (Failed((*it)->Run())) return E_FAIL;
        running_ = true;
        post(EC_STATE_CHANGE, 2);
        return S_OK;
    }
    HRESULT stop() {
        for (IBaseFilter* f : filters_) f->Stop();
        running_ = false;
        post(EC_STATE_CHANGE, 0);
        return S_OK;
    }
    // Does to the filters what stop() does; only the posted state differs, 1 instead of 0.
    HRESULT pause() {
        for (IBaseFilter* f : filters_) f->Stop();
        running_ = false;
        post(EC_STATE_CHANGE, 1);
        return S_OK;
    }

private:
    // Has no count or identity of its own: QueryInterface goes to the graph, so a caller can move
    // between its interfaces freely.
    class Control : public IMediaControl {
    public:
        explicit Control(FilterGraph* g) : g_(g) {}
        HRESULT QueryInterface(const IID& iid, void** out) override { return g_->QueryInterface(iid, out); }
        uint32_t AddRef() override { return g_->AddRef(); }
        uint32_t Release() override { return g_->Release(); }
        HRESULT Run() override { return g_->run(); }
        HRESULT Stop() override { return g_->stop(); }
        HRESULT Pause() override { return g_->pause(); }
        HRESULT StopWhenReady() override { return g_->stop(); }

    private:
        // Not referenced: the graph owns this object, and a counted pointer back would keep the
        // graph from ever being freed.
        FilterGraph* g_;
    };
    // Events wait in a queue; the descriptor counts them, so it reads ready while any wait.
    class Events : public IMediaEvent {
    public:
        explicit Events(FilterGraph* g) : g_(g) {}
        HRESULT QueryInterface(const IID& iid, void** out) override { return g_->QueryInterface(iid, out); }
        uint32_t AddRef() override { return g_->AddRef(); }
        uint32_t Release() override { return g_->Release(); }
        HRESULT GetEventHandle(int* handle) override {
            if (!handle) return E_POINTER;
            *handle = g_->event_fd_;
            return g_->event_fd_ >= 0 ? S_OK : E_FAIL;
        }
        HRESULT GetEvent(int32_t* code, intptr_t* p1, intptr_t* p2, int32_t timeout_ms) override {
            if (!code || !p1 || !p2) return E_POINTER;
            if (g_->event_fd_ < 0) return E_FAIL;
            pollfd p{g_->event_fd_, POLLIN, 0};
            // Waits without the lock, since post() needs it to add the event being waited for.
            if (poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms) <= 0) return E_ABORT;
            std::lock_guard<std::mutex> guard(g_->event_lock_);
            uint64_t one;
            // Another reader may have taken the event between the poll and the lock. The
            // descriptor does not block, so the loser gets E_ABORT instead of hanging. A
            // successful read takes one count, matching the one event popped below.
            if (g_->queue_.empty() || read(g_->event_fd_, &one, sizeof one) != sizeof one) return E_ABORT;
            *code = g_->queue_.front().code;
            *p1 = g_->queue_.front().p1;
            *p2 = 0;
            g_->queue_.pop_front();
            return S_OK;
        }
        // Event parameters here are plain integers, so there is nothing to free.
        HRESULT FreeEventParams(int32_t, intptr_t, intptr_t) override { return S_OK; }

    private:
        FilterGraph* g_;
    };
    struct Event {
        int32_t code;
        intptr_t p1;
    };
    void post(int32_t code, intptr_t p1) {
        // Without a descriptor the graph still runs, but posts no events.
        if (event_fd_ < 0) return;
        std::lock_guard<std::mutex> guard(event_lock_);
        // Nobody may be reading: keep only the latest events.
        if (queue_.size() >= 64) {
            uint64_t one;
            // At 64 events the oldest goes, and one count is read off with it so the counter still
            // equals the queue length.
            if (read(event_fd_, &one, sizeof one) == sizeof one) queue_.pop_front();
        }
        queue_.push_back({code, p1});
        const uint64_t one = 1;
        // If the count cannot be raised the event is taken back, since a reader would never be
        // woken for it.
        if (write(event_fd_, &one, sizeof one) != sizeof one) queue_.pop_back();
    }
    // Private, so the graph ends through Release. RemoveFilter stops, detaches and releases the
    // filters, last added first.
    ~FilterGraph() {
        while (!filters_.empty()) RemoveFilter(filters_.back());
        if (event_fd_ >= 0) close(event_fd_);
    }
    Control control_{this};
    Events events_{this};
    // Semaphore mode makes a read take 1 instead of the whole counter: after three events, three
    // reads succeed and the descriptor stays ready until the third.
    int event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    // Guards queue_ together with the matching reads and writes of the counter.
    std::mutex event_lock_;
    std::deque<Event> queue_;
    std::vector<IBaseFilter*> filters_;
    bool running_ = false;
    uint32_t refs_ = 1;
};

} // namespace

// The stream starts with one reference, which passes to the caller.
HRESULT CreateStreamOnHGlobal(IStream** out) {
    if (!out) return E_POINTER;
    *out = new MemoryStream;
    return S_OK;
}

HRESULT CreateFilterGraphObject(const IID& iid, void** out) {
    auto* g = new FilterGraph;
    HRESULT hr = g->QueryInterface(iid, out);
    // Drops the reference from construction. The caller keeps the one QueryInterface took, or the
    // graph is destroyed if the interface was refused.
    g->Release();
    return hr;
}

} // namespace mizar::ds
