#pragma once

// The pattern clipboard: pattern data, and order ranges with their patterns, as plain 8-bit text that other
// documents and other instances of the program read back. The text goes to the system clipboard and into one of
// several slots that the Clipboard Manager lists; whole channels and patterns have a clipboard each of their own.
//
// The text starts with "Zumbrel Tracker " and the format's tag ("ZIK", "MOD", "S3M", " XM", " IT"); a row is one
// line of cells, each "|" and 11 characters (note, instrument, volume column, effect, parameter). Other instances
// read these bytes, so they stay as they are. Pasting reads only inside the text it is given.

#include "zikdesk/pattern/PatternCursor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CSoundFile;

struct PatternClipboardElement
{
    std::string content;
    std::u16string description;
};

// Where a paste starts; the paste moves it to where it went on (another order, a new pattern).
struct PatternEditPos
{
    std::uint32_t row = 0;
    std::uint16_t order = 0xFFFF; // 0xFFFF: not tied to an order, so no overflow into the next one
    std::uint16_t pattern = 0;
    std::uint16_t channel = 0;
};

enum class PasteMode
{
    Overwrite = 0,
    MixPaste = 1,
    MixPasteIT = 2,
    PasteFlood = 3,
    PushForward = 4,
};

class PatternClipboard
{
public:
    // One slot exists from the start.
    static std::size_t GetClipboardCount();
    static void SetClipboardCount(std::size_t count);
    static std::size_t GetActiveSlot();
    static void SetActiveSlot(std::size_t slot);
    static const PatternClipboardElement *GetSlot(std::size_t slot);
    static void SetSlotDescription(std::size_t slot, std::u16string description);

    // The rectangle as text, into the active slot and onto the system clipboard. False when there is nothing to
    // copy, or when the system clipboard did not take it.
    static bool Copy(const CSoundFile &song, std::uint16_t pattern, PatternCursor begin, PatternCursor end);
    // Orders first..last of the current sequence, with the patterns they play unless `onlyOrders`.
    static bool CopyOrders(const CSoundFile &song, std::uint32_t first, std::uint32_t last, bool onlyOrders);
    // A whole channel (or with 0xFFFF the whole pattern) into the channel (pattern) clipboard.
    static bool CopyChannelOrPattern(const CSoundFile &song, std::uint16_t pattern, std::uint16_t channel);

    // The settings a paste reads: whether it may overflow into the following orders ("Overflow paste mode").
    struct PasteOptions
    {
        bool overflow = false;
        // Called before the first cell of each pattern changes: the pattern, and the first row and channel the
        // paste writes from; linked when it is not the paste's first step.
        std::function<void(std::uint16_t pattern, std::uint32_t row, std::uint32_t channel, bool linked)> prepareUndo;
        // Called before the order list first changes (linked as above), and for each pattern the paste makes,
        // after the orders' step: an undo takes the orders back and the made patterns away.
        std::function<void(bool linked)> prepareOrderUndo;
        std::function<void(std::uint16_t pattern)> prepareNewPatternUndo;
        // An overflowing paste that ran out of orders: the number of rows it left out.
        std::function<void(std::uint32_t rows)> rowsDidNotFit;
    };
    // Pastes the system clipboard's text, else the active slot's.
    static bool Paste(CSoundFile &song, PatternEditPos &pos, PasteMode mode, const PasteOptions &options,
                      PatternRect &pasted, bool &ordersChanged);
    static bool PasteChannelOrPattern(CSoundFile &song, std::uint16_t pattern, std::uint16_t channel);
    // Whether the channel (or whole-pattern) clipboard holds anything to paste.
    static bool HasChannelOrPattern(bool wholePattern);
    // Reads `text` (up to its first NUL) into the song. True when a row was pasted or orders were inserted.
    static bool HandlePaste(CSoundFile &song, PatternEditPos &pos, PasteMode mode, std::string_view text,
                            const PasteOptions &options, PatternRect &pasted, bool &ordersChanged);

    static std::string GetPatternText(const CSoundFile &song, std::uint16_t pattern, PatternCursor begin,
                                      PatternCursor end);
    static std::string GetHeader(const CSoundFile &song);
    static std::string MakeFormatTag(const char *extension, bool pad);
    // The text plus a terminating NUL onto the system clipboard as plain text.
    static bool ToSystemClipboard(std::string_view text);
    // The system clipboard's plain text, without its terminator; empty when it has none.
    static std::string FromSystemClipboard();
};
