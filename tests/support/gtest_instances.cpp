// The one place the listed GoogleTest templates are instantiated.
#define MIZAR_GTEST_INSTANCES_DEFINE
#include "testsupport/gtest_instances.h"

#define MIZAR_GTEST_INSTANCE_DEFINE(...) template __VA_ARGS__;
MIZAR_GTEST_INSTANCES(MIZAR_GTEST_INSTANCE_DEFINE)
