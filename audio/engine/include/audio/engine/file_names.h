#pragma once
// Names of files the program makes from names the user or a foreign file gave.
#include <string>

namespace mizar::audio {

// In place: each of  " * / : < > ? \ |  becomes `replacement` (0 means '_', -1 removes the
// character), then leading and trailing blanks and periods are removed.
void FileNameSanitize(std::string& name, int replacement);

} // namespace mizar::audio
