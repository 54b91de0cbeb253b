#pragma once

// The search behind the loop point spins: from a loop point, the next frame in one direction where the waveform
// joins the other end of the loop smoothly (close values and agreeing slopes), or where it is flat enough for a
// ping-pong turn. Pure: it reads the sample and changes nothing.

#include "soundlib/model/Sample.h"
#include "zikdesk/sample/SamplePaneModel.h"

#include <cstdint>
#include <optional>

// The new position of the point, or nothing when no frame in that direction passes (or the loop leaves no room).
// direction > 0 searches towards the sample's end, < 0 towards its start.
std::optional<std::uint32_t> SnapLoopPoint(const Sample &sample, LoopPoint point, int direction);
