#pragma once

// The process priority option ([Misc] "ProcessPriorityClass"): stored as a word, applied as a nice value.
//
// The classes keep the numbers the settings files and the rest of the program know them by. Here a class is a
// nice value (idle 19, below 10, normal 0, above -5, high -10, realtime -20); raising the priority needs a right
// the user may not have, and a refusal is no error: the program runs at the priority it has.

#include "zikdesk/settings/SettingsContainer.h"

#include <cstdint>

enum ProcessPriorityClass : std::uint32_t
{
    IDLE_PRIORITY_CLASS = 0x40,
    BELOW_NORMAL_PRIORITY_CLASS = 0x4000,
    NORMAL_PRIORITY_CLASS = 0x20,
    ABOVE_NORMAL_PRIORITY_CLASS = 0x8000,
    HIGH_PRIORITY_CLASS = 0x80,
    REALTIME_PRIORITY_CLASS = 0x100,
};

// "idle", "below", "normal", "above", "high", "realtime"; any other value gives "normal".
zik::ustring ProcessPriorityToText(std::uint32_t priorityClass);
// Exact, case-sensitive words; an empty or unknown text gives the normal class.
ProcessPriorityClass ProcessPriorityFromText(zik::ustring_view text);

int NiceValueOf(ProcessPriorityClass priorityClass);
// Sets the process's nice value; false when the system refused (which callers may ignore).
bool ApplyProcessPriority(ProcessPriorityClass priorityClass);

template <>
struct SettingConverter<ProcessPriorityClass>
{
    static SettingValue To(ProcessPriorityClass v) { return SettingValue(ProcessPriorityToText(v)); }
    static ProcessPriorityClass From(const SettingValue &v) { return ProcessPriorityFromText(v.AsString()); }
};
