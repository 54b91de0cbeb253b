#include "platform/SignalStack.h"

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace zik
{

namespace
{

class ThreadSignalStack
{
public:
    void Ensure() noexcept
    {
        if (m_Checked)
            return;
        m_Checked = true;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) != 0)
            return;
        // Someone else's (a sanitizer's) is kept when it has the room; a smaller one is put back at the end.
        if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= AlternateSignalStackSize)
            return;
        // A guard page below, so that a handler overrunning its stack faults instead of writing into the heap.
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t size = AlternateSignalStackSize + page;
        void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::mprotect(memory, page, PROT_NONE);
        stack_t alternate{};
        alternate.ss_sp = static_cast<char *>(memory) + page;
        alternate.ss_size = AlternateSignalStackSize;
        if (::sigaltstack(&alternate, nullptr) != 0)
        {
            ::munmap(memory, size);
            return;
        }
        m_Memory = memory;
        m_Size = size;
        m_Previous = current;
    }
    ~ThreadSignalStack()
    {
        if (!m_Memory)
            return;
        if (m_Previous.ss_flags & SS_DISABLE)
        {
            stack_t disable{};
            disable.ss_flags = SS_DISABLE;
            ::sigaltstack(&disable, nullptr);
        } else
        {
            m_Previous.ss_flags = 0;
            ::sigaltstack(&m_Previous, nullptr);
        }
        ::munmap(m_Memory, m_Size);
    }

private:
    bool m_Checked = false;
    void *m_Memory = nullptr;
    std::size_t m_Size = 0;
    stack_t m_Previous{};
};

thread_local ThreadSignalStack t_Stack;

} // namespace

void EnsureAlternateSignalStack() noexcept
{
    t_Stack.Ensure();
}

} // namespace zik
