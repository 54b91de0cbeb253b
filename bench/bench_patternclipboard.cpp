// Copy and paste of a large selection through the pattern clipboard: the GUI waits for both.

#include "common/Clipboard.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/pattern/PatternClipboard.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// 1024 rows of 127 channels, every cell filled.
std::unique_ptr<CSoundFile> MakeSong()
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 127;
    song->m_Patterns.CreateAt(0, 1024);
    song->m_Sequences().assign({0});
    Pattern &pattern = song->m_Patterns[0];
    for (std::uint32_t row = 0; row < 1024; ++row)
        for (CHANNELINDEX ch = 0; ch < 127; ++ch)
        {
            PatternCell &cell = pattern.GetCell(row, ch);
            // The remainders keep the fields in range while neighbouring cells differ: notes 1 to
            // 120, instruments 1 to 99, volumes 0 to 64. The parameter keeps only the low eight
            // bits of the row, so row 300 stores 44.
            cell.note = static_cast<std::uint8_t>(1 + (row + ch) % 120);
            cell.instr = static_cast<std::uint8_t>(1 + ch % 99);
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = static_cast<std::uint8_t>(row % 65);
            cell.command = EffectCommand::VolumeSlide;
            cell.param = static_cast<std::uint8_t>(row);
        }
    return song;
}

// Rows and channels count from zero, so these corners span all 1024 rows and 127 channels, up to
// the last column.
const PatternCursor Begin(0, 0, 0), End(1023, 126, PatternCursor::ParamColumn);

void BM_Copy(benchmark::State &state)
{
    // An in-memory backend stands in during the run, which keeps the desktop's clipboard out of
    // the timing; it is taken out again after the loop.
    zik::SetClipboardBackend(std::make_shared<zik::MemoryClipboard>());
    auto song = MakeSong();
    for (auto _ : state)
        benchmark::DoNotOptimize(PatternClipboard::Copy(*song, 0, Begin, End));
    zik::SetClipboardBackend(nullptr);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

void Paste(benchmark::State &state, PasteMode mode)
{
    auto song = MakeSong();
    // The text is built once, outside the timed loop, and handed straight to HandlePaste, so
    // neither copying nor a clipboard backend takes part.
    const std::string text =
        PatternClipboard::GetHeader(*song) + PatternClipboard::GetPatternText(*song, 0, Begin, End);
    for (auto _ : state)
    {
        // Position and result variables are made anew for each paste, so nothing carries over in
        // them; the song itself is reused.
        PatternEditPos pos;
        pos.pattern = 0;
        PatternRect pasted;
        bool orders = false;
        benchmark::DoNotOptimize(PatternClipboard::HandlePaste(*song, pos, mode, text, {}, pasted, orders));
    }
}
void BM_PasteOverwrite(benchmark::State &state)
{
    Paste(state, PasteMode::Overwrite);
}
void BM_PasteMix(benchmark::State &state)
{
    Paste(state, PasteMode::MixPaste);
}
BENCHMARK(BM_PasteOverwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteMix)->Unit(benchmark::kMillisecond);

} // namespace
