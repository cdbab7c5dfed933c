#pragma once
// Reference programs (mido through python3, csvmidi, midicsv) run as child processes.
#include "testsupport/testsupport.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace smftest {

using mizar::test::ChildResult;
using mizar::test::RunChild;

// The Python that has the Debian packages (python3-mido) installed.
inline std::string SystemPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

} // namespace smftest
