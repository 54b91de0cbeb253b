#pragma once

// Find and replace over a song's pattern cells: conditions on note, instrument, volume column and effect column,
// where to look (current pattern, its selection, the whole song, a channel range), and what to write into a
// matching cell (a value, a relative amount or a percentage). The record keeps the last search for the whole run;
// the engine walks the song and talks to the pattern view through a small interface, so it runs without a window.

#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/pattern/PatternCursor.h"

#include <cstdint>

struct FindReplace
{
    enum Flags : std::uint32_t
    {
        Note = 0x1,
        Instr = 0x2,
        VolCmd = 0x4,
        Volume = 0x8,
        Command = 0x10,
        Param = 0x20,
        PCParam = 0x40,
        PCValue = 0x80,
        InChannels = 0x100,
        FullSearch = 0x200,
        InPatSelection = 0x400,
        Replace = 0x800,
        ReplaceAll = 0x1000,
    };
    enum ReplaceMode : std::int32_t
    {
        ReplaceValue = 0,
        ReplaceRelative = 1,
        ReplaceMultiply = 2,
    };
    // A relative note amount of one octave up or down, whatever the octave's size.
    static constexpr std::int32_t ReplaceOctaveUp = 12000, ReplaceOctaveDown = -12000;

    std::uint32_t findFlags = FullSearch, replaceFlags = ReplaceAll;
    std::int32_t noteAction = ReplaceValue, instrAction = ReplaceValue, volumeAction = ReplaceValue,
                 paramAction = ReplaceValue;
    std::int32_t replaceNote = 0, replaceInstr = 0, replaceVolume = 0, replaceParam = 0;
    std::uint8_t replaceVolCmd = 0, replaceCommand = 0;
    std::uint8_t findNoteMin = 0, findNoteMax = 0;
    std::uint8_t findInstrMin = 0, findInstrMax = 0;
    std::uint8_t findVolCmd = 0;
    std::int32_t findVolMin = 0, findVolMax = 0;
    std::uint8_t findCommand = 0;
    std::int32_t findParamMin = 0, findParamMax = 0;
    PatternRect selection;
    std::uint16_t findChnMin = 0, findChnMax = 0;

    // The record all pattern views share.
    static FindReplace &Instance();
};

// What the search needs of the pattern view that runs it.
class IFindReplaceView
{
public:
    virtual ~IFindReplaceView() = default;
    virtual PATTERNINDEX CurrentPattern() const = 0;
    virtual ORDERINDEX CurrentOrder() const = 0;
    virtual PatternCursor Cursor() const = 0;
    // Shows a match: the order holding the pattern (kOrderIndexInvalid when none does), the pattern and the cell.
    virtual void GoTo(ORDERINDEX order, PATTERNINDEX pattern, std::uint32_t row, std::uint32_t channel,
                      std::uint32_t column) = 0;
    // "Replace this occurrence?": 0 yes, 1 no, 2 cancel.
    virtual int ConfirmReplace() = 0;
    // The undo step of a rectangle before it is replaced; `linked` joins it to the previous step of the run.
    virtual void PrepareUndo(PATTERNINDEX pattern, std::uint32_t firstChannel, std::uint32_t firstRow,
                             std::uint32_t numChannels, std::uint32_t numRows, bool linked) = 0;
    // A cell of the pattern was replaced (modified flag, hint, repaint).
    virtual void CellReplaced(PATTERNINDEX pattern, std::uint32_t row) = 0;
    // The search had only its starting conditions: the dialog opens instead.
    virtual void OpenDialog() = 0;
    // Nothing was found: the "Cannot find" box with the conditions.
    virtual void NotFound(const zik::ustring &conditions) = 0;
    // Restores the stored selection (a search in the selection that found nothing or asked).
    virtual void RestoreSelection(const PatternRect &) {}
};

class FindReplaceEngine
{
public:
    FindReplaceEngine(CSoundFile &song, const FindReplace &conditions) : m_Song(song), m_Find(conditions) {}

    // Searches from the cursor (continuing) or from the start of the range, replacing as the record says. The
    // number of matches.
    std::uint32_t Run(IFindReplaceView &view, bool continueSearch);

    // Does the cell match the conditions? `searchable` has bit k set for the cell's column k.
    bool Matches(const PatternCell &cell, std::uint32_t searchable) const;
    // Writes the replacements into a matching cell; `lastInstrument` is the channel's last instrument seen.
    void ReplaceCell(PatternCell &cell, std::uint16_t &lastInstrument) const;
    // "C-5  ?? ??? ???": the conditions as the "Cannot find" box quotes them.
    zik::ustring ConditionsText() const;

private:
    bool IsExtendedSearch() const;
    std::int32_t DefaultVolume(const PatternCell &cell) const;

    CSoundFile &m_Song;
    FindReplace m_Find;
};
