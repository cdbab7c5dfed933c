#pragma once
// Building blocks for filters served by modules: pins that connect and push, a filter that owns
// them, and a one-in one-out transform filter.
#include "platform/vendor/directshow/dshow.h"

#include <vector>

namespace mizar::ds {

class DsFilter;

class DsPin : public IPin {
public:
    DsPin(DsFilter* owner, PIN_DIRECTION dir, const char* name);
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** out) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* out) override;
    HRESULT QueryPinInfo(PIN_INFO* out) override;
    HRESULT QueryDirection(PIN_DIRECTION* out) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT Receive(const uint8_t* data, uint32_t bytes) override;

    bool connected() const { return peer_ != nullptr; }
    const AM_MEDIA_TYPE& media_type() const { return mt_; }
    IPin* peer() const { return peer_; }
    virtual ~DsPin();

private:
    DsFilter* owner_;
    PIN_DIRECTION dir_;
    char name_[128] = {};
    IPin* peer_ = nullptr;
    AM_MEDIA_TYPE mt_;
};

class DsFilter : public IBaseFilter {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT EnumPins(IEnumPins** out) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const char* name) override;
    HRESULT Stop() override;
    HRESULT Run() override;

    // Whether a pin takes a type offered to it.
    virtual bool accepts(const DsPin* pin, const AM_MEDIA_TYPE& mt) = 0;
    // The type an output pin offers when it connects.
    virtual bool output_type(const DsPin* pin, AM_MEDIA_TYPE* mt) = 0;
    // A block arriving at an input pin.
    virtual HRESULT receive(DsPin* pin, const uint8_t* data, uint32_t bytes) = 0;
    // Other interfaces the filter answers.
    virtual HRESULT query_extra(const IID& iid, void** out);

    bool running() const { return running_; }

protected:
    DsFilter() = default;
    virtual ~DsFilter();
    DsPin* add_pin(PIN_DIRECTION dir, const char* name);
    // Pushes a block out of an output pin to the pin it is connected to.
    HRESULT deliver(DsPin* out, const uint8_t* data, uint32_t bytes);
    std::vector<DsPin*> pins_;

private:
    uint32_t refs_ = 1;
    bool running_ = false;
};

// One input and one output pin; the output follows the input's format unless told otherwise.
class DsTransformFilter : public DsFilter {
public:
    bool accepts(const DsPin* pin, const AM_MEDIA_TYPE& mt) override;
    bool output_type(const DsPin* pin, AM_MEDIA_TYPE* mt) override;
    HRESULT receive(DsPin* pin, const uint8_t* data, uint32_t bytes) override;

protected:
    DsTransformFilter();
    virtual bool accept_input(const WAVEFORMATEX& wave) = 0;
    virtual WAVEFORMATEX output_format(const WAVEFORMATEX& in) { return in; }
    // Writes at most `capacity` bytes to `out`; answers how many.
    virtual uint32_t transform(const WAVEFORMATEX& in, const uint8_t* data, uint32_t bytes, uint8_t* out,
                               uint32_t capacity) = 0;
    DsPin* input() const { return pins_[0]; }
    DsPin* output() const { return pins_[1]; }

private:
    std::vector<uint8_t> out_; // allocated once: blocks are processed without allocation
};

} // namespace mizar::ds
