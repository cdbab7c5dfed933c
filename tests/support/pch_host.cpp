// Builds the precompiled headers that test executables reuse.
#include <gtest/gtest.h>
