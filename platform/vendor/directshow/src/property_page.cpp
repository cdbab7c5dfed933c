/*
 * Hosts a settings page as a Qt widget behind a COM property page. The host passes in the object
 * to edit, then Activate creates the widget and has build fill it, Show toggles it and Deactivate
 * destroys it. The page holds one reference to the edited object until it is replaced or the page
 * dies.
 */
#include "platform/vendor/directshow/property_page.h"

#include <QWidget>

namespace mizar::ds {

DsPropertyPage::DsPropertyPage(std::u16string title, SIZE size) : title_(std::move(title)), size_(size) {}

DsPropertyPage::~DsPropertyPage() {
    delete widget_;
    if (object_) object_->Release();
}

HRESULT DsPropertyPage::QueryInterface(const IID& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPage) {
        AddRef();
        *out = static_cast<IPropertyPage*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t DsPropertyPage::AddRef() { return ++refs_; }

uint32_t DsPropertyPage::Release() {
    const uint32_t left = --refs_;
    if (!left) delete this;
    return left;
}

HRESULT DsPropertyPage::SetObjects(uint32_t count, IUnknown** objects) {
    if (count && !objects) return E_POINTER;
    if (object_) object_->Release();
    // Only the first object is kept; a count of zero detaches the page from its object.
    object_ = count ? objects[0] : nullptr;
    if (object_) object_->AddRef();
    return S_OK;
}

HRESULT DsPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    info->cb = sizeof *info;
    info->pszTitle = CoTaskStrDup(title_.c_str());
    info->size = size_;
    return S_OK;
}

HRESULT DsPropertyPage::Activate(HWND parent, const RECT* rect, bool) {
    if (!parent || !rect) return E_POINTER;
    delete widget_;
    // The parent handle must really be a QWidget pointer, as it is cast without a check.
    widget_ = new QWidget(static_cast<QWidget*>(parent));
    // Qt wants a width and height, so edges 10 and 210 become x 10, width 200.
    widget_->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    build(widget_);
    return S_OK;
}

HRESULT DsPropertyPage::Show(int command) {
    if (!widget_) return E_FAIL;
    widget_->setVisible(command != SW_HIDE);
    return S_OK;
}

HRESULT DsPropertyPage::Deactivate() {
    delete widget_;
    // Cleared so that Show fails until the next Activate and the destructor does not delete the
    // widget twice.
    widget_ = nullptr;
    return S_OK;
}

} // namespace mizar::ds
