// Builds the precompiled headers that benchmark executables reuse.
#include <benchmark/benchmark.h>
