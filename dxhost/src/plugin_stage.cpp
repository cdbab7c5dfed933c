/*
 * Hosts a plug-in filter's property pages and its saved state on top of the basic stage. The
 * constructor asks the filter for its pages and caches their titles and sizes, which the title,
 * size and open calls then use; one page at most is open at a time. State goes through the
 * filter's IPersistStream and one memory stream, both set up on first use, with a block size fixed
 * at that moment.
 */
#include "dxhost/graph.h"

#include <cstring>

namespace mizar::dxhost {

using namespace mizar::ds;

namespace {
// The strings were allocated by the page and belong to the caller. Clearing the record makes a
// second call harmless, so a partly filled record can be freed at once and again in the
// destructor.
void FreePageInfo(PROPPAGEINFO& info) {
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    info = PROPPAGEINFO{};
}

IPropertyPage* CreatePage(const CLSID& clsid) {
    void* p = nullptr;
    if (Failed(CoCreateInstance(clsid, IID_IPropertyPage, &p)) || !p) {
        OutputDebugString("Can't get IPropertyPage\n");
        return nullptr;
    }
    return static_cast<IPropertyPage*>(p);
}
} // namespace

DxPluginStage::DxPluginStage(const CLSID& clsid) : DxGraphStage(clsid) {
    if (filter_) collect_pages();
}

DxPluginStage::~DxPluginStage() {
    // The page goes first, while the filter it shows still exists; the base destructor releases
    // the filter afterwards.
    close_page();
    for (PROPPAGEINFO& info : info_) FreePageInfo(info);
    CoTaskMemFree(pages_.pElems);
    if (stream_) stream_->Release();
    if (persist_) persist_->Release();
}

void DxPluginStage::collect_pages() {
    void* p = nullptr;
    if (Failed(filter_->QueryInterface(IID_ISpecifyPropertyPages, &p)) || !p) return;
    auto* spp = static_cast<ISpecifyPropertyPages*>(p);
    CAUUID pages;
    HRESULT hr = spp->GetPages(&pages);
    spp->Release();
    if (Failed(hr)) return;
    pages_ = pages;
    // Entry i describes page i of pages_. The loop below stops at the first page that fails,
    // leaving later entries zeroed: if the second of three fails, page_count() is still 3, but
    // just the first has a title and a size.
    info_.assign(pages_.cElems, PROPPAGEINFO{});
    have_info_ = true;
    for (uint32_t i = 0; i < pages_.cElems; ++i) {
        IPropertyPage* page = CreatePage(pages_.pElems[i]);
        if (!page) break;
        IUnknown* objects[1] = {filter_};
        if (Failed(page->SetObjects(1, objects))) {
            OutputDebugString("Can't Set Page Objects\n");
            page->Release();
            break;
        }
        if (Failed(page->GetPageInfo(&info_[i]))) {
            OutputDebugString("Can't get PageInfo\n");
            FreePageInfo(info_[i]);
            page->SetObjects(0, nullptr);
            page->Release();
            break;
        }
        // Makes the page let go of the filter before it is released.
        if (Failed(page->SetObjects(0, nullptr))) OutputDebugString("Can't get Reset Property Objects\n");
        page->Release();
    }
}

uint32_t DxPluginStage::page_count() const { return pages_.cElems; }

bool DxPluginStage::open_page(HWND parent, uint32_t index) {
    if (!filter_ || !have_info_ || !pages_.pElems || index >= pages_.cElems) return false;
    // Comes after the argument checks, so a bad index leaves the current page open; a failure
    // further down leaves none open.
    close_page();
    IPropertyPage* page = CreatePage(pages_.pElems[index]);
    if (!page) return false;
    IUnknown* objects[1] = {filter_};
    if (Failed(page->SetObjects(1, objects))) {
        OutputDebugString("Can't Set Page Objects\n");
        page->Release();
        return false;
    }
    active_ = page;
    width_ = info_[index].size.cx;
    height_ = info_[index].size.cy;
    // Origin (10, 20) with a 300 by 200 page gives the rectangle 10, 20, 310, 220.
    RECT r{origin_x_, origin_y_, origin_x_ + width_, origin_y_ + height_};
    page->Activate(parent, &r, false);
    page->Show(SW_SHOW);
    return true;
}

void DxPluginStage::close_page() {
    if (!active_) return;
    if (Failed(active_->Deactivate())) OutputDebugString("Can't Deactivate Property Page\n");
    if (Failed(active_->SetObjects(0, nullptr))) OutputDebugString("Can't get Reset Property Objects\n");
    active_->Release();
    active_ = nullptr;
    width_ = height_ = 0;
}

bool DxPluginStage::editor_rect(int32_t rect[4]) {
    if (!filter_ || !have_info_ || !pages_.pElems || !rect) return false;
    if (active_) {
        rect[0] = origin_x_;
        rect[1] = 0;
        // origin_x_ counts on both sides: 10 with a width of 300 gives 320.
        rect[2] = width_ + 2 * origin_x_;
        rect[3] = height_;
    } else {
        // With no page open, the first page's size is reported.
        width_ = info_.empty() ? 0 : info_[0].size.cx;
        height_ = info_.empty() ? 0 : info_[0].size.cy;
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = width_;
        rect[3] = height_;
    }
    return true;
}

bool DxPluginStage::set_editor_origin(const int32_t* xy) {
    if (!xy) return false;
    // An open page is not moved; the new origin places the next one opened.
    origin_x_ = xy[0];
    origin_y_ = xy[1];
    return true;
}

size_t DxPluginStage::page_title(uint32_t index, char* buffer, size_t size) const {
    if (!have_info_ || index >= info_.size() || !info_[index].pszTitle) return 0;
    // The ANSI code page here is Latin-1: characters beyond it become '?'.
    const char16_t* t = info_[index].pszTitle;
    size_t n = 0;
    while (t[n]) ++n;
    if (buffer && size > 0) {
        size_t fit = n < size ? n : size - 1; // a long title is cut and still terminated
        for (size_t i = 0; i < fit; ++i) buffer[i] = t[i] < 256 ? static_cast<char>(t[i]) : '?';
        buffer[fit] = 0;
    }
    // The full length with terminator, even when the text was cut, so a null buffer asks for the
    // size needed. "Reverb" answers 7; with size 4 the buffer gets "Rev". 0 means no title.
    return n + 1;
}

bool DxPluginStage::prepare_state() {
    // Setup is tried once; a failure is remembered and not retried.
    if (state_prepared_) return state_ok_;
    state_prepared_ = true;
    if (!filter_) return false;
    void* p = nullptr;
    if (Failed(filter_->QueryInterface(IID_IPersistStream, &p)) || !p) return false;
    persist_ = static_cast<IPersistStream*>(p);
    if (Failed(CreateStreamOnHGlobal(&stream_))) {
        OutputDebugString("Could not create Stream for PropertyData");
        return false;
    }
    uint64_t size = 0;
    if (Failed(persist_->GetSizeMax(&size))) {
        OutputDebugString("Could not get size for PropertyData");
        return false;
    }
    // Both get_state() and set_state() work with exactly this many bytes from now on.
    chunk_size_ = static_cast<uint32_t>(size);
    if (Failed(stream_->SetSize(chunk_size_))) {
        OutputDebugString("Could not set size for PropertyData");
        return false;
    }
    state_ok_ = true;
    return true;
}

uint32_t DxPluginStage::get_state(uint8_t* buffer) {
    if (!prepare_state()) return 0;
    // Without the rewind, a second Save would write behind the first.
    if (Failed(stream_->Seek(0, STREAM_SEEK_SET, nullptr))) {
        OutputDebugString("Could not Seek Stream");
        return 0;
    }
    if (Failed(persist_->Save(stream_, true))) {
        OutputDebugString("Could not get PropertyData");
        return 0;
    }
    // A null buffer asks for the size; otherwise the buffer must hold chunk_size_ bytes.
    if (!buffer) return chunk_size_;
    uint32_t read = 0;
    if (Failed(stream_->Seek(0, STREAM_SEEK_SET, nullptr)) || Failed(stream_->Read(buffer, chunk_size_, &read))) {
        OutputDebugString("Could not read from Stream");
        return 0;
    }
    return chunk_size_;
}

bool DxPluginStage::set_state(const uint8_t* buffer, int32_t size) {
    if (!prepare_state()) return false;
    // The size must match exactly: with a chunk_size_ of 512, a block of 500 is refused.
    if (size < 0 || static_cast<uint32_t>(size) != chunk_size_) return false;
    if (buffer) {
        if (Failed(stream_->Seek(0, STREAM_SEEK_SET, nullptr))) {
            OutputDebugString("Could not Seek Stream");
            return false;
        }
        if (Failed(stream_->Write(buffer, chunk_size_, nullptr))) {
            OutputDebugString("Could not write to Stream");
            return false;
        }
    }
    // Write left the position at the end, and Load reads from the current one. With a null buffer,
    // Load takes what the stream already holds, such as the last get_state() result.
    if (Failed(stream_->Seek(0, STREAM_SEEK_SET, nullptr))) {
        OutputDebugString("Could not Seek Stream");
        return false;
    }
    if (Failed(persist_->Load(stream_))) {
        OutputDebugString("Could not Set PropertyData");
        return false;
    }
    return true;
}

} // namespace mizar::dxhost
