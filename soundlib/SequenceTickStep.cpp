/*
 * Moves the song on by one tick per PrepareTick call and sets that tick's length in frames. The
 * following row and order are worked out as a row begins and take effect once its ticks are used
 * up. All of this state lives in the song, so one shared instance is enough. A false result means
 * there is no tick to render.
 */
#include "soundlib/SequenceTickStep.h"

#include "soundlib/Sndfile.h"

SequenceTickStep &SequenceTickStep::Instance()
{
    static SequenceTickStep step;
    return step;
}

bool SequenceTickStep::AdvancePlayPosition(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    state.tickCount++;
    // With 6 ticks per row, counts 1 to 5 stay on the row and the sixth call starts the next.
    if (state.tickCount < state.TicksPerRow())
    {
        return true;
    }

    state.patternDelayRows = state.fineDelayTicks = state.tickCount = 0;
    state.row = state.nextRow;
    state.order = state.nextOrder;

    const Sequence &sequence = song.m_Sequences();
    if (!(song.m_SongFlags & SongFlag::PatternLoop))
    {
        for (;;)
        {
            // An order past the end reads as a stop, so the loop always ends.
            state.pattern = state.order < sequence.size() ? sequence[state.order] : kOrderStop;
            if (song.m_Patterns.IsValidPat(state.pattern))
            {
                break;
            }
            if (state.pattern == kOrderStop || state.order >= sequence.size())
            {
                return false; // the end of the order list: no more pattern data
            }
            state.order++;
        }
        state.nextOrder = state.order;
        if (song.m_OrderEndLimit != 0 && state.order >= song.m_OrderEndLimit)
        {
            return false;
        }
    }
    if (!song.m_Patterns.IsValidPat(state.pattern))
    {
        return false;
    }
    const uint32_t rows = song.m_Patterns[state.pattern].GetNumRows();
    // The row may come from a longer pattern: row 40 in a 32-row pattern restarts at 0.
    if (state.row >= rows)
    {
        state.row = 0;
    }
    state.nextRow = state.row + 1;
    if (state.nextRow >= rows)
    {
        if (!(song.m_SongFlags & SongFlag::PatternLoop))
        {
            state.nextOrder = state.order + 1;
        }
        state.nextRow = 0;
    }
    return true;
}

bool SequenceTickStep::PrepareTick(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    // Pausing holds the position, yet ticks still get a length.
    if (song.m_SongFlags & SongFlag::Paused)
    {
        state.tickCount = 0;
        if (state.speed == 0)
        {
            state.speed = 6;
        }
        if (state.tempo == 0)
        {
            state.tempo = 1250000;
        }
    }
    else if (!AdvancePlayPosition(song))
    {
        return false;
    }
    if (state.speed == 0)
    {
        state.speed = 1;
    }
    if (state.tempo == 0)
    {
        return false;
    }
    state.framesPerTick = state.tickFramesLeft = song.ComputeTickSamples(state);
    return true;
}
