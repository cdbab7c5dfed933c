/*
 * Builds the templates of both dialogs in memory and runs them modally on the scanner's front
 * configuration. Run passes its object along with the init message; Proc stores that pointer with
 * the window and hands later messages to the member handlers through it. The handlers change the
 * configuration at once and refresh the controls from it, so the configuration holds the state and
 * the controls mirror it. The flags filling_ and redisplaying_ keep notices caused by the code's
 * own updates from counting as user input. RunAdapterTool writes the result after OK.
 */
#include "adaptercfg/adapter_dialogs.h"

#include "platform/gui/dialogs.h"
#include "platform/gui/help.h"

#include <cctype>

namespace mizar::adaptercfg {

using namespace mizar::gui;

// Outputs use images 0 to 7 and inputs the same layout from 8 on, so an 8-channel input gets 8 + 4
// = 12. The offsets must match the order in which AdapterIconPixels draws the icons.
int DeviceImageIndex(const AdapterDevice& d) {
    const bool input = d.direction == kInput;
    // The own interface has one image per direction whatever its channel count, which is why the
    // switch skips offset 3.
    if (d.own_interface) return input ? 11 : 3;
    int offset = 0;
    switch (d.channels) {
    case 2:
        offset = 1;
        break;
    case 4:
        offset = 2;
        break;
    case 8:
        offset = 4;
        break;
    case 16:
        offset = 5;
        break;
    // Mono and channel counts without an icon of their own share offset 0.
    default:
        break;
    }
    return (input ? 8 : 0) + offset;
}

// Reads like atoi with a length limit: "200" gives 8800, " -5x" gives -220, and empty text or text
// without leading digits gives 0. No range is enforced here; the result goes to the
// configuration's setters.
int64_t EditMillisecondsToSamples(std::string_view text) {
    // The cut comes before the blanks are skipped, so leading blanks and the sign use up part of
    // the 11 characters.
    text = text.substr(0, 11);
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v * 10 + (text[i] - '0');
    return (negative ? -v : v) * kSamplesPerMs;
}

// ---- templates ----

namespace {

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
constexpr const char* kFont = "MS Sans Serif";

// The matrix: rate labels down the left, one column of cells per width under its button.
constexpr int16_t kCellX = 206, kCellWidth = 24, kFirstRowY = 68, kRowHeight = 9;

} // namespace

// Controls that no code addresses get the id 0xFFFF; the others are found again by id in Init,
// Show and Proc. The order of the calls is also the tab order of the controls. The "2", "16 bit"
// and "no" texts are placeholders that Show overwrites before the user can act.
std::vector<uint8_t> MainDialogTemplate() {
    DialogTemplateWriter t(kDialogStyle, 0, 0, 316, 200, kMainDialogTitle, kFont, 8);
    t.AddControl(kListViewClass, "", kIdDeviceList,
                 kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                     LVS_NOCOLUMNHEADER,
                 7, 7, 150, 155);
    t.AddControl(kButtonAtom, "Configuration parameters", 0xFFFF, kChild | BS_GROUPBOX, 164, 3, 145, 161);
    const char* labels[] = {"Outputs", "Inputs", "Resolution"};
    const int totals[] = {kIdOutputTotal, kIdInputTotal, kIdWidth};
    const char* initial[] = {"2", "2", "16 bit"};
    for (int i = 0; i < 3; ++i) {
        t.AddControl(kStaticAtom, labels[i], 0xFFFF, kChild | SS_LEFT, 172, int16_t(16 + 11 * i), 50, 8);
        t.AddControl(kStaticAtom, initial[i], uint16_t(totals[i]), kChild | SS_LEFT, 230,
                     int16_t(16 + 11 * i), 60, 8);
    }
    // The button ids run on from kIdResolution8 by column, and Proc turns them back into columns
    // by subtraction. Buttons start 2 units left of their cells and are 3 wider, which roughly
    // centres the cells below them.
    for (int c = 1; c <= kColumns; ++c)
        t.AddControl(kButtonAtom, std::to_string(BitsOfColumn(c)) + " bit", uint16_t(kIdResolution8 + c - 1),
                     kChild | WS_TABSTOP | BS_PUSHBUTTON, int16_t(kCellX + kCellWidth * (c - 1) - 2), 52,
                     kCellWidth - 1, 12);
    for (int r = 1; r <= kRows; ++r) {
        const int16_t y = int16_t(kFirstRowY + kRowHeight * (r - 1));
        t.AddControl(kStaticAtom, RateLabel(r), 0xFFFF, kChild | SS_LEFT, 172, y, 32, 8);
        // Cell ids go down a column first: row 10 of column 4 is 1012 + 9 + 30 = 1051, just below
        // the first resolution button at 1052. More rows or columns would run into the ids that
        // follow.
        for (int c = 1; c <= kColumns; ++c)
            t.AddControl(kStaticAtom, "no", uint16_t(MatrixStaticId(r, c)), kChild | SS_CENTER,
                         int16_t(kCellX + kCellWidth * (c - 1)), y, kCellWidth - 4, 8);
    }
    t.AddControl(kButtonAtom, "Rescan", kIdRescan, kChild | WS_TABSTOP | BS_PUSHBUTTON, 7, 168, 48, 14);
    t.AddControl(kButtonAtom, "Advanced...", kIdAdvanced, kChild | WS_TABSTOP | BS_PUSHBUTTON, 60, 168, 52,
                 14);
    t.AddControl(kButtonAtom, "&OK", kIdOk, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 164, 168, 45, 14);
    t.AddControl(kButtonAtom, "&Cancel", kIdCancel, kChild | WS_TABSTOP | BS_PUSHBUTTON, 214, 168, 45, 14);
    t.AddControl(kButtonAtom, "&Help", kIdHelp, kChild | WS_TABSTOP | BS_PUSHBUTTON, 264, 168, 45, 14);
    t.AddControl(kStaticAtom, "", kIdVersion, kChild | SS_CENTER, 7, 188, 302, 8);
    return t.Bytes();
}

// Ids need to be unique within one dialog only: kIdPlaybackMaster has the same number as the main
// dialog's kIdVersion, and the two are never looked up in the same window.
std::vector<uint8_t> AdvancedDialogTemplate() {
    DialogTemplateWriter t(kDialogStyle, 0, 0, 206, 114, kAdvancedDialogTitle, kFont, 8);
    const struct {
        int id;
        const char* text;
    } boxes[] = {{kIdFullDuplex, "Full duplex"},
                 {kIdSmoothing, "Position smoothing"},
                 {kIdRecordFirst, "Open recording first"},
                 {kIdPlaybackMaster, "Playback always master"}};
    for (int i = 0; i < 4; ++i)
        t.AddControl(kButtonAtom, boxes[i].text, uint16_t(boxes[i].id), kChild | WS_TABSTOP | BS_AUTOCHECKBOX,
                     7, int16_t(7 + 12 * i), 120, 10);
    const struct {
        int id;
        const char* label;
    } edits[] = {{kIdOutputDelay, "Output delay [ms]"},
                 {kIdInputDelay, "Input delay [ms]"},
                 {kIdLatency, "Latency [ms]"}};
    for (int i = 0; i < 3; ++i) {
        const int16_t y = int16_t(62 + 16 * i);
        t.AddControl(kStaticAtom, edits[i].label, 0xFFFF, kChild | SS_LEFT, 7, int16_t(y + 2), 70, 8);
        t.AddControl(kEditAtom, "", uint16_t(edits[i].id), kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                     80, y, 44, 12);
    }
    t.AddControl(kButtonAtom, "OK", kIdOk, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 150, 7, 50, 14);
    t.AddControl(kButtonAtom, "Cancel", kIdCancel, kChild | WS_TABSTOP | BS_PUSHBUTTON, 150, 25, 50, 14);
    return t.Bytes();
}

// ---- advanced settings ----

int AdvancedSettings::Run(HWND owner) {
    // The template and this object must outlive the dialog; both do, because the call returns only
    // after the dialog has ended.
    const std::vector<uint8_t> t = AdvancedDialogTemplate();
    const intptr_t r = DialogBoxIndirectParam(t.data(), t.size(), owner, Proc, LPARAM(this));
    // Any result other than OK, a failure to open the dialog included, is reported as Cancel, so
    // the caller restores its saved values.
    return r == kIdOk ? kIdOk : kIdCancel;
}

// Static because the system calls it without an object. Returning 0 leaves a message to the
// default dialog handling; 1 marks it as handled.
intptr_t AdvancedSettings::Proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        reinterpret_cast<AdvancedSettings*>(lparam)->Redisplay(dialog);
        return 1;
    }
    // Messages can arrive before WM_INITDIALOG has stored the pointer; they find null here and get
    // the default handling.
    auto* self = reinterpret_cast<AdvancedSettings*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (!self || message != WM_COMMAND) return 0;
    self->OnCommand(dialog, LowWord(wparam), int(uint16_t(wparam >> 16)));
    return 1;
}

// Shows whole milliseconds, rounded towards zero: a latency of 8820 samples appears as 200.
void AdvancedSettings::Redisplay(HWND dialog) {
    // Setting an edit's text sends EN_CHANGE while the call is still running. Without the flag the
    // shown 200 would be read back as 8800 samples, and a value that is no multiple of 44 would
    // change merely by being displayed.
    redisplaying_ = true;
    CheckDlgButton(dialog, kIdFullDuplex, c_.full_duplex ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kIdSmoothing, c_.position_smoothing ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kIdRecordFirst, c_.open_recording_first ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kIdPlaybackMaster, c_.playback_master ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(dialog, kIdLatency, std::to_string(c_.latency / kSamplesPerMs));
    SetDlgItemText(dialog, kIdOutputDelay, std::to_string(c_.output_delay / kSamplesPerMs));
    SetDlgItemText(dialog, kIdInputDelay, std::to_string(c_.input_delay / kSamplesPerMs));
    redisplaying_ = false;
}

void AdvancedSettings::OnCommand(HWND dialog, int id, int code) {
    switch (id) {
    case kIdFullDuplex:
    case kIdSmoothing:
    case kIdRecordFirst:
    case kIdPlaybackMaster: {
        // The box's own state is read rather than the stored flag inverted, so a repeated notice
        // does no harm.
        const bool on = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
        // All four operands are bool members, so the reference binds to the chosen field itself
        // and the assignment below changes the configuration.
        bool& flag = id == kIdFullDuplex    ? c_.full_duplex
                     : id == kIdSmoothing   ? c_.position_smoothing
                     : id == kIdRecordFirst ? c_.open_recording_first
                                            : c_.playback_master;
        flag = on;
        Redisplay(dialog);
        return;
    }
    case kIdLatency:
    case kIdOutputDelay:
    case kIdInputDelay:
        // On leaving a field its text is replaced by the stored value, which drops stray
        // characters and shows what the setter kept.
        if (code == int(EN_KILLFOCUS)) Redisplay(dialog);
        if (code != int(EN_CHANGE) || redisplaying_) return;
        {
            // Runs on every keystroke: typing 200 passes 88, 880 and then 8800 samples to the
            // setter.
            const int64_t samples = EditMillisecondsToSamples(GetDlgItemText(dialog, id));
            if (id == kIdLatency) c_.SetLatency(samples);
            if (id == kIdOutputDelay) c_.SetOutputDelay(samples);
            if (id == kIdInputDelay) c_.SetInputDelay(samples);
        }
        return;
    // The id becomes the result of Run. Nothing is undone here on Cancel; MainDialog::OnAdvanced
    // does that.
    case kIdOk:
    case kIdCancel:
        EndDialog(dialog, id);
        return;
    default:
        return;
    }
}

// ---- main dialog ----

int MainDialog::Run() {
    const std::vector<uint8_t> t = MainDialogTemplate();
    const intptr_t r = DialogBoxIndirectParam(t.data(), t.size(), nullptr, Proc, LPARAM(this));
    if (images_) ImageList_Destroy(images_);
    images_ = nullptr;
    for (int id = kFirstIconId; id < kFirstIconId + 16; ++id)
        DestroyIcon(LoadIcon(id));
    return r == kIdOk ? kIdOk : kIdCancel;
}

// Handles three kinds of message: the init message, check box changes in the device list, and
// button clicks.
intptr_t MainDialog::Proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        reinterpret_cast<MainDialog*>(lparam)->Init(dialog);
        return 1;
    }
    auto* self = reinterpret_cast<MainDialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (!self) return 0;
    if (message == WM_NOTIFY) {
        auto* n = reinterpret_cast<const NMLISTVIEW*>(lparam);
        // Other controls and notices send different structures that share just the header, so the
        // id and code are tested before any list view field is read.
        if (self->filling_ || int(wparam) != kIdDeviceList || n->hdr.code != LVN_ITEMCHANGED) return 0;
        if (!(n->uChanged & LVIF_STATE)) return 0;
        auto checked = [](uint32_t state) {
            // State image 2 is the ticked box and 1 the empty one. A change of focus or highlight
            // also arrives as a state change, but then both sides compare equal and OnItemChanged
            // alters no device.
            return (state & LVIS_STATEIMAGEMASK) == IndexToStateImageMask(2);
        };
        self->OnItemChanged(dialog, n->iItem, checked(n->uNewState), checked(n->uOldState));
        return 1;
    }
    if (message != WM_COMMAND || uint16_t(wparam >> 16) != BN_CLICKED) return 0;
    const int id = LowWord(wparam);
    if (id >= kIdResolution8 && id < kIdResolution8 + kColumns) {
        // Id kIdResolution8 + 2 is column 3, 24 bits. A refused width changes nothing, so no
        // redraw is needed.
        if (self->Configuration().ChooseResolution(id - kIdResolution8 + 1)) self->Show(dialog);
    } else if (id == kIdAdvanced) {
        self->OnAdvanced(dialog);
    } else if (id == kIdRescan) {
        self->OnRescan(dialog);
    } else if (id == kIdHelp) {
        WinHelp(dialog, kHelpFile, HELP_CONTENTS, 0);
    } else if (id == kIdOk || id == kIdCancel) {
        EndDialog(dialog, id);
    }
    return 1;
}

// Needs at least one configuration in the scanner, since Configuration() takes the front of the
// list.
void MainDialog::Init(HWND dialog) {
    filling_ = true;
    // Must come before InsertItems, which copies the selected flags into the check boxes.
    MarkSelection(scanner_.devices, Configuration());
    HWND list = GetDlgItem(dialog, kIdDeviceList);
    SendMessage(list, LVM_SETVIEW, LV_VIEW_DETAILS, 0);
    // Check boxes have to be switched on before the rows go in, because InsertItems sets their
    // check state.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LVCOLUMN column;
    column.mask = LVCF_WIDTH;
    column.cx = GetClientRect(list).width() * 7 / 8;
    SendMessage(list, LVM_INSERTCOLUMN, 0, LPARAM(&column));
    images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 0);
    // The icons are the tool's resources 110..125, kept while the dialog runs.
    for (int id = kFirstIconId; id < kFirstIconId + 16; ++id) {
        if (!LoadIcon(id)) {
            const std::vector<uint32_t> pixels = AdapterIconPixels(id);
            SetIconResource(id, CreateIconFromPixels(16, 16, pixels.data()));
        }
        // Appending in id order makes the image index id - kFirstIconId, so icon 113 becomes image
        // 3, the one DeviceImageIndex returns for the own interface as an output.
        ImageList_AddIcon(images_, LoadIcon(id));
    }
    SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images_));
    InsertItems(dialog);
    filling_ = false;
    SetDlgItemText(dialog, kIdVersion, "Version 1.0.1.2");
    Show(dialog);
}

// Row i shows scanner_.devices[i], and OnItemChanged relies on that to get from a row back to its
// device, so the list must not be sorted or filtered. Callers set filling_ first, as inserting and
// ticking rows raises change notices.
void MainDialog::InsertItems(HWND dialog) {
    HWND list = GetDlgItem(dialog, kIdDeviceList);
    int i = 0;
    for (const AdapterDevice& d : scanner_.devices) {
        ListViewInsertItem(list, i, d.name, DeviceImageIndex(d));
        ListViewSetCheckState(list, i, d.selected);
        ++i;
    }
}

// Redraws everything that depends on the chosen devices or the width. The timing settings do not
// appear in this window, so OnAdvanced needs no call to it.
void MainDialog::Show(HWND dialog) {
    const AdapterConfiguration& c = Configuration();
    for (int r = 1; r <= kRows; ++r)
        for (int col = 1; col <= kColumns; ++col)
            SetDlgItemText(dialog, MatrixStaticId(r, col), c.matrix.Cell(r, col) ? "yes" : "-");
    SetDlgItemText(dialog, kIdOutputTotal, std::to_string(c.output_channels));
    SetDlgItemText(dialog, kIdInputTotal, std::to_string(c.input_channels));
    SetDlgItemText(dialog, kIdWidth, std::to_string(c.shown_width * 8) + " bit");
}

void MainDialog::OnItemChanged(HWND dialog, int item, bool checked_now, bool checked_before) {
    if (item < 0 || size_t(item) >= scanner_.devices.size()) return;
    AdapterDevice& d = scanner_.devices[size_t(item)];
    // The selected test stops a device that is already part of the configuration from being added
    // twice. The configuration keeps the pointer, so the record has to stay where it is.
    if (checked_now && !checked_before && !d.selected) Configuration().AddDevice(&d);
    if (!checked_now && checked_before && d.selected) Configuration().RemoveDevice(&d);
    Show(dialog);
}

void MainDialog::OnAdvanced(HWND dialog) {
    AdapterConfiguration& c = Configuration();
    // The advanced dialog writes into the live configuration while the user types, so the old
    // values must be copied before it runs.
    const AdapterConfiguration saved = c;
    AdvancedSettings settings(c);
    if (settings.Run(dialog) == kIdOk) return;
    // Restores exactly the seven fields that dialog can change. A setting added there has to be
    // added here too, or Cancel would keep its new value.
    c.full_duplex = saved.full_duplex;
    c.position_smoothing = saved.position_smoothing;
    c.open_recording_first = saved.open_recording_first;
    c.playback_master = saved.playback_master;
    c.latency = saved.latency;
    c.output_delay = saved.output_delay;
    c.input_delay = saved.input_delay;
}

// The flag covers the whole exchange: until the rows are rebuilt they may no longer match the
// device list, and a notice handled in between could reach the wrong device.
void MainDialog::OnRescan(HWND dialog) {
    filling_ = true;
    scanner_.Rescan(); // marks the devices of the new configuration 0 as selected
    // The old rows must go before the new ones are inserted, or row numbers and device positions
    // would drift apart.
    SendDlgItemMessage(dialog, kIdDeviceList, LVM_DELETEALLITEMS, 0, 0);
    InsertItems(dialog);
    filling_ = false;
    Show(dialog);
}

// Cancel just skips the write; changes made to the configuration in memory are not rolled back.
int RunAdapterTool(AdapterScanner& scanner) {
    MainDialog dialog(scanner);
    const int r = dialog.Run();
    if (r == kIdOk) WriteAdapterConfiguration(dialog.Configuration(), "Selected");
    return r;
}

} // namespace mizar::adaptercfg
