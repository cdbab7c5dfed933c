/*
 * Carries an open text entry on from one field to the next by keyboard. SpecEntryChainKey turns a
 * key into a move mode; SpecEntryChainMove closes the entry, asks the routines held in the shared
 * chain state to move the selection, and reopens the entry through SpecEntryReopenAt on the item
 * they show. A key that belongs to the text itself gives -1 and moves nothing.
 */
#include "viewengine/entry_chain.h"

#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/typed_entry.h"

#include <string>

namespace mizar::view {

namespace {
// Counts word starts by hopping with SpecEntryNextWord until it goes negative or reaches the end.
// A leading blank or 0xA0 means position 0 starts no word.
int32_t words_in(const std::string& text) {
    int32_t n = 0;
    for (int32_t at = 0; at >= 0 && at < int32_t(text.size()); at = SpecEntryNextWord(text.c_str(), at)) {
        if (at == 0 && (text[0] == ' ' || uint8_t(text[0]) == 0xA0)) continue;
        ++n;
    }
    return n;
}
} // namespace

EntryChainState& EntryChain() {
    static EntryChainState s;
    return s;
}

void ResetEntryChain() {
    EntryChain() = EntryChainState{};
}

int32_t SpecEntryChainKey(int32_t key) {
    const uint8_t* content = CurrentContent();
    if (!content || ContentType(content) != kChainedEntryType || !EntryField().open) return -1;
    const EntryFieldState& f = EntryField();
    const bool no_selection = f.select_start == f.select_end;
    int mode = -1;
    switch (key) {
    case kKeyTab: mode = kChainNext; break;
    case kKeyEscape: mode = kChainReselect; break;
    case kKeyUp: mode = kChainUp; break;
    case kKeyDown: mode = kChainDown; break;
    case kKeyLeft:
        if (no_selection && f.select_start == 0) mode = kChainPrevious;
        break;
    case kKeyRight:
        if (no_selection && f.select_end >= int32_t(f.text.size())) mode = kChainNext;
        break;
    default: break;
    }
    if (mode < 0) return -1;
    SpecEntryChainMove(mode);
    return 0;
}

void SpecEntryChainMove(int mode) {
    EntryChainState& c = EntryChain();
    EntryFieldState& f = EntryField();
    // Tab goes to the word after the selected one while the text has one.
    const int32_t word = f.word;
    // Must be worked out before SpecEndTextEntry closes the field it reads. With word 0 of a
    // three-word text, 3 > 1 holds and the move stays on this event.
    const bool has_next_word = f.open && !f.at_end && words_in(f.text) > word + 1;
    SpecEndTextEntry();
    const EntryChainRoutines& r = c.routines;
    int32_t next_word = 0;
    bool moved = false;
    switch (mode) {
    case kChainFirstSelected:
    case kChainReselect:
        moved = r.take_selected && r.take_selected(mode == kChainReselect);
        break;
    case kChainNext:
        if (has_next_word) {
            next_word = word + 1;
            moved = true; // the same event, its next word
        } else {
            moved = r.move && r.move(kChainNext);
        }
        break;
    default:
        moved = r.move && r.move(mode);
        break;
    }
    if (!moved || !r.show_selection) return;
    uint8_t* item = r.show_selection();
    if (!item) return;
    // The shown item may lack the wanted word, so a failed reopening is tried again at its first
    // word.
    if (!SpecEntryReopenAt(c.object, item, next_word, c.offset) && next_word != 0)
        SpecEntryReopenAt(c.object, item, 0, c.offset);
}

bool SpecEntryReopenAt(SpecEntry* object, uint8_t* item, int32_t word, int32_t offset) {
    if (!object || !item) return false;
    EntryField().word = word;
    const bool opened = SpecTypeIntoObject(object, item + offset);
    if (!opened) {
        // A failed opening must not leave the wanted word behind in the shared field state.
        EntryField().word = 0;
        return false;
    }
    if (word > 0 && EntryField().select_start == 0 && EntryField().select_end == int32_t(EntryField().text.size())) {
        // The name has no such word: the whole text is selected, as on a first opening.
        SpecEndTextEntry();
        return false;
    }
    ++EntryChain().reopened;
    return true;
}

} // namespace mizar::view
