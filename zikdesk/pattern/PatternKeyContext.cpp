/*
 * Maps a cursor column to the list of key contexts that apply there, with the column's own context
 * first.
 */
#include "zikdesk/pattern/PatternKeyContext.h"

namespace PatternKeyContext
{

std::vector<std::uint8_t> ContextsFor(std::uint32_t column, bool recording, bool noEditPopup)
{
    // Overriding the column here makes every column behave like the note column.
    if (!recording && noEditPopup)
        column = PatternCursor::NoteColumn;
    switch (column)
    {
    case PatternCursor::InstrColumn:
        return {Instrument, Note};
    case PatternCursor::VolumeColumn:
        return {Volume};
    case PatternCursor::EffectColumn:
        return {Effect, Parameter};
    case PatternCursor::ParamColumn:
        return {Parameter, Effect};
    default:
        return {Note};
    }
}

} // namespace PatternKeyContext
