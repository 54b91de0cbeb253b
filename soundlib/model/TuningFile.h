#pragma once

// Writing tuning and tuning collection files without ever leaving a half-written file or losing an old one: the
// data goes to a temporary file beside the target, which then takes the target's name.

#include "common/FilePath.h"

#include <functional>
#include <ostream>

class Tuning;
class TuningCollection;

enum class TuningFileMode
{
    Replace,   // an existing file is replaced once the new one is complete
    CreateNew, // an existing file is left alone and the write fails
};

// writer fills the stream and returns whether it succeeded. True when the file is in place.
bool WriteTuningFileSafely(const zik::FilePath &path, TuningFileMode mode,
                           const std::function<bool(std::ostream &)> &writer);

// A ".tun" file in the keyed form and a ".tc" file of a collection.
bool SaveTuningFile(const Tuning &tuning, const zik::FilePath &path, TuningFileMode mode = TuningFileMode::Replace);
bool SaveTuningCollectionFile(const TuningCollection &collection, const zik::ustring &name, const zik::FilePath &path,
                              TuningFileMode mode = TuningFileMode::Replace);
