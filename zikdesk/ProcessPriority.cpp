/*
 * One table ties each priority class to its settings word and nice value, so reading, writing and
 * applying the option stay in step. The lookups scan it linearly and fall back to normal when
 * nothing matches.
 */
#include "zikdesk/ProcessPriority.h"

#include <sys/resource.h>

namespace
{

struct PriorityWord
{
    const char16_t *text;
    ProcessPriorityClass priorityClass;
    int nice;
};

// In the order the words are matched.
constexpr PriorityWord Words[] = {
    {u"idle", IDLE_PRIORITY_CLASS, 19},    {u"below", BELOW_NORMAL_PRIORITY_CLASS, 10},
    {u"normal", NORMAL_PRIORITY_CLASS, 0}, {u"above", ABOVE_NORMAL_PRIORITY_CLASS, -5},
    {u"high", HIGH_PRIORITY_CLASS, -10},   {u"realtime", REALTIME_PRIORITY_CLASS, -20},
};

} // namespace

zik::ustring ProcessPriorityToText(std::uint32_t priorityClass)
{
    for (const PriorityWord &word : Words)
    {
        if (word.priorityClass == priorityClass)
            return word.text;
    }
    return u"normal";
}

ProcessPriorityClass ProcessPriorityFromText(zik::ustring_view text)
{
    for (const PriorityWord &word : Words)
    {
        if (text == word.text)
            return word.priorityClass;
    }
    return NORMAL_PRIORITY_CLASS;
}

int NiceValueOf(ProcessPriorityClass priorityClass)
{
    for (const PriorityWord &word : Words)
    {
        if (word.priorityClass == priorityClass)
            return word.nice;
    }
    return 0;
}

bool ApplyProcessPriority(ProcessPriorityClass priorityClass)
{
    // Id 0 stands for the caller itself. High, for instance, asks for -10, and a refusal comes
    // back as -1 and so as false, with the old nice value still in force.
    return ::setpriority(PRIO_PROCESS, 0, NiceValueOf(priorityClass)) == 0;
}
