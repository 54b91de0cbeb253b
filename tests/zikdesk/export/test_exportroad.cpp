// Audio export the way a user reaches it in the running program: a module is open, File > Stream Export asks
// for the settings (answered by the dialog's double) and the file name, the render runs behind its progress
// window, and the file is there. A disk that fills up mid-way shows the error and keeps the old file.
#include "zikdesk/app/TrackApp.h"

#include "tests/common/FileTestFolder.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "common/ComponentManager.h"
#include "zikdesk/export/MP3Encoder.h"
#include "zikdesk/exportui/DoWaveConvert.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/OrderList.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <fstream>
#include <iterator>

namespace
{

// Passes everything to the program's export, but the output takes `room` bytes and then fails.
class FullDisk final : public IExportServices
{
public:
    // Keeps a reference to the real export, which must outlive this object. The room is given once
    // and is not refilled between renders.
    FullDisk(IExportServices &real, std::size_t room) : m_Real(real), m_Buffer(room) {}
    std::vector<const IEncoderFactory *> Encoders() override { return m_Real.Encoders(); }
    std::optional<WaveExportSettings> ShowExportDialog(QWidget *parent, CSoundFile &song, ORDERINDEX first,
                                                       ORDERINDEX last, ORDERINDEX lastSongOrder,
                                                       const std::vector<const IEncoderFactory *> &encoders) override
    {
        return m_Real.ShowExportDialog(parent, song, first, last, lastSongOrder, encoders);
    }
    RenderResult Render(CSoundFile &song, std::ostream &out, const zik::ustring &caption,
                        const WaveExportSettings &settings) override
    {
        // The real render gets a stream of its own over the counting buffer, while the bytes that
        // still fit go on to the caller's output. The exception mask is copied, because without it
        // a failed write would set a flag in this stream where the caller's stream would have
        // thrown.
        m_Buffer.target = out.rdbuf();
        std::ostream limited(&m_Buffer);
        limited.exceptions(out.exceptions());
        return m_Real.Render(song, limited, caption, settings);
    }

private:
    // Has no put area, so characters reach it through overflow one at a time or through xsputn in
    // runs, and both take from the same room.
    struct Buffer final : std::streambuf
    {
        explicit Buffer(std::size_t r) : room(r) {}
        std::streambuf *target = nullptr;
        std::size_t room;
        int overflow(int c) override
        {
            if (room == 0 || c == traits_type::eof())
                return traits_type::eof();
            room--;
            return target->sputc(static_cast<char>(c));
        }
        std::streamsize xsputn(const char *s, std::streamsize n) override
        {
            // With 1000 bytes of room and 2048 offered, 1000 are passed on and 1000 is returned.
            // The stream sees the short count and sets badbit; later writes find no room and pass
            // on nothing.
            const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
            room -= static_cast<std::size_t>(taken);
            return target->sputn(s, taken);
        }
        // Seeks go to the real output, so an encoder can still return to its header. Seeking back
        // gives no room back: bytes written over older ones are counted again.
        pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override
        {
            return target->pubseekoff(off, dir, which);
        }
        pos_type seekpos(pos_type pos, std::ios::openmode which) override { return target->pubseekpos(pos, which); }
    };
    IExportServices &m_Real;
    Buffer m_Buffer;
};

class ExportRoadTest : public zik::test::MainWindowTest
{
protected:
    // Finds an item of the File menu by its text, which must include the ampersand of the shortcut
    // letter just as the menu has it. Returns null if there is no such item.
    static QAction *FileMenuItem(CMainFrame &frame, const QString &text)
    {
        for (QAction *top : frame.menuBar()->actions())
        {
            if (top->menu() == nullptr || top->text() != QStringLiteral("&File"))
                continue;
            emit top->menu()->aboutToShow(); // the items take their state as the menu opens
            for (QAction *item : top->menu()->actions())
                if (item->text().section(QLatin1Char('\t'), 0, 0) == text) // without the shortcut's text
                    return item;
        }
        return nullptr;
    }

    // An IT song of two 8-row patterns with a square wave sample played on channels 1 and 3.
    std::filesystem::path WriteSongWithNotes()
    {
        const auto path = Folder() / "notes.it";
        // This document is built apart from the program and saved; the tests then open the file
        // through the program as a user would.
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_Patterns.ClearAll();
        for (PATTERNINDEX p = 0; p < 2; p++)
            EXPECT_TRUE(song.m_Patterns.CreateAt(p, 8));
        song.m_Sequences().assign({0, 1});
        Sample &sample = song.m_Samples[1];
        // The length comes first, because AllocateData is given no size and goes by it.
        sample.m_Length = 4000;
        sample.AllocateData();
        // 20 samples at -64, then 20 at 64: one wave takes 40 samples, and 4000 samples hold 100
        // of them.
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample8()[i] = (i / 20) % 2 ? 64 : -64;
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        // Row 0 of channel index 0 here and row 4 of channel index 2 below, both playing sample 1.
        // The export with one file per channel depends on these being the channels with notes: it
        // must give the numbers 001 and 003.
        song.m_Patterns[0].GetCell(0, 0) = PatternCell{61, 1};
        song.m_Patterns[1].GetCell(4, 2) = PatternCell{49, 1};
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }
};

} // namespace

TEST_F(ExportRoadTest, FileStreamExportWritesTheSongAndKeepsTheOldFileOnAFullDisk)
{
    const auto song = WriteSong("road.it", {MOD_TYPE_IT, 8, false});
    ScriptedUserInteraction &user = User();
    CMainFrame *frame = &Frame();
    // The cast gives access to SetDialog, Factories and StoredChoices, which the tests use to
    // answer the settings dialog.
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr) << "the program installs its export at start-up";

    ASSERT_NE(Open(song), nullptr);
    ASSERT_NE(CChildFrame::GetActiveFrame(), nullptr);
    CSoundFile &opened = CChildFrame::GetActiveFrame()->GetDocument().GetModDoc()->GetSoundFile();
    // The length of the song as the program has it open, in seconds. The number of frames in the
    // file is checked against it below.
    const double seconds = opened.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).front().duration;
    ASSERT_GT(seconds, 0.0);

    // The dialog's double chooses 48 kHz stereo 16-bit Wave without dither, as the dialog stores it.
    SettingsContainer &conf = App().GetSettings()->GetContainer();
    int dialogs = 0;
    // Stands in for the settings dialog. It stores its choices in the program's own container,
    // then has the services read them back, so the way from stored settings to export settings is
    // tested along with the render.
    services->SetDialog(
        [&](QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last, ORDERINDEX,
            const std::vector<const IEncoderFactory *> &encoders)
        {
            dialogs++;
            const auto lame = zik::GetComponent<ComponentLame>();
            EXPECT_EQ(encoders.size(), 8u) << "WAV, FLAC, AU, raw, Opus, Vorbis and the two MP3 variants; "
                                           << (lame ? zik::EncodeUTF8(lame->GetInfoText()) : "no LAME component");
            const auto factories = services->Factories();
            EncoderFormatSettings wave(conf, factories[0]->GetDescription());
            wave.Samplerate = 48000;
            wave.Channels = 2;
            wave.Dither = 0;
            // The index into the format list belongs to this rate, channel count and sample
            // format; looking it up keeps the test independent of the order of the list.
            wave.Format = exporttest::FormatIndex(factories[0]->GetDescription(), 48000, 2, SampleFormat::Int16);
            // The name must match exactly, or the first encoder of the list is taken.
            conf.Write(SettingPath(u"Export", u"Encoder"), SettingValue(zik::ustring(u"Wave")));
            return services->StoredChoices(first, last);
        });
    const auto target = Folder() / "road.wav";
    FileDialogAnswer save;
    save.paths = {zik::FilePath::FromStdPath(target).ToWide()};
    // One answer serves one file dialog, so it is pushed again before the second export.
    user.fileAnswers.push_back(save);

    QAction *streamExport = FileMenuItem(*frame, QStringLiteral("Stream Export (&WAV, FLAC, MP3, etc.)..."));
    ASSERT_NE(streamExport, nullptr);
    ASSERT_TRUE(streamExport->isEnabled());
    // Returns after the export has ended, so the file can be read straight away.
    streamExport->trigger();
    EXPECT_EQ(dialogs, 1);

    const std::string written = Contents(target);
    const exporttest::Decoded decoded = exporttest::ReadWithSndfile(written);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.samplerate, 48000);
    EXPECT_EQ(decoded.info.channels, 2);
    // A length in seconds seldom falls on a whole frame, so it is rounded to the nearest one.
    EXPECT_EQ(decoded.info.frames, std::llround(seconds * 48000)) << "the song's length at 48 kHz";
    EXPECT_EQ(decoded.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_TRUE(user.boxes.empty());

    // The disk fills up after 1000 bytes: the error shows and the file of the first export stays.
    FullDisk full(*services, 1000);
    // The wrapper passes the dialog on to the program's services, so the second export gets the
    // same choices and the same target as the first and differs in the output alone.
    IExportServices::Install(&full);
    user.fileAnswers.push_back(save);
    FileMenuItem(*frame, QStringLiteral("Stream Export (&WAV, FLAC, MP3, etc.)..."))->trigger();
    // Put back before the first assertion that could leave the test, since the wrapper is a local
    // object and must not stay installed after it is gone.
    IExportServices::Install(services);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, u"Error while writing file!");
    // The failed export had the same target, so equal contents mean that its 1000 bytes did not go
    // into the old file.
    EXPECT_EQ(Contents(target), written);
    for (const auto &entry : std::filesystem::directory_iterator(Folder()))
        EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << "no temporary file is left";
}

TEST_F(ExportRoadTest, RenderToWaveFromTheOrderListsMenuWritesTheOrderUnderThePointer)
{
    const auto song = WriteSong("road.it", {MOD_TYPE_IT, 8, false});
    ScriptedUserInteraction &user = User();
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr);
    ASSERT_NE(Open(song), nullptr);
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    CSoundFile &opened = child->GetDocument().GetModDoc()->GetSoundFile();
    const double seconds = opened.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).front().duration;

    SettingsContainer &conf = App().GetSettings()->GetContainer();
    // Collects the order range that the command hands to the settings dialog, once for each time
    // the dialog is asked for.
    std::vector<std::pair<ORDERINDEX, ORDERINDEX>> asked;
    services->SetDialog(
        [&](QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last, ORDERINDEX,
            const std::vector<const IEncoderFactory *> &)
        {
            asked.emplace_back(first, last);
            const auto factories = services->Factories();
            EncoderFormatSettings wave(conf, factories[0]->GetDescription());
            wave.Samplerate = 48000;
            wave.Channels = 2;
            wave.Dither = 0;
            wave.Format = exporttest::FormatIndex(factories[0]->GetDescription(), 48000, 2, SampleFormat::Int16);
            conf.Write(SettingPath(u"Export", u"Encoder"), SettingValue(zik::ustring(u"Wave")));
            return services->StoredChoices(first, last);
        });
    const auto target = Folder() / "order.wav";
    FileDialogAnswer save;
    save.paths = {zik::FilePath::FromStdPath(target).ToWide()};
    user.fileAnswers.push_back(save);

    // A right click on the second order opens the list's menu; its "Render to Wave" renders that order alone.
    auto *pane = dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    COrderList &list = pane->GetOrderList();
    // The column width is used to find the click position, so it has to be measured first.
    list.MeasureColumns();
    // The middle of the second column, counted from the first visible one. With nothing scrolled
    // and columns 40 pixels wide this is 1 x 40 + 20 = 60.
    const QPoint second((1 - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                        list.viewport()->height() / 2);
    ASSERT_EQ(list.OrderAt(second), 1) << "the second order is shown";
    bool rendered = false;
    // Takes the place of showing the menu, which would wait for a user. The command's number is in
    // the item's data, and sending it to the list runs the export before the click returns. An
    // assertion that fails in here leaves just this function, so rendered stays false and the
    // check after the click ends the test.
    list.m_MenuRunner = [&](QMenu &menu, QPoint)
    {
        for (QAction *item : menu.actions())
            if (item->text().section(QLatin1Char('\t'), 0, 0) == QStringLiteral("Render to &Wave"))
            {
                ASSERT_TRUE(item->isEnabled());
                rendered = list.OnCommand(item->data().toUInt());
            }
    };
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, second);
    // The runner refers to local variables of this test, so it is taken away once the click is
    // done.
    list.m_MenuRunner = nullptr;
    ASSERT_TRUE(rendered);
    // The dialog was asked once, with the clicked order as both first and last.
    EXPECT_EQ(asked, (std::vector<std::pair<ORDERINDEX, ORDERINDEX>>{{1, 1}}));

    const exporttest::Decoded decoded = exporttest::ReadWithSndfile(Contents(target));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.samplerate, 48000);
    // Both patterns are as long: one order is half the song, within a tick.
    EXPECT_NEAR(double(decoded.info.frames), seconds * 48000 / 2, 48000 * 0.03);
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(ExportRoadTest, FileStreamExportWritesFLACVorbisOpusAndMP3ThatTheSampleReadersReadBack)
{
    const auto song = WriteSongWithNotes();
    ScriptedUserInteraction &user = User();
    ASSERT_NE(Open(song), nullptr);
    CMainFrame *frame = &Frame();
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr);
    CSoundFile &opened = CChildFrame::GetActiveFrame()->GetDocument().GetModDoc()->GetSoundFile();
    const double seconds = opened.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).front().duration;
    SettingsContainer &conf = App().GetSettings()->GetContainer();

    // The key selects the encoder by its settings key and is also stored as the encoder's name.
    // The extension names the folder and the file. The reader loads the file into sample slot 1
    // and tells whether it could.
    struct Case
    {
        const char16_t *key, *extension;
        std::function<bool(CSoundFile &, zik::FileCursor &)> read;
        double lengthTolerance; // frames; the lossy codecs end on a whole packet
        bool channelMode = false;
    } cases[] = {
        {u"FLAC", u"flac", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadFLACSample(1, f); }, 0},
        {u"Vorbis", u"ogg", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadVorbisSample(1, f); }, 1024},
        {u"Opus", u"opus", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadOpusSample(1, f); }, 1024},
        {u"MP3Lame", u"mp3", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadMP3Sample(1, f, false, false); },
         1152},
        {u"FLAC", u"flac", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadFLACSample(1, f); }, 0, true},
    };
    for (const Case &c : cases)
    {
        const std::string what = zik::EncodeUTF8(c.key) + (c.channelMode ? " per channel" : "");
        // Each case has a folder of its own, so the listing below shows the files of that export
        // alone. FLAC runs twice and needs the suffix to keep its two folders apart.
        const auto folder = Folder() / (zik::EncodeUTF8(c.extension) + (c.channelMode ? "-channels" : ""));
        std::filesystem::create_directories(folder);
        // Set anew in each round, because the answer depends on the case at hand.
        services->SetDialog(
            [&](QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last, ORDERINDEX,
                const std::vector<const IEncoderFactory *> &)
            {
                for (const EncoderFactoryBase *factory : services->Factories())
                {
                    // The factory is found by its key and not by its place in the list.
                    if (factory->GetDescription().settingsKey != c.key)
                        continue;
                    EncoderFormatSettings format(conf, factory->GetDescription());
                    format.Samplerate = 48000;
                    format.Channels = 2;
                    format.Tags = true;
                    format.Format = exporttest::FormatIndex(factory->GetDescription(), 48000, 2, SampleFormat::Int16);
                }
                conf.Write(SettingPath(u"Export", u"Encoder"), SettingValue(zik::ustring(c.key)));
                auto choices = services->StoredChoices(first, last);
                // Set on the choices handed to the export, after the stored values have been read
                // into them.
                choices->channelMode = c.channelMode;
                return choices;
            });
        FileDialogAnswer save;
        save.paths = {zik::FilePath::FromStdPath(folder / ("road." + zik::EncodeUTF8(c.extension))).ToWide()};
        user.fileAnswers.push_back(save);
        QAction *streamExport = FileMenuItem(*frame, QStringLiteral("Stream Export (&WAV, FLAC, MP3, etc.)..."));
        ASSERT_NE(streamExport, nullptr);
        streamExport->trigger();
        EXPECT_TRUE(user.boxes.empty()) << what;

        std::set<std::string> files;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            files.insert(entry.path().filename().string());
        const std::string ext = "." + zik::EncodeUTF8(c.extension);
        // With one file per channel, the channel number is added to the chosen name, counted from
        // 1 and with three digits. Channels without notes get no file.
        const std::set<std::string> expected = c.channelMode ? std::set<std::string>{"road-001" + ext, "road-003" + ext}
                                                             : std::set<std::string>{"road" + ext};
        ASSERT_EQ(files, expected) << what << ": the channels with notes, one file each";
        for (const std::string &name : files)
        {
            const std::string bytes = Contents(folder / name);
            // An empty song that serves to receive the sample, so the file is read by the
            // program's own sample readers.
            SongBuilder reader(MOD_TYPE_IT);
            zik::FileCursor cursor(bytes.data(), bytes.data() + bytes.size());
            ASSERT_TRUE(c.read(reader.Song(), cursor)) << what << " " << name;
            const Sample &sample = reader->m_Samples[1];
            EXPECT_TRUE(sample.m_Flags & SampleFlag::Stereo) << what;
            // The 0.5 covers the rounding of the length to whole frames. FLAC gets no more than
            // that, while the lossy formats may be off by the tolerance of their case as well.
            EXPECT_NEAR(double(sample.m_Length), seconds * 48000, c.lengthTolerance + 0.5) << what << " " << name;
            int peak = 0;
            // m_Length counts frames, so a stereo sample has twice as many values.
            for (std::uint32_t i = 0; i < sample.m_Length * 2; i++)
                peak = std::max(peak, std::abs(int(sample.GetSample16()[i])));
            // Out of 32767, far above what coding noise would leave in a silent file, so a file of
            // the right length without the notes does not pass.
            EXPECT_GT(peak, 1000) << what << " " << name << ": the square wave is in it";
        }
    }
}

TEST_F(ExportRoadTest, StopKeepsACompleteFileOfWhatWasRenderedSaysSoAndEndsTheWholeExport)
{
    // Two sequences of 60 plays of the song (about two minutes each): the export would write one file for each.
    const auto song = WriteSongWithNotes();
    ScriptedUserInteraction &user = User();
    ASSERT_NE(Open(song), nullptr);
    CMainFrame *frame = &Frame();
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr);
    CSoundFile &opened = CChildFrame::GetActiveFrame()->GetDocument().GetModDoc()->GetSoundFile();
    std::vector<PATTERNINDEX> orders;
    for (int i = 0; i < 60; i++)
        orders.insert(orders.end(), {0, 1});
    opened.m_Sequences().assign(orders.begin(), orders.end());
    // The appended sequence has index 1, and the assignment that follows fills it. The first one
    // is then made current again, so the scanned length is that of one sequence.
    ASSERT_EQ(opened.m_Sequences.AppendSequence(), 1);
    opened.m_Sequences().assign(orders.begin(), orders.end());
    opened.m_Sequences.SetCurrentSequence(0);
    const double seconds = opened.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).front().duration;
    // The song must be much longer than the three seconds after which Stop is pressed, or the
    // render could reach its end first.
    ASSERT_GT(seconds, 100.0);
    SettingsContainer &conf = App().GetSettings()->GetContainer();
    // The progress bar counts frames, so three seconds at 48 kHz are 144000.
    constexpr int kStopAt = 48000 * 3; // Stop once three seconds are rendered

    struct Case
    {
        const char16_t *key, *extension;
        std::function<bool(CSoundFile &, zik::FileCursor &)> read;
    } cases[] = {
        {u"Wave", u"wav", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadWAVSample(1, f); }},
        {u"FLAC", u"flac", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadFLACSample(1, f); }},
        {u"Vorbis", u"ogg", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadVorbisSample(1, f); }},
        {u"Opus", u"opus", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadOpusSample(1, f); }},
        {u"MP3Lame", u"mp3", [](CSoundFile &s, zik::FileCursor &f) { return s.ReadMP3Sample(1, f, false, false); }},
    };
    for (const Case &c : cases)
    {
        const std::string what = zik::EncodeUTF8(c.key);
        const auto folder = Folder() / ("stopped-" + zik::EncodeUTF8(c.extension));
        std::filesystem::create_directories(folder);
        services->SetDialog(
            [&](QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last, ORDERINDEX,
                const std::vector<const IEncoderFactory *> &)
            {
                for (const EncoderFactoryBase *factory : services->Factories())
                {
                    if (factory->GetDescription().settingsKey != c.key)
                        continue;
                    EncoderFormatSettings format(conf, factory->GetDescription());
                    format.Samplerate = 48000;
                    format.Channels = 2;
                    format.Format = exporttest::FormatIndex(factory->GetDescription(), 48000, 2, SampleFormat::Int16);
                }
                conf.Write(SettingPath(u"Export", u"Encoder"), SettingValue(zik::ustring(c.key)));
                auto choices = services->StoredChoices(first, last);
                // Both sequences are asked for, which would give two files if the export were not
                // stopped.
                choices->firstSequence = 0;
                choices->lastSequence = 1;
                return choices;
            });
        FileDialogAnswer save;
        save.paths = {zik::FilePath::FromStdPath(folder / ("long." + zik::EncodeUTF8(c.extension))).ToWide()};
        user.fileAnswers.push_back(save);
        // Each case expects one message of its own, so that of the case before is removed.
        user.boxes.clear();
        // Stop is pressed as the progress bar passes three seconds.
        OnNextModal<CDoWaveConvert>([](CDoWaveConvert &progress) {
            QProgressBar &bar = progress.GetProgressBar();
            // The connection is bound to the progress window and ends with it.
            QObject::connect(&bar, &QProgressBar::valueChanged, &progress, [&progress](int value) {
                // The bar moves in jumps and may never stand at exactly this value, so the first
                // value at or beyond it has to do.
                if (value >= kStopAt)
                    progress.GetStopButton().click();
            });
        });
        QAction *streamExport = FileMenuItem(*frame, QStringLiteral("Stream Export (&WAV, FLAC, MP3, etc.)..."));
        ASSERT_NE(streamExport, nullptr);
        streamExport->trigger();
        // The window did appear and the function set up above was run on it; otherwise nobody
        // would have pressed Stop.
        EXPECT_TRUE(Answered()) << what;

        ASSERT_EQ(user.boxes.size(), 1u) << what;
        EXPECT_EQ(user.boxes[0].text, u"The export was stopped. The file holds what was rendered until then.");
        std::set<std::string> files;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            files.insert(entry.path().filename().string());
        const std::string ext = "." + zik::EncodeUTF8(c.extension);
        // The name carries the sequence number, here for the first of the two. A second file would
        // mean that Stop ended one render but not the export.
        ASSERT_EQ(files, (std::set<std::string>{"long-01" + ext})) << what << ": the second sequence is not rendered";
        const std::string bytes = Contents(folder / ("long-01" + ext));
        SongBuilder reader(MOD_TYPE_IT);
        zik::FileCursor cursor(bytes.data(), bytes.data() + bytes.size());
        ASSERT_TRUE(c.read(reader.Song(), cursor)) << what;
        const double length = reader->m_Samples[1].m_Length;
        // At least 144000 - 2048 = 141952 frames. The margin is there for codecs that work in
        // whole packets and may give back a little less than was rendered.
        EXPECT_GE(length, kStopAt - 2048.0) << what;
        // Progress updates come a few times a second of the clock, when the render may be far ahead.
        EXPECT_LT(length, seconds * 48000 / 2) << what << ": what was rendered, not the whole sequence";
        // The extension is a pointer to characters; comparing through a string view compares the
        // text and not the addresses.
        if (c.extension == std::u16string_view(u"wav"))
        {
            // The sizes in the header are final: RIFF holds the file, the data chunk its frames.
            ASSERT_GE(bytes.size(), 12u);
            // Puts four bytes together with the lowest first: 24 08 00 00 in hexadecimal is 0x0824
            // = 2084. The cast to an unsigned byte comes before the widening, since a plain char
            // of 0x80 or more may be negative and would fill the upper bits with ones.
            const auto le32 = [&](std::size_t at) {
                return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
                       std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
            };
            // The size field leaves out the 8 bytes of the "RIFF" mark and of the field itself.
            EXPECT_EQ(le32(4), bytes.size() - 8);
            const std::size_t data = bytes.find("data");
            ASSERT_NE(data, std::string::npos);
            // The size stands right after the four letters of the chunk's name. A stereo frame of
            // 16 bits has 4 bytes, so 150000 frames give 600000.
            EXPECT_EQ(le32(data + 4), std::uint32_t(length) * 4u);
        }
    }
}

TEST_F(ExportRoadTest, TheEncoderListsFollowTheSampleRatesSettingAtEachExport)
{
    ASSERT_NE(Open(WriteSong("rates.it", {MOD_TYPE_IT, 8, false})), nullptr);
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr);
    // Filled by the dialog's double. If the dialog did not come up in the second round, the rates
    // of the first would still be here and the comparison would fail.
    std::vector<std::uint32_t> offered;
    services->SetDialog([&](QWidget *, CSoundFile &, ORDERINDEX, ORDERINDEX, ORDERINDEX,
                            const std::vector<const IEncoderFactory *> &encoders) {
        for (const EncoderFactoryBase *factory : services->Factories())
            if (factory->GetDescription().settingsKey == u"Wave")
                offered = factory->GetDescription().sampleRates;
        EXPECT_EQ(encoders.size(), services->Factories().size());
        // An empty result means that the dialog was cancelled, so the command ends without asking
        // for a file name and no file answer has to be queued.
        return std::optional<WaveExportSettings>{};
    });
    AppSettings &settings = *App().GetSettings();
    for (const std::vector<std::uint32_t> &rates :
         {std::vector<std::uint32_t>{22050, 44100}, std::vector<std::uint32_t>{32000, 48000, 96000}})
    {
        // Changed while the program runs and between two exports, so the second round fails if the
        // encoder lists are built once and kept.
        settings.m_SampleRates = rates;
        FileMenuItem(Frame(), QStringLiteral("Stream Export (&WAV, FLAC, MP3, etc.)..."))->trigger();
        EXPECT_EQ(offered, rates) << "the rates as the settings hold them when the command starts";
    }
}
