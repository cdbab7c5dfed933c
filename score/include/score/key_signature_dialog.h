#pragma once
// The Key Signature dialog: the key of a key signature (by its name) and "Disable bb, x"; OK
// writes the edited event or inserts a new signature. Modal, GUI thread only.
#include <cstdint>

#include "score/layout/signatures.h"

namespace mizar::score {

namespace ksdialog {
constexpr int kKey = 101, kNoDoubles = 102;
constexpr uint8_t kNoDoublesBit = 0x20;
} // namespace ksdialog

// The key choices in the field's order: the 15 major keys (values 0-14), then the 15 minor ones.
int KeyChoiceOfValue(uint8_t key);
uint8_t KeyValueOfChoice(int choice);

// Edit mode writes the event's byte 5 and posts 526; insert mode inserts a key signature at the
// event's position (or at `position` without an event). Answers 1 after OK, 0 when cancelled.
int OpenKeySignatureDialog(int32_t list, Addr event, bool insertMode, int32_t position = 0);

} // namespace mizar::score
