/*
 * Reports and changes the alignment, size and face of the selected texts and lyrics.
 * SelectedTextAttributes folds the selection into common values, from which the Checked functions
 * pick the menu item to mark. Each Apply function checks its argument, asks for an undo step,
 * edits fixed head fields through each_selected between BeginSongChange and EndSongChange, and
 * leaves measuring and redrawing to finish. Size and face are kept as differences from the event's
 * style, so reading them needs the style record too.
 */
#include "score/text/text_menus.h"

#include <algorithm>
#include <functional>

#include "platform/core/byteorder.h"
#include "score/text/text_events.h"
#include "score/text/text_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::score {

namespace {

using song::Addr;
constexpr size_t kUnit = song::ev::kUnit;

song::SongArena* S() {
    return song::CurrentSong();
}
uint8_t* P(Addr a) {
    return S()->ptr(a);
}

int units_of(Addr e) {
    int n = 1;
    // The top bit of byte 3 marks a continuation unit; that byte must lie in the arena before it
    // is read.
    while (S()->contains(e + uint32_t(n) * kUnit + 3) && (P(e + uint32_t(n) * kUnit)[3] & 0x80))
        ++n;
    return n;
}

// A selected text or lyric event with its whole head.
bool is_selected_text(Addr e) {
    if (!S() || !e || !S()->contains(e + kUnit - 1)) return false;
    const uint8_t* p = P(e);
    if ((p[0] & 0xF0) != kSymbolStatus || !(p[texthead::kKind] & song::ev::kSelected)) return false;
    // The kind shares its byte with the selection flag, so it is masked before it is compared.
    const uint8_t kind = p[texthead::kKind] & 0x7F;
    if (kind != textkind::kText && kind != textkind::kLyric) return false;
    return units_of(e) >= TextHeadUnits(kind);
}

// Calls `f` on every selected text of the sequences; answers the sequences `f` changed.
std::vector<int32_t> each_selected(const std::vector<int32_t>& sequences,
                                   const std::function<bool(Addr)>& f) {
    // A sequence listed twice is walked twice but reported once. The walk goes on from `e` after
    // `f` returns, so `f` may change fields in place but must not lengthen, shorten or move
    // events.
    std::vector<int32_t> changed;
    if (!S()) return changed;
    for (int32_t n : sequences) {
        if (!song::SequencePointerOrNull(n)) continue;
        bool any = false;
        for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (is_selected_text(e) && f(e)) any = true;
        if (any && std::find(changed.begin(), changed.end(), n) == changed.end()) changed.push_back(n);
    }
    return changed;
}

int style_size(Addr e) {
    const uint8_t* r = TextStyleByNumber(platform::le16(P(e + texthead::kStyle)) & 0x7FFC);
    return r ? int16_t(platform::le16(r + tstyle::kPoints)) : 0;
}
uint8_t style_face(Addr e) {
    const uint8_t* r = TextStyleByNumber(platform::le16(P(e + texthead::kStyle)) & 0x7FFC);
    return r ? r[tstyle::kFace] : 0;
}

// Whether anything is selected and the undo step lets the change go ahead.
bool may_change(const std::vector<int32_t>& sequences, const char* undo) {
    // The selection is tested first, so that no undo step is made for nothing. An answer of 1 from
    // the hook stops the change; with no hook it goes ahead.
    if (SelectedTextAttributes(sequences).count == 0) return false;
    if (auto u = TextMenus().make_undo) return u(undo) != 1;
    return true;
}

// Runs after the song change has ended, and measures each sequence before asking for its redraw,
// so that drawing finds the new widths.
int finish(const std::vector<int32_t>& changed, int count) {
    for (int32_t n : changed) {
        TextPresence(n, -1); // the widths follow the new size and face
        if (auto post = TextEvents().post) post(kMsgRedrawStaff, nullptr, n, 0);
    }
    return count;
}

} // namespace

TextMenuHooks& TextMenus() {
    static TextMenuHooks h;
    return h;
}

// This and the next two functions read head fields without a check; the event must have its whole
// head, as is_selected_text makes sure.
int TextAlignmentOf(Addr e) {
    return P(e)[texthead::kAnchors] & textmenu::kAlignmentMask;
}

int TextSizeOf(Addr e) {
    // A style of 10 with a change of -3 gives 7; a change of -12 gives 1, the smallest size.
    return std::max(1, style_size(e) + int16_t(platform::le16(P(e + texthead::kSizeChange))));
}

uint8_t TextFaceOf(Addr e) {
    const uint8_t mask = P(e)[texthead::kFaceMask];
    // Masked bits are taken out of the style's face and the event's own bits added. Style face 3,
    // mask 1 and bits 4 give 2 | 4 = 6.
    return uint8_t((style_face(e) & ~mask) | P(e)[texthead::kFaceBits]);
}

TextAttributes SelectedTextAttributes(const std::vector<int32_t>& sequences) {
    TextAttributes a;
    auto take = [&](int& common, int value) {
        // The first text sets the common value, so the count may go up only after all three calls.
        // One differing text turns the value to kMixed.
        if (a.count == 0)
            common = value;
        else if (common != value)
            common = textmenu::kMixed;
    };
    each_selected(sequences, [&](Addr e) {
        take(a.alignment, TextAlignmentOf(e));
        take(a.size, TextSizeOf(e));
        take(a.face, TextFaceOf(e));
        ++a.count;
        return false;
    });
    return a;
}

int CheckedAlignmentItem(const TextAttributes& a) {
    return a.alignment >= 0 && a.alignment < textmenu::kAlignments ? a.alignment : -1;
}

int CheckedSizeItem(const TextAttributes& a) {
    if (a.size == textmenu::kMixed) return -1;
    for (int k = 0; k < textmenu::kSizes; ++k)
        if (textmenu::kSizeValues[k] == a.size) return k;
    // A size outside the list checks the last item; -1 checks none.
    return textmenu::kSizes; // " Other..."
}

bool FaceItemChecked(const TextAttributes& a, int item) {
    if (a.face == textmenu::kMixed || item < 0 || item >= textmenu::kFaces) return false;
    const uint8_t bit = textmenu::kFaceItemBits[item];
    // The item with no bit stands for plain and is checked only when the face has no bits at all.
    return bit ? (a.face & bit) != 0 : a.face == 0;
}

int ApplyTextAlignment(const std::vector<int32_t>& sequences, int alignment) {
    if (alignment < 0 || alignment >= textmenu::kAlignments) return 0;
    if (!may_change(sequences, textmenu::kUndoAlignment)) return 0;
    int count = 0;
    std::vector<int32_t> changed;
    song::BeginSongChange();
    changed = each_selected(sequences, [&](Addr e) {
        uint8_t& b = P(e)[texthead::kAnchors];
        if ((b & textmenu::kAlignmentMask) == alignment) return false;
        b = uint8_t((b & ~textmenu::kAlignmentMask) | alignment);
        ++count;
        return true;
    });
    song::EndSongChange();
    return finish(changed, count);
}

int ApplyTextSize(const std::vector<int32_t>& sequences, int size) {
    if (size < 1 || size > 0x7FFF) return 0;
    if (!may_change(sequences, textmenu::kUndoSize)) return 0;
    int count = 0;
    std::vector<int32_t> changed;
    song::BeginSongChange();
    changed = each_selected(sequences, [&](Addr e) {
        if (TextSizeOf(e) == size) return false;
        // Stores the distance from the style: size 9 over a style of 12 stores -3. If the style
        // later grows to 14, the text becomes 11.
        platform::put_le16(P(e + texthead::kSizeChange), uint16_t(int16_t(size - style_size(e))));
        ++count;
        return true;
    });
    song::EndSongChange();
    return finish(changed, count);
}

int ApplyTextFace(const std::vector<int32_t>& sequences, int item) {
    if (item < 0 || item >= textmenu::kFaces) return 0;
    const uint8_t bit = textmenu::kFaceItemBits[item];
    // A bit all the selected texts have is cleared; otherwise it is set on all of them.
    const TextAttributes a = SelectedTextAttributes(sequences);
    // Decided once before the walk, so that every selected text is changed in the same direction.
    const bool set = bit && !(a.face != textmenu::kMixed && (a.face & bit));
    if (!may_change(sequences, textmenu::kUndoFace)) return 0;
    int count = 0;
    std::vector<int32_t> changed;
    song::BeginSongChange();
    changed = each_selected(sequences, [&](Addr e) {
        const uint8_t face = TextFaceOf(e);
        uint8_t& mask = P(e)[texthead::kFaceMask];
        uint8_t& bits = P(e)[texthead::kFaceBits];
        if (!bit) {
            // A text that is plain only because its style is plain still gets the full mask, so
            // that a later change of the style's face does not reach it.
            if (face == 0 && mask == 0xFF) return false;
            mask = 0xFF; // plain: the style's face is left out entirely
            bits = 0;
        } else {
            if (((face & bit) != 0) == set) return false;
            // The mask bit is set when clearing too: it keeps the style from putting the bit back.
            mask |= bit;
            bits = set ? uint8_t(bits | bit) : uint8_t(bits & ~bit);
        }
        ++count;
        return true;
    });
    song::EndSongChange();
    return finish(changed, count);
}

} // namespace mizar::score
