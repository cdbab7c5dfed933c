/*
 * Loads the small test module through the platform's loader and looks up its function and its
 * datum, then tries the failing paths. Callers keep using Windows-style .dll names, which are
 * mapped to .so before the file is sought. A failed load or lookup answers null and leaves its
 * reason in LastModuleError.
 */
#include "platform/modules/modules.h"
#include "testsupport/checkout_paths.h"

#include <gtest/gtest.h>

using namespace mizar::platform;

// Exported by the test executable itself, found through the program's own handle.
extern "C" __attribute__((visibility("default"), used)) int MizarTestExport() { return 7; }

// Only a ".dll" ending is replaced, in whatever case, and the rest of the path stays as it is.
// "dll" without a dot is no extension.
TEST(Modules, DllNamesMapToSharedObjects) {
    EXPECT_EQ(MapModuleName("Xchange.dll"), "Xchange.so");
    EXPECT_EQ(MapModuleName("Graphic/*_Res.DLL"), "Graphic/*_Res.so");
    EXPECT_EQ(MapModuleName("Mizar Control.Dll"), "Mizar Control.so");
    EXPECT_EQ(MapModuleName("plain.so"), "plain.so");
    EXPECT_EQ(MapModuleName("dll"), "dll");
}

TEST(Modules, LoadsAModuleAndFindsItsSymbols) {
    ModuleHandle m = LoadModule(std::string(MIZAR_TEST_MODULE_DIR) + "TestModule.dll");
    ASSERT_NE(m, nullptr) << LastModuleError();
    auto answer = FindFunction<int (*)(int)>(m, "TestModuleAnswer");
    ASSERT_NE(answer, nullptr);
    // The module computes x * 2 + 1, so 20 gives 41.
    EXPECT_EQ(answer(20), 41);
    auto* version = static_cast<int*>(FindSymbol(m, "TestModuleVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(*version, 1060);
    EXPECT_EQ(FindSymbol(m, "NoSuchSymbol"), nullptr);
    EXPECT_FALSE(LastModuleError().empty());
    EXPECT_TRUE(FreeModule(m));
}

TEST(Modules, MissingModuleIsAnsweredAsMissing) {
    EXPECT_EQ(LoadModule("/nonexistent/folder/Nothing.dll"), nullptr);
    // The message carries the mapped name, not the one that was asked for.
    EXPECT_NE(LastModuleError().find("Nothing.so"), std::string::npos);
    EXPECT_EQ(FindSymbol(nullptr, "x"), nullptr);
}

TEST(Modules, FindsModulesByPatternWithoutCase) {
    auto found = FindModules(MIZAR_TEST_MODULE_DIR, "*.DLL");
    // The pattern is mapped like a name, so "*.DLL" finds TestModule.so. The folder must hold no
    // second module.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("TestModule.so"), std::string::npos);
    EXPECT_TRUE(FindModules(MIZAR_TEST_MODULE_DIR, "*_Res.dll").empty());
    EXPECT_TRUE(FindModules("/nonexistent", "*").empty());
}

TEST(Modules, TheProgramsOwnHandleFindsItsExports) {
    ModuleHandle self = ProgramModule();
    ASSERT_NE(self, nullptr);
    // The lookup by plain name works because the function is extern "C", hence not mangled, and
    // has default visibility.
    auto f = FindFunction<int (*)()>(self, "MizarTestExport");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(), 7);
}
