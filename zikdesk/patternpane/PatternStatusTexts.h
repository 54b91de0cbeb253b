#pragma once

// The status bar texts of the pattern view: where the cursor stands, how large the selection is or what the cell
// column under the cursor holds, and the live state of the cursor's playback channel. Computed from the song
// alone, so the view only has to say where its cursor and selection are and whether it has the focus.

#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/pattern/PatternCursor.h"

#include <array>
#include <cstdint>
#include <functional>

struct PatternStatusTexts
{
    zik::ustring cursor;    // pane 43144
    zik::ustring selection; // pane 43145: the selection's size or the cursor cell's description
    zik::ustring channel;   // pane 43147
    // Which of the last two are meant to be written this time.
    bool writeSelection = false, writeChannel = false;
};

// How the pattern view numbers its rows: in hex or decimal, from the display offset on. The status bar names the
// row as the row numbers beside it do.
struct RowNumbering
{
    bool hex = false;
    std::int32_t displayOffset = 0;
};

// "Row 3, Col 2" (channels counted from 1); the row as the numbering shows it.
zik::ustring CursorStatusText(std::uint32_t row, std::uint32_t channel, RowNumbering numbering = {});
// "Selection: 1 row, 3 channels".
zik::ustring SelectionStatusText(const PatternRect &selection);
// "Chn:1; Vol:40; ..." of the playback channel.
zik::ustring ChannelStatusText(const CSoundFile &song, std::uint32_t channel);

// How an effect's parameter combines with parameter-extension rows below it into one value: parameter x
// multiplier + addend. Offsets take up to four rows (32 bits), jumps, breaks and tempo two.
struct EffectiveParameter
{
    std::uint32_t multiplier = 1;
    std::uint32_t addend = 0;
    // The command whose value the rows build (an extension row reads as that command); None without a chain.
    EffectCommand chain = EffectCommand::None;
};
EffectiveParameter EffectiveParameterValue(const CSoundFile &song, EffectCommand command, PATTERNINDEX pattern,
                                           std::uint32_t row, std::uint32_t channel);

// What the cursor's column of the cell holds, in words; empty for an empty column.
zik::ustring DescribeCursorCell(const CSoundFile &song, PATTERNINDEX pattern, PatternCursor cursor);

// The texts of one refresh; false without an existing pattern (nothing is to be written). Without the focus the
// view leaves the cell description and the channel text alone.
bool ComputeStatusTexts(const CSoundFile &song, PATTERNINDEX pattern, PatternCursor cursor, const PatternRect &selection,
                        bool hasFocus, PatternStatusTexts &texts, RowNumbering numbering = {});

// The three panes' texts as the main frame shows them: a pane is written only when its old or its new text is not
// empty, and only when the text changed, so that the labels do not flicker.
class StatusPaneWriter
{
public:
    explicit StatusPaneWriter(std::function<void(std::uint32_t pane, const zik::ustring &text)> write)
        : m_Write(std::move(write))
    {
    }
    void Set(std::uint32_t pane, const zik::ustring &text);
    // Writes the texts of a computed set that are meant to be written.
    void Apply(const PatternStatusTexts &texts);
    const zik::ustring &Text(std::uint32_t pane) const;

    static constexpr std::uint32_t CursorPane = 43144, SelectionPane = 43145, ChannelPane = 43147;

private:
    std::function<void(std::uint32_t, const zik::ustring &)> m_Write;
    std::array<zik::ustring, 3> m_Texts;
};
