#pragma once
// Dialogs written into memory control by control: a BuiltDialog lays out a dialog template from
// pixel rectangles (converted to dialog units of the dialog font), numbers its controls from 100,
// starts a new tab group where a run of auto radio buttons begins or ends, and binds every control
// to the owner's value callback. Shown modeless; it deletes itself when its window goes.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/dialogs.h"

namespace mizar::view {

// What the value callback is asked.
enum ValueOp : int {
    kDialogValueItems = 0,     // list items separated by '\n' (text), or an edit field's text limit
    kDialogValueGet = 1,       // the current value: check state, selection index (result) or text
    kDialogValueChanged = 2,   // the user changed it: the new value in `data` (or `text`)
    kDialogValueRefresh = 3,   // draw or refresh the control (`data`: its DRAWITEMSTRUCT, or 0)
    kDialogValueClosing = 4,   // the dialog closes
    kDialogValuePressed = 5,   // a push button was pressed
    kDialogValueActivated = 7, // the dialog or page was created or activated
};

struct ValueAccessor {
    uint16_t id = 0;
    intptr_t data = 0;
    std::string text;
};
using ValueCallback = std::function<intptr_t(void* callback_data, int op, ValueAccessor& value)>;

constexpr uint16_t kFirstControlId = 100;
constexpr uint16_t kGroupBoxId = 0xFFFF;
constexpr uint16_t kHiddenButtonId = 9999;
constexpr size_t kDialogTemplateBytes = 32768;
constexpr int kMaxDialogControls = 256;
constexpr size_t kEditValueChars = 80;

// A rectangle in pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class BuiltDialog {
public:
    enum class Kind : uint8_t { PushButton, CheckBox, Radio, OwnerDraw, GroupBox, ComboBox, ListBox, Static, Edit, Other };

    BuiltDialog(const std::string& title, int width, int height);
    virtual ~BuiltDialog();
    BuiltDialog(const BuiltDialog&) = delete;
    BuiltDialog& operator=(const BuiltDialog&) = delete;

    // Each adder answers the control's identifier, or 0 when the template has no room for it
    // (32,768 bytes, 256 controls) and nothing was written.
    virtual uint16_t AddButton(const PixelRect& r, uint32_t style, const std::string& text);
    virtual uint16_t AddCheckBox(const PixelRect& r, const std::string& text);
    virtual uint16_t AddOwnerDrawButton(const PixelRect& r);
    virtual uint16_t AddComboBox(const PixelRect& r);
    virtual uint16_t AddGroupBox(const PixelRect& r, const std::string& text);
    virtual uint16_t AddListBox(const PixelRect& r);
    virtual uint16_t AddStatic(const PixelRect& r, uint32_t style, const std::string& text);
    virtual uint16_t AddEdit(const PixelRect& r);
    virtual void SetCallbackData(void* data) { callback_data_ = data; }
    virtual void SetValueCallback(ValueCallback callback) { callback_ = std::move(callback); }
    // Creates the modeless dialog and shows it; false when it could not be made.
    virtual bool Show(gui::HWND owner = nullptr);
    virtual void Close();
    virtual int InitControl(uint16_t id);
    virtual void SetControlValue(uint16_t id, intptr_t value, const std::string& text = {});
    virtual intptr_t GetControlValue(uint16_t id);
    virtual std::string GetControlText(uint16_t id); // an edit field's text, at most 80 characters
    virtual void OnCommand(uint16_t id, int notification);
    virtual uint16_t GroupStart(uint16_t id) const;
    virtual const std::vector<uint8_t>& Template() const { return writer_.Bytes(); }
    virtual void* CallbackData() const { return callback_data_; }
    virtual void SetWindow(gui::HWND window) { window_ = window; }
    virtual int ControlCount() const { return writer_.Count(); }

    gui::HWND Window() const { return window_; }
    Kind KindOf(uint16_t id) const;
    // The owner hears that the page was brought to the front (a sheet's tab chosen).
    void TellActivated() { Ask(kDialogValueActivated, 0); }

    static intptr_t BuiltDialogProc(gui::HWND dialog, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    // The window of the first modeless dialog whose callback data the predicate accepts.
    static gui::HWND FindModelessDialog(const std::function<bool(void*)>& accepts);
    // Offers the message to every modeless built dialog; true when one took it.
    static bool IsModelessDialogMessage(gui::Msg* msg);
    // Dialog units of the dialog font, measured once (0 before).
    static int AverageCharWidth();
    static int CharHeight();
    static void ForgetDialogUnitsForTest();
    // The popup list's choice for a value button.
    static void PopupChosen(int32_t value, bool cancelled, intptr_t dialog, intptr_t id, intptr_t);

protected:
    intptr_t Ask(int op, uint16_t id, intptr_t data = 0, std::string* text = nullptr);

private:
    struct Control {
        uint16_t id;
        Kind kind;
        uint32_t style;
    };
    uint16_t Add(uint16_t class_atom, Kind kind, const std::string& text, uint32_t style, const PixelRect& r,
                 bool takes_id = true);
    void StartTemplate();
    void RefreshDrawnControls();
    int16_t UnitsX(int pixels) const;
    int16_t UnitsY(int pixels) const;
    const Control* Find(uint16_t id) const;

    std::string title_;
    int width_ = 0, height_ = 0;
    gui::DialogTemplateWriter writer_;
    std::vector<Control> controls_;
    void* callback_data_ = nullptr;
    ValueCallback callback_;
    gui::HWND window_ = nullptr;
    uint16_t next_id_ = kFirstControlId;
    BuiltDialog* next_modeless_ = nullptr;
    bool linked_ = false;
};

} // namespace mizar::view
