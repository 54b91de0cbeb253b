#include "zikdesk/exportui/ProgramExportServices.h"

#include "zikdesk/app/AppSettings.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/exportui/DoWaveConvert.h"
#include "zikdesk/mainwnd/MainFrm.h"

ProgramExportServices::ProgramExportServices(AppSettings &settings) : m_Settings(settings)
{
    const std::vector<std::uint32_t> rates = settings.m_SampleRates.Get();
    m_Wave = std::make_unique<WAVEncoder>(rates);
    m_AU = std::make_unique<AUEncoder>(rates, settings.m_EncoderSettings);
    m_Raw = std::make_unique<RAWEncoder>(rates);
}

ProgramExportServices::~ProgramExportServices()
{
    if (Current() == this)
        Install(nullptr);
}

std::vector<const EncoderFactoryBase *> ProgramExportServices::Factories() const
{
    return {m_Wave.get(), m_AU.get(), m_Raw.get()};
}

std::vector<const IEncoderFactory *> ProgramExportServices::Encoders()
{
    const auto factories = Factories();
    return {factories.begin(), factories.end()};
}

std::optional<WaveExportSettings> ProgramExportServices::StoredChoices(ORDERINDEX firstOrder, ORDERINDEX lastOrder)
{
    AudioExportSettings record(m_Settings.GetContainer(), Factories());
    if (firstOrder != 0xFFFF && lastOrder != 0xFFFF)
    {
        record.firstOrder = firstOrder;
        record.lastOrder = lastOrder;
    }
    const EncoderFormat format = ChosenFormat(record.Factory().GetDescription(), record.FormatSettings());
    record.sampleFormat = IsValid(format.sampleFormat) ? format.sampleFormat : SampleFormat::Float32;
    return static_cast<const WaveExportSettings &>(record);
}

std::optional<WaveExportSettings>
ProgramExportServices::ShowExportDialog(QWidget *parent, CSoundFile &song, ORDERINDEX firstOrder, ORDERINDEX lastOrder,
                                        ORDERINDEX lastSongOrder, const std::vector<const IEncoderFactory *> &encoders)
{
    if (m_Dialog)
        return m_Dialog(parent, song, firstOrder, lastOrder, lastSongOrder, encoders);
    return StoredChoices(firstOrder, lastOrder);
}

ExportEnvironment ProgramExportServices::Environment() const
{
    ExportEnvironment environment;
    environment.mixer = m_Settings.GetMixerSettings();
    environment.resampler = m_Settings.GetResamplerSettings();
    if (CMainFrame *frame = CMainFrame::GetMainFrame())
    {
        environment.stopPlayback = [frame] { frame->GetPlayback().PauseMod(nullptr); };
        environment.restoreSong = [frame](CSoundFile &song) { frame->GetPlayback().ApplyAudioSettingsToSong(song, true); };
    }
    return environment;
}

RenderResult ProgramExportServices::Render(CSoundFile &song, std::ostream &out, const zik::ustring &caption,
                                           const WaveExportSettings &settings)
{
    AudioExportSettings record(m_Settings.GetContainer(), Factories());
    record.Assign(settings);
    QWidget *parent = CMainFrame::GetMainFrame();
    CDoWaveConvert dialog(song, out, caption, record, Environment(), parent);
    dialog.GetRender().lengthLimitSeconds = settings.lengthLimitSeconds;
    dialog.GetRender().slowRender = settings.slowRender;
    dialog.exec();
    dialog.RethrowFailure();
    return dialog.GetResult();
}
