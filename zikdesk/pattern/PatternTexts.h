#pragma once

// The short texts the pattern view paints itself: row numbers and channel header labels.

#include <cstddef>
#include <cstdint>
#include <string>

// Row number with the display offset added; in hex a negative number keeps its sign ("-01").
std::string RowNumberText(std::uint32_t row, std::int32_t displayOffset, bool hex);
// "Channel 5", "Chn 5" or "Ch5" by detail level without a name, "5: name" with one; in brackets while a mute
// toggle waits for the next pattern transition.
std::string ChannelHeaderText(std::uint32_t channel, const std::string &name, std::int32_t detailLevel,
                              bool pendingToggle);
// The plug-in line of a channel header: "---" without a plug-in, "n: name" when slot n holds one, "n: [empty]" when
// it holds no instance. `name` is the slot's stored name, read up to its first NUL within `nameSize` bytes.
std::string PluginHeaderText(std::uint32_t slot, bool hasInstance, const char *name, std::size_t nameSize);
