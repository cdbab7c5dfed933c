// Builds the precompiled standard headers that test executables without Qt reuse.
#include <gtest/gtest.h>
