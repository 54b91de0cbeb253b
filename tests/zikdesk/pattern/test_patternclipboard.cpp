/*
 * Checks the text form of pattern data from both sides: cells, order lists and control events are
 * written as text, compared literally, and pasted back into a song. The Paste helper runs
 * HandlePaste and keeps the position, rectangle and order flag it reports, so a test can look at
 * them afterwards. Clipboard backend, slot count and active slot are shared by the whole process,
 * so SetUp resets them before each test. Later tests cover the paste modes, slot handling and
 * texts cut at any length.
 */
#include "common/Clipboard.h"
#include "tests/soundlib/SongBuilder.h"
#include "zikdesk/pattern/PatternClipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Two spaces, because the tag is padded in front to three characters: the separating space is
// followed by " IT".
const std::string ItHeader = "Zumbrel Tracker  IT\r\n";

class PatternClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A new in-memory clipboard for each test keeps the desktop's clipboard out of it and
        // starts empty, which the channel and pattern test relies on.
        zik::SetClipboardBackend(std::make_shared<zik::MemoryClipboard>());
        PatternClipboard::SetClipboardCount(1);
        PatternClipboard::SetActiveSlot(0);
    }
    void TearDown() override { zik::SetClipboardBackend(nullptr); }

    // Four channels, with patterns 0 and 1 of equal length played in that order, so an overflowing
    // paste has a next pattern to run into.
    static SongBuilder Song(MODTYPE type = MOD_TYPE_IT, std::uint32_t rows = 64)
    {
        SongBuilder b(type, 4);
        b.Pattern(0, rows).Pattern(1, rows).Orders({0, 1});
        return b;
    }
    // The position goes in as a copy held in m_LastPos, which HandlePaste may move on. The results
    // are stored even when the paste fails, and the next call overwrites them.
    static bool Paste(SongBuilder &b, std::string_view text, PasteMode mode = PasteMode::Overwrite,
                      PatternEditPos pos = {}, bool overflow = false)
    {
        PatternClipboard::PasteOptions options;
        options.overflow = overflow;
        PatternRect rect;
        bool orders = false;
        m_LastPos = pos;
        const bool ok = PatternClipboard::HandlePaste(b.Song(), m_LastPos, mode, text, options, rect, orders);
        m_LastRect = rect;
        m_OrdersChanged = orders;
        return ok;
    }
    // Static because Paste is static. The values outlive a test, so they mean something only after
    // a Paste in the same test.
    static inline PatternEditPos m_LastPos;
    static inline PatternRect m_LastRect;
    static inline bool m_OrdersChanged = false;
};

} // namespace

TEST_F(PatternClipboardTest, ACellCopiesAsItsHeaderAndOneLine)
{
    SongBuilder b = Song();
    PatternCell &cell = b.Cell(0, 0, 0);
    cell.note = 61;
    cell.instr = 1;
    cell.volcmd = VolumeCommand::Volume;
    cell.vol = 64;
    cell.command = EffectCommand::SetSpeed;
    cell.param = 6;
    ASSERT_TRUE(PatternClipboard::Copy(b.Song(), 0, PatternCursor(0, 0, 0), PatternCursor(0, 0, 4)));
    const std::string text = PatternClipboard::FromSystemClipboard();
    // Note 61 is written C-5, then come instrument 01, volume v64 and effect A06. Selecting
    // columns 0 to 4 takes in the whole cell.
    EXPECT_EQ(text, ItHeader + "|C-501v64A06\r\n");
    EXPECT_EQ(PatternClipboard::GetSlot(0)->content, text);
    EXPECT_EQ(PatternClipboard::GetSlot(0)->description, u"1 rows, 1 channels (pattern 0)");

    // Back into another cell, it is the same cell.
    PatternEditPos pos;
    pos.row = 5;
    pos.channel = 2;
    // (The paste swaps in new cells for the pattern: the reference above goes with the old ones.)
    const PatternCell copied = cell;
    ASSERT_TRUE(Paste(b, text, PasteMode::Overwrite, pos));
    EXPECT_EQ(b.Cell(0, 5, 2), copied);
    EXPECT_EQ(m_LastRect, PatternRect(PatternCursor(5, 2, 0), PatternCursor(5, 2, 4)));
}

TEST_F(PatternClipboardTest, FieldsThatNeedCareRoundTrip)
{
    SongBuilder b = Song();
    // The instrument has two characters. Above 99 the first one runs on past '9' in ASCII: 123
    // splits into 12 and 3, and '0' + 12 is '<', giving "<3".
    b.Cell(0, 0, 0).instr = 123;
    b.Cell(0, 1, 0).volcmd = VolumeCommand::Volume;
    // 120 does not fit the two volume digits, so the volume is written as dots and comes back as
    // no volume command at all.
    b.Cell(0, 1, 0).vol = 120;
    b.Cell(0, 2, 0).command = EffectCommand::VolumeSlide;
    b.Cell(0, 3, 0).param = 0x40; // a parameter without its command is not copied
    const std::string body =
        PatternClipboard::GetPatternText(b.Song(), 0, PatternCursor(0, 0, 0), PatternCursor(3, 0, 4));
    EXPECT_EQ(body, "|...<3......\r\n|...........\r\n|........D..\r\n|...........\r\n");
    ASSERT_TRUE(Paste(b, ItHeader + body, PasteMode::Overwrite, PatternEditPos{10, 0xFFFF, 0, 1}));
    EXPECT_EQ(b.Cell(0, 10, 1).instr, 123);
    EXPECT_EQ(b.Cell(0, 11, 1).volcmd, VolumeCommand::None);
    EXPECT_EQ(b.Cell(0, 12, 1).command, EffectCommand::VolumeSlide);
    // A zero parameter is written as dots behind its letter, "D..", and dots read back as 0, so
    // nothing is lost.
    EXPECT_EQ(b.Cell(0, 12, 1).param, 0);
    EXPECT_EQ(b.Cell(0, 13, 1).param, 0);

    // A selection that starts at the parameter takes the letter along.
    b.Cell(0, 20, 0).command = EffectCommand::SetSpeed;
    b.Cell(0, 20, 0).param = 3;
    EXPECT_EQ(PatternClipboard::GetPatternText(b.Song(), 0, PatternCursor(20, 0, 4), PatternCursor(20, 0, 4)),
              "|        A03\r\n");
}

TEST_F(PatternClipboardTest, ControlEventsCarryTheirValuesWithinRange)
{
    SongBuilder b = Song(MOD_TYPE_NATIVE);
    // A control event uses the same eleven characters differently: "PC " or "PCs" as the note, two
    // digits for the instrument, then two decimal values of three digits. "05123999" is instrument
    // 5 with values 123 and 999.
    ASSERT_TRUE(Paste(b, "Zumbrel Tracker ZIK\r\n|PC 05123999\r\n|PCs05456AB1\r\n"));
    const PatternCell &pc = b.Cell(0, 0, 0);
    EXPECT_EQ(pc.note, Notes::PC);
    EXPECT_EQ(pc.instr, 5);
    EXPECT_EQ(pc.GetValueVolCol(), 123);
    EXPECT_EQ(pc.GetValueEffectCol(), 999);
    EXPECT_EQ(b.Cell(0, 1, 0).note, Notes::PCSmooth);
    EXPECT_EQ(b.Cell(0, 1, 0).GetValueVolCol(), 456);
    // "AB1" is no number.
    EXPECT_EQ(b.Cell(0, 1, 0).GetValueEffectCol(), 0);
    ASSERT_TRUE(Paste(b, "Zumbrel Tracker ZIK\r\n|PC 05123000\r\n"));
    // 1500 needs four digits where the text has three. It has to come back as 999, the largest
    // value that fits, and not as a cut-off 150 or 500.
    b.Cell(0, 0, 0).SetValueEffectCol(1500);
    const std::string text = PatternClipboard::GetHeader(b.Song()) +
                             PatternClipboard::GetPatternText(b.Song(), 0, PatternCursor(0, 0, 0), PatternCursor(0, 0, 4));
    ASSERT_TRUE(Paste(b, text, PasteMode::Overwrite, PatternEditPos{3, 0xFFFF, 0, 0}));
    EXPECT_EQ(b.Cell(0, 3, 0).GetValueEffectCol(), 999);
}

TEST_F(PatternClipboardTest, HeadersAndTags)
{
    SongBuilder b = Song();
    // Cut to three, upper-cased, and padded in front.
    const struct
    {
        const char *extension;
        const char *padded, *plain;
    } tags[] = {{"it", " IT", "IT"}, {"mod", "MOD", "MOD"}, {"zikm", "ZIK", "ZIK"}, {"xm", " XM", "XM"}, {"", "   ", ""}};
    for (const auto &tag : tags)
    {
        EXPECT_EQ(PatternClipboard::MakeFormatTag(tag.extension, true), tag.padded) << tag.extension;
        EXPECT_EQ(PatternClipboard::MakeFormatTag(tag.extension, false), tag.plain) << tag.extension;
    }
    // The header a copy writes is read back as its own format, and texts of older copies padded behind still are.
    SongBuilder xm = Song(MOD_TYPE_XM);
    EXPECT_EQ(PatternClipboard::GetHeader(xm.Song()), "Zumbrel Tracker  XM\r\n");
    // F20 tells the two formats apart: in XM, F with a parameter of 20 hex or more sets the tempo,
    // while in IT the letter F is a portamento. The header decides, not the type of the song
    // pasted into.
    EXPECT_TRUE(Paste(b, PatternClipboard::GetHeader(xm.Song()) + "|D-5.....F20\r\n"));
    EXPECT_EQ(b.Cell(0, 0, 0).command, EffectCommand::SetTempo) << "read with the XM letters";
    // A lower-case tag is fine; an unknown one is passed over for the next header.
    EXPECT_TRUE(Paste(b, "Zumbrel Tracker it\r\n|C-5..........\r\n"));
    EXPECT_EQ(b.Cell(0, 0, 0).note, 61);
    EXPECT_TRUE(Paste(b, "Zumbrel Tracker ABC\r\nZumbrel Tracker XM \r\n|D-5.....F20\r\n"));
    EXPECT_EQ(b.Cell(0, 0, 0).note, 63);
    EXPECT_EQ(b.Cell(0, 0, 0).command, EffectCommand::SetTempo);
    // With no known header after the unknown one the paste fails, as it does for a known header
    // followed by nothing but blanks.
    EXPECT_FALSE(Paste(b, "Zumbrel Tracker ABC\r\n|C-5........\r\n"));
    EXPECT_FALSE(Paste(b, "no header at all"));
    EXPECT_FALSE(Paste(b, "Zumbrel Tracker IT    \r\n   "));
}

TEST_F(PatternClipboardTest, MixPastesFillOnlyWhatIsEmpty)
{
    SongBuilder b = Song();
    b.Cell(0, 0, 0).instr = 7;
    const std::string text = ItHeader + "|D-5........\r\n";
    // MixPaste decides field by field: the note was empty and is filled, while instrument 7 stays.
    ASSERT_TRUE(Paste(b, text, PasteMode::MixPaste));
    EXPECT_EQ(b.Cell(0, 0, 0).note, 63);
    EXPECT_EQ(b.Cell(0, 0, 0).instr, 7);

    SongBuilder it = Song();
    it.Cell(0, 0, 0).instr = 7;
    // MixPasteIT decides by the whole cell: the instrument alone makes it occupied, so the note is
    // not pasted either.
    Paste(it, text, PasteMode::MixPasteIT);
    EXPECT_EQ(it.Cell(0, 0, 0).note, 0);
    EXPECT_EQ(it.Cell(0, 0, 0).instr, 7);
}

TEST_F(PatternClipboardTest, FloodPushAndOverflow)
{
    const std::string two = ItHeader + "|C-5........\r\n|D-5........\r\n";
    SongBuilder flood = Song();
    // The two rows repeat down to the end of the 64-row pattern, so even rows get 61 and odd rows
    // 63.
    ASSERT_TRUE(Paste(flood, two, PasteMode::PasteFlood));
    for (std::uint32_t r = 0; r < 64; ++r)
        EXPECT_EQ(flood.Cell(0, r, 0).note, r % 2 ? 63 : 61) << "row " << r;
    // Repeating a text without rows would never fill the pattern, so it has to be refused.
    EXPECT_FALSE(Paste(flood, ItHeader + "no rows here\r\n", PasteMode::PasteFlood));

    SongBuilder push = Song();
    // Each row is numbered by its instrument, row 10 holding 11. After one row is pushed in at row
    // 10, that 11 is found in row 11, row 63 holds the 63 from row 62, and the 64 of the last row
    // has dropped out.
    for (std::uint32_t r = 0; r < 64; ++r)
        push.Cell(0, r, 0).instr = static_cast<std::uint8_t>(r + 1);
    ASSERT_TRUE(Paste(push, ItHeader + "|C-5........\r\n", PasteMode::PushForward, PatternEditPos{10, 0xFFFF, 0, 0}));
    EXPECT_EQ(push.Cell(0, 10, 0).note, 61);
    EXPECT_EQ(push.Cell(0, 10, 0).instr, 0);
    EXPECT_EQ(push.Cell(0, 11, 0).instr, 11);
    EXPECT_EQ(push.Cell(0, 63, 0).instr, 63);

    // Sixteen rows at row 56 overflow into the pattern of the next order, past a skip item.
    std::string sixteen = ItHeader;
    // The instrument numbers the pasted rows from 00 to 15. Starting at row 56, row 63 takes
    // number 7, and numbers 8 to 15 go to rows 0 to 7 of the next pattern.
    for (int r = 0; r < 16; ++r)
        sixteen += "|C-5" + std::string(r < 10 ? "0" : "1") + std::to_string(r % 10) + "......\r\n";
    SongBuilder over = Song();
    over.Orders({0, kOrderSkip, 1});
    ASSERT_TRUE(Paste(over, sixteen, PasteMode::Overwrite, PatternEditPos{56, 0, 0, 0}, true));
    EXPECT_EQ(over.Cell(0, 63, 0).instr, 7);
    EXPECT_EQ(over.Cell(1, 0, 0).instr, 8);
    EXPECT_EQ(over.Cell(1, 7, 0).instr, 15);
    // The position moves along with the overflow: order 1 is the skip item, so it ends on order 2,
    // which plays pattern 1.
    EXPECT_EQ(m_LastPos.order, 2);
    EXPECT_EQ(m_LastPos.pattern, 1);
    // Without a next order the paste stops at the last row.
    SongBuilder last = Song();
    last.Orders({0});
    ASSERT_TRUE(Paste(last, sixteen, PasteMode::Overwrite, PatternEditPos{56, 0, 0, 0}, true));
    // Pattern 1 exists but no order leads to it, so it stays untouched. The paste still counts as
    // done although half of the rows were left out.
    EXPECT_EQ(last.Cell(1, 0, 0).note, 0);
}

TEST_F(PatternClipboardTest, OrdersWithTheirPatterns)
{
    SongBuilder b = Song();
    b.Pattern(5, 32).Pattern(7, 16).Orders({5, 5, 7});
    b.Note(5, 0, 0, 61).Note(7, 15, 3, 62);
    b->m_Patterns[7].SetName("Seven");
    b->m_Patterns[7].SetSignature(4, 8);
    ASSERT_TRUE(PatternClipboard::CopyOrders(b.Song(), 0, 2, false));
    const std::string text = PatternClipboard::FromSystemClipboard();
    // Patterns are renumbered by first use: 5 becomes 0 and 7 becomes 1, so orders 5,5,7 are
    // written as 0,0,1 and the text of pattern 5 appears once.
    EXPECT_TRUE(text.starts_with(ItHeader + "Orders: 0,0,1\r\nRows: 32\r\n|C-5"));
    EXPECT_NE(text.find("Rows: 16\r\nName: Seven\r\nSignature: 4/8\r\n|"), std::string::npos);
    EXPECT_EQ(PatternClipboard::GetSlot(0)->description, u"3 Patterns (0 to 2)");

    SongBuilder target = Song();
    target.Orders({0});
    ASSERT_TRUE(Paste(target, text, PasteMode::Overwrite, PatternEditPos{0, 0, 0, 0}));
    EXPECT_TRUE(m_OrdersChanged);
    const Sequence &sequence = target->m_Sequences();
    // The three items go in behind order 0, making four. The numbers in the text only link orders
    // to the patterns that follow, so the test compares the new indices with each other and
    // expects no fixed values.
    ASSERT_EQ(sequence.size(), 4u);
    const PATTERNINDEX first = sequence[1], second = sequence[3];
    EXPECT_EQ(sequence[2], first);
    EXPECT_NE(first, second);
    EXPECT_EQ(target->m_Patterns[first].GetNumRows(), 32u);
    EXPECT_EQ(target->m_Patterns[first].GetCell(0, 0).note, 61);
    EXPECT_EQ(target->m_Patterns[second].GetNumRows(), 16u);
    EXPECT_EQ(target->m_Patterns[second].GetName(), "Seven");
    EXPECT_EQ(target->m_Patterns[second].GetRowsPerMeasure(), 8u);
    EXPECT_EQ(target->m_Patterns[second].GetCell(15, 3).note, 62);
}

TEST_F(PatternClipboardTest, OrderItemsAlone)
{
    // No pattern text follows, so 3 and 4 are taken as they stand, although the song only has
    // patterns 0 and 1. From '+' and '-' one skip item remains in IT and nothing in XM.
    const std::string items = ItHeader + "Orders: 3,+,-,4";
    SongBuilder it = Song();
    it.Orders({0});
    ASSERT_TRUE(Paste(it, items, PasteMode::Overwrite, PatternEditPos{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<PATTERNINDEX>(it->m_Sequences().begin(), it->m_Sequences().end()),
              (std::vector<PATTERNINDEX>{0, 3, kOrderSkip, 4}));

    SongBuilder xm = Song(MOD_TYPE_XM);
    xm.Orders({0});
    ASSERT_TRUE(Paste(xm, items, PasteMode::Overwrite, PatternEditPos{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<PATTERNINDEX>(xm->m_Sequences().begin(), xm->m_Sequences().end()),
              (std::vector<PATTERNINDEX>{0, 3, 4}));
}

TEST_F(PatternClipboardTest, ChannelAndPatternClipboards)
{
    SongBuilder b = Song();
    b.Note(0, 3, 2, 70);
    ASSERT_TRUE(PatternClipboard::CopyChannelOrPattern(b.Song(), 0, 2));
    // Source and target channel may differ: channel 2 of pattern 0 lands in channel 0 of pattern
    // 1, on the same row.
    EXPECT_TRUE(PatternClipboard::PasteChannelOrPattern(b.Song(), 1, 0));
    EXPECT_EQ(b.Cell(1, 3, 0).note, 70);
    // The system clipboard is left alone.
    EXPECT_TRUE(PatternClipboard::FromSystemClipboard().empty());
    EXPECT_FALSE(PatternClipboard::CopyChannelOrPattern(b.Song(), 9, 0));
}

TEST_F(PatternClipboardTest, SlotsFollowTheirCount)
{
    PatternClipboard::SetClipboardCount(4);
    PatternClipboard::SetActiveSlot(3);
    PatternClipboard::SetSlotDescription(1, u"mine");
    PatternClipboard::SetClipboardCount(2);
    // The active slot has to stay within the count: 3 is pulled back to 1, the last slot of two.
    // Slots below the new count keep their descriptions.
    EXPECT_EQ(PatternClipboard::GetActiveSlot(), 1u);
    EXPECT_EQ(PatternClipboard::GetSlot(1)->description, u"mine");
    PatternClipboard::SetClipboardCount(0);
    // With a count of zero even slot 0 is null, so callers have to check the pointer.
    EXPECT_EQ(PatternClipboard::GetSlot(0), nullptr);
    SongBuilder b = Song();
    // Without a slot a copy still reaches the system clipboard.
    EXPECT_TRUE(PatternClipboard::Copy(b.Song(), 0, PatternCursor(0, 0, 0), PatternCursor(0, 0, 0)));
    PatternClipboard::SetClipboardCount(1);
}

TEST_F(PatternClipboardTest, CutTextsNeverReadPastTheirEnd)
{
    SongBuilder b = Song();
    b.Note(0, 0, 0, 61, 12);
    b.Cell(0, 0, 0).command = EffectCommand::VolumeSlide;
    b.Cell(0, 0, 0).param = 0x12;
    ASSERT_TRUE(PatternClipboard::CopyOrders(b.Song(), 0, 1, false));
    const std::string text = PatternClipboard::FromSystemClipboard();
    // Tries each prefix from the empty text to the full one, so cuts fall inside the header, the
    // order list, the row count and the cells. Paste results are ignored, as a short prefix may
    // rightly fail. The five modes share one target, so its order list can grow from paste to
    // paste but must stay within the format's limit.
    for (std::size_t length = 0; length <= text.size(); ++length)
    {
        SongBuilder target = Song();
        for (const PasteMode mode : {PasteMode::Overwrite, PasteMode::MixPaste, PasteMode::MixPasteIT,
                                     PasteMode::PasteFlood, PasteMode::PushForward})
            Paste(target, std::string_view(text).substr(0, length), mode, PatternEditPos{0, 0, 0, 0}, true);
        EXPECT_LE(target->m_Sequences().size(), target->GetModSpecifications().maxOrders);
    }
}
