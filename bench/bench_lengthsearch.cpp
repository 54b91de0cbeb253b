// Cost of one whole-song length search over 200 patterns of 64 rows and 32 channels, with notes, volume slides,
// speed and tempo changes and a pattern loop in every pattern; reported in milliseconds per call. And the worst
// case of walking loops as they play: loops nested in 32 channels, which play practically for ever, where the
// search walks until it gives up. And rows that cost the most ticks and tempo commands a file can give them, played
// by enough orders to reach the search's row cap: the search must give up within a second. And seeks behind such
// loops, which follow sample positions under portamentos or panning slides tick by tick: the seek, too, must give
// up within a second.

#include "soundlib/Sndfile.h"
#include "soundlib/engine/LengthSearch.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::unique_ptr<CSoundFile> MakeLongSong()
{
    constexpr PATTERNINDEX kPatterns = 200;
    constexpr uint32_t kRows = 64;
    constexpr CHANNELINDEX kChannels = 32;
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = kChannels;
    Sample &sample = song->m_Samples[1];
    sample.m_Length = 10000;
    sample.AllocateData();
    sample.SetLoopPoints(0, 10000, true, false, song->m_CompatFlags);
    song->m_NumSamples = 1;
    Sequence &order = song->m_Sequences();
    order.clear();
    for (PATTERNINDEX p = 0; p < kPatterns; p++)
    {
        song->m_Patterns.CreateAt(p, kRows);
        order.push_back(p);
        for (uint32_t row = 0; row < kRows; row++)
        {
            for (CHANNELINDEX c = 0; c < kChannels; c++)
            {
                PatternCell &cell = song->m_Patterns[p].GetCell(row, c);
                if ((row + c) % 4 == 0)
                {
                    cell.note = static_cast<uint8_t>(40 + (row + c) % 40);
                    cell.instr = 1;
                }
                cell.command = (row + c) % 3 == 0 ? EffectCommand::VolumeSlide : EffectCommand::Vibrato;
                cell.param = 0x12;
            }
        }
        PatternCell &tempo = song->m_Patterns[p].GetCell(0, 0);
        tempo.command = EffectCommand::SetTempo;
        tempo.param = static_cast<uint8_t>(100 + p % 100);
        song->m_Patterns[p].GetCell(16, 1).command = EffectCommand::S3MExtended;
        song->m_Patterns[p].GetCell(16, 1).param = 0xB0;
        song->m_Patterns[p].GetCell(31, 1).command = EffectCommand::S3MExtended;
        song->m_Patterns[p].GetCell(31, 1).param = 0xB1;
    }
    song->ResetPlayState();
    return song;
}

void BM_LengthSearchWholeSong(benchmark::State &state)
{
    auto song = MakeLongSong();
    for (auto _ : state)
    {
        auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_LengthSearchWholeSong)->Unit(benchmark::kMillisecond);

void BM_LengthSearchSeekWithSamplePositions(benchmark::State &state)
{
    auto song = MakeLongSong();
    for (auto _ : state)
    {
        auto results = song->ScanLength(ScanLengthAdjust::SamplePositions, ScanLengthTarget::Position(199, 63));
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_LengthSearchSeekWithSamplePositions)->Unit(benchmark::kMillisecond);

// One pattern of a 32-channel MOD: channel c starts a loop on row c and repeats it 15 times on row 63 - c.
std::unique_ptr<CSoundFile> MakeEndlessLoops()
{
    constexpr CHANNELINDEX kChannels = 32;
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_MOD);
    song->m_NumChannels = kChannels;
    song->m_Patterns.CreateAt(0, 64);
    song->m_Sequences().assign({0});
    for (CHANNELINDEX c = 0; c < kChannels; c++)
    {
        PatternCell &start = song->m_Patterns[0].GetCell(c, c);
        start.command = EffectCommand::ModExtended;
        start.param = 0x60;
        PatternCell &end = song->m_Patterns[0].GetCell(63 - c, c);
        end.command = EffectCommand::ModExtended;
        end.param = 0x6F;
    }
    song->ResetPlayState();
    return song;
}

void BM_LengthSearchGivesUpOnEndlessLoops(benchmark::State &state)
{
    auto song = MakeEndlessLoops();
    for (auto _ : state)
    {
        auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_LengthSearchGivesUpOnEndlessLoops)->Unit(benchmark::kMillisecond);

// An IT pattern of 127 channels whose every row holds SEF on one channel, S6F on 63 and T40 on 63, at speed 255:
// each row lasts 16 x (255 + 63 x 15) ticks, on each of which 63 tempo commands may act. 16,400 orders of it hold
// more rows than the search walks.
std::unique_ptr<CSoundFile> MakeHeavyTempoRows()
{
    constexpr CHANNELINDEX kChannels = 127;
    constexpr uint32_t kRows = 64;
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = kChannels;
    song->m_DefaultSpeed = 255;
    song->m_Patterns.CreateAt(0, kRows);
    song->m_Sequences().assign(16400, 0);
    for (uint32_t row = 0; row < kRows; row++)
    {
        for (CHANNELINDEX c = 0; c < kChannels; c++)
        {
            PatternCell &cell = song->m_Patterns[0].GetCell(row, c);
            cell.command = c < 64 ? EffectCommand::S3MExtended : EffectCommand::SetTempo;
            cell.param = c == 0 ? 0xEF : c < 64 ? 0x6F : 0x40;
        }
    }
    song->ResetPlayState();
    return song;
}

void BM_LengthSearchGivesUpOnHeavyTempoRows(benchmark::State &state)
{
    auto song = MakeHeavyTempoRows();
    for (auto _ : state)
    {
        auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_LengthSearchGivesUpOnHeavyTempoRows)->Unit(benchmark::kMillisecond);

// Loops nested in 16 IT channels at speed 255 (channel c starts its loop on row c and repeats it 15 times on row
// 63 - c) and SEF on channel 16 on every row: order 0 plays practically for ever, so a seek into order 1 walks
// until it gives up. Channels 17 up get what `fill` writes.
template <typename Fill>
std::unique_ptr<CSoundFile> MakeLoopsBeforeTheSeekTarget(Fill fill)
{
    constexpr CHANNELINDEX kChannels = 127;
    constexpr uint32_t kRows = 64;
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = kChannels;
    song->m_DefaultSpeed = 255;
    song->m_Patterns.CreateAt(0, kRows);
    song->m_Sequences().assign({0, 0});
    Pattern &pattern = song->m_Patterns[0];
    for (CHANNELINDEX c = 0; c < 16; c++)
    {
        pattern.GetCell(c, c).command = EffectCommand::S3MExtended;
        pattern.GetCell(c, c).param = 0xB0;
        pattern.GetCell(63 - c, c).command = EffectCommand::S3MExtended;
        pattern.GetCell(63 - c, c).param = 0xBF;
    }
    for (uint32_t row = 0; row < kRows; row++)
    {
        pattern.GetCell(row, 16).command = EffectCommand::S3MExtended;
        pattern.GetCell(row, 16).param = 0xEF;
        for (CHANNELINDEX c = 17; c < kChannels; c++)
        {
            fill(pattern.GetCell(row, c), row, c);
        }
    }
    song->ResetPlayState();
    return song;
}

// Channels 17 to 71 play a looped sample with a note on row 0 and a tone portamento to another on row 1, held by
// G00 on every later row (or, `everyRow`, a new portamento to a note six octaves away on every row, which slides on
// over a thousand ticks of each); channels 72 up add S6F to every row.
std::unique_ptr<CSoundFile> MakePortamentosBehindLoops(bool everyRow)
{
    auto song = MakeLoopsBeforeTheSeekTarget(
        [everyRow](PatternCell &cell, uint32_t row, CHANNELINDEX c)
        {
            if (c >= 72)
            {
                cell.command = EffectCommand::S3MExtended;
                cell.param = 0x6F;
                return;
            }
            if (row <= 1 || everyRow)
            {
                cell.note = static_cast<uint8_t>(row % 2 == 0 ? 25 : 97);
                cell.instr = 1;
            }
            if (row >= 1)
            {
                cell.command = EffectCommand::TonePortamento;
                cell.param = row == 1 || everyRow ? 1 : 0;
            }
        });
    Sample &sample = song->m_Samples[1];
    sample.m_Length = 1000;
    sample.AllocateData();
    sample.SetLoopPoints(0, 1000, true, false, song->m_CompatFlags);
    song->m_NumSamples = 1;
    return song;
}

// Channels 17 up set the panning to the middle (X80) and slide it with the volume column on every row.
std::unique_ptr<CSoundFile> MakePanningSlidesBehindLoops()
{
    return MakeLoopsBeforeTheSeekTarget(
        [](PatternCell &cell, uint32_t, CHANNELINDEX)
        {
            cell.command = EffectCommand::SetPanning;
            cell.param = 0x80;
            cell.volcmd = VolumeCommand::PanSlideRight;
            cell.vol = 1;
        });
}

// Play from the cursor at row 1 of order 1 (a portamento there keeps the channels followed), with "Maintain
// sample sync on seek" on or off.
void BM_SeekGivesUpBehindPortamentos(benchmark::State &state)
{
    auto song = MakePortamentosBehindLoops(state.range(1) != 0);
    const bool samplePositions = state.range(0) != 0;
    for (auto _ : state)
    {
        SongSeek seek = song->PrepareSeek(1, 1, samplePositions, true);
        if (!seek.GaveUp())
        {
            state.SkipWithError("the seek did not give up");
        }
    }
}
BENCHMARK(BM_SeekGivesUpBehindPortamentos)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->ArgNames({"samplePositions", "everyRow"})
    ->Unit(benchmark::kMillisecond);

// Play from the cursor, and the export's walk back to where playback stood.
void BM_SeekGivesUpBehindPanningSlides(benchmark::State &state)
{
    auto song = MakePanningSlidesBehindLoops();
    for (auto _ : state)
    {
        SongSeek seek = song->PrepareSeek(1, 1, false, true);
        if (!seek.GaveUp())
        {
            state.SkipWithError("the seek did not give up");
        }
    }
}
BENCHMARK(BM_SeekGivesUpBehindPanningSlides)->Unit(benchmark::kMillisecond);
} // namespace
