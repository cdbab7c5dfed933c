/* A module for the loader tests: one exported function and one exported datum. */
__attribute__((visibility("default"))) int TestModuleAnswer(int x) { return x * 2 + 1; }
__attribute__((visibility("default"))) int TestModuleVersion = 1060;
