#pragma once

// Thread identities as the trace recorder labels them. The application shell stores the GUI thread's id at
// start-up, the main frame's audio lock stores the audio thread's id, and the folder watcher stores its own
// when it starts; the notification slot exists for the dump's label but nothing sets it.

#include <cstdint>

namespace zik
{

enum class NamedThread
{
    GUI,
    Audio,
    Notify,
    WatchDir,
};

inline constexpr int NamedThreadCount = 4;

// The kernel's id of the calling thread (cached per thread, so it is cheap enough for the audio path).
std::uint32_t CurrentThreadId() noexcept;

void SetNamedThreadId(NamedThread which, std::uint32_t id) noexcept;
// Shorthand for SetNamedThreadId(which, CurrentThreadId()).
void SetCurrentThreadAs(NamedThread which) noexcept;
// 0 when the slot was never set.
std::uint32_t NamedThreadId(NamedThread which) noexcept;

} // namespace zik
