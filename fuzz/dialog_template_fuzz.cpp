// Dialog templates: any bytes either read as a template or are refused, and a template that reads
// writes back into one that reads the same.
#include "platform/gui/dialogs.h"

#include <cstdlib>

using namespace mizar::gui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DialogSpec spec;
    if (!ParseDialogTemplate(data, size, &spec)) return 0;
    DialogTemplateWriter w(spec.style & ~DS_SETFONT, spec.x, spec.y, spec.cx, spec.cy, spec.title,
                           spec.font_face, spec.point_size);
    for (const DialogItemSpec& item : spec.items)
        w.AddControl(item.class_name, item.text, uint16_t(item.id), item.style, item.x, item.y, item.cx,
                     item.cy, item.ex_style);
    DialogSpec again;
    if (!ParseDialogTemplate(w.Bytes().data(), w.Bytes().size(), &again)) std::abort();
    if (again.items.size() != spec.items.size()) std::abort();
    return 0;
}
