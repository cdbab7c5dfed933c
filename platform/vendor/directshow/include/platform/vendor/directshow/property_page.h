#pragma once
// A property page drawn with the toolkit. The parent a host passes to Activate is the toolkit
// widget of its window (see platform/gui/native_window.h); the page's widget becomes a child of
// it at the given rectangle, and the page's own code fills it.
#include "platform/vendor/directshow/dshow.h"

#include <string>

class QWidget;

namespace mizar::ds {

class DsPropertyPage : public IPropertyPage {
public:
    DsPropertyPage(std::u16string title, SIZE size);
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT SetObjects(uint32_t count, IUnknown** objects) override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    // E_POINTER without a parent or a rectangle; the page then shows nothing.
    HRESULT Activate(HWND parent, const RECT* rect, bool modal) override;
    HRESULT Show(int command) override;
    HRESULT Deactivate() override;

    QWidget* widget() const { return widget_; }
    IUnknown* object() const { return object_; }

protected:
    virtual ~DsPropertyPage();
    // Fills the page's widget with its controls.
    virtual void build(QWidget* page) = 0;

private:
    std::u16string title_;
    SIZE size_;
    IUnknown* object_ = nullptr;
    QWidget* widget_ = nullptr;
    uint32_t refs_ = 1;
};

} // namespace mizar::ds
