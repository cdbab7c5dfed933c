#pragma once
// The Time Signature dialog: edits a copy of a time signature (numerator, denominator, beat
// grouping, the compound and hidden flags) and inserts it into a signature list on OK. Modal,
// GUI thread only.
#include <cstdint>

#include "score/layout/signatures.h"

namespace mizar::score {

// Control numbers of the dialog.
namespace tsdialog {
constexpr int kNumerator = 101, kDenominator = 102, kGrouping = 103, kCompound = 104, kHidden = 105;
constexpr int kDelete = 106;
} // namespace tsdialog

// Opens the dialog for `event` of `list` (insert mode: a new signature at the event's position,
// or at `position` without an event). Answers 1 when OK inserted the signature, 2 when Delete
// removed the event, 0 when cancelled.
int OpenTimeSignatureDialog(int32_t list, Addr event, bool insertMode, int32_t position = 0);

} // namespace mizar::score
