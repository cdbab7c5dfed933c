/*
 * Shows the cursor chosen by a single number and remembers that choice. The setters all pass
 * through SetCursorShape, where a small number is a built-in shape, a larger one a toolkit cursor
 * id, and one from 65536 on the address of a CursorImage. Cursors drawn from the tables here are
 * cached, while one made from an address lasts until the next change. ShowWaitCursorIfSlow covers
 * the shape when the last ResetCursorTimer is long enough ago, and the next reset brings the
 * covered shape back.
 */
#include "app/cursors.h"

#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"

#include <array>

namespace mizar::app {
namespace {

constexpr uintptr_t kFirstImageAddress = 65536;
constexpr int kBuiltInShapes = 49;
constexpr uint32_t kSlowWorkMs = 250;

struct CursorState {
    std::array<gui::HCURSOR, kBuiltInShapes> cache{};
    gui::HCURSOR from_image = nullptr; // built from a CursorImage address, gone at the next change
    // The shape that the wait cursor covers, or -1 while none is covered; 0 is a valid shape, so
    // it cannot mean none.
    intptr_t pending = -1;
    // The value asked for, not a handle. It keeps the covered shape while ShowWaitCursorIfSlow
    // shows the wait cursor.
    uintptr_t current = 0;
    uint32_t last_reset = 0;
};

CursorState& cursors() {
    static CursorState s;
    return s;
}

// The program's own images, drawn in a 16 x 16 grid at the top left of 32 x 32:
// '#' black, '.' white, ' ' transparent.
struct Drawing {
    int shape;
    int hot_x, hot_y;
    const char* rows[16];
};

// clang-format off
constexpr Drawing kDrawings[] = {
    {35, 0, 6, {"     ##         ", "    #..#        ", "   #...#        ", "  #....######## ", " #............# ",
                "#.............# ", " #......####### ", "  #.......#     ", "   #......#     ", "    #.....#     ",
                "     #####      ", "                ", "                ", "                ", "                ",
                "                "}},
    {36, 15, 6, {"         ##     ", "        #..#    ", "        #...#   ", " ########....#  ", " #............# ",
                 " #.............#", " #######......# ", "     #.......#  ", "     #......#   ", "     #.....#    ",
                 "      #####     ", "                ", "                ", "                ", "                ",
                 "                "}},
    {37, 2, 7, {"       ##       ", "      #.#   #   ", "     #..#    #  ", "  ####..#  #  # ", "  #.....#   # # ",
                "  #.....#   # # ", "  #.....#   # # ", "  #.....#   # # ", "  ####..#  #  # ", "     #..#    #  ",
                "      #.#   #   ", "       ##       ", "                ", "                ", "                ",
                "                "}},
    {38, 7, 8, {"     ######     ", "    #......#    ", "   #..####..#   ", "   #.#    #.#   ", "   #.#    #.#   ",
                "  ############  ", "  #..........#  ", "  #....##....#  ", "  #....##....#  ", "  #.....#....#  ",
                "  #.....#....#  ", "  #..........#  ", "  ############  ", "                ", "                ",
                "                "}},
    // The shapes without their own picture share one: an arrow with a small square beside it.
    {0, 0, 0, {"#               ", "##              ", "#.#             ", "#..#            ", "#...#           ",
               "#....#          ", "#.....#         ", "#......#        ", "#.......#       ", "#....#####      ",
               "#.#..#   ###### ", "## #..#  #....# ", "#  #..#  #....# ", "    #..# #....# ", "    #..# ###### ",
               "     ##         "}},
};
// clang-format on

CursorImage image_of(const Drawing& d) {
    CursorImage img{};
    img.hot_x = int16_t(d.hot_x);
    img.hot_y = int16_t(d.hot_y);
    for (int y = 0; y < 32; ++y) {
        // Every pixel starts transparent, and rows 16 to 31 stay so because a drawing has only 16
        // rows.
        uint32_t image = 0xFFFFFFFFu, mask = 0;
        if (y < 16) {
            for (int x = 0; x < 16; ++x) {
                // The leftmost pixel is the highest bit. Row 0 of shape 35 has '#' at x 5 and 6,
                // which clears bits 26 and 25 and gives 0xF9FFFFFF.
                uint32_t bit = 1u << (31 - x);
                char c = d.rows[y][x];
                if (c != ' ') image &= ~bit;
                if (c == '.') mask |= bit;
            }
        }
        img.image[y] = image;
        img.mask[y] = mask;
    }
    return img;
}

struct ImageTable {
    std::array<CursorImage, sizeof kDrawings / sizeof kDrawings[0]> images{};
    ImageTable() {
        for (size_t i = 0; i < images.size(); ++i)
            images[i] = image_of(kDrawings[i]);
    }
};

const ImageTable& image_table() {
    // Built at the first use and kept to the end of the program, so pointers answered by
    // BuiltInCursorImage stay valid.
    static const ImageTable t;
    return t;
}

// The AND plane is the image; the XOR plane is the mask without the image's bits.
gui::HCURSOR build(const CursorImage& img) {
    // As AND/XOR pairs, ' ' is 1/0 and leaves the screen, '#' is 0/0 and black, '.' is 0/1 and
    // white. Masking with the inverted image rules out 1/1, which would invert the screen.
    uint32_t xor_rows[32];
    for (int y = 0; y < 32; ++y)
        xor_rows[y] = img.mask[y] & ~img.image[y];
    return gui::CreateCursor(img.hot_x, img.hot_y, img.image, xor_rows);
}

// Shapes the toolkit draws better than a bit image.
int system_equivalent(int shape) {
    // An answer of 0 means that the shape has no toolkit equivalent and needs a drawing.
    switch (shape) {
    case 0:
        return gui::IDC_ARROW;
    case 7:
        return gui::IDC_SIZEALL;
    case 8:
        return gui::IDC_IBEAM;
    case 15:
        return gui::IDC_CROSS;
    case 20:
        return gui::IDC_SIZENS;
    case 21:
    case 39:
        return gui::IDC_SIZEWE;
    case 18:
        return gui::kOpenHandCursor;
    case 19:
        return gui::IDC_HAND;
    case 34:
        return gui::kClosedHandCursor;
    default:
        return 0;
    }
}

gui::HCURSOR cursor_for(uintptr_t shape) {
    CursorState& s = cursors();
    if (int id = system_equivalent(int(shape))) return gui::LoadSystemCursor(id);
    if (shape < kBuiltInShapes) {
        gui::HCURSOR& slot = s.cache[shape];
        if (!slot) {
            // Not null here: shape 0 and the shapes with a toolkit equivalent have already
            // returned above.
            const CursorImage* img = BuiltInCursorImage(int(shape));
            slot = build(*img);
        }
        return slot;
    }
    // Numbers from 49 up to 65535 are taken as toolkit ids; an unknown one shows the arrow.
    gui::HCURSOR c = gui::LoadSystemCursor(int(shape));
    return c ? c : gui::LoadSystemCursor(gui::IDC_ARROW);
}

} // namespace

const CursorImage* BuiltInCursorImage(int shape) {
    if (shape <= 0 || shape >= kBuiltInShapes || system_equivalent(shape)) return nullptr;
    const ImageTable& t = image_table();
    // The last drawing is left out of the search because it is the shared one. Shape 5, for
    // example, matches nothing and gets it from the return below.
    for (size_t i = 0; i + 1 < t.images.size(); ++i)
        if (kDrawings[i].shape == shape) return &t.images[i];
    return &t.images.back();
}

void SetCursorShape(uintptr_t shape) {
    CursorState& s = cursors();
    gui::HCURSOR previous_built = s.from_image;
    s.from_image = nullptr;
    gui::HCURSOR c;
    if (shape >= kFirstImageAddress) {
        // The image is read again if the wait cursor covers it and a reset restores it, so it must
        // outlive its use as the current shape.
        c = build(*reinterpret_cast<const CursorImage*>(shape));
        s.from_image = c;
    } else {
        c = cursor_for(shape);
    }
    gui::SetCursor(c);
    // Destroyed only after the new cursor is shown, so the cursor on screen is never a destroyed
    // one. Cached cursors are not touched.
    if (previous_built) gui::DestroyCursor(previous_built);
    s.current = shape;
}

void SetCursorById(uintptr_t shape) {
    SetCursorShape(shape);
}
void SetArrowCursor() {
    SetCursorShape(gui::IDC_ARROW);
}
void SetWaitCursor() {
    SetCursorShape(gui::IDC_WAIT);
}
void SetCrossCursor() {
    SetCursorShape(gui::IDC_CROSS);
}
void SetSizeAllCursor() {
    SetCursorShape(gui::IDC_SIZEALL);
}
void SetOpenHandCursor() {
    SetCursorShape(18);
}
void SetPointingHandCursor() {
    SetCursorShape(19);
}
void SetClosedHandCursor() {
    SetCursorShape(34);
}
void SetLeftHandCursor() {
    SetCursorShape(35);
}
void SetRightHandCursor() {
    SetCursorShape(36);
}
void SetSpeakerCursor() {
    SetCursorShape(37);
}
void SetLockCursor() {
    SetCursorShape(38);
}

void ShowWaitCursorIfSlow() {
    CursorState& s = cursors();
    if (s.pending >= 0) return;
    if (!platform::TicksElapsed(s.last_reset, platform::TickCount(), kSlowWorkMs + 1)) return;
    s.pending = intptr_t(s.current);
    uintptr_t keep = s.current;
    SetWaitCursor();
    // SetWaitCursor has just recorded its own id; putting the old value back keeps
    // CurrentCursorShape answering what was asked for.
    s.current = keep;
}

void ResetCursorTimer() {
    CursorState& s = cursors();
    s.last_reset = platform::TickCount();
    if (s.pending >= 0) {
        uintptr_t shape = uintptr_t(s.pending);
        s.pending = -1;
        SetCursorShape(shape);
    }
}

uintptr_t CurrentCursorShape() {
    return cursors().current;
}
int16_t IsEscapeKeyDown() {
    // Passes on the toolkit's key state word unchanged, not a plain 0 or 1.
    return gui::GetAsyncKeyState(gui::VK_ESCAPE);
}
int ShownSystemCursor() {
    return gui::CursorSystemId(gui::GetCursor());
}

void ReleaseCursors() {
    CursorState& s = cursors();
    // The arrow goes up first so that none of the cursors destroyed below is still showing.
    gui::SetCursor(gui::LoadSystemCursor(gui::IDC_ARROW));
    for (gui::HCURSOR& c : s.cache) {
        gui::DestroyCursor(c);
        c = nullptr;
    }
    gui::DestroyCursor(s.from_image);
    // With every slot empty again, a later request simply builds its cursor anew.
    s = CursorState{};
}

} // namespace mizar::app
