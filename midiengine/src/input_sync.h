#pragma once
#include "midiengine/input_sync.h"
