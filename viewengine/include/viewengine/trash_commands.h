#pragma once
// Emptying the trash as a command: one undo step brings back what it deleted. GUI thread only.
namespace mizar::view {

constexpr int kTrashWindowType = 28745;

// With `open_window` the trash opens in an editor window instead. An empty trash deletes nothing
// and makes no undo step. Answers the trash's slot state when it holds no events, else 0.
int EmptyTrashCommand(bool open_window, bool report);

} // namespace mizar::view
