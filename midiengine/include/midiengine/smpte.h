#pragma once
// The SMPTE splitting lives with the song's tempo list, whose times it reads: the song file
// readers and writers use it too.
#include "song/file/smpte.h"
