/*
 * Paints the pattern view into images off screen and checks the result in two ways: by the colour
 * of single pixels, and by the recorded glyph copies, which tell where in the font each element
 * came from and in which colours. The fixture's helpers turn a screen row and channel into pixel
 * positions through the view's geometry. Two tests drive the row buffer alone, with and without
 * the processor's wider copies. One compares partly repainted frames with whole ones.
 */
#include "common/ProcessorInfo.h"
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/ButtonFace.h"
#include "zikdesk/pattern/PatternPalette.h"
#include "zikdesk/pattern/PatternTexts.h"

#include <QImage>
#include <QPainter>

#include <functional>
#include <utility>
#include <vector>

namespace
{

class PatternDrawTest : public PatternViewTest
{
protected:
    // Paints the whole view, recording the glyph copies.
    QImage Paint()
    {
        // Clears the list so that it holds the copies of one frame. The recorder is detached again
        // after rendering, and paints made elsewhere add nothing.
        m_Copies.clear();
        m_View->m_GlyphRecorder = &m_Copies;
        QImage image(800, 400, QImage::Format_RGB32);
        m_View->render(&image);
        m_View->m_GlyphRecorder = nullptr;
        return image;
    }
    // The copies of one screen row whose destination lies in [x0, x1) of the row buffer.
    std::vector<PatternRowImage::Copy> CopiesAt(std::uint32_t row, std::int32_t x0, std::int32_t x1) const
    {
        const PatternGeometry &g = m_View->Geometry();
        std::vector<PatternRowImage::Copy> out;
        // Copies four pixels wide are channel separators. Leaving them out lets tests count the
        // copies of a cell's elements alone.
        for (const auto &c : m_Copies)
            if (c.rowY == g.headerHeight + static_cast<std::int32_t>(row) * g.rowHeight && c.x >= x0 && c.x < x1 &&
                c.w != 4)
                out.push_back(c);
        return out;
    }
    // Reads the pixel one to the right of the channel's left edge, so it shows the background the
    // note element was drawn on. Rows count from the top of the view.
    QRgb Background(const QImage &image, std::uint32_t row, std::uint32_t channel) const
    {
        const PatternGeometry &g = m_View->Geometry();
        // The last pixel line of a row is background in every glyph.
        return image.pixel(g.headerWidth + static_cast<int>(channel) * g.channelWidth + 1,
                           g.headerHeight + static_cast<int>(row) * g.rowHeight + g.rowHeight - 1);
    }
    // Looks the colour up through the palette built from the view's own options, so tests name a
    // slot and don't depend on the colour values in use.
    QRgb Slot(std::uint8_t index) const { return BuildRowPalette(m_View->Options().colors)[index]; }

    std::vector<PatternRowImage::Copy> m_Copies;
};

// Each element reaches to the offset of the next, the note from 0 to 20. The parameter ends at 88,
// where the four-pixel separator begins, and a channel is 92 pixels wide in all.
constexpr std::int32_t Instr = 20, Vol = 40, Fx = 64, Param = 73; // element offsets of the large font

} // namespace

TEST_F(PatternDrawTest, RowHighlightsFollowBeatsAndMeasures)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 40);
    song.Orders({0});
    const std::uint32_t setup = PatternViewOptions::PrimaryHighlight | PatternViewOptions::SecondaryHighlight;
    // No beat length and 16 rows to a measure: rows 0 and 16 are highlighted, and row 4 must not
    // count as a beat.
    song->m_Patterns[0].SetSignature(0, 16);
    Start(song.Song(), setup);
    // Keeps the cursor row away from the rows under test, since its own background would cover
    // their highlight.
    m_View->SetCurrentRow(25);
    QImage image = Paint();
    for (const std::uint32_t row : {0u, 16u})
        EXPECT_EQ(Background(image, row, 0), Slot(PatternColor::Highlight)) << row;
    for (const std::uint32_t row : {4u, 8u, 1u})
        EXPECT_EQ(Background(image, row, 0), Slot(PatternColor::Background)) << row;

    song->m_Patterns[0].SetSignature(4, 0);
    // The signature was changed directly in the pattern, so the view has to be told to repaint.
    m_View->RepaintAll();
    image = Paint();
    for (const std::uint32_t row : {0u, 4u, 8u})
        EXPECT_EQ(Background(image, row, 0), Slot(PatternColor::BeatRow)) << row;
    EXPECT_EQ(Background(image, 5, 0), Slot(PatternColor::Background));
}

TEST_F(PatternDrawTest, FocusedCursorRowWinsOverThePlayRow)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 16);
    song.Orders({0});
    Start(song.Song());
    m_View->SetCurrentRow(3);
    // Cursor and play position share row 3, so two backgrounds compete for it; the focus alone
    // decides between them below.
    m_View->SetPlayCursor(0, 3, 0);
    m_View->SetStatus(CViewPattern::psFocussed, true);
    // Channel 1: the cursor cell itself shows as the one-cell selection.
    EXPECT_EQ(Background(Paint(), 3, 1), Slot(PatternColor::ActiveRowBackground));
    m_View->SetStatus(CViewPattern::psFocussed, false);
    EXPECT_EQ(Background(Paint(), 3, 1), Slot(PatternColor::PlayCursorBackground));
}

TEST_F(PatternDrawTest, SelectedEmptyCellIsOneBlankGlyph)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 16);
    song.Orders({0});
    Start(song.Song());
    // Columns 0 to 4 make up a whole cell. It is empty and selected throughout, so a single blank
    // copy of 92 - 4 = 88 pixels covers it and leaves the separator out.
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(2, 0, 4));
    QImage image = Paint();
    const auto whole = CopiesAt(2, 0, 92);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].w, 92 - 4);
    EXPECT_EQ(whole[0].background, PatternColor::SelectionBackground);
    EXPECT_EQ(Background(image, 2, 0), Slot(PatternColor::SelectionBackground));

    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(2, 0, 1));
    Paint();
    EXPECT_GT(CopiesAt(2, 0, 92).size(), 1u) << "a partly selected cell is drawn element by element";
}

TEST_F(PatternDrawTest, ValuesPickTheirGlyphs)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 8);
    song.Orders({0});
    song.Note(0, 0, 0, 61, 100);
    song.Note(0, 1, 0, 61, 255);
    song.Note(0, 2, 0, 130);
    PatternCell &pc = song.Cell(0, 3, 0);
    pc.note = Notes::PC;
    pc.SetValueEffectCol(1234);
    Start(song.Song());
    Paint();
    const PatternFont &f = PatternFont::BuiltinLarge();
    // Instruments from 100 up are drawn as a two-digit glyph and a digit. The two-digit glyphs
    // start at 10 and follow each other every 13 lines, so "25" of 255 is number 25 - 10 = 15.
    const auto hundred = CopiesAt(0, Instr, Vol);
    ASSERT_EQ(hundred.size(), 2u);
    EXPECT_EQ(hundred[0].sx, f.twoDigitX - 1);
    EXPECT_EQ(hundred[0].sy, f.twoDigitY); // "10"
    EXPECT_EQ(hundred[1].sy, f.digitY);    // "0"
    const auto top = CopiesAt(1, Instr, Vol);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].sy, f.twoDigitY + 15 * 13); // "25"
    EXPECT_EQ(top[1].sy, f.digitY + 5 * 13);     // "5"

    // Note 130 lies beyond the highest octave the glyphs can name. Its name is still worked out,
    // (130 - 1) % 12 = 9 being A, but the octave shows as "?", the glyph that follows the 13
    // letters N to Z.
    const auto note = CopiesAt(2, 0, Instr);
    ASSERT_EQ(note.size(), 2u);
    EXPECT_EQ(note[0].sy, f.noteY + 10 * 13);     // "A-"
    EXPECT_EQ(note[1].sy, f.letterNZY + 13 * 13); // "?"

    // The cell was given 1234 but three digits can show no more than 999, so three nines are
    // expected. The first of the four copies isn't checked.
    const auto value = CopiesAt(3, Fx, 92);
    ASSERT_EQ(value.size(), 4u);
    EXPECT_EQ(value[1].sy, f.digitY + 9 * 13);
    EXPECT_EQ(value[2].sy, f.digitY + 9 * 13);
    EXPECT_EQ(value[3].sy, f.digitY + 9 * 13);
}

TEST_F(PatternDrawTest, InvalidProTrackerNotesShowInTheirColour)
{
    SongBuilder song(MOD_TYPE_MOD, 4);
    song.Pattern(0, 8);
    song.Orders({0});
    song.Note(0, 0, 0, 48);
    song.Note(0, 1, 0, 49);
    song.Note(0, 2, 0, 85);
    // Makes the ProTracker note range apply. The notes sit at its borders: 48 is just below it, 49
    // is its first note, and 85 is three octaves further on and outside again.
    song->m_SongFlags |= SongFlag::ProTrackerMode;
    Start(song.Song(), PatternViewOptions::EffectHighlight);
    // Moves the cursor off the three rows whose colours are read.
    m_View->SetCurrentRow(7);
    Paint();
    const std::uint8_t expected[] = {PatternColor::InvalidNote, PatternColor::Note, PatternColor::InvalidNote};
    for (std::uint32_t row = 0; row < 3; ++row)
    {
        const auto copies = CopiesAt(row, 0, Instr);
        ASSERT_FALSE(copies.empty());
        EXPECT_EQ(copies[0].text, expected[row]) << row;
    }
}

TEST_F(PatternDrawTest, UnchangedElementsAreNotCopiedAgain)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 8);
    song.Orders({0});
    for (std::uint32_t row = 0; row < 8; ++row)
        song.Note(0, row, 0, 0, 0, EffectCommand::SetSpeed, 6);
    Start(song.Song());
    m_View->SetCurrentRow(7);
    Paint();
    // Every row holds the same effect. The letter is taken over from the row above and needs no
    // copy, while the parameter's two digits are copied in each row even though they are equal
    // too.
    for (std::uint32_t row = 2; row < 6; ++row)
    {
        EXPECT_EQ(CopiesAt(row, Fx, Param).size(), 0u) << "letter, row " << row;
        EXPECT_EQ(CopiesAt(row, Param, 92).size(), 2u) << "parameter, row " << row;
    }
}

TEST_F(PatternDrawTest, BuiltinGlyphsReachTheScreen)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 8);
    song.Orders({0});
    song.Note(0, 1, 0, 61, 1);
    Start(song.Song());
    const QImage image = Paint();
    const PatternGeometry &g = m_View->Geometry();
    // Counts pixels of the text colour within the 20-pixel note element of screen row 1. The limit
    // is loose, so it asks for a visible note and not for an exact glyph shape.
    int ink = 0;
    for (int x = g.headerWidth; x < g.headerWidth + 20; ++x)
        for (int y = 0; y < g.rowHeight; ++y)
            ink += image.pixel(x, g.headerHeight + g.rowHeight + y) == Slot(PatternColor::Text);
    EXPECT_GT(ink, 20) << "the note C-5 shows in ink";
    // The separator uses the three separator colours.
    EXPECT_EQ(image.pixel(g.headerWidth + 88, g.headerHeight + 2), Slot(PatternColor::SeparatorHighlight));
    EXPECT_EQ(image.pixel(g.headerWidth + 91, g.headerHeight + 2), Slot(PatternColor::SeparatorShadow));
}

TEST_F(PatternDrawTest, RowNumbersAndHeadersShowTheFaceTheirStateAsksFor)
{
    // The faces are kept between paints: each must still be the face its text and state draw, and a new state a
    // new face.
    SongBuilder song(MOD_TYPE_IT, 3);
    song.Pattern(0, 8);
    song.Orders({0});
    Start(song.Song());
    const PatternGeometry &g = m_View->Geometry();
    // Draws the expected face on its own into an image of the same size and format and at the same
    // place, so the two cut-outs can be compared pixel by pixel.
    const auto expect = [&](const QImage &painted, const QRect &rect, bool disabled, const std::string &text,
                            int alignment, const char *what)
    {
        QImage direct(painted.size(), painted.format());
        direct.fill(Qt::black);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&direct);
            DrawButtonFace(painter, rect, false, disabled, text, alignment);
        }
        EXPECT_EQ(painted.copy(rect), direct.copy(rect)) << what;
    };
    const QRect header1(g.headerWidth + g.channelWidth, 0, g.channelWidth, 16);
    const std::string label1 = ChannelHeaderText(1, "", g.detailLevel, false);
    // The first pass draws the faces and the second may reuse the kept ones; both must look the
    // same as a face drawn afresh.
    for (int pass = 0; pass < 2; ++pass)
    {
        const QImage image = Paint();
        for (std::uint32_t row : {0u, 5u})
            expect(image, QRect(0, g.headerHeight + static_cast<int>(row) * g.rowHeight, g.headerWidth, g.rowHeight),
                   false, RowNumberText(row, 0, false), Qt::AlignCenter, "row number");
        expect(image, header1, false, label1, Qt::AlignTop | Qt::AlignHCenter, "channel header");
    }
    // Text and rectangle stay as they were and only the state changes, so a face looked up by its
    // text alone would come out wrong here.
    song->m_ChannelSettings[1].flags |= ChannelSettings::FlagMute;
    m_View->RepaintAll();
    expect(Paint(), header1, true, label1, Qt::AlignTop | Qt::AlignHCenter, "muted channel header");
}

TEST(PatternRowImage, EveryWidthCopiesExactlyItsPixelsInTheTwoColours)
{
    // A glyph strip of ink (0) and background (any other value), copied at every width from 1 to 20 and every
    // start: each copy sets its own pixels and nothing to either side of them. (Four pixels wide is the channel
    // separator, whose own colours the other tests see.)
    GlyphImage glyphs;
    glyphs.width = 24;
    glyphs.height = 2;
    glyphs.pixels.resize(48);
    // As 7 leaves a remainder of 1 when divided by 3, each third pixel is ink: 0, 3, 6 and so on.
    // The rest run through values from 1 to 15, to show that anything but 0 counts as background.
    for (std::size_t i = 0; i < glyphs.pixels.size(); ++i)
        glyphs.pixels[i] = (i * 7) % 3 == 0 ? 0 : static_cast<std::uint8_t>(1 + i % 15);
    PatternPaletteColors palette{};
    // Gives each palette entry its own opaque colour, so a pixel drawn with the wrong entry is
    // noticed.
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = 0xFF000000u | static_cast<QRgb>(i * 0x010203u);
    PatternRowImage row;
    row.SetSize(64, 2);
    row.SetPalette(palette);
    row.SetColors(5, 9);
    constexpr QRgb Untouched = 0xFF123456u;
    // With the processor's wider copies and without them ("noAssembly").
    for (const bool plain : {false, true})
    {
        if (plain)
            zik::ProcessorInfo::DisableProcessorSpecificCode();
        // Makes the blits go to the row's own buffer, which is the image read below.
        row.Untarget();
        for (std::int32_t w = 1; w <= 20; ++w)
            for (std::int32_t sx = 0; w != 4 && sx + w <= glyphs.width; sx += 5)
            {
                // The buffer is handed out as const. It is filled with a marker colour all the
                // same, because only then does a pixel written outside the copy show.
                QImage &image = const_cast<QImage &>(row.Image());
                image.fill(Untouched);
                row.Blit(10, w, 2, sx, 0, glyphs);
                // Copies cover x from 10 to at most 29, so ten pixels on either side are checked
                // for stray writes.
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 40; ++x)
                    {
                        QRgb want = Untouched;
                        if (x >= 10 && x < 10 + w)
                            want = glyphs.At(sx + x - 10, y) == 0 ? palette[5] : palette[9];
                        ASSERT_EQ(image.pixel(x, y), want)
                            << "width " << w << " from " << sx << " at " << x << "," << y << (plain ? " plain" : "");
                    }
            }
    }
    // Brings the processor's copies back for the tests that run later in the same process.
    zik::ProcessorInfo::Detect();
}

TEST(PatternRowImage, AGlyphTallerThanItsTargetStopsAtTheTargetsLastLine)
{
    // The small font's glyphs are taller than its rows: a row built in place must not reach into the next one.
    GlyphImage glyphs;
    glyphs.width = 16;
    glyphs.height = 4;
    // All ink, so each written pixel takes palette entry 1 and differs from the marker colour.
    glyphs.pixels.assign(64, 0);
    PatternPaletteColors palette{};
    palette[1] = 0xFF0000FFu;
    PatternRowImage row;
    row.SetSize(32, 4);
    row.SetPalette(palette);
    row.SetColors(1, 0);
    constexpr QRgb Untouched = 0xFF123456u;
    for (const bool plain : {false, true})
    {
        if (plain)
            zik::ProcessorInfo::DisableProcessorSpecificCode();
        for (const std::int32_t w : {5, 8, 9, 12, 16})
        {
            QImage target(24, 4, QImage::Format_RGB32);
            target.fill(Untouched);
            row.Target(reinterpret_cast<QRgb *>(target.bits()), target.bytesPerLine() / 4, 0, 24, 2);
            // Asks for all four glyph lines; the two beyond the target must be dropped at each
            // width.
            row.Blit(2, w, 4, 0, 0, glyphs);
            // The target image ends with this loop pass, so the row must let go of its memory
            // first.
            row.Untarget();
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 24; ++x)
                    ASSERT_EQ(target.pixel(x, y), y < 2 && x >= 2 && x < 2 + w ? palette[1] : Untouched)
                        << "width " << w << " at " << x << "," << y << (plain ? " plain" : "");
        }
    }
    zik::ProcessorInfo::Detect();
}

TEST_F(PatternDrawTest, RepaintsOfWhatChangedShowAsAWholeFrameWouldInPlaceAndThroughTheRowBuffer)
{
    // A plain 32-bit image gets its rows built in place, where the row above holds what a row keeps; another format
    // takes the row buffer. After each change only the region the view asked to repaint is painted over the old
    // frame: it must then read as a whole frame of the new state does, in both ways and alike. Runs of equal
    // elements, highlighted rows and a channel cut by the right edge make rows keep parts of the row above.
    SongBuilder song(MOD_TYPE_IT, 10);
    song.Pattern(0, 32);
    song.Orders({0});
    // Channel 0 is the same in all rows, channel 1 repeats after five, channel 3 is filled in each
    // third row, and channel 8 changes slowly. Rows so differ from the one above in some elements
    // and agree in others.
    for (std::uint32_t row = 0; row < 32; ++row)
    {
        song.Note(0, row, 0, 61, 1, EffectCommand::SetSpeed, 6);
        song.Note(0, row, 1, static_cast<std::uint8_t>(1 + row % 5), 2);
        if (row % 3 == 0)
            song.Note(0, row, 3, 50, static_cast<std::uint8_t>(1 + row / 8), EffectCommand::Tremolo, 0x80);
        song.Note(0, row, 8, 70, 3, EffectCommand::Tremolo, static_cast<std::uint8_t>(row / 4));
        song.Cell(0, row, 8).volcmd = VolumeCommand::Volume;
        song.Cell(0, row, 8).vol = static_cast<std::uint8_t>(row / 2);
    }
    Start(song.Song(), PatternViewOptions::PrimaryHighlight | PatternViewOptions::SecondaryHighlight |
                           PatternViewOptions::EffectHighlight);
    m_View->SetCurrentRow(2);
    // Switches recording on, without which the edits among the changes would leave the cells as
    // they are.
    m_View->OnModViewMsg(11, 1);
    QWidget *viewport = m_View->viewport();
    const auto whole = [&](QImage::Format format)
    {
        QImage image(viewport->size(), format);
        image.fill(Qt::black);
        viewport->render(&image);
        return image;
    };
    // The changes run in this order on one view and build on each other: the clearing, for one,
    // works on the selection made just before it.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"a selection", [&] { m_View->SetSelectionRect(PatternCursor(4, 1, 2), PatternCursor(9, 3, 1)); }},
        {"an edit of the selected cells", [&] { m_View->OnClearSelection(false); }},
        {"an edited note in a run of equal ones",
         [&]
         {
             m_View->EditCells(PatternCursor(20, 0, 0), PatternCursor(20, 0, 0), "Note",
                               [](Pattern &pattern) { pattern.GetCell(20, 0).note = 62; });
         }},
        {"a moved cursor", [&] { m_View->SetCurrentRow(12); }},
        {"a play row", [&] { m_View->SetPlayCursor(0, 6, 0); }},
        {"the play row moving on", [&] { m_View->SetPlayCursor(0, 7, 0); }},
        {"a selection into the channel the edge cuts",
         [&] { m_View->SetSelectionRect(PatternCursor(14, 6, 3), PatternCursor(18, 8, 4)); }},
    };
    // These two frames are kept through the whole loop and never painted anew in full, so a pixel
    // left stale by one change still shows after the next.
    QImage inPlace = whole(QImage::Format_RGB32), buffered = whole(QImage::Format_ARGB32);
    ASSERT_EQ(inPlace, buffered.convertToFormat(QImage::Format_RGB32));
    for (const auto &[what, change] : changes)
    {
        std::vector<QRect> invalidated;
        // The recorder points to a list that lives for one loop pass, so it is detached as soon as
        // the change is done.
        m_View->m_InvalidateRecorder = &invalidated;
        change();
        m_View->m_InvalidateRecorder = nullptr;
        QRegion region;
        for (const QRect &r : invalidated)
            region += r;
        // An empty region has to stop the test, because render takes it to mean the whole widget
        // and would hide the missing repaint.
        ASSERT_FALSE(region.isEmpty()) << what;
        // The region lands where it lies: render puts its bounding box at the offset given.
        for (QImage *frame : {&inPlace, &buffered})
            viewport->render(frame, region.boundingRect().topLeft(), region);
        const QImage expected = whole(QImage::Format_RGB32);
        EXPECT_EQ(inPlace, expected) << what << ", in place";
        EXPECT_EQ(buffered.convertToFormat(QImage::Format_RGB32), expected) << what << ", through the row buffer";
        EXPECT_EQ(whole(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32), expected)
            << what << ", whole frames alike";
    }
}
