/*
 * Checks small desktop helpers one by one: priority words, display names, palette bitmaps, opening
 * of paths, the error box and button drawing. Calls that would reach outside the test are caught
 * on the way: settings live in a memory backend, opened URLs go to a recording slot and message
 * boxes to a recording presenter. Drawing goes into images and buffers whose pixels are then read
 * back. The URL handlers and the presenter are global to the process, so each test that sets them
 * also takes them away again.
 */
#include "zikdesk/ButtonFace.h"
#include "zikdesk/DisplayNames.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/PaletteBitmap.h"
#include "zikdesk/ProcessPriority.h"
#include "zikdesk/ShellHelpers.h"

#include "common/Resources.h"
#include "tests/common/FileTestFolder.h"
#include "tests/settings/MemoryBackend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QUrl>

#include <gtest/gtest.h>

#include <variant>

namespace
{

TEST(ProcessPriority, WordsAreExactAndEverythingElseIsNormal)
{
    // Each pair is checked in both directions, so a word that is written reads back as the same
    // class.
    const struct
    {
        const char16_t *text;
        ProcessPriorityClass priorityClass;
    } words[] = {{u"idle", IDLE_PRIORITY_CLASS},     {u"below", BELOW_NORMAL_PRIORITY_CLASS},
                 {u"normal", NORMAL_PRIORITY_CLASS}, {u"above", ABOVE_NORMAL_PRIORITY_CLASS},
                 {u"high", HIGH_PRIORITY_CLASS},     {u"realtime", REALTIME_PRIORITY_CLASS}};
    for (const auto &w : words)
    {
        EXPECT_EQ(ProcessPriorityFromText(w.text), w.priorityClass);
        EXPECT_EQ(ProcessPriorityToText(w.priorityClass), w.text);
    }
    // Case counts: "High" is not "high" and falls back to normal, as does an empty text. An
    // unknown class is likewise written as "normal".
    EXPECT_EQ(ProcessPriorityFromText(u"High"), NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(ProcessPriorityFromText(u""), NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(ProcessPriorityToText(0x1234), u"normal");
    // Nice values run the other way round: 19 yields the most to other processes, -20 the least.
    EXPECT_EQ(NiceValueOf(IDLE_PRIORITY_CLASS), 19);
    EXPECT_EQ(NiceValueOf(REALTIME_PRIORITY_CLASS), -20);
    // The setting is kept as text, so a stored number is a type error and not a priority.
    EXPECT_THROW(SettingConverter<ProcessPriorityClass>::From(SettingValue(std::int32_t(0x80))),
                 std::bad_variant_access);

    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    EXPECT_EQ(conf.Read<ProcessPriorityClass>(u"Misc", u"ProcessPriorityClass", NORMAL_PRIORITY_CLASS),
              NORMAL_PRIORITY_CLASS);
    // The default, too, is held in its text form, the one that would be written to the settings.
    EXPECT_EQ(conf.Find(SettingPath(u"Misc", u"ProcessPriorityClass"))->defaultValue, SettingValue(u"normal"));
}

TEST(DisplayNames, ResamplingModes)
{
    // The detail picks the wording, as "Sinc + LP" for 1 and "Sinc + Low-Pass" for 2 in mode 3,
    // and the flag adds the tap count, with "tap" in the singular for one. Mode 9 is unknown and
    // gives an empty name with 0 taps, not a failure.
    const struct
    {
        std::uint32_t mode;
        int detail;
        bool taps;
        const char16_t *name;
    } cases[] = {
        {3, 2, true, u"Sinc + Low-Pass (8 taps)"},
        {0, 1, true, u"None (1 tap)"},
        {0, 2, false, u"No Interpolation"},
        {3, 1, false, u"Sinc + LP"},
        {2, 1, true, u"Cubic (4 taps)"},
        {4, 2, true, u"Sinc (8 taps)"},
        {9, 1, true, u" (0 taps)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResamplingModeDisplayName(c.mode, c.detail, c.taps), c.name);
}

TEST(DisplayNames, MidiPortsShowTheUsersNameAndTheDeviceOnce)
{
    zik::test::MemoryBackend backend;
    // The key is the device's name and the value the name the user gave it. When both are the
    // same, or nothing is stored, the name appears once without brackets. Inputs and outputs have
    // sections of their own, so "USB MIDI" can be "Keyboard" in one and "Synth" in the other.
    backend.stored[SettingPath(u"MIDI Input Ports", u"Same")] = SettingValue(u"Same");
    backend.stored[SettingPath(u"MIDI Input Ports", u"USB MIDI")] = SettingValue(u"Keyboard");
    backend.stored[SettingPath(u"MIDI Output Ports", u"USB MIDI")] = SettingValue(u"Synth");
    SettingsContainer conf(&backend);
    EXPECT_EQ(MidiPortDisplayName(conf, u"Same", true), u"Same");
    EXPECT_EQ(MidiPortDisplayName(conf, u"Unnamed", true), u"Unnamed");
    EXPECT_EQ(MidiPortDisplayName(conf, u"USB MIDI", true), u"Keyboard (USB MIDI)");
    EXPECT_EQ(MidiPortDisplayName(conf, u"USB MIDI", true, false), u"Keyboard");
    EXPECT_EQ(MidiPortDisplayName(conf, u"USB MIDI", false), u"Synth (USB MIDI)");
}

// A 4-bit image of 8 x 3 pixels whose pixel values are their column numbers, rows bottom-up.
std::vector<std::uint8_t> ColumnImage(int height = 3)
{
    // 40 bytes of header, 16 colours of 4 bytes, then three rows of 4 bytes, as 8 pixels of 4 bits
    // fill 4 bytes without padding. The data holds three rows whatever `height` says, which lets a
    // test build a header that promises too much.
    std::vector<std::uint8_t> data(40 + 64 + 4 * 3, 0);
    const std::uint32_t header[] = {40, 8, static_cast<std::uint32_t>(height)};
    std::memcpy(data.data(), header, sizeof(header));
    // Low bytes of the two 16-bit fields after the height: one plane, 4 bits per pixel.
    data[12] = 1;
    data[14] = 4;
    for (int row = 0; row < 3; ++row)
    {
        // Two pixels share a byte, the left one in the high half: columns 2 and 3 give 0x23. The
        // pixels start at 104, after header and colours.
        for (int col = 0; col < 8; col += 2)
            data[104 + 4 * row + col / 2] = static_cast<std::uint8_t>(col << 4 | (col + 1));
    }
    return data;
}

TEST(PaletteBitmap, StridesArePowersOfTwoFromFour)
{
    // Widths are rounded up to a power of two of at least 4: 5 becomes 8, 8 stays, 9 becomes 16. A
    // row's offset can then be had by shifting with m_Shift.
    const std::pair<std::uint32_t, std::uint32_t> strides[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {200, 256}};
    for (const auto &[width, stride] : strides)
    {
        PaletteBitmap bitmap;
        bitmap.SetSize(width, 2);
        EXPECT_EQ(bitmap.m_Width, stride);
        EXPECT_EQ(1u << bitmap.m_Shift, stride);
        EXPECT_EQ(bitmap.m_Pixels.size(), 2 * stride);
    }
}

TEST(PaletteBitmap, BlitsThroughTheColourMapAndClips)
{
    const auto data = ColumnImage();
    const auto font = ParsePaletteBitmap(data.data(), data.size());
    ASSERT_NE(font, nullptr);
    PaletteBitmap bitmap;
    bitmap.SetSize(4, 2);
    // Entry i gives 100 + i, so a result tells which glyph column it came from.
    for (std::uint8_t i = 0; i < 16; ++i)
        bitmap.m_ColorMap[i] = static_cast<std::uint8_t>(100 + i);
    bitmap.m_TextColor = 7;
    bitmap.m_ColorOffset = 128;

    // Starting two columns left of the bitmap: only glyph columns 3 and 4 are visible, at columns 0 and 1.
    bitmap.BlitText4Bit(-2, 4, 5, 1, 0, font.get());
    // The four columns from glyph column 1 on are 1 to 4, and the first two fall off the left
    // edge. Column 3 maps to 103, and the colour offset of 128 makes it 231.
    const std::uint8_t top[] = {128 + 103, 128 + 104, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(top), std::end(top), bitmap.m_Pixels.begin() + 4)) << "top row is stored last";
    EXPECT_EQ(bitmap.m_Pixels[0], 128 + 103) << "two rows of the bitmap, not five";

    bitmap.BlitText4Bit(3, 9, 1, 0, 0, font.get()); // cut at the right edge
    // Nine columns were asked for, but only bitmap column 3 is left, at index 4 + 3 in the top
    // row.
    EXPECT_EQ(bitmap.m_Pixels[7], 128 + 7) << "column 0 of the glyph maps through entry 0, the text colour";
    bitmap.BlitText4Bit(4, 1, 1, 0, 0, font.get()); // right of the bitmap: nothing
    bitmap.BlitText4Bit(0, 1, 1, 0, 0);             // no default font: nothing
}

TEST(PaletteBitmap, ImagesFromResourcesAreChecked)
{
    // Static, because the registration is given only a view of the bytes. The image is declared
    // first and so is destroyed last.
    static const auto image = ColumnImage();
    static const zik::ResourceRegistration registration(std::uint16_t(30303), "BITMAP",
                                                        std::as_bytes(std::span(image.data(), image.size())));
    const auto font = LoadPaletteBitmapResource(30303);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Width(), 8u);
    EXPECT_EQ(font->Height(), 3u);
    EXPECT_EQ(LoadPaletteBitmapResource(30304), nullptr);
    // Four rows would need 40 + 64 + 16 = 120 bytes, and there are 116.
    const auto tall = ColumnImage(4); // says four rows, holds three
    EXPECT_EQ(ParsePaletteBitmap(tall.data(), tall.size()), nullptr);
    // 100 bytes end inside the colour table, before the first pixel.
    EXPECT_EQ(ParsePaletteBitmap(image.data(), 100), nullptr);
}

// QDesktopServices calls its handler by name through the meta-object, so this needs Q_OBJECT and a
// slot. That is also why the .moc file is included at the end.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl &url) { opened.push_back(url); }
};

class ShellOpenTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        // With "file" taken over as well, opening a folder starts no file manager.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, &m_Recorder, "Open");
    }
    void TearDown() override
    {
        // The handlers must go before m_Recorder does, as they point to it.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
        FileTestFolder::TearDown();
    }
    UrlRecorder m_Recorder;
};

TEST_F(ShellOpenTest, OpensFoldersAndWebAddressesOnly)
{
    WriteFile("song.it", "IMPM");
    EXPECT_TRUE(ShellOpenPath(u"https://example.org/quaviro"));
    EXPECT_TRUE(ShellOpenPath(PathOf("").ToWide()));
    // song.it exists and is refused all the same: a local path must be a folder. A file URL, a
    // relative path, another scheme and an address without a host are refused too.
    for (const zik::ustring &refused : {zik::ustring(u"file:///etc"), PathOf("song.it").ToWide(),
                                        PathOf("missing").ToWide(), zik::ustring(u"relative/folder"),
                                        zik::ustring(u"javascript:alert(1)"), zik::ustring(u"http://"), zik::ustring()})
        EXPECT_FALSE(ShellOpenPath(refused));
    // Counts the two accepted calls only, so no refused one got as far as the handler.
    ASSERT_EQ(m_Recorder.opened.size(), 2);
    EXPECT_EQ(m_Recorder.opened[0].host(), "example.org");
    EXPECT_TRUE(m_Recorder.opened[1].isLocalFile());
}

TEST(ErrorBox, GoesThroughTheMessageBoxes)
{
    struct Recorder : IMessageBoxPresenter
    {
        MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                              QWidget *) override
        {
            shown = text + u"|" + caption;
            shownFlags = flags;
            return MessageBoxResult::OK;
        }
        zik::ustring shown;
        std::uint32_t shownFlags = 0;
    } recorder;
    MessageReport::SetPresenter(&recorder);
    ErrorBox(u"Cannot open the file.", nullptr);
    // Taken back before the checks, since the recorder lives only in this test.
    MessageReport::SetPresenter(nullptr);
    EXPECT_EQ(recorder.shown, u"Cannot open the file.|Error!");
    EXPECT_EQ(recorder.shownFlags, MessageBoxFlags::IconError);
}

TEST(ButtonFace, RaisedAndSunkenEdges)
{
    const QPalette palette = QApplication::palette();
    for (const bool pushed : {false, true})
    {
        QImage image(20, 10, QImage::Format_RGB32);
        // 3780 dots per metre times 0.0254 is about 96 per inch.
        image.setDotsPerMeterX(3780); // 96 dots per inch
        image.setDotsPerMeterY(3780);
        // A colour the button is not expected to use, so a spot left unpainted shows.
        image.fill(Qt::magenta);
        {
            // The block ends the painter before the pixels are read.
            QPainter painter(&image);
            DrawButtonFace(painter, QRect(0, 0, 20, 10), pushed, false, zik::ustring());
        }
        const QRgb light = palette.color(QPalette::Light).rgb(), dark = palette.color(QPalette::Dark).rgb();
        // Row 5 is halfway down, clear of the corners. Pushing swaps the light and dark sides,
        // while the middle keeps the button colour.
        EXPECT_EQ(image.pixel(0, 5), pushed ? dark : light);
        EXPECT_EQ(image.pixel(19, 5), pushed ? light : dark);
        EXPECT_EQ(image.pixel(10, 5), palette.color(QPalette::Button).rgb());
    }
}

} // namespace

#include "test_shellhelpers.moc"
