#pragma once
// Number texts in the "C" locale whatever the desktop's locale is (the GUI toolkit sets the
// process locale from the environment).
#include <cstddef>

namespace mizar::plugins::detail {

// snprintf in the "C" locale; answers what snprintf answers.
int FormatC(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Prints one number by a front-end's printf format. A format whose single conversion takes an
// integer gets the value truncated; a format that is not one numeric conversion prints "%g".
void FormatNumber(char* buffer, size_t size, const char* format, double value);
// The double nearest to the float's shortest decimal form (25.8f -> 25.8, not 25.799999237...):
// the program shows parameter values as the decimals they were set from, not binary artefacts.
double FloatAsDecimal(float value);
// strtod in the "C" locale; `end` as strtod's.
double ParseC(const char* text, char** end);

} // namespace mizar::plugins::detail
