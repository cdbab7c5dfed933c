// Plug-in filters for the host tests, served as a filter module.
#include "test_filters.h"

#include "platform/vendor/directshow/filter_base.h"
#include "platform/vendor/directshow/property_page.h"

#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>

using namespace mizar::ds;
using dxtest::Clsid;

namespace {

// Supplies small audio filters and two property pages that the host tests load through one
// exported class factory. DsGetClassObject matches a CLSID against the ids in the test header and
// returns a creator, which makes either a Pass, whose kind number picks its behaviour, or a Page.
// Two of the kinds, kPaged and kTone, also offer property pages and stored state through a
// PagedFaces object that works on the filter's own bytes and reference count. Page calls and
// successful state loads go into one log string, which the tests collect with DsTestFilterLog.
std::string g_log;
void Log(const std::string& s) {
    g_log += s + "\n";
}

class PagedFaces;

class Pass : public DsTransformFilter {
public:
    ~Pass() override;
    explicit Pass(int kind) : kind_(kind) {
        if (kind_ == dxtest::kThreePins) add_pin(PINDIR_INPUT, "Side");
    }
    // The crash comes before the format is looked at, so that kind goes down on whatever format it
    // is asked about. Apart from kPcmOnly, the remaining kinds insist on float samples, which
    // transform relies on when it casts the bytes.
    bool accept_input(const WAVEFORMATEX& w) override {
        if (kind_ == dxtest::kCrash) std::raise(SIGSEGV);
        if (kind_ == dxtest::kPcmOnly) return w.wFormatTag == WAVE_FORMAT_PCM;
        if (w.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return false;
        return kind_ == dxtest::kMonoToStereo ? w.nChannels == 1 : true;
    }
    WAVEFORMATEX output_format(const WAVEFORMATEX& in) override {
        WAVEFORMATEX out = in;
        if (kind_ == dxtest::kSixChannels) {
            out.nChannels = 6;
            // An 8-byte stereo frame has 4 bytes a channel, so six channels make 24. The input's
            // channel count must not be zero.
            out.nBlockAlign = static_cast<uint16_t>(in.nBlockAlign / in.nChannels * 6);
        }
        if (kind_ == dxtest::kMonoToStereo) {
            out.nChannels = 2;
            out.nBlockAlign = static_cast<uint16_t>(in.nBlockAlign * 2);
            out.nAvgBytesPerSec = in.nAvgBytesPerSec * 2;
        }
        return out;
    }
    uint32_t transform(const WAVEFORMATEX& in, const uint8_t* data, uint32_t bytes, uint8_t* out,
                       uint32_t capacity) override {
        if (kind_ == dxtest::kMonoToStereo) {
            // A mono float frame is 4 bytes and becomes 8. With 100 bytes in and room for 160,
            // min(25, 20) gives 20 frames and 160 bytes out.
            uint32_t frames = std::min(bytes / 4, capacity / 8);
            auto* s = reinterpret_cast<const float*>(data);
            auto* d = reinterpret_cast<float*>(out);
            for (uint32_t i = 0; i < frames; ++i)
                d[2 * i] = d[2 * i + 1] = s[i];
            return frames * 8;
        }
        if (kind_ == dxtest::kTone) {
            // The tone's step comes from the connection's rate: a filter told a new rate keeps its pitch.
            uint32_t hz = uint32_t(state[0]) | uint32_t(state[1]) << 8 | uint32_t(state[2]) << 16 |
                          uint32_t(state[3]) << 24;
            // The frequency is the first four state bytes, low byte first: B8 01 00 00 is 440 Hz.
            // A filter with untouched state plays 1000 Hz.
            if (hz == 0) hz = 1000;
            const uint32_t n = std::min(bytes, capacity) / in.nBlockAlign;
            auto* d = reinterpret_cast<float*>(out);
            for (uint32_t i = 0; i < n; ++i) {
                for (uint16_t c = 0; c < in.nChannels; ++c)
                    d[i * in.nChannels + c] = float(std::sin(phase_));
                // The phase outlives the call, so the wave runs on across blocks without a jump,
                // and the wrap keeps it below one turn. At 48000 Hz a 1000 Hz tone takes 48 frames
                // a turn.
                phase_ = std::fmod(phase_ + 2 * M_PI * hz / in.nSamplesPerSec, 2 * M_PI);
            }
            return n * in.nBlockAlign;
        }
        uint32_t n = std::min(bytes, capacity);
        if (kind_ == dxtest::kShort) {
            uint32_t drop = 96u * in.nBlockAlign;
            // For 480 frames of 8 bytes, 3840 - 768 leaves 3072. A block of 96 frames or fewer
            // gives 0 instead of wrapping the unsigned difference.
            n = n > drop ? n - drop : 0;
        }
        std::memcpy(out, data, n);
        return n;
    }
    HRESULT query_extra(const IID& iid, void** out) override;

    uint8_t state[16] = {};
    bool dirty = false;

private:
    int kind_;
    // Made at the first query for it and owned by the filter, whose destructor deletes it.
    PagedFaces* faces_ = nullptr;
    double phase_ = 0.0;
};

// The paged filter's extra faces share its reference count.
class PagedFaces : public ISpecifyPropertyPages, public IPersistStream {
public:
    explicit PagedFaces(Pass* f) : f_(f) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return f_->QueryInterface(iid, out); }
    uint32_t AddRef() override { return f_->AddRef(); }
    uint32_t Release() override { return f_->Release(); }
    HRESULT GetPages(CAUUID* pages) override {
        pages->cElems = 2;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
        pages->pElems[0] = Clsid(dxtest::kPage0);
        pages->pElems[1] = Clsid(dxtest::kPage1);
        return S_OK;
    }
    HRESULT IsDirty() override { return f_->dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* s) override {
        uint32_t read = 0;
        uint8_t buf[16];
        // The bytes go through a local buffer, so a short read fails and leaves the filter's state
        // as it was.
        if (Failed(s->Read(buf, 16, &read)) || read != 16) return E_FAIL;
        std::memcpy(f_->state, buf, 16);
        Log("load");
        return S_OK;
    }
    HRESULT Save(IStream* s, bool clear_dirty) override {
        if (clear_dirty) f_->dirty = false;
        return s->Write(f_->state, 12, nullptr); // less than the maximum it reports
    }
    HRESULT GetSizeMax(uint64_t* size) override {
        *size = 16;
        return S_OK;
    }

private:
    Pass* f_;
};

Pass::~Pass() {
    delete faces_;
}

HRESULT Pass::query_extra(const IID& iid, void** out) {
    if ((kind_ == dxtest::kPaged || kind_ == dxtest::kTone) &&
        (iid == IID_ISpecifyPropertyPages || iid == IID_IPersistStream)) {
        if (!faces_) faces_ = new PagedFaces(this);
        PagedFaces* f = faces_;
        // The caller gives this reference back through the face, whose Release passes it on to the
        // filter. The two interfaces are separate bases of PagedFaces, so the pointer must be cast
        // to the one asked for before it becomes void.
        AddRef();
        *out = iid == IID_IPersistStream ? static_cast<void*>(static_cast<IPersistStream*>(f))
                                         : static_cast<void*>(static_cast<ISpecifyPropertyPages*>(f));
        return S_OK;
    }
    return DsFilter::query_extra(iid, out);
}

// The test pages: a heading and a slider over the filter's first state byte; every call logged.
class Page : public DsPropertyPage {
public:
    explicit Page(int n)
        : DsPropertyPage(n == 0 ? u"Main" : u"A rather long page title",
                         n == 0 ? SIZE{300, 200} : SIZE{150, 100}),
          n_(n) {}
    HRESULT Activate(HWND parent, const RECT* r, bool modal) override {
        Log("activate " + std::to_string(n_) + " " + std::to_string(r->left) + "," + std::to_string(r->top) +
            "," + std::to_string(r->right) + "," + std::to_string(r->bottom) + (modal ? " modal" : ""));
        return DsPropertyPage::Activate(parent, r, modal);
    }
    HRESULT Show(int command) override {
        Log("show " + std::to_string(n_) + " " + std::to_string(command));
        return DsPropertyPage::Show(command);
    }
    HRESULT Deactivate() override {
        Log("deactivate " + std::to_string(n_));
        return DsPropertyPage::Deactivate();
    }

protected:
    void build(QWidget* page) override {
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, QColor(0xE0, 0xE8, 0xF4));
        page->setPalette(pal);
        auto* heading = new QLabel(n_ == 0 ? "Pass-through settings" : "More", page);
        heading->setObjectName("heading");
        heading->setGeometry(12, 10, 276, 20);
        auto* level = new QSlider(Qt::Horizontal, page);
        level->setObjectName("level");
        level->setRange(0, 255);
        level->setValue(128);
        level->setGeometry(12, 40, 200, 24);
    }

private:
    int n_;
};

template <int K> HRESULT CreateFilter(const IID& iid, void** out) {
    auto* f = new Pass(K);
    HRESULT hr = f->QueryInterface(iid, out);
    // The query holds the caller's reference and this drops the creator's own, so an object that
    // refused the interface goes away here.
    f->Release();
    return hr;
}

template <int N> HRESULT CreatePage(const IID& iid, void** out) {
    auto* p = new Page(N);
    HRESULT hr = p->QueryInterface(iid, out);
    p->Release();
    return hr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ClassCreator DsGetClassObject(const CLSID& clsid) {
    // The order must follow the enum and the id list in the header, because one index serves all
    // three: id 9 is kSixChannels, after the two pages at 7 and 8.
    static const ClassCreator kCreators[] = {
        CreateFilter<dxtest::kPass>,
        CreateFilter<dxtest::kMonoToStereo>,
        CreateFilter<dxtest::kPcmOnly>,
        CreateFilter<dxtest::kPaged>,
        CreateFilter<dxtest::kShort>,
        CreateFilter<dxtest::kCrash>,
        CreateFilter<dxtest::kThreePins>,
        CreatePage<0>,
        CreatePage<1>,
        CreateFilter<dxtest::kSixChannels>,
        CreateFilter<dxtest::kTone>,
    };
    for (int i = 0; i < dxtest::kCount; ++i)
        if (clsid == Clsid(i)) return kCreators[i];
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) const char* DsTestFilterLog(bool clear) {
    static std::string copy;
    // The copy is taken before the log is cleared, and the returned pointer holds until the next
    // call.
    copy = g_log;
    if (clear) g_log.clear();
    return copy.c_str();
}
