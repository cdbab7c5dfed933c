/*
 * Holds the shell's two shared objects, each built on its first call.
 */
#include "app/shell_globals.h"

#include "app/shell_hooks.h"

namespace mizar::app {

ShellGlobals& Shell() {
    static ShellGlobals s;
    return s;
}

ShellHooks& InstalledShellHooks() {
    static ShellHooks hooks;
    return hooks;
}

} // namespace mizar::app
