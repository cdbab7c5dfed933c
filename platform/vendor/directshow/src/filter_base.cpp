/*
 * Carries audio between the pins of reference-counted filters. An output pin offers a media type
 * to an input pin, the input's filter judges it, and each side then records its peer and the type.
 * Data enters at an input pin's Receive, goes to the filter's receive while it runs, and leaves
 * through deliver into the next filter's pin within the same call. A transform filter completes
 * that path with one input, one output and a conversion between them. Pins have no count of their
 * own: the filter owns them, and their references count on it.
 */
#include "platform/vendor/directshow/filter_base.h"

#include <cstring>

namespace mizar::ds {

namespace {

class PinEnum : public IEnumPins {
public:
    // The pin list is copied, and the filter reference keeps those pins alive, since they are
    // deleted only with their filter.
    explicit PinEnum(IBaseFilter* filter, const std::vector<DsPin*>& pins) : filter_(filter), pins_(pins) {
        filter_->AddRef();
    }
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid == IID_IUnknown) {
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
    // Each pin handed out carries a reference the caller must release. With two pins, asking for
    // three gives both, a fetched count of 2 and S_FALSE; the next call gives none until Reset.
    HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) override {
        uint32_t n = 0;
        while (n < count && pos_ < pins_.size()) {
            pins[n] = pins_[pos_++];
            pins[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }

private:
    ~PinEnum() { filter_->Release(); }
    IBaseFilter* filter_;
    std::vector<DsPin*> pins_;
    size_t pos_ = 0;
    uint32_t refs_ = 1;
};

} // namespace

DsPin::DsPin(DsFilter* owner, PIN_DIRECTION dir, const char* name) : owner_(owner), dir_(dir) {
    std::strncpy(name_, name, sizeof name_ - 1);
}

DsPin::~DsPin() = default;

HRESULT DsPin::QueryInterface(const IID& iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IPin) {
        AddRef();
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
uint32_t DsPin::AddRef() { return owner_->AddRef(); }
uint32_t DsPin::Release() { return owner_->Release(); }

HRESULT DsPin::Connect(IPin* receive, const AM_MEDIA_TYPE* mt) {
    if (dir_ != PINDIR_OUTPUT || !receive) return E_INVALIDARG;
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    AM_MEDIA_TYPE offer;
    // A type given by the caller is offered unchanged; without one the filter has to supply it,
    // which it may be unable to do yet.
    if (mt) offer = *mt;
    else if (!owner_->output_type(this, &offer)) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = receive->ReceiveConnection(this, &offer);
    if (Failed(hr)) return hr;
    // Peer and type are recorded only after the other side has agreed, so a refusal leaves this
    // pin free for another attempt.
    peer_ = receive;
    mt_ = offer;
    return S_OK;
}

HRESULT DsPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (dir_ != PINDIR_INPUT || !connector || !mt) return E_INVALIDARG;
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (!owner_->accepts(this, *mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    peer_ = connector;
    mt_ = *mt;
    return S_OK;
}

HRESULT DsPin::Disconnect() {
    if (!peer_) return S_FALSE;
    // Only this side forgets the connection; the other pin needs its own Disconnect.
    peer_ = nullptr;
    return S_OK;
}

HRESULT DsPin::ConnectedTo(IPin** out) {
    *out = peer_;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

HRESULT DsPin::ConnectionMediaType(AM_MEDIA_TYPE* out) {
    if (!peer_) return VFW_E_NOT_CONNECTED;
    *out = mt_;
    return S_OK;
}

HRESULT DsPin::QueryPinInfo(PIN_INFO* out) {
    out->pFilter = owner_;
    owner_->AddRef();
    out->dir = dir_;
    std::memcpy(out->achName, name_, sizeof name_);
    return S_OK;
}

HRESULT DsPin::QueryDirection(PIN_DIRECTION* out) {
    *out = dir_;
    return S_OK;
}

HRESULT DsPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    return owner_->accepts(this, *mt) ? S_OK : S_FALSE;
}

HRESULT DsPin::Receive(const uint8_t* data, uint32_t bytes) {
    if (dir_ != PINDIR_INPUT || !peer_) return VFW_E_NOT_CONNECTED;
    // Data that arrives while the filter is stopped is dropped with S_FALSE, not an error.
    if (!owner_->running()) return S_FALSE;
    return owner_->receive(this, data, bytes);
}

DsFilter::~DsFilter() {
    for (DsPin* p : pins_) delete p;
}

HRESULT DsFilter::QueryInterface(const IID& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
        AddRef();
        *out = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    return query_extra(iid, out);
}

HRESULT DsFilter::query_extra(const IID&, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t DsFilter::AddRef() { return ++refs_; }
uint32_t DsFilter::Release() {
    // The result is kept in a local because refs_ is gone once the object deletes itself.
    uint32_t left = --refs_;
    if (!left) delete this;
    return left;
}

HRESULT DsFilter::EnumPins(IEnumPins** out) {
    if (!out) return E_POINTER;
    *out = new PinEnum(this, pins_);
    return S_OK;
}

HRESULT DsFilter::JoinFilterGraph(IFilterGraph*, const char*) { return S_OK; }

HRESULT DsFilter::Stop() {
    running_ = false;
    return S_OK;
}

HRESULT DsFilter::Run() {
    running_ = true;
    return S_OK;
}

DsPin* DsFilter::add_pin(PIN_DIRECTION dir, const char* name) {
    pins_.push_back(new DsPin(this, dir, name));
    return pins_.back();
}

HRESULT DsFilter::deliver(DsPin* out, const uint8_t* data, uint32_t bytes) {
    if (!out->peer()) return VFW_E_NOT_CONNECTED;
    return out->peer()->Receive(data, bytes);
}

DsTransformFilter::DsTransformFilter() : out_(65536) {
    add_pin(PINDIR_INPUT, "In");
    add_pin(PINDIR_OUTPUT, "Out");
}

bool DsTransformFilter::accepts(const DsPin* pin, const AM_MEDIA_TYPE& mt) {
    // The output pin is refused here, so QueryAccept on it answers S_FALSE whatever the type.
    return pin == input() && IsWaveType(&mt) && accept_input(mt.wave);
}

bool DsTransformFilter::output_type(const DsPin* pin, AM_MEDIA_TYPE* mt) {
    // The output format is computed from the input's, so the input must be connected before the
    // output can offer a type.
    if (pin != output() || !input()->connected()) return false;
    *mt = AudioMediaType(output_format(input()->media_type().wave));
    return true;
}

HRESULT DsTransformFilter::receive(DsPin*, const uint8_t* data, uint32_t bytes) {
    uint32_t n = transform(input()->media_type().wave, data, bytes, out_.data(), static_cast<uint32_t>(out_.size()));
    // A transform that produced no bytes counts as success, and nothing is sent downstream.
    if (n == 0) return S_OK;
    return deliver(output(), out_.data(), n);
}

} // namespace mizar::ds
