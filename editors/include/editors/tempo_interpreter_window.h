#pragma once
// "Tempo Interpreter": the settings the taps are read with (tap step, window, response, the
// largest change, count-in, smoothing and tempo recording) and the Pre and Post indicators of
// the last tap. GUI thread only.
#include <string>

namespace mizar::editors {

int OpenTempoInterpreter(int parameter);
// Field edits as typed: "Max. Tempo Change" in BPM with one decimal (0.0-25.0), the others
// whole numbers clamped to their ranges.
enum class InterpreterField { Window, Response, MaxChange, CountIn };
void TempoInterpreterSetField(InterpreterField field, const std::string& text);
void TempoInterpreterRefresh();
bool SaveTempoInterpreterPicture(const std::string& path);
void CloseTempoInterpreter();

} // namespace mizar::editors
