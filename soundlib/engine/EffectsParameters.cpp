// Parameters that reach beyond their own cell: the ParameterExtension rows under an offset, jump, break or tempo.

#include "soundlib/engine/EffectsContext.h"

// Each ParameterExtension row directly below appends one more low byte to the value: a
// SampleOffset of 0x12 followed by extensions 0x34 and 0x56 gives 0x123456. The first row without
// an extension, or the end of the pattern, stops the search. An invalid pattern, row or channel
// gives 0.
uint32_t CSoundFile::WidenedParameter(PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel, bool &isExtended) const
{
    isExtended = false;
    if (!m_Patterns.IsValidPat(pattern))
    {
        return 0;
    }
    const Pattern &data = m_Patterns[pattern];
    if (row >= data.GetNumRows() || channel >= data.GetNumChannels())
    {
        return 0;
    }
    const PatternCell &cell = data.GetCell(row, channel);
    uint32_t extensionRows = 0;
    switch (cell.command)
    {
    case EffectCommand::SampleOffset:
        extensionRows = 2;
        break;
    case EffectCommand::PositionJump:
    case EffectCommand::PatternBreak:
    case EffectCommand::SetTempo:
        extensionRows = 1;
        break;
    default:
        return cell.param;
    }
    const bool xmTempo = cell.command == EffectCommand::SetTempo && GetType() == MOD_TYPE_XM;
    uint32_t value = cell.param;
    for (uint32_t next = row + 1; next <= row + extensionRows && next < data.GetNumRows(); next++)
    {
        const PatternCell &extension = data.GetCell(next, channel);
        if (extension.command != EffectCommand::ParameterExtension)
        {
            break;
        }
        // The base comes off only when an extension follows: 0x21 with extension 0x10 gives 1 *
        // 256 + 16 = 272. A tempo without one is returned as written.
        if (xmTempo && value < 256)
        {
            value = value >= 0x20 ? value - 0x20 : 0; // XM's tempo command starts at 0x20
        }
        value = value * 256 + extension.param;
        isExtended = true;
    }
    return value;
}

// A refused S3M break returns before nextPatternStartRow is cleared, so it leaves the play state
// untouched.
uint32_t CSoundFile::PatternBreakRow(PlaybackState &state, CHANNELINDEX channel, uint32_t param) const
{
    if (GetType() == MOD_TYPE_S3M && param >= 64)
    {
        return kNoRow;
    }
    state.nextPatternStartRow = 0;
    bool extended = false;
    if (!m_Patterns.IsValidPat(state.pattern) || state.row >= m_Patterns[state.pattern].GetNumRows() ||
        channel >= m_Patterns[state.pattern].GetNumChannels())
    {
        // WidenedParameter would answer 0 for such a position, which would lose the break's own
        // parameter.
        return param;
    }
    return WidenedParameter(state.pattern, state.row, channel, extended);
}
