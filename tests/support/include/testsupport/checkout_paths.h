#pragma once
// Folders of the checkout and of its build named by their part below them. Compile definitions of
// tests and benchmarks expand to these calls instead of holding absolute paths: a path in the
// compile command differs from one checkout to the next, and the compiler cache would then miss
// every object of the target in a fresh clone.

namespace mizar::test {

// The checkout's root joined with `below` ("tests/graphics/reference/"); the text lives as long
// as the program.
const char* SourcePath(const char* below);
// The same under the build folder ("dsfilters/miz_ds.ax").
const char* BuildPath(const char* below);

} // namespace mizar::test
