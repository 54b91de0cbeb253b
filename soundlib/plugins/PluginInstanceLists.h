#pragma once

// Counts every instance that joined or left a library's instance list (IMixPlugin's links). A walk over the lists
// that calls into plug-ins compares it before and after each call: a plug-in's call may run the program's events
// (a toolkit's main-loop iteration), and those may end instances, the one called among them.

#include <cstdint>

uint64_t PluginInstanceListChanges();
