#pragma once
// The objects behind device contexts and bitmaps, shared by the files that draw into them.
#include "platform/gui/paint.h"

#include <QImage>
#include <QPainter>

#include <memory>

namespace mizar::gui {

struct BitmapObject {
    QImage image;
};

struct DeviceContext {
    QImage* target = nullptr;
    HWND window = nullptr; // the window whose surface it draws on, or null for a bitmap
    std::unique_ptr<QPainter> painter;
    bool from_paint = false;
};

} // namespace mizar::gui
