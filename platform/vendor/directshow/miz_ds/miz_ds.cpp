// The host's source and sink filters as a loadable filter module.
#include "platform/vendor/directshow/filter_base.h"
#include "platform/vendor/directshow/velmor_filters.h"

#include <cstddef>
#include <vector>

using namespace mizar::ds;

namespace {

// Derives block align and byte rate from the other fields so the two cannot disagree. Two channels
// of 16 bits at 44100 Hz give 2 * 16 / 8 = 4 bytes a frame and 176400 bytes a second. cbSize stays
// 0.
WAVEFORMATEX WaveOf(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    WAVEFORMATEX w;
    w.wFormatTag = tag;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bits;
    w.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return w;
}

// The host fills buffer_ through GetBuffer, then calls Deliver with a frame count. wave_ ties the
// steps together: output_type offers it to the peer, and Deliver uses its block align to turn
// frames into bytes.
class Source : public DsFilter {
public:
    Source() : buffer_(32768) {
        out_ = add_pin(PINDIR_OUTPUT, "Out");
        // Float mono at 44100 Hz stands until SetFormatCode or SetFormat replaces it.
        wave_ = WaveOf(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32);
        src_.face.ops = &kSrcOps;
        src2_.face.ops = &kSrc2Ops;
    }
    bool accepts(const DsPin*, const AM_MEDIA_TYPE&) override { return false; }
    bool output_type(const DsPin*, AM_MEDIA_TYPE* mt) override {
        *mt = AudioMediaType(wave_);
        return true;
    }
    // The filter has no input pin, so a block arriving here is an error.
    HRESULT receive(DsPin*, const uint8_t*, uint32_t) override { return E_FAIL; }
    HRESULT query_extra(const IID& iid, void** out) override {
        if (iid == IID_IDsVelmorSrc) *out = &src_.face;
        else if (iid == IID_IDsVelmorSrc2) *out = &src2_.face;
        else return DsFilter::query_extra(iid, out);
        // The face is embedded in the filter and has no count of its own, so the reference is
        // taken on the whole filter.
        AddRef();
        return S_OK;
    }

private:
    struct SrcFace {
        IDsVelmorSrc face;
        Source* owner;
    };
    struct Src2Face {
        IDsVelmorSrc2 face;
        Source* owner;
    };
    // The cast holds because face is the first member of SrcFace, so both share one address.
    // Moving owner ahead of it would break this and the ops calls that depend on it.
    static Source* Of(IDsVelmorSrc* s) { return reinterpret_cast<SrcFace*>(s)->owner; }
    static Source* Of2(IDsVelmorSrc2* s) { return reinterpret_cast<Src2Face*>(s)->owner; }

    // The buffer is sized once in the constructor and never resized, so the pointer stays good for
    // as long as the filter lives.
    static HRESULT GetBuffer(IDsVelmorSrc* self, uint8_t** buffer, uint32_t* bytes) {
        if (!buffer || !bytes) return E_POINTER;
        Source* s = Of(self);
        *buffer = s->buffer_.data();
        *bytes = static_cast<uint32_t>(s->buffer_.size());
        return S_OK;
    }
    static HRESULT Deliver(IDsVelmorSrc* self, uint32_t frames) {
        Source* s = Of(self);
        // Multiplied in 64 bits: 0x40000000 frames of 4 bytes would wrap to 0 in 32 bits and pass
        // the size check. The 32768-byte buffer holds 8192 frames of float mono or 4096 of float
        // stereo.
        uint64_t bytes = uint64_t(frames) * s->wave_.nBlockAlign;
        if (bytes > s->buffer_.size()) return E_INVALIDARG;
        if (!s->running() || !s->out_->connected()) return VFW_E_NOT_CONNECTED;
        return s->deliver(s->out_, s->buffer_.data(), static_cast<uint32_t>(bytes));
    }
    // An unknown code leaves the current format untouched.
    static HRESULT SetFormatCode(IDsVelmorSrc* self, uint32_t code) {
        Source* s = Of(self);
        switch (code) {
        case kDsPcm16Mono: s->wave_ = WaveOf(WAVE_FORMAT_PCM, 1, 44100, 16); break;
        case kDsPcm16Stereo: s->wave_ = WaveOf(WAVE_FORMAT_PCM, 2, 44100, 16); break;
        case kDsFloatMono: s->wave_ = WaveOf(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32); break;
        case kDsFloatStereo: s->wave_ = WaveOf(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32); break;
        default: return E_INVALIDARG;
        }
        return S_OK;
    }
    static HRESULT SetFormat(IDsVelmorSrc2* self, const DsVelmorFormat* f) {
        if (!f || f->channels < 1 || f->channels > 2 || f->samples_per_sec == 0) return E_INVALIDARG;
        // Both tests are needed: one channel of 4 bits gives 4 / 8 = 0, which matches a block
        // align of 0 and is caught only by the second. The record's bytes_per_sec is not read;
        // WaveOf works it out again.
        if (f->block_align != f->channels * f->bits_per_sample / 8 || f->block_align == 0) return E_INVALIDARG;
        Source* s = Of2(self);
        s->wave_ = WaveOf(f->format_tag, f->channels, f->samples_per_sec, f->bits_per_sample);
        return S_OK;
    }
    static constexpr IDsVelmorSrcOps kSrcOps = {&GetBuffer, &Deliver, &SetFormatCode};
    static constexpr IDsVelmorSrc2Ops kSrc2Ops = {&SetFormat};

    DsPin* out_;
    WAVEFORMATEX wave_;
    std::vector<uint8_t> buffer_;
    // The owner pointer is set here, and the constructor body fills in the operation table.
    SrcFace src_{{nullptr}, this};
    Src2Face src2_{{nullptr}, this};
};

class Sink : public DsFilter {
public:
    Sink() {
        in_ = add_pin(PINDIR_INPUT, "In");
        render_.face.ops = &kRenderOps;
    }
    bool accepts(const DsPin*, const AM_MEDIA_TYPE& mt) override { return IsWaveType(&mt); }
    bool output_type(const DsPin*, AM_MEDIA_TYPE*) override { return false; }
    HRESULT receive(DsPin*, const uint8_t* data, uint32_t bytes) override {
        // The block is passed on by pointer, without a copy. With no callback set it is dropped
        // and still reported as taken, so the graph can run before the host asks for data.
        if (callback_) callback_(data, bytes, context_);
        return S_OK;
    }
    HRESULT query_extra(const IID& iid, void** out) override {
        if (iid != IID_IDsVelmorRender) return DsFilter::query_extra(iid, out);
        *out = &render_.face;
        AddRef();
        return S_OK;
    }

private:
    struct RenderFace {
        IDsVelmorRender face;
        Sink* owner;
    };
    static Sink* Of(IDsVelmorRender* r) { return reinterpret_cast<RenderFace*>(r)->owner; }
    // A null callback makes receive drop blocks again.
    static HRESULT SetCallback(IDsVelmorRender* self, DsVelmorCallback callback, void* context) {
        Sink* s = Of(self);
        s->callback_ = callback;
        s->context_ = context;
        return S_OK;
    }
    static HRESULT GetFormat(IDsVelmorRender* self, DsVelmorFormat* f) {
        Sink* s = Of(self);
        if (!f) return E_POINTER;
        // The pin's media type describes a connection, so there is no format to report before one
        // exists.
        if (!s->in_->connected()) return VFW_E_NOT_CONNECTED;
        const WAVEFORMATEX& w = s->in_->media_type().wave;
        f->format_tag = w.wFormatTag;
        f->channels = w.nChannels;
        f->samples_per_sec = w.nSamplesPerSec;
        f->bytes_per_sec = w.nAvgBytesPerSec;
        f->block_align = w.nBlockAlign;
        f->bits_per_sample = w.wBitsPerSample;
        f->extra = 18;
        return S_OK;
    }
    static constexpr IDsVelmorRenderOps kRenderOps = {&SetCallback, &GetFormat};

    DsPin* in_;
    DsVelmorCallback callback_ = nullptr;
    void* context_ = nullptr;
    RenderFace render_{{nullptr}, this};
};

// A new filter starts with one reference and a successful QueryInterface adds a second. The
// Release leaves the caller holding one, or drops the last if the interface was refused.
template <typename T> HRESULT Create(const IID& iid, void** out) {
    auto* f = new T;
    HRESULT hr = f->QueryInterface(iid, out);
    f->Release();
    return hr;
}

} // namespace

// Has C linkage and default visibility so the loader can find it by its plain name. A null answer
// becomes CLASS_E_CLASSNOTAVAILABLE in CoCreateInstance.
extern "C" __attribute__((visibility("default"))) ClassCreator DsGetClassObject(const CLSID& clsid) {
    if (clsid == CLSID_DsVelmorSrc) return &Create<Source>;
    if (clsid == CLSID_DsVelmorRender) return &Create<Sink>;
    return nullptr;
}
