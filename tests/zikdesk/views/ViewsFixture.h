/*
 * Builds each test's world in SetUp and takes it apart in TearDown, so a test only asks for
 * documents and frames. The backend feeds the settings container, the container feeds the settings
 * object, and the windows reach both through the fake main frame registered with ViewsHost.
 * NewDocument keeps the song alive in the fixture, and OpenFrame puts a window on it inside the
 * area. Windows talk partly through posted events, so a test calls Pump before it checks what such
 * a request did.
 */
#pragma once

// A document window without the program around it: a song behind a fake document, the settings object over a
// settings container in memory, and a main frame that records what the windows tell it.

#include "tests/common/FileTestFolder.h"
#include "tests/settings/MemoryBackend.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewsHost.h"

#include "soundlib/model/Instrument.h"

#include <QCoreApplication>
#include <QMdiArea>

#include <filesystem>
#include <memory>
#include <optional>

namespace zik::test
{

class FakeViewDocument : public IViewDocument
{
public:
    explicit FakeViewDocument(MODTYPE type) { song.InitializeForType(type); }
    CSoundFile &GetSoundFile() override { return song; }
    zik::ustring GetTitle() const override { return title; }
    bool IsModified() const override { return modified; }
    INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const override
    {
        // Slots count from 1 and may be null. The lowest instrument whose sample map holds the
        // sample wins, and 0 means that none does.
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            const Instrument *ins = song.m_Instruments[i];
            if (ins && std::find(ins->m_SampleMap.begin(), ins->m_SampleMap.end(), sample) != ins->m_SampleMap.end())
                return i;
        }
        return 0;
    }
    void OnFrameDestroyed(CChildFrame &) override { framesDestroyed++; }

    CSoundFile song;
    zik::ustring title = u"untitled.mod";
    bool modified = false;
    int framesDestroyed = 0;
};

class FakeViewsMainFrame : public IViewsMainFrame
{
public:
    AppSettings *GetSettings() override { return settings; }
    QWidget *GetMidiRecordWnd() const override { return midiTarget; }
    void SetMidiRecordWnd(QWidget *wnd) override { midiTarget = wnd; }
    bool IsActiveWindow() const override { return active; }
    void SetEffectLettersForFormat(MODTYPE type) override { effectLetters = type; }
    void SetChannelManagerDocument(IViewDocument *doc) override { channelManagerDoc = doc; }
    void ClearInfoTexts() override { infoTextsCleared++; }

    // Not owned: the fixture points this at its settings object in SetUp. The fields below are
    // both what the windows are told and what they told, so tests set some and read others.
    AppSettings *settings = nullptr;
    QWidget *midiTarget = nullptr;
    bool active = true;
    MODTYPE effectLetters = MOD_TYPE_NONE;
    IViewDocument *channelManagerDoc = nullptr;
    int infoTextsCleared = 0;
};

class ViewsTest : public FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        const char *state = std::getenv("XDG_STATE_HOME");
        // An unset variable is kept apart from an empty one, so that TearDown can unset it again
        // instead of leaving an empty string.
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Paths.SetupPaths(false, {zik::FilePath::FromStdPath(Folder() / "app/"),
                                   zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt});
        m_Conf = std::make_unique<SettingsContainer>(&m_Backend);
        m_Settings = std::make_unique<AppSettings>(*m_Conf, m_Paths, m_Macros);
        m_Main.settings = m_Settings.get();
        ViewsHost::SetMainFrame(&m_Main);
        m_Area = std::make_unique<QMdiArea>();
        m_Area->resize(800, 600);
        m_Area->show();
    }
    void TearDown() override
    {
        // Windows go first, while their documents, the settings and the main frame still exist.
        // The pump then delivers what their destruction left queued, and only after that are the
        // documents freed.
        m_Area.reset();
        Pump();
        m_Documents.clear();
        ViewsHost::SetMainFrame(nullptr);
        ViewsHost::SetDpiOverride(0);
        m_Settings.reset();
        m_Conf.reset();
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }

    // Delivers the posted requests (and deferred deletions) between the windows.
    static void Pump()
    {
        // Handling one event can post another, so several rounds run. Deferred deletions are sent
        // explicitly because processEvents alone does not deliver them outside a running event
        // loop.
        for (int i = 0; i < 4; i++)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Documents outlive their windows, as in the program.
    FakeViewDocument &NewDocument(MODTYPE type)
    {
        // Each document has its own allocation, so the returned reference stays valid when the
        // vector grows.
        m_Documents.push_back(std::make_unique<FakeViewDocument>(type));
        return *m_Documents.back();
    }

    CChildFrame *OpenFrame(FakeViewDocument &doc)
    {
        CChildFrame *frame = CChildFrame::Create(*m_Area, doc);
        // Activation comes before the pump, so the requests it posts are already delivered when
        // the caller gets the frame. A failed creation is passed on as null.
        if (frame)
            frame->ActivateFrame();
        Pump();
        return frame;
    }

    ConfigPaths m_Paths;
    MacroConfiguration m_Macros;
    MemoryBackend m_Backend;
    // Declared before the settings built on it, so that reverse destruction also drops the
    // settings first, as TearDown does.
    std::unique_ptr<SettingsContainer> m_Conf;
    std::unique_ptr<AppSettings> m_Settings;
    FakeViewsMainFrame m_Main;
    std::vector<std::unique_ptr<FakeViewDocument>> m_Documents;
    std::unique_ptr<QMdiArea> m_Area;
    std::optional<std::string> m_OldState;
};

} // namespace zik::test
