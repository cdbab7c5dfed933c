#pragma once
// DirectShow-shaped filter interfaces: filters, pins, a graph that connects them and runs as a
// synchronous push graph (a sample given to an input pin is processed and pushed downstream
// before Receive returns), property pages, persistent streams and memory streams.
#include "platform/vendor/directshow/com.h"

#include <cstdint>

namespace mizar::ds {

#pragma pack(push, 2)
struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

extern const GUID MEDIATYPE_Audio;
extern const GUID FORMAT_WaveFormatEx;

// The format block is held inline: audio is all this layer carries.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    bool bFixedSizeSamples = true;
    bool bTemporalCompression = false;
    uint32_t lSampleSize = 0;
    GUID formattype;
    uint32_t cbFormat = 0;
    WAVEFORMATEX wave;
};
AM_MEDIA_TYPE AudioMediaType(const WAVEFORMATEX& wave);
bool IsWaveType(const AM_MEDIA_TYPE* mt);

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
class IBaseFilter;
struct PIN_INFO {
    IBaseFilter* pFilter = nullptr; // referenced; the caller releases it
    PIN_DIRECTION dir = PINDIR_INPUT;
    char achName[128] = {};
};

class IPin : public IUnknown {
public:
    // On an output pin: agree a type with `receive` and connect to it.
    virtual HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** out) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* out) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* out) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* out) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
    // On an input pin: one block of samples in the connection's format.
    virtual HRESULT Receive(const uint8_t* data, uint32_t bytes) = 0;
};
extern const IID IID_IPin;

class IEnumPins : public IUnknown {
public:
    virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

class IFilterGraph;
class IBaseFilter : public IUnknown {
public:
    virtual HRESULT EnumPins(IEnumPins** out) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char* name) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Run() = 0;
};
extern const IID IID_IBaseFilter;

class IFilterGraph : public IUnknown {
public:
    virtual HRESULT AddFilter(IBaseFilter* filter, const char* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
};
class IGraphBuilder : public IFilterGraph {};
extern const IID IID_IGraphBuilder;

class IMediaControl : public IUnknown {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    // Filters hold still without streaming; nothing is pushed while paused.
    virtual HRESULT Pause() = 0;
    // A push graph has no data in flight, so this stops at once.
    virtual HRESULT StopWhenReady() = 0;
};
extern const IID IID_IMediaControl;

// Event codes the graph posts.
constexpr int32_t EC_COMPLETE = 0x01;
constexpr int32_t EC_STATE_CHANGE = 0x32; // param 1: the new state (0 stopped, 1 paused, 2 running)
// The graph's event notifications. The event handle is a file descriptor that reads ready while
// events wait; it belongs to the graph.
class IMediaEvent : public IUnknown {
public:
    virtual HRESULT GetEventHandle(int* handle) = 0;
    // Answers E_ABORT when no event came within `timeout_ms` (0: do not wait; negative: no limit).
    virtual HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeout_ms) = 0;
    virtual HRESULT FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
};
extern const IID IID_IMediaEvent;
extern const CLSID CLSID_FilterGraph;

struct CAUUID {
    uint32_t cElems = 0;
    GUID* pElems = nullptr; // CoTaskMemAlloc
};
class ISpecifyPropertyPages : public IUnknown {
public:
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};
extern const IID IID_ISpecifyPropertyPages;

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
};
struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
using HWND = void*;
struct PROPPAGEINFO {
    uint32_t cb = 0;
    char16_t* pszTitle = nullptr; // CoTaskMemAlloc
    SIZE size;
    char16_t* pszDocString = nullptr;
    char16_t* pszHelpFile = nullptr;
    uint32_t dwHelpContext = 0;
};
char16_t* CoTaskStrDup(const char16_t* text);
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

class IPropertyPage : public IUnknown {
public:
    virtual HRESULT SetObjects(uint32_t count, IUnknown** objects) = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // `parent` is the toolkit widget of a window of the platform window layer
    // (gui::NativeWidgetOf): modules share the toolkit with the program, not the window layer.
    virtual HRESULT Activate(HWND parent, const RECT* rect, bool modal) = 0;
    virtual HRESULT Show(int command) = 0;
    virtual HRESULT Deactivate() = 0;
};
extern const IID IID_IPropertyPage;

enum { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
class IStream : public IUnknown {
public:
    virtual HRESULT Read(void* data, uint32_t bytes, uint32_t* read) = 0;
    virtual HRESULT Write(const void* data, uint32_t bytes, uint32_t* written) = 0;
    virtual HRESULT Seek(int64_t move, int origin, uint64_t* position) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
};
extern const IID IID_IStream;
// A stream over memory it owns (freed with the stream).
HRESULT CreateStreamOnHGlobal(IStream** out);

class IPersistStream : public IUnknown {
public:
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, bool clear_dirty) = 0;
    virtual HRESULT GetSizeMax(uint64_t* size) = 0;
};
extern const IID IID_IPersistStream;

} // namespace mizar::ds
