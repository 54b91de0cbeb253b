// How long the commands that rewrite every pattern of the song keep the player waiting: each runs the way the user
// reaches it on a small song and a large one while it plays. Every pattern is made anew beside the song and the whole
// list goes in in one exchange, so the longest hold of the audio lock by the editing thread must not grow with the
// number of patterns (a step per pattern under the lock, a swap or a free, outgrows the factor; under
// ThreadSanitizer too).

#include "tests/audiolock/EditLockHoldFixture.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zik::test
{
namespace
{

// A small song and one with as many patterns as the format takes, few rows each: a step per pattern under the lock
// (a free or a copy of each pattern's cells) is then what the large song's hold would be made of.
constexpr SongSize ManyPatterns[2] = {{4, 2, 64}, {127, 4000, 16}};

class SongCommandLockHold : public EditLockHold
{
public:
    void SetUp() override
    {
        EditLockHold::SetUp();
        RegisterPatternView(m_Settings.get());
        RegisterPatternPane();
        m_User.defaultBoxAnswer = MessageBoxResult::Yes;
    }
    void TearDown() override
    {
        Close();
        UnregisterPatternPane();
        UnregisterPatternView();
        EditLockHold::TearDown();
    }
    CSoundFile &Song() { return m_Document->Song(); }
    CViewPattern &PatternView() { return *dynamic_cast<CViewPattern *>(Editor()); }
    void PatternKey(std::uint32_t command) { SendPrivateMessage(&PatternView(), ViewMsg::KeyCommand, command, 0); }

    // Chooses `command` from the menu of a channel's header in the pattern view, as a right click opens it.
    bool ChooseFromHeaderMenu(CHANNELINDEX channel, std::uint32_t command)
    {
        CViewPattern &view = PatternView();
        bool chosen = false;
        view.m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            for (QAction *action : menu.findChildren<QAction *>())
            {
                if (!action->menu() && action->data().toUInt() == command && action->isEnabled())
                {
                    chosen = true;
                    action->trigger();
                    return;
                }
            }
        };
        const PatternGeometry &g = view.Geometry();
        QTest::mouseClick(view.viewport(), Qt::RightButton, Qt::NoModifier,
                          QPoint(g.headerWidth + int(channel) * g.channelWidth + g.channelWidth / 2, 4));
        view.m_RunPopupMenu = nullptr;
        return chosen;
    }

    // What undo must give back: the channel count, every pattern's rows and cells.
    std::size_t SongState()
    {
        const CSoundFile &song = Song();
        std::size_t state = song.GetNumChannels();
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
        {
            const Pattern &pattern = song.m_Patterns[p];
            if (!pattern.IsValid())
                continue;
            const std::string_view bytes(reinterpret_cast<const char *>(pattern.Cells().data()),
                                         pattern.Cells().size() * sizeof(PatternCell));
            state =
                state * 1000003u ^ std::hash<std::string_view>{}(bytes) ^ (std::size_t(p) << 32) ^ pattern.GetNumRows();
        }
        return state;
    }
};

// Append Module of a song with more channels than the playing one: every pattern of the playing song is laid out
// anew for the wider rows. The small target has 4 channels and 2 patterns of 64 rows, the large one 64 channels and
// 200 patterns of 1024 rows; the appended song has 127 channels and 2 patterns.
TEST_F(SongCommandLockHold, AppendOfAWiderSongLaysOutThePatternsBesideTheSong)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zik-append-wider-" + std::to_string(::getpid()) + ".zikm");
    struct Remove
    {
        const std::filesystem::path &path;
        ~Remove() { std::filesystem::remove(path); }
    } remove{file};
    constexpr SongSize Targets[2] = {{4, 2, 64}, {64, 200, 1024}};
    constexpr SongSize Wider{127, 2, 64};
    {
        SampleDocument source(MOD_TYPE_NATIVE);
        source.AddSine(1, ShortFrames);
        ShapeSong(source.Song(), Wider);
        ASSERT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(file), false));
    }
    std::int64_t holds[2] = {0, INT64_MAX};
    for (const int size : {0, 1})
    {
        const SongSize &target = Targets[size];
        for (int r = 0; r < Repeats; r++)
        {
            Play(ShortFrames, false, MOD_TYPE_NATIVE, [&](CSoundFile &song) { ShapeSong(song, target); });
            Keep(size, holds[size], Hold([&] { Doc().AppendModules({zik::FilePath::FromStdPath(file)}); }));
            const CSoundFile &song = Song();
            ASSERT_EQ(song.GetNumChannels(), Wider.channels);
            ASSERT_EQ(song.m_Patterns.Size(), target.patterns + Wider.patterns);
            // The song's own cells stay where they were in the wider rows, the new channels empty beside them.
            const Pattern &own = song.m_Patterns[PATTERNINDEX(target.patterns - 1)];
            ASSERT_EQ(own.GetNumRows(), target.rows);
            EXPECT_EQ(own.GetCell(target.rows - 1, target.channels - 1).instr, 1);
            EXPECT_EQ(own.GetCell(target.rows - 1, target.channels).note, 0);
            EXPECT_EQ(own.GetCell(target.rows - 1, Wider.channels - 1).note, 0);
            const Pattern &appended = song.m_Patterns[PATTERNINDEX(target.patterns + Wider.patterns - 1)];
            EXPECT_EQ(appended.GetCell(Wider.rows - 1, Wider.channels - 1).instr, 2);
        }
    }
    ExpectNoGrowth(holds, "Append Module of a wider song: ");
}

// Remove this channel, from the menu of the channel's header, with its undo and redo from the pattern view's keys:
// every pattern loses the channel (4 channels and 2 patterns of 64 rows, or 127 channels and 4000 patterns of 16).
// The hold moves each voice to its new channel, tens of microseconds that grow with the channels; a step per pattern
// (4000 swaps of a few nanoseconds) would hide in them, so the exchange of the patterns is compared on its own too.
TEST_F(SongCommandLockHold, RemovingAChannelRearrangesEveryPatternInOneExchange)
{
    constexpr std::uint32_t RemoveThisChannel = 43150;
    Holds holds[2] = {Holds::For(0), Holds::For(1)}, swaps[2] = {Holds::For(0), Holds::For(1)};
    for (const int size : {0, 1})
    {
        const SongSize &shape = ManyPatterns[size];
        for (int r = 0; r < Repeats; r++)
        {
            Play(ShortFrames, false, MOD_TYPE_NATIVE, [&](CSoundFile &song) { ShapeSong(song, shape); });
            ShowPage(QStringLiteral("Patterns"));
            ASSERT_NE(dynamic_cast<CViewPattern *>(Editor()), nullptr);
            const std::size_t original = SongState();
            bool chosen = false;
            // "Remove channel 2? This channel still contains note data!" Yes.
            Keep(size, holds[size].command, Hold([&] { chosen = ChooseFromHeaderMenu(1, RemoveThisChannel); }));
            Keep(size, swaps[size].command, Swap());
            ASSERT_TRUE(chosen);
            ASSERT_EQ(Song().GetNumChannels(), shape.channels - 1);
            const Pattern &last = Song().m_Patterns[PATTERNINDEX(shape.patterns - 1)];
            EXPECT_EQ(last.GetCell(shape.rows - 1, shape.channels - 2).instr, 1) << "the last channel moved up";
            const std::size_t edited = SongState();
            Keep(size, holds[size].undo, Hold([&] { PatternKey(kcUndo); }));
            Keep(size, swaps[size].undo, Swap());
            ASSERT_EQ(SongState(), original) << "undo";
            Keep(size, holds[size].redo, Hold([&] { PatternKey(kcRedo); }));
            Keep(size, swaps[size].redo, Swap());
            ASSERT_EQ(SongState(), edited) << "redo";
        }
    }
    ExpectNoGrowth(holds);
    ExpectNoGrowth(swaps);
}

// The Cleanup dialog's commands that rewrite every pattern's instrument column: Rearrange samples closes the gap of
// an empty sample slot (and the external file of the sample that moves goes with it), Remove all instruments makes
// every note play its instrument's sample. On the small song and the one of 4000 patterns, native format.
TEST_F(SongCommandLockHold, CleanupsRewriteOfEveryPatternIsOneExchange)
{
    const zik::ustring external = u"/nonexistent/zik-moved.wav";
    // Every pattern's first row of channel 1 strikes item 3.
    const auto strikeThree = [](CSoundFile &song)
    {
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
            song.m_Patterns[p].GetCell(0, 0) = PatternCell{61, 3, VolumeCommand::None, EffectCommand::None, 0, 0};
    };
    const auto everyFirstCell = [](const CSoundFile &song, std::uint8_t instr)
    {
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
        {
            if (song.m_Patterns[p].GetCell(0, 0).instr != instr)
                return false;
        }
        return true;
    };
    const struct
    {
        const char *name;
        ModCleanup::Option option;
        std::function<void(CSoundFile &)> prepare;
        std::function<bool(const CSoundFile &)> check;
    } commands[] = {
        {"Rearrange samples", ModCleanup::RearrangeSamples,
         [&](CSoundFile &song)
         {
             // Sample 2 is empty, sample 3 kept in an external file.
             ASSERT_EQ(song.GetNumInstruments(), 0);
             song.m_Samples[2].ResetToDefaults(song.GetType());
             Sample &three = song.m_Samples[3];
             three.ResetToDefaults(song.GetType());
             three.m_Flags |= SampleFlag::SixteenBit;
             three.m_Length = 1000;
             ASSERT_NE(three.AllocateData(), 0u);
             three.PrepareLoops(song.m_CompatFlags);
             three.m_Flags |= SampleFlag::External;
             song.m_NumSamples = 3;
             song.SetExternalSamplePath(3, external);
             strikeThree(song);
         },
         [&](const CSoundFile &song)
         {
             return song.GetNumSamples() == 2 && song.m_Samples[2].m_Length == 1000 &&
                    (song.m_Samples[2].m_Flags & SampleFlag::External) != 0 &&
                    song.GetExternalSamplePath(2) == external && song.GetExternalSamplePath(3).empty() &&
                    everyFirstCell(song, 2);
         }},
        {"Remove all instruments", ModCleanup::RemoveAllInstruments,
         [&](CSoundFile &song)
         {
             // Instrument 3 plays sample 1.
             for (INSTRUMENTINDEX i = 1; i <= 3; i++)
             {
                 delete song.m_Instruments[i];
                 song.m_Instruments[i] = new Instrument(1);
             }
             song.m_NumInstruments = 3;
             strikeThree(song);
         },
         [&](const CSoundFile &song) { return song.GetNumInstruments() == 0 && everyFirstCell(song, 1); }},
    };
    for (const auto &command : commands)
    {
        SCOPED_TRACE(command.name);
        std::int64_t holds[2] = {0, INT64_MAX}, swaps[2] = {0, INT64_MAX};
        for (const int size : {0, 1})
        {
            for (int r = 0; r < Repeats; r++)
            {
                Play(ShortFrames, false, MOD_TYPE_NATIVE,
                     [&](CSoundFile &song)
                     {
                         ShapeSong(song, ManyPatterns[size]);
                         command.prepare(song);
                     });
                if (::testing::Test::HasFatalFailure())
                    return;
                bool done = false;
                Keep(size, holds[size], Hold([&] { done = Cleanup({command.option}); }));
                Keep(size, swaps[size], Swap());
                ASSERT_TRUE(done);
                ASSERT_TRUE(command.check(Song()));
            }
        }
        ExpectNoGrowth(holds, command.name);
        ExpectNoGrowth(swaps, (std::string(command.name) + ", the exchange of the patterns: ").c_str());
    }
}

} // namespace
} // namespace zik::test
