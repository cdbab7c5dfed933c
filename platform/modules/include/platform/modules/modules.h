#pragma once
// Loadable modules over dlopen. Code names modules as the program always has ("Xchange.dll",
// "*_Res.dll", ".DLL" plug-ins); on this system they end in ".so", and a name or search pattern
// ending in ".dll" (any case) is mapped to the same name ending in ".so".
#include <string>
#include <vector>

namespace mizar::platform {

using ModuleHandle = void*;

// "Xchange.dll" -> "Xchange.so", "Graphic/*_Res.DLL" -> "Graphic/*_Res.so"; other names unchanged.
std::string MapModuleName(const std::string& name);
// Loads a module. A name without '/' is looked for in the program's folder first, then where the
// system looks. Null on failure; LastModuleError() then says why.
ModuleHandle LoadModule(const std::string& name);
// The running program itself (its exported symbols; the program links with -rdynamic).
ModuleHandle ProgramModule();
// The address of an exported symbol; null when the module has none of that name.
void* FindSymbol(ModuleHandle module, const char* symbol);
bool FreeModule(ModuleHandle module);
std::string LastModuleError();
// The files of `folder` whose names match `pattern` ('*' and '?' wildcards, compared without case)
// after the ".dll" mapping, sorted by name. Full paths.
std::vector<std::string> FindModules(const std::string& folder, const std::string& pattern);

template <typename F> F FindFunction(ModuleHandle module, const char* symbol) {
    return reinterpret_cast<F>(FindSymbol(module, symbol));
}

} // namespace mizar::platform
