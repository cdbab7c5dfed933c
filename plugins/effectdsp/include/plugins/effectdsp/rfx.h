#pragma once
// The whole realtime effects library: filters, chorus, flanger, delay, hall reverbs and reflections.
#include "plugins/effectdsp/rfx/filters.h"
#include "plugins/effectdsp/rfx/library.h"
#include "plugins/effectdsp/rfx/modulation.h"
#include "plugins/effectdsp/rfx/reverb.h"
