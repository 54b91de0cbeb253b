// Edits of a 10-minute stereo 16-bit sample (44.1 kHz, about 100 MB) while the song plays it: the render thread
// takes the audio lock for every block, and the longest time it waited for the lock during the edit is what the
// musician hears as a drop-out (goal: under 1 ms, where a device period is a few ms). The edit itself (copying,
// processing, freeing) runs beside the song and is not what counts; each benchmark reports the render thread's
// longest wait in microseconds as `wait_us` (the command) and `undo_wait_us` (its undo, where it has one), the
// editing thread's longest hold as `hold_us`, and marks a hold over 1 ms (`hold_over_1ms`, and in the label).

#include "plugins/BuiltInPlugins.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/vst/VstLibraryLoader.h"
#include "soundlib/Sndfile.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/edit/SampleProcessing.h"
#include "soundlib/edit/SampleResample.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/StagedPatterns.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/ModCleanup.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SampleUndo.h"
#include "zikdesk/instrument/InstrumentPaneModel.h"
#include "zikdesk/pattern/PatternEdits.h"
#include "zikdesk/patternpane/OrderListEdit.h"
#include "zikdesk/plugins/PluginSelection.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{

constexpr std::uint32_t kFrames = 10 * 60 * 44100;

// The playing song is a native module: the pattern commands' large song is one.
class Host final : public IDocumentHost
{
    DocumentSettings Settings() const override
    {
        DocumentSettings settings;
        settings.defaultDocType = MOD_TYPE_NATIVE;
        return settings;
    }
};

// A song whose every row strikes the long sample, and a thread that renders it block by block under the lock.
class PlayingSong
{
public:
    PlayingSong()
    {
        m_Doc.OnNewDocument();
        CSoundFile &song = Song();
        Sample &sample = song.m_Samples[1];
        sample.ResetToDefaults(song.GetType());
        sample.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop;
        sample.m_Length = kFrames;
        sample.m_C5Rate = 44100;
        sample.AllocateData();
        for (std::size_t i = 0; i < std::size_t(kFrames) * 2; i++)
            sample.GetSample16()[i] = std::int16_t(int(i * 37 % 20000) - 5000);
        sample.m_LoopStart = kFrames / 4;
        sample.m_LoopEnd = kFrames / 4 * 3;
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = 1;
        if (!song.m_Patterns.IsValidPat(0))
            song.m_Patterns.CreateAt(0, 16);
        for (std::uint32_t row = 0; row < song.m_Patterns[0].GetNumRows(); row++)
        {
            song.m_Patterns[0].GetCell(row, 0).note = 61;
            song.m_Patterns[0].GetCell(row, 0).instr = 1;
        }
        song.m_Sequences().assign({0});
        song.m_DefaultSpeed = 1;
        song.m_RepeatCount = -1;
        AudioLockTiming::Enable(true);
        m_Thread = std::thread([this] { Render(); });
        WaitForBlocks(20);
    }
    ~PlayingSong()
    {
        m_Stop = true;
        m_Thread.join();
        AudioLockTiming::Enable(false);
    }
    CSoundFile &Song() { return m_Doc.GetSoundFile(); }
    CModDoc &Doc() { return m_Doc; }
    Sample &Slot() { return Song().m_Samples[1]; }
    // The editing thread's longest hold of the lock in the last benchmark, in microseconds.
    double longestHold = 0;

    // The render thread's longest wait for the lock while `action` runs, in microseconds.
    double Wait(const std::function<void()> &action)
    {
        WaitForBlocks(4);
        AudioLockTiming::Reset();
        action();
        WaitForBlocks(4);
        longestHold = std::max(longestHold, double(AudioLockTiming::LongestHold()) / 1000.0);
        return double(AudioLockTiming::LongestWait()) / 1000.0;
    }

private:
    struct NullTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    void Render()
    {
        AudioLockTiming::MarkRenderThread();
        NullTarget target;
        AudioSourceNone source;
        while (!m_Stop)
        {
            {
                AudioCriticalSection lock;
                Song().Read(64, target, source);
            }
            m_Blocks++;
        }
    }
    void WaitForBlocks(std::size_t blocks) const
    {
        const std::size_t until = m_Blocks.load() + blocks;
        while (m_Blocks.load() < until)
            std::this_thread::yield();
    }

    Host m_Host;
    CModDoc m_Doc{m_Host};
    std::atomic<bool> m_Stop{false};
    std::atomic<std::size_t> m_Blocks{0};
    std::thread m_Thread;
};

PlayingSong &Playing()
{
    static PlayingSong song;
    return song;
}

// The editing thread's longest hold of the lock in the benchmark, marked when it is over 1 ms: a device period is a
// few milliseconds, so such a hold is a drop-out waiting to happen.
void ReportHold(benchmark::State &state, PlayingSong &playing, const std::string &label = {})
{
    const double hold = std::exchange(playing.longestHold, 0.0);
    state.counters["hold_us"] = hold;
    state.counters["hold_over_1ms"] = hold > 1000.0 ? 1.0 : 0.0;
    if (hold > 1000.0)
        state.SetLabel(label.empty() ? "HOLD OVER 1 MS" : label + ": HOLD OVER 1 MS");
    else if (!label.empty())
        state.SetLabel(label);
}

// Runs the command (with its undo step) and then its undo, reporting the longest waits of both.
void Measure(benchmark::State &state, SampleUndoType type, std::uint32_t first, std::uint32_t end,
             const std::function<void(Sample &, CSoundFile &)> &command)
{
    PlayingSong &playing = Playing();
    double wait = 0, undoWait = 0;
    for (auto _ : state)
    {
        wait = std::max(wait, playing.Wait(
                                  [&]
                                  {
                                      playing.Doc().GetSampleUndo().PrepareUndo(1, type, "bench", first, end);
                                      command(playing.Slot(), playing.Song());
                                  }));
        undoWait = std::max(undoWait, playing.Wait([&] { playing.Doc().GetSampleUndo().Undo(1); }));
    }
    playing.Doc().GetSampleUndo().ClearUndo(1);
    state.counters["wait_us"] = wait;
    state.counters["undo_wait_us"] = undoWait;
    ReportHold(state, playing);
}

void BM_Normalize(benchmark::State &state)
{
    Measure(state, SampleUndoType::Update, 0, kFrames,
            [](Sample &sample, CSoundFile &song) { SampleEdit::Normalize(sample, 0, kFrames, song); });
}
void BM_Reverse(benchmark::State &state)
{
    Measure(state, SampleUndoType::Reverse, 0, kFrames,
            [](Sample &sample, CSoundFile &song) { SampleEdit::Reverse(sample, 0, kFrames, song); });
}
void BM_DeleteSelection(benchmark::State &state)
{
    Measure(state, SampleUndoType::Delete, kFrames / 10, kFrames / 2,
            [](Sample &sample, CSoundFile &song) { SampleEdit::RemoveRange(sample, kFrames / 10, kFrames / 2, song); });
}
void BM_Amplify(benchmark::State &state)
{
    Measure(state, SampleUndoType::Update, 0, kFrames,
            [](Sample &sample, CSoundFile &song)
            { SampleEdit::Amplify(sample, 0, kFrames, true, 0, song, 0.5, 0.5); });
}

// Add Silence at the start, Resize to half the length and Downsample: each a new buffer of another length, made
// beside the song and swapped in.
void BM_AddSilenceAtStart(benchmark::State &state)
{
    Measure(state, SampleUndoType::Insert, 0, kFrames / 10,
            [](Sample &sample, CSoundFile &song) { SampleEdit::InsertSilentFrames(sample, kFrames / 10, 0, song); });
}
void BM_ResizeShorter(benchmark::State &state)
{
    Measure(state, SampleUndoType::Delete, kFrames / 2, kFrames,
            [](Sample &sample, CSoundFile &song) { SampleEdit::SetLength(sample, kFrames / 2, song); });
}
void BM_Downsample(benchmark::State &state)
{
    Measure(state, SampleUndoType::Replace, 0, 0,
            [](Sample &sample, CSoundFile &song)
            {
                auto result = SampleEdit::Resample(sample, 0, 0, 44100, 22050, 0, song.m_Resampler);
                if (result)
                    SampleEdit::ApplyResample(sample, std::move(*result), 44100, 22050, song);
            });
}

// The module tree's Duplicate: a whole copy of the sample into a new slot, then the slot dropped again.
void BM_TreeDuplicate(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    double wait = 0, dropWait = 0;
    for (auto _ : state)
    {
        wait = std::max(wait, playing.Wait([&] { playing.Doc().RearrangeSamples({1, 1}); }));
        dropWait = std::max(dropWait, playing.Wait([&] { playing.Doc().RearrangeSamples({1}); }));
    }
    state.counters["wait_us"] = wait;
    state.counters["undo_wait_us"] = dropWait;
    ReportHold(state, playing);
}

// The program's echo put into a slot and taken out of it again.
void BM_PluginRemoval(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    CSoundFile &song = playing.Song();
    const BuiltInPlugin *echo = nullptr;
    for (const BuiltInPlugin &row : BuiltInPlugins())
    {
        if (row.factory && std::strcmp(row.name, "Echo") == 0)
            echo = &row;
    }
    if (echo == nullptr)
    {
        state.SkipWithError("no echo");
        return;
    }
    PluginLibraryInfo library(echo->factory, true, u"", u"Echo");
    library.pluginId1 = echo->pluginId1;
    library.pluginId2 = echo->pluginId2;
    song.m_ChannelSettings[0].mixPlugin = 1;
    MixPluginSlot &slot = song.m_MixPlugins[0];
    double wait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        slot.info.pluginId1 = echo->pluginId1;
        slot.info.pluginId2 = echo->pluginId2;
        echo->factory(library, song, slot);
        state.ResumeTiming();
        wait = std::max(wait, playing.Wait([&] { PluginSelection::PutIntoSlot(slot, nullptr, &song, nullptr); }));
    }
    song.m_ChannelSettings[0].mixPlugin = 0;
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// A real VST (LSP's slap delay) on channel 1, taken out of its slot while the song plays: its effClose and the
// release of its library come after the lock.
void BM_LspPluginRemoval(benchmark::State &state)
{
    constexpr const char *kPath = "/usr/lib/vst/lsp-plugins/slap-delay-stereo.so";
    if (!std::filesystem::exists(kPath))
    {
        state.SkipWithError("lsp-plugins-vst is not installed");
        return;
    }
    PlayingSong &playing = Playing();
    CSoundFile &song = playing.Song();
    const std::string path = kPath;
    PluginLibraryInfo library(nullptr, false, zik::ustring(path.begin(), path.end()), u"slap-delay-stereo");
    VstLibraryLoader loader;
    song.m_ChannelSettings[0].mixPlugin = 1;
    MixPluginSlot &slot = song.m_MixPlugins[0];
    double wait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        VstLibraryFacts facts;
        if (loader.CreateInstance(library, song, slot, false, facts) == nullptr)
        {
            state.SkipWithError("the plug-in does not load");
            break;
        }
        state.ResumeTiming();
        wait = std::max(wait, playing.Wait([&] { PluginSelection::PutIntoSlot(slot, nullptr, &song, nullptr); }));
    }
    song.m_ChannelSettings[0].mixPlugin = 0;
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// A song of `channels` channels and `patterns` patterns of `rows` rows, every one played, notes on their first and
// last rows, written as a native module; removed with the object.
struct SongFile
{
    SongFile(CHANNELINDEX channels, PATTERNINDEX patterns, std::uint32_t rows)
    {
        path = std::filesystem::temp_directory_path() /
               ("zik-bench-append-" + std::to_string(::getpid()) + "-" + std::to_string(patterns) + ".zikm");
        struct NativeHost final : IDocumentHost
        {
            DocumentSettings Settings() const override
            {
                DocumentSettings settings;
                settings.defaultDocType = MOD_TYPE_NATIVE;
                return settings;
            }
        } host;
        CModDoc doc(host);
        doc.OnNewDocument();
        CSoundFile &song = doc.GetSoundFile();
        song.m_Patterns.ClearAll();
        song.m_NumChannels = channels;
        std::vector<PATTERNINDEX> order;
        for (PATTERNINDEX p = 0; p < patterns; p++)
        {
            song.m_Patterns.CreateAt(p, rows);
            for (CHANNELINDEX c = 0; c < channels; c++)
            {
                song.m_Patterns[p].GetCell(0, c).note = 61;
                song.m_Patterns[p].GetCell(rows - 1, c).note = 61;
            }
            order.push_back(p);
        }
        song.m_Sequences().assign(order.begin(), order.end());
        saved = doc.SaveModule(zik::FilePath::FromStdPath(path), false);
    }
    ~SongFile() { std::filesystem::remove(path); }
    std::filesystem::path path;
    bool saved = false;
};

// Append Module of a small song (4 channels, 2 patterns of 64 rows) or a large one (127 channels, 200 patterns of
// 1024 rows) into the playing song: its patterns and sequence are made beside the song and swapped in. Once each,
// the large one last: the playing song keeps what it was given.
void BM_AppendModule(benchmark::State &state)
{
    const bool large = state.range(0) != 0;
    const SongFile file(large ? 127 : 4, large ? 200 : 2, large ? 1024 : 64);
    if (!file.saved)
    {
        state.SkipWithError("the song to append could not be written");
        return;
    }
    PlayingSong &playing = Playing();
    double wait = 0;
    for (auto _ : state)
        wait = std::max(wait, playing.Wait([&] { playing.Doc().AppendModules({zik::FilePath::FromStdPath(file.path)}); }));
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// The song marked modified, as every note entry does, once the large song has been appended: the record of played
// rows is checked against every order and pattern beside the player.
void BM_SetModified(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    double wait = 0;
    for (auto _ : state)
        wait = std::max(wait, playing.Wait([&] { playing.Doc().SetModified(); }));
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// The pattern and order-list commands on a large song (127 channels, 200 patterns of 1024 rows) while it plays,
// each on a fresh shape of it, through the document's and the order list's own functions, with the undo of each:
// the new patterns and order lists are made beside the song and swapped in.
struct PatternBenchCommand
{
    const char *name;
    bool halveFirst;     // patterns 0 and 1 with 512 rows: room to double one or to merge both
    bool stopAfterFirst; // a stop item after order 0: a sequence to split
    bool secondSequence;
    std::function<bool(CModDoc &, CSoundFile &)> run;
};

const PatternBenchCommand kPatternCommands[] = {
    {"Expand Pattern", true, false, false, [](CModDoc &doc, CSoundFile &) { return doc.ExpandPattern(0); }},
    {"Shrink Pattern", false, false, false, [](CModDoc &doc, CSoundFile &) { return doc.ShrinkPattern(0); }},
    {"New Pattern", false, false, false,
     [](CModDoc &doc, CSoundFile &song)
     { return song.m_Patterns.IsValidPat(doc.NewPatternAtOrder(0, 0, nullptr, nullptr)); }},
    {"Duplicate Patterns", false, false, false,
     [](CModDoc &doc, CSoundFile &) { return doc.DuplicatePatterns(0, 9, nullptr) > 0; }},
    {"Merge Patterns", true, false, false,
     [](CModDoc &doc, CSoundFile &song) { return song.m_Patterns.IsValidPat(doc.MergePatterns(0, 1, nullptr)); }},
    {"Split Pattern", false, false, false,
     [](CModDoc &doc, CSoundFile &song)
     {
         // Its undo step as the pattern view saves it.
         PatternUndo &undo = doc.GetPatternUndo();
         const std::size_t mark = undo.Mark();
         undo.PrepareOrders("Split Pattern", 0);
         undo.PrepareWholePattern(0, "Split Pattern", true);
         std::uint16_t order = 0;
         bool full = false;
         const std::uint16_t created = PatternEdits::SplitPattern(song, 0, 512, order, full);
         if (created == 0xFFFF || !undo.PrepareNewPattern(created, "Split Pattern"))
             undo.DropStepsSince(mark);
         return created != 0xFFFF;
     }},
    {"Insert Orders", false, false, false,
     [](CModDoc &doc, CSoundFile &song)
     {
         doc.GetPatternUndo().PrepareOrders("Insert Orders", 0);
         return OrderEdit::InsertOrders(song, {0, 199}) > 0;
     }},
    {"Remove Orders", false, false, false,
     [](CModDoc &doc, CSoundFile &song)
     {
         doc.GetPatternUndo().PrepareOrders("Remove Orders", 0);
         return OrderEdit::RemoveOrders(song, {1, 199});
     }},
    {"Duplicate Sequence", false, false, false,
     [](CModDoc &doc, CSoundFile &song)
     {
         doc.GetPatternUndo().PrepareOrders("Duplicate Sequence", 0);
         return OrderEdit::InsertSequenceAfterCurrent(song, true);
     }},
    {"Delete Sequence", false, false, true,
     [](CModDoc &doc, CSoundFile &song)
     {
         doc.GetPatternUndo().PrepareOrders("Delete Sequence", 0);
         return OrderEdit::DeleteSequence(song, song.m_Sequences.GetCurrentIndex());
     }},
    {"Split Sequences", false, true, false,
     [](CModDoc &doc, CSoundFile &song)
     {
         PatternUndo &undo = doc.GetPatternUndo();
         undo.PrepareOrders("Split Sequences", 0);
         return OrderEdit::SplitSequenceAtSeparators(
             song,
             [&undo](const std::vector<PATTERNINDEX> &patterns)
             {
                 for (const PATTERNINDEX pattern : patterns)
                     undo.PrepareWholePattern(pattern, "Split Sequences", true);
                 return true;
             });
     }},
};

// The playing song reshaped, under the lock as a load would swap it: 127 channels, 200 patterns of 1024 rows played
// in order, notes on their first and last rows, the long sample struck on every row of pattern 0.
void ShapeLargeSong(PlayingSong &playing, const PatternBenchCommand &command)
{
    CSoundFile &song = playing.Song();
    constexpr PATTERNINDEX kPatterns = 200;
    constexpr std::uint32_t kRows = 1024;
    AudioCriticalSection lock;
    playing.Doc().GetPatternUndo().ClearUndo();
    song.m_Patterns.ClearAll();
    song.m_Patterns.SetSize(kPatterns);
    song.m_NumChannels = 127;
    std::vector<PATTERNINDEX> order;
    for (PATTERNINDEX p = 0; p < kPatterns; p++)
    {
        const std::uint32_t rows = command.halveFirst && p < 2 ? kRows / 2 : kRows;
        song.m_Patterns.CreateAt(p, rows);
        for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
        {
            song.m_Patterns[p].GetCell(0, c).note = 61;
            song.m_Patterns[p].GetCell(rows - 1, c).note = 61;
        }
        for (std::uint32_t row = 0; p == 0 && row < rows; row++)
            song.m_Patterns[0].GetCell(row, 0) = PatternCell{61, 1, VolumeCommand::None, EffectCommand::None, 0, 0};
        order.push_back(p);
    }
    while (song.m_Sequences.GetNumSequences() > 1)
        song.m_Sequences.DeleteSequence(1);
    song.m_Sequences.SetCurrentSequence(0);
    song.m_Sequences().assign(order.begin(), order.end());
    if (command.stopAfterFirst)
    {
        song.m_Sequences().insert(song.m_Sequences().begin() + 1, kOrderStop);
        song.m_Patterns[kPatterns - 1].GetCell(0, 1).command = EffectCommand::PositionJump;
        song.m_Patterns[kPatterns - 1].GetCell(0, 1).param = 201;
    }
    if (command.secondSequence)
    {
        const SEQUENCEINDEX added = song.m_Sequences.AppendSequence();
        song.m_Sequences(added).assign(order.begin(), order.end());
        song.m_Sequences.SetCurrentSequence(0);
    }
    lock.Release();
    playing.Doc().SetModified(); // the record of played rows sized for it
}

void BM_PatternCommand(benchmark::State &state)
{
    const PatternBenchCommand &command = kPatternCommands[state.range(0)];
    PlayingSong &playing = Playing();
    double wait = 0, undoWait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ShapeLargeSong(playing, command);
        state.ResumeTiming();
        bool done = false;
        wait = std::max(wait, playing.Wait([&] { done = command.run(playing.Doc(), playing.Song()); }));
        if (!done)
        {
            state.SkipWithError("the command did nothing");
            break;
        }
        undoWait = std::max(undoWait, playing.Wait([&] { playing.Doc().GetPatternUndo().Undo(); }));
    }
    state.counters["wait_us"] = wait;
    state.counters["undo_wait_us"] = undoWait;
    ReportHold(state, playing, command.name);
}

// The sequence of the appended large song (127 channels, 200 patterns of 1024 rows), current while `run` runs.
void OnAppendedSequence(PlayingSong &playing, const std::function<void(const Sequence &)> &run)
{
    CSoundFile &song = playing.Song();
    {
        AudioCriticalSection lock;
        song.m_Sequences.SetCurrentSequence(static_cast<SEQUENCEINDEX>(song.m_Sequences.GetNumSequences() - 1));
    }
    run(song.m_Sequences());
    AudioCriticalSection lock;
    song.m_Sequences.SetCurrentSequence(0);
}

// Transpose Channel over the appended large song's patterns as the pattern view does it: each changed pattern
// copied beside the song, the whole list exchanged under the lock.
void BM_TransposeChannelLarge(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    CSoundFile &song = playing.Song();
    double wait = 0;
    for (auto _ : state)
        wait = std::max(wait, playing.Wait(
                                  [&]
                                  {
                                      StagedPatterns staged(song.m_Patterns);
                                      for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
                                      {
                                          if (!song.m_Patterns.IsValidPat(p))
                                              continue;
                                          Pattern copy = song.m_Patterns[p];
                                          if (PatternEdits::TransposeChannel(copy, 0, 1))
                                              staged.Put(p, std::move(copy));
                                      }
                                      staged.Finish();
                                      AudioCriticalSection lock;
                                      staged.SwapInto(song.m_Patterns);
                                  }));
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// Playback moved to the last order of the appended large song's sequence (200 patterns of 1024 rows), as Play from
// position and an order click while following do: the walk up to it runs beside the paused player without the
// lock, and only its result goes in under it.
void BM_SeekOnLargeSong(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    double wait = 0;
    OnAppendedSequence(playing,
                       [&](const Sequence &order)
                       {
                           const ORDERINDEX last = static_cast<ORDERINDEX>(order.GetLengthTailTrimmed() - 1);
                           for (auto _ : state)
                               wait = std::max(wait, playing.Wait([&] { playing.Doc().UpdateElapsedTimeAt(last, 0, false); }));
                       });
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// ---- The commands that rewrite the whole song, each on a fresh large shape of the playing song, through the
// document's own command functions.

// What the whole-song commands ask (Cleanup's and the conversion's questions, their wait cursor) is answered with
// Yes by the program's own scripted answers, in an application without a screen.
void AnswerQuestions()
{
    static int argc = 1;
    static char name[] = "bench_editlock";
    static char *argv[] = {name, nullptr};
    static const std::unique_ptr<QApplication> app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    static ScriptedUserInteraction answers;
    answers.defaultBoxAnswer = MessageBoxResult::Yes;
}

constexpr PATTERNINDEX kSongPatterns = 200;
constexpr std::uint32_t kSongRows = 1024;

// The playing song reshaped, under the lock as a load would swap it: `channels` channels, 200 patterns of 1024 rows,
// the first `played` of them in the one sequence, notes on their first and last rows, the long sample struck on every
// row of pattern 0; `cell` (when given) writes every row's cell of channel 2 as well. No undo, no instruments.
void ReshapeSong(PlayingSong &playing, CHANNELINDEX channels, PATTERNINDEX played = kSongPatterns,
                 const std::function<void(PatternCell &, std::uint32_t row)> &cell = {})
{
    CSoundFile &song = playing.Song();
    playing.Doc().GetPatternUndo().ClearUndo();
    AudioCriticalSection lock;
    song.m_Patterns.ClearAll();
    song.m_Patterns.SetSize(kSongPatterns);
    song.m_NumChannels = channels;
    std::vector<PATTERNINDEX> order;
    for (PATTERNINDEX p = 0; p < kSongPatterns; p++)
    {
        song.m_Patterns.CreateAt(p, kSongRows);
        Pattern &pattern = song.m_Patterns[p];
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            pattern.GetCell(0, c).note = 61;
            pattern.GetCell(kSongRows - 1, c).note = 61;
        }
        for (std::uint32_t row = 0; row < kSongRows; row++)
        {
            if (p == 0)
                pattern.GetCell(row, 0) = PatternCell{61, 1, VolumeCommand::None, EffectCommand::None, 0, 0};
            if (cell)
                cell(pattern.GetCell(row, 1), row);
        }
        if (p < played)
            order.push_back(p);
    }
    while (song.m_Sequences.GetNumSequences() > 1)
        song.m_Sequences.DeleteSequence(1);
    song.m_Sequences.SetCurrentSequence(0);
    song.m_Sequences().assign(order.begin(), order.end());
    lock.Release();
    playing.Doc().SetModified(); // the record of played rows sized for it
}

// Append Module of a song wider than the playing one (127 channels against 64, the playing song with 200 patterns of
// 1024 rows): every pattern of the playing song is laid out anew for the wider rows.
void BM_AppendWiderSong(benchmark::State &state)
{
    const SongFile file(127, 2, 64);
    if (!file.saved)
    {
        state.SkipWithError("the song to append could not be written");
        return;
    }
    PlayingSong &playing = Playing();
    double wait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ReshapeSong(playing, 64);
        state.ResumeTiming();
        wait = std::max(wait, playing.Wait([&] { playing.Doc().AppendModules({zik::FilePath::FromStdPath(file.path)}); }));
    }
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// Channel 2 of the 127 removed, as the pattern view's and the channel manager's commands rearrange the channels, and
// the undo that brings it back.
void BM_RearrangeChannels(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    std::vector<CHANNELINDEX> order;
    for (CHANNELINDEX c = 0; c < 127; c++)
    {
        if (c != 1)
            order.push_back(c);
    }
    double wait = 0, undoWait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ReshapeSong(playing, 127);
        state.ResumeTiming();
        bool done = false;
        wait = std::max(wait, playing.Wait([&] { done = playing.Doc().RearrangeChannels(order, true) == order.size(); }));
        if (!done)
        {
            state.SkipWithError("the channels were not rearranged");
            break;
        }
        undoWait = std::max(undoWait, playing.Wait([&] { playing.Doc().GetPatternUndo().Undo(); }));
    }
    state.counters["wait_us"] = wait;
    state.counters["undo_wait_us"] = undoWait;
    ReportHold(state, playing);
}

// The Cleanup dialog's commands over the large song (127 channels, 200 patterns of 1024 rows).
struct CleanupBenchCase
{
    const char *name;
    ModCleanup::Option option;
    PATTERNINDEX played;
    // Gives the song what the option removes or renumbers (may be empty).
    std::function<void(CSoundFile &)> prepare;
};

const CleanupBenchCase kCleanups[] = {
    {"Remove unused patterns", ModCleanup::UnusedPatterns, kSongPatterns / 2, {}},
    {"Rearrange samples", ModCleanup::RearrangeSamples, kSongPatterns,
     [](CSoundFile &song)
     {
         // Sample 2 empty, sample 3 short: sample 3 moves down, and every pattern's cells are renumbered.
         AudioCriticalSection lock;
         song.m_Samples[2].ResetToDefaults(song.GetType());
         Sample &three = song.m_Samples[3];
         three.ResetToDefaults(song.GetType());
         three.m_Length = 1000;
         three.AllocateData();
         three.PrepareLoops(song.m_CompatFlags);
         song.m_NumSamples = 3;
     }},
    {"Remove all instruments", ModCleanup::RemoveAllInstruments, kSongPatterns,
     [](CSoundFile &song)
     {
         std::vector<std::unique_ptr<Instrument>> made;
         for (INSTRUMENTINDEX i = 1; i <= 3; i++)
             made.push_back(std::make_unique<Instrument>(1));
         AudioCriticalSection lock;
         for (INSTRUMENTINDEX i = 1; i <= 3; i++)
         {
             delete song.m_Instruments[i];
             song.m_Instruments[i] = made[i - 1].release();
         }
         song.m_NumInstruments = 3;
     }},
};

void BM_Cleanup(benchmark::State &state)
{
    const CleanupBenchCase &cleanup = kCleanups[state.range(0)];
    AnswerQuestions();
    PlayingSong &playing = Playing();
    double wait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ReshapeSong(playing, 127, cleanup.played,
                    [](PatternCell &cell, std::uint32_t row) { cell.instr = row % 2 == 0 ? 3 : 0; });
        if (cleanup.prepare)
            cleanup.prepare(playing.Song());
        state.ResumeTiming();
        ModCleanup::Options options{};
        options[cleanup.option] = true;
        wait = std::max(wait, playing.Wait([&] { ModCleanup::Run(playing.Doc(), options); }));
    }
    state.counters["wait_us"] = wait;
    ReportHold(state, playing, cleanup.name);
}

// Set Tuning of the instrument the song plays, as the instrument pane's tuning box sets it, and back to none.
void BM_SetTuning(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    CSoundFile &song = playing.Song();
    ReshapeSong(playing, 4);
    if (song.m_Instruments[1] == nullptr)
    {
        auto made = std::make_unique<Instrument>(1);
        AudioCriticalSection lock;
        song.m_Instruments[1] = made.release();
        song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
    }
    Tuning *tuning =
        song.m_TuneSpecificTunings ? song.m_TuneSpecificTunings->AddTuning(Tuning::Create12TET(u"bench")) : nullptr;
    if (tuning == nullptr)
    {
        state.SkipWithError("no tuning");
        return;
    }
    ModDocInstrumentHost host(playing.Doc(), nullptr);
    InstrumentPaneModel model(song, host);
    model.SetCurrent(1);
    double wait = 0, resetWait = 0;
    for (auto _ : state)
    {
        wait = std::max(wait, playing.Wait([&] { model.SetTuning(tuning); }));
        resetWait = std::max(resetWait, playing.Wait([&] { model.SetTuning(nullptr); }));
    }
    playing.Doc().GetInstrumentUndo().ClearUndo();
    state.counters["wait_us"] = wait;
    state.counters["undo_wait_us"] = resetWait;
    ReportHold(state, playing);
}

// Playback moved to the last order of a large song (127 channels, 200 patterns of 1024 rows) whose channel 2 sets a
// parameter of the echo in slot 1 on every row: the walk gathers the parameters on its way beside the player.
void BM_SeekWithPluginParameters(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    CSoundFile &song = playing.Song();
    const BuiltInPlugin *echo = nullptr;
    for (const BuiltInPlugin &row : BuiltInPlugins())
    {
        if (row.factory && std::strcmp(row.name, "Echo") == 0)
            echo = &row;
    }
    if (echo == nullptr)
    {
        state.SkipWithError("no echo");
        return;
    }
    ReshapeSong(playing, 127, kSongPatterns,
                [](PatternCell &cell, std::uint32_t row)
                {
                    cell.note = Notes::PC;
                    cell.instr = 1;
                    cell.SetValueVolCol(0);
                    cell.SetValueEffectCol(static_cast<std::uint16_t>(row % 1000));
                });
    PluginLibraryInfo library(echo->factory, true, u"", u"Echo");
    library.pluginId1 = echo->pluginId1;
    library.pluginId2 = echo->pluginId2;
    MixPluginSlot &slot = song.m_MixPlugins[0];
    slot.info.pluginId1 = echo->pluginId1;
    slot.info.pluginId2 = echo->pluginId2;
    echo->factory(library, song, slot);
    const ORDERINDEX last = static_cast<ORDERINDEX>(song.m_Sequences().GetLengthTailTrimmed() - 1);
    double wait = 0;
    for (auto _ : state)
        wait = std::max(wait, playing.Wait([&] { playing.Doc().UpdateElapsedTimeAt(last, 0, false); }));
    PluginSelection::PutIntoSlot(slot, nullptr, &song, nullptr);
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

// Conversion of the large song (64 channels, 200 patterns of 1024 rows) to XM, as the Song Properties' type box
// confirms it; the song goes back to the native format beside the measure.
void BM_ConvertToXM(benchmark::State &state)
{
    AnswerQuestions();
    PlayingSong &playing = Playing();
    double wait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (playing.Song().GetType() != MOD_TYPE_NATIVE)
            playing.Doc().ChangeModType(MOD_TYPE_NATIVE, true);
        ReshapeSong(playing, 64);
        state.ResumeTiming();
        bool done = false;
        wait = std::max(wait, playing.Wait([&] { done = playing.Doc().ChangeModType(MOD_TYPE_XM, true); }));
        if (!done)
        {
            state.SkipWithError("the song was not converted");
            break;
        }
    }
    playing.Doc().ChangeModType(MOD_TYPE_NATIVE, true);
    state.counters["wait_us"] = wait;
    ReportHold(state, playing);
}

BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reverse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteSelection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Amplify)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddSilenceAtStart)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResizeShorter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Downsample)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TreeDuplicate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PluginRemoval)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LspPluginRemoval)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AppendModule)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetModified)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PatternCommand)
    ->DenseRange(0, int(std::size(kPatternCommands)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_TransposeChannelLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeekOnLargeSong)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendWiderSong)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RearrangeChannels)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cleanup)->DenseRange(0, int(std::size(kCleanups)) - 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetTuning)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SeekWithPluginParameters)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertToXM)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
