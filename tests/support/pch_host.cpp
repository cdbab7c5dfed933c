// Builds the precompiled test headers that every test executable reuses.
#include <gtest/gtest.h>
