// Moving a plug-in slot in a large song: the player waits for the audio mutex while the slot records and every
// reference to the moved plug-in are rewritten, so the longest hold of the mutex is what counts (goal: under 1 ms
// for 240 patterns of 256 rows and 127 channels full of parameter-control notes). The pattern scan that finds the
// notes runs before the mutex is taken; the whole move, scan included, is measured on its own.

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/EffectCommand.h"
#include "zikdesk/general/ViewGlobalsSlots.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

namespace
{

constexpr std::uint8_t kFrom = 3, kTo = 10;

// Every fourth cell a parameter-control note; a quarter of them name the plug-in that moves.
std::unique_ptr<CSoundFile> MakeSong()
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_NATIVE);
    song->m_NumChannels = 127;
    for (std::uint16_t p = 0; p < 240; p++)
    {
        song->m_Patterns.CreateAt(p, 256);
        Pattern &pattern = song->m_Patterns[p];
        std::uint32_t n = 0;
        for (PatternCell &cell : pattern.Cells())
        {
            if (n++ % 4 != 0)
                continue;
            cell.note = Notes::PC;
            cell.instr = static_cast<std::uint8_t>(kFrom + 1 + (n / 4) % 4);
            cell.vol = 1;
        }
    }
    song->m_MixPlugins[kFrom].info.pluginId1 = 0x1234;
    song->m_MixPlugins[1].info.pluginId1 = 0x5678;
    song->m_MixPlugins[1].info.RouteOutputTo(kFrom);
    for (CHANNELINDEX c = 0; c < 127; c++)
        song->m_ChannelSettings[c].mixPlugin = c % 2 ? kFrom + 1 : 0;
    return song;
}

// The longest single hold of the mutex in a move (the records, then each batch of notes), there and back
// again per iteration.
void BM_MovePlugMutexHold(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    auto song = MakeSong();
    std::uint8_t from = kFrom, to = kTo;
    for (auto _ : state)
    {
        const std::vector<PatternCell *> cells = PluginSlotRules::PrepareMove(*song, from, true);
        auto start = Clock::now();
        {
            AudioCriticalSection lock;
            PluginSlotRules::ApplyMove(*song, from, to);
        }
        Clock::duration longest = Clock::now() - start;
        const std::span<PatternCell *const> all(cells);
        for (std::size_t first = 0; first < all.size(); first += PluginSlotRules::kCellsPerHold)
        {
            start = Clock::now();
            {
                AudioCriticalSection lock;
                PluginSlotRules::ShiftCells(
                    all.subspan(first, std::min(PluginSlotRules::kCellsPerHold, all.size() - first)), int(to) - int(from));
            }
            longest = std::max(longest, Clock::now() - start);
        }
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
        std::swap(from, to);
    }
}
BENCHMARK(BM_MovePlugMutexHold)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole move as the user waits for it, scan included.
void BM_MovePlugWhole(benchmark::State &state)
{
    auto song = MakeSong();
    std::uint8_t from = kFrom, to = kTo;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(PluginSlotRules::MovePlug(*song, from, to, true));
        std::swap(from, to);
    }
}
BENCHMARK(BM_MovePlugWhole)->Unit(benchmark::kMillisecond);

} // namespace
