#include "zikdesk/pattern/PatternClipboard.h"

#include <atomic>

namespace
{
std::atomic<std::size_t> g_Count{1};
}

std::size_t PatternClipboard::GetClipboardCount()
{
    return g_Count.load();
}

void PatternClipboard::SetClipboardCount(std::size_t count)
{
    g_Count.store(count);
}
