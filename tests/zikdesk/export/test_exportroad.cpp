// Audio export the way a user reaches it in the running program: a module is open, File > Stream Export asks
// for the settings (answered by the dialog's double) and the file name, the render runs behind its progress
// window, and the file is there. A disk that fills up mid-way shows the error and keeps the old file.
#include "zikdesk/app/TrackApp.h"

#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/app/AppSettings.h"
#include "zikdesk/app/ProgramParts.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/OrderList.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace
{

// The program's parts, without the network and the first-run questions.
struct QuietProgramParts : ProgramParts
{
    bool SystemCheck(bool, QWidget *) override { return true; }
    QImage LoadSplashImage() override { return {}; }
    void PostCommand(std::uint32_t) override {}
    bool CanCheckForUpdates() const override { return false; }
    void ShowWelcome(QMainWindow &) override {}
    void StartUpdateCheck() override {}
    void CheckForUpdates() override {}
    void OpenDeviceAtStartup() override {}
    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const std::u16string &) override { return nullptr; }
};

// Passes everything to the program's export, but the output takes `room` bytes and then fails.
class FullDisk final : public IExportServices
{
public:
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
        m_Buffer.target = out.rdbuf();
        std::ostream limited(&m_Buffer);
        limited.exceptions(out.exceptions());
        return m_Real.Render(song, limited, caption, settings);
    }

private:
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
            const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
            room -= static_cast<std::size_t>(taken);
            return target->sputn(s, taken);
        }
        pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override
        {
            return target->pubseekoff(off, dir, which);
        }
        pos_type seekpos(pos_type pos, std::ios::openmode which) override { return target->pubseekpos(pos, which); }
    };
    IExportServices &m_Real;
    Buffer m_Buffer;
};

class ExportRoadTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        m_OldState = Env("XDG_STATE_HOME");
        m_OldRuntime = Env("XDG_RUNTIME_DIR");
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "run");
        ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"),
                 zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
    }
    void TearDown() override
    {
        if (m_App)
            m_App->ExitInstance();
        m_App.reset();
        Restore("XDG_STATE_HOME", m_OldState);
        Restore("XDG_RUNTIME_DIR", m_OldRuntime);
        FileTestFolder::TearDown();
    }
    // An IT song of two 8-row patterns, played as orders 0, 1.
    std::filesystem::path WriteSong()
    {
        const auto path = Folder() / "road.it";
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_Patterns.ClearAll();
        for (PATTERNINDEX p = 0; p < 2; p++)
            EXPECT_TRUE(song.m_Patterns.CreateAt(p, 8));
        song.m_Sequences().assign({0, 1});
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }
    static std::string Contents(const std::filesystem::path &path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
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

    ConfigPaths::Environment m_Env;
    std::optional<std::string> m_OldState, m_OldRuntime;
    std::unique_ptr<CTrackApp> m_App;
};

} // namespace

TEST_F(ExportRoadTest, FileStreamExportWritesTheSongAndKeepsTheOldFileOnAFullDisk)
{
    const auto song = WriteSong();
    ScriptedUserInteraction user;
    m_App = std::make_unique<CTrackApp>(std::make_unique<QuietProgramParts>());
    const char *argv[] = {"quaviro"};
    ASSERT_TRUE(m_App->InitInstance(1, argv, m_Env));
    auto *frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
    ASSERT_NE(frame, nullptr);
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr) << "the program installs its export at start-up";

    FileDialogAnswer open;
    open.paths = {zik::FilePath::FromStdPath(song).ToWide()};
    user.fileAnswers.push_back(open);
    ASSERT_TRUE(frame->GetRouter().Execute(MenuCommand::FileOpen));
    for (int i = 0; i < 3; i++)
        QCoreApplication::processEvents();
    ASSERT_NE(CChildFrame::GetActiveFrame(), nullptr);
    CSoundFile &opened = CChildFrame::GetActiveFrame()->GetDocument().GetModDoc()->GetSoundFile();
    const double seconds = opened.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).front().duration;
    ASSERT_GT(seconds, 0.0);

    // The dialog's double chooses 48 kHz stereo 16-bit Wave without dither, as the dialog stores it.
    SettingsContainer &conf = m_App->GetSettings()->GetContainer();
    int dialogs = 0;
    services->SetDialog(
        [&](QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last, ORDERINDEX,
            const std::vector<const IEncoderFactory *> &encoders)
        {
            dialogs++;
            EXPECT_EQ(encoders.size(), 3u);
            const auto factories = services->Factories();
            EncoderFormatSettings wave(conf, factories[0]->GetDescription());
            wave.Samplerate = 48000;
            wave.Channels = 2;
            wave.Dither = 0;
            wave.Format = exporttest::FormatIndex(factories[0]->GetDescription(), 48000, 2, SampleFormat::Int16);
            conf.Write(SettingPath(u"Export", u"Encoder"), SettingValue(zik::ustring(u"Wave")));
            return services->StoredChoices(first, last);
        });
    const auto target = Folder() / "road.wav";
    FileDialogAnswer save;
    save.paths = {zik::FilePath::FromStdPath(target).ToWide()};
    user.fileAnswers.push_back(save);

    QAction *streamExport = FileMenuItem(*frame, QStringLiteral("Stream Export (&WAV, FLAC, MP3, etc.)..."));
    ASSERT_NE(streamExport, nullptr);
    ASSERT_TRUE(streamExport->isEnabled());
    streamExport->trigger();
    EXPECT_EQ(dialogs, 1);

    const std::string written = Contents(target);
    const exporttest::Decoded decoded = exporttest::ReadWithSndfile(written);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.samplerate, 48000);
    EXPECT_EQ(decoded.info.channels, 2);
    EXPECT_EQ(decoded.info.frames, std::llround(seconds * 48000)) << "the song's length at 48 kHz";
    EXPECT_EQ(decoded.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_TRUE(user.boxes.empty());

    // The disk fills up after 1000 bytes: the error shows and the file of the first export stays.
    FullDisk full(*services, 1000);
    IExportServices::Install(&full);
    user.fileAnswers.push_back(save);
    FileMenuItem(*frame, QStringLiteral("Stream Export (&WAV, FLAC, MP3, etc.)..."))->trigger();
    IExportServices::Install(services);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, u"Error while writing file!");
    EXPECT_EQ(Contents(target), written);
    for (const auto &entry : std::filesystem::directory_iterator(Folder()))
        EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << "no temporary file is left";
}

TEST_F(ExportRoadTest, RenderToWaveFromTheOrderListsMenuWritesTheOrderUnderThePointer)
{
    const auto song = WriteSong();
    ScriptedUserInteraction user;
    m_App = std::make_unique<CTrackApp>(std::make_unique<QuietProgramParts>());
    const char *argv[] = {"quaviro"};
    ASSERT_TRUE(m_App->InitInstance(1, argv, m_Env));
    auto *frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
    ASSERT_NE(frame, nullptr);
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr);
    FileDialogAnswer open;
    open.paths = {zik::FilePath::FromStdPath(song).ToWide()};
    user.fileAnswers.push_back(open);
    ASSERT_TRUE(frame->GetRouter().Execute(MenuCommand::FileOpen));
    for (int i = 0; i < 3; i++)
        QCoreApplication::processEvents();
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    CSoundFile &opened = child->GetDocument().GetModDoc()->GetSoundFile();
    const double seconds = opened.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).front().duration;

    SettingsContainer &conf = m_App->GetSettings()->GetContainer();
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
    list.MeasureColumns();
    const QPoint second((1 - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                        list.viewport()->height() / 2);
    ASSERT_EQ(list.OrderAt(second), 1) << "the second order is shown";
    bool rendered = false;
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
    list.m_MenuRunner = nullptr;
    ASSERT_TRUE(rendered);
    EXPECT_EQ(asked, (std::vector<std::pair<ORDERINDEX, ORDERINDEX>>{{1, 1}}));

    const exporttest::Decoded decoded = exporttest::ReadWithSndfile(Contents(target));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.samplerate, 48000);
    // Both patterns are as long: one order is half the song, within a tick.
    EXPECT_NEAR(double(decoded.info.frames), seconds * 48000 / 2, 48000 * 0.03);
    EXPECT_TRUE(user.boxes.empty());
}
