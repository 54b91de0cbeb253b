/*
 * Lets the user pick a sound device and edit its settings, limited to what the device reports it
 * can do. SetDevice loads the description, capabilities and settings of one device into members,
 * and the Update methods fill the controls from those members. Some controls decide what others
 * offer: exclusive mode picks the rate and format lists, the format picks the dither list, and the
 * channel count picks the mapping rows, so the fills have to run in that order. OnOK collects the
 * controls into m_Settings, hands them to the playback controller and then reloads the page. The
 * list of devices and the choice to show deprecated ones act at once, without waiting for OK.
 */
#include "zikdesk/setup/OptionsSoundcard.h"

#include "sounddev/SoundDeviceManager.h"
#include "soundlib/engine/Dither.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/PlaybackController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace
{
// Suggested latencies in seconds; UpdateLatency offers those inside the limits of the device. They
// need not cover what is possible, because the box can also be typed in.
constexpr double kLatencies[] = {0.001, 0.002, 0.003, 0.004, 0.005, 0.010, 0.015, 0.020, 0.025,
                                 0.030, 0.040, 0.050, 0.075, 0.100, 0.150, 0.200, 0.250};
constexpr double kPeriods[] = {0.001, 0.002, 0.005, 0.010, 0.015, 0.020, 0.025, 0.050};
// The order in which formats are listed. It also decides the fallback: when the stored format is
// not offered, UpdateSampleFormat selects the first of these that the device supports.
constexpr SampleFormat kAllFormats[] = {SampleFormat::Float64,  SampleFormat::Float32, SampleFormat::Int32,
                                        SampleFormat::Int24,    SampleFormat::Int16,   SampleFormat::Int8,
                                        SampleFormat::Unsigned8};

bool StartsWith(const zik::ustring &text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

QString DitherEntry(std::uint32_t mode)
{
    return QString::fromStdU16String(Dither::GetModeName(mode)) + QStringLiteral(" dither");
}

// The classic locale gives a decimal point on every system, whatever the user's language.
// ParseMilliseconds reads with the same locale, so a text written here can be read back.
QString Fixed(double value, int decimals)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed);
    text.precision(decimals);
    text << value;
    return QString::fromStdString(text.str());
}

// Rounds for display without overflow. NaN is the one value that differs from itself and becomes
// 0. The clamp stays just inside the range of long long, about 9.22e18, because llround has no
// defined result beyond it; infinity therefore shows as 9.2e18.
long long RoundSaturated(double value)
{
    if (!(value == value))
        return 0;
    return static_cast<long long>(std::llround(std::clamp(value, -9.2e18, 9.2e18)));
}
} // namespace

// ---- Texts -----------------------------------------------------------------------------------------------------

QString COptionsSoundcard::FormatMilliseconds(double seconds)
{
    // The number of decimals is chosen from whole microseconds, so that the text keeps at least
    // three digits: 0.0005 s gives 500 and "0.500 ms", 0.005 s gives 5000 and "5.00 ms", 0.025 s
    // gives "25.0 ms" and 0.25 s gives "250 ms". Rounding first lets 0.0009996 s count as 1000 and
    // read "1.00 ms".
    const double micro = std::clamp(std::round(seconds * 1000000.0), double(std::numeric_limits<std::int32_t>::min()),
                                    double(std::numeric_limits<std::int32_t>::max()));
    const int decimals = micro <= 999 ? 3 : micro <= 9999 ? 2 : micro <= 99999 ? 1 : 0;
    return QStringLiteral("%1 ms").arg(Fixed(seconds * 1000.0, decimals));
}

// Reads the leading number and ignores what follows, so "5.00 ms" and "5" both give 0.005 s. Text
// without a leading number gives 0.0, which OnOK takes as a request for the default of the device.
double COptionsSoundcard::ParseMilliseconds(const QString &text)
{
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value))
        return 0.0;
    return value * 0.001;
}

// Maps a device type to the number of a picture that DeviceIcon can draw, or to -1 for none. The
// exact RtAudio and PortAudio names have to be tested before the two general prefixes near the
// end, which would otherwise claim them all for 19.
int COptionsSoundcard::IconIndex(const zik::ustring &type, bool wineOnLinux)
{
    if (type == u"WaveOut" || type == u"MME")
        return 12;
    if (type == u"DirectSound" || type == u"DS" || type == u"RtAudio-ds")
        return 11;
    if (type == u"ASIO" || type == u"RtAudio-asio")
        return 13;
    if (type == u"WASAPI" || type == u"RtAudio-wasapi")
        return 15;
    if (type == u"WDM-KS")
        return 14;
    if (StartsWith(type, u"Wine-Native-"))
        return wineOnLinux ? 20 : -1;
    // The back ends of this system: the types name their host API.
    if (type == u"RtAudio-jack" || type == u"PortAudio-12")
        return 16;
    if (type == u"RtAudio-alsa" || type == u"PortAudio-8")
        return 17;
    if (type == u"RtAudio-pulse")
        return 18;
    if (StartsWith(type, u"PortAudio-") || StartsWith(type, u"RtAudio-"))
        return 19;
    return -1;
}

// Draws the icon at run time: a rounded 16 by 16 tile in the colour of the entry, with its letters
// in white. An index that is not in the table, such as the -1 of IconIndex, returns a null icon,
// so the device is listed without a picture.
QIcon COptionsSoundcard::DeviceIcon(int index)
{
    struct Look
    {
        int index;
        QColor colour;
        const char *letters;
    };
    static const Look looks[] = {{11, QColor(0x3A, 0x7B, 0xD5), "DS"}, {12, QColor(0x60, 0x60, 0x60), "W"},
                                 {13, QColor(0xC0, 0x30, 0x30), "AS"}, {14, QColor(0x80, 0x50, 0xA0), "KS"},
                                 {15, QColor(0x20, 0x90, 0x90), "WA"}, {16, QColor(0xD0, 0x80, 0x10), "J"},
                                 {17, QColor(0x30, 0x90, 0x30), "A"},  {18, QColor(0x20, 0x60, 0xB0), "P"},
                                 {19, QColor(0x70, 0x70, 0x90), "S"},  {20, QColor(0x90, 0x20, 0x40), "L"}};
    for (const Look &look : looks)
    {
        if (look.index != index)
            continue;
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(look.colour);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        QFont font = painter.font();
        // Two letters need the smaller size to fit side by side in 16 pixels.
        font.setPixelSize(std::char_traits<char>::length(look.letters) > 1 ? 7 : 10);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(look.letters));
        return QIcon(pixmap);
    }
    return {};
}

// Sets the figures the device was opened with against its current ones. With a latency of 0.1 s, a
// current latency of 0.05 s and 48000 Hz, the text reads "Buffer: 50%" and "Latency: 100.0 ms
// (current: 50.0 ms, 2400 frames)". The device's own text follows as it is.
QString COptionsSoundcard::StatisticsText(const SoundDevice::BufferAttributes &buffer,
                                          const SoundDevice::Statistics &stats, std::uint32_t sampleRate)
{
    const double L = buffer.Latency, P = buffer.UpdateInterval;
    const double Lc = stats.InstantaneousLatency, Pc = stats.LastUpdateInterval;
    // Before the device has reported a latency the divisor may be 0; the fill then reads 0 % and
    // no division takes place.
    const long long fill = L > 0 ? RoundSaturated(Lc / L * 100.0) : 0;
    QString text;
    // With more than two buffers the line also tells how many of the latest periods fit in the
    // latency, beside the number of buffers: 0.1 s over a last period of 0.01 s with 10 buffers
    // gives "(10/10)". A last period of 0 gives 0.
    if (buffer.NumBuffers <= 2)
        text = QStringLiteral("Buffer: %1%\r\n").arg(fill);
    else
        text = QStringLiteral("Buffer: %1% (%2/%3)\r\n")
                   .arg(fill)
                   .arg(Pc > 0 ? RoundSaturated(L / Pc) : 0)
                   .arg(buffer.NumBuffers);
    text += QStringLiteral("Latency: %1 ms (current: %2 ms, %3 frames)\r\n")
                .arg(Fixed(L * 1000.0, 1), Fixed(Lc * 1000.0, 1))
                .arg(RoundSaturated(Lc * sampleRate));
    text += QStringLiteral("Period: %1 ms (current: %2 ms, %3 frames)\r\n")
                .arg(Fixed(P * 1000.0, 1), Fixed(Pc * 1000.0, 1))
                .arg(RoundSaturated(Pc * sampleRate));
    text += QString::fromStdU16String(stats.text);
    return text;
}

// ---- The page --------------------------------------------------------------------------------------------------

COptionsSoundcard::COptionsSoundcard(AppSettings &settings, SoundDevice::Manager *manager, PlaybackController *playback,
                                     const SoundDevice::Identifier &identifier, QWidget *parent)
    : CSetupPageBase(SetupPage::SoundCard, parent), m_AppSettings(settings), m_Manager(manager), m_Playback(playback),
      m_Identifier(identifier)
{
    auto *layout = new QVBoxLayout(this);
    auto *deviceRow = new QGridLayout;
    m_Devices = Named(new QComboBox(this), 1201);
    m_Devices->setIconSize(QSize(16, 16));
    m_Setup = Named(new QPushButton(tr("&Setup device ..."), this), 1002);
    m_ShowDeprecated = Named(new QCheckBox(tr("Show deprecated devices"), this), 2512);
    m_Rescan = Named(new QPushButton(tr("&Rescan device list"), this), 1001);
    deviceRow->addWidget(m_Devices, 0, 0, 1, 3);
    deviceRow->addWidget(m_Setup, 1, 0);
    deviceRow->addWidget(m_ShowDeprecated, 1, 1);
    deviceRow->addWidget(m_Rescan, 1, 2);
    layout->addLayout(deviceRow);

    auto *grid = new QGridLayout;
    auto combo = [this](int id, bool editable)
    {
        auto *c = Named(new QComboBox(this), id);
        c->setEditable(editable);
        return c;
    };
    m_LatencyLabel = Named(new QLabel(tr("&Latency:"), this), 2481);
    m_Latency = combo(1202, true);
    m_PeriodLabel = Named(new QLabel(tr("&Period:"), this), 2458);
    m_Period = combo(2459, true);
    m_RateLabel = Named(new QLabel(tr("&Format:"), this), 2482);
    m_Rates = combo(1203, false);
    m_ChannelCount = combo(1205, false);
    m_Format = combo(1206, false);
    m_Dither = combo(1208, false);
    m_LatencyLabel->setBuddy(m_Latency);
    m_PeriodLabel->setBuddy(m_Period);
    m_RateLabel->setBuddy(m_Rates);
    grid->addWidget(m_LatencyLabel, 0, 0);
    grid->addWidget(m_Latency, 0, 1);
    grid->addWidget(m_PeriodLabel, 0, 2);
    grid->addWidget(m_Period, 0, 3);
    grid->addWidget(m_RateLabel, 1, 0);
    grid->addWidget(m_Rates, 1, 1);
    grid->addWidget(m_ChannelCount, 1, 2);
    grid->addWidget(m_Format, 1, 3);
    grid->addWidget(m_Dither, 1, 4);
    m_Exclusive = Named(new QCheckBox(tr("Use device &exclusively"), this), 1704);
    m_Boost = Named(new QCheckBox(tr("&Boost thread priority"), this), 1705);
    m_HardwareTiming = Named(new QCheckBox(tr("&Hardware timing"), this), 1709);
    grid->addWidget(m_Exclusive, 2, 0, 1, 2);
    grid->addWidget(m_Boost, 2, 2, 1, 2);
    grid->addWidget(m_HardwareTiming, 2, 4);
    m_MappingLabel = Named(new QLabel(tr("&Mapping:"), this), 2480);
    m_FrontLabel = Named(new QLabel(tr("Front"), this), 2471);
    m_RearLabel = Named(new QLabel(tr("Rear"), this), 2473);
    grid->addWidget(m_MappingLabel, 3, 0);
    grid->addWidget(m_FrontLabel, 3, 1);
    grid->addWidget(m_RearLabel, 4, 1);
    for (int i = 0; i < 4; i++)
    {
        // Places the four boxes two by two: 0 and 1 in grid row 3 beside "Front", 2 and 3 in row 4
        // beside "Rear".
        m_Mapping[static_cast<std::size_t>(i)] = combo(2475 + i, false);
        grid->addWidget(m_Mapping[static_cast<std::size_t>(i)], 3 + i / 2, 2 + i % 2);
    }
    m_RecordLabel = Named(new QLabel(tr("&Record:"), this), 2513);
    m_RecordChannels = combo(2514, false);
    m_RecordSource = combo(2515, false);
    grid->addWidget(m_RecordLabel, 5, 0);
    grid->addWidget(m_RecordChannels, 5, 1);
    grid->addWidget(m_RecordSource, 5, 2, 1, 2);
    grid->addWidget(new QLabel(tr("&When playback is stopped:"), this), 6, 0, 1, 2);
    m_StopMode = combo(1209, false);
    grid->addWidget(m_StopMode, 6, 2, 1, 2);
    m_OpenAtStartup = Named(new QCheckBox(tr("&Open device at startup"), this), 1707);
    grid->addWidget(m_OpenAtStartup, 7, 0, 1, 4);
    layout->addLayout(grid);
    m_Statistics = Named(new QPlainTextEdit(this), 2455);
    m_Statistics->setReadOnly(true);
    m_Statistics->setMinimumHeight(Scaled(60));
    layout->addWidget(m_Statistics);

    {
        // SetDevice comes first because UpdateDevices reads the device information it loads.
        // UpdateDevices ends in UpdateEverything, so these two calls fill the whole page.
        Filling filling(*this);
        SetDevice(m_Identifier, true);
        UpdateDevices();
    }

    // activated and clicked are sent for actions of the user, not when code changes the selection
    // or the check mark. The Update methods can therefore refill these controls without running
    // the handlers again.
    connect(m_Devices, &QComboBox::activated, this, [this] { OnDeviceChanged(); });
    connect(m_ShowDeprecated, &QCheckBox::clicked, this, [this] { OnShowDeprecatedDevices(); });
    connect(m_Rescan, &QPushButton::clicked, this, [this] { OnRescanDevices(); });
    connect(m_Setup, &QPushButton::clicked, this, [this] { OnSetupDevice(); });
    connect(m_Exclusive, &QCheckBox::clicked, this,
            [this]
            {
                // Exclusive mode has its own lists of rates and formats. The Update methods read
                // the box itself, so the lists follow a click before it is stored. Dither comes
                // last because it depends on the format that ends up selected.
                UpdateSampleRates();
                UpdateSampleFormat();
                UpdateDither();
                SetModified();
            });
    connect(m_ChannelCount, &QComboBox::activated, this,
            [this]
            {
                UpdateChannels();
                SetModified();
            });
    connect(m_Format, &QComboBox::activated, this,
            [this]
            {
                SetModified();
                // The dither choices depend on the format: four for integer samples of up to 24
                // bits, fewer or a disabled box for the others.
                UpdateDither();
            });
    for (int i = 0; i < 4; i++)
        connect(m_Mapping[static_cast<std::size_t>(i)], &QComboBox::activated, this,
                [this, i] { OnMappingChanged(i); });
    connect(m_RecordChannels, &QComboBox::activated, this,
            [this]
            {
                m_RecordSource->setEnabled(m_Caps.HasNamedInputSources && m_RecordChannels->currentData().toInt() != 0);
                SetModified();
            });
    for (QComboBox *c : {m_Latency, m_Period, m_Rates, m_Dither, m_StopMode, m_RecordSource})
        connect(c, &QComboBox::activated, this, [this] { SetModified(); });
    // Typing a value must count as a change too, and activated does not report it. Unlike
    // activated, editTextChanged is also sent when code sets the text, as OnOK does.
    for (QComboBox *c : {m_Latency, m_Period})
        connect(c, &QComboBox::editTextChanged, this, [this] { SetModified(); });
    for (QCheckBox *c : {m_Boost, m_OpenAtStartup, m_HardwareTiming})
        connect(c, &QCheckBox::clicked, this, [this] { SetModified(); });
}

// Without a manager no device counts as available. The controls are then disabled and OnOK refuses
// to store.
bool COptionsSoundcard::IsAvailable() const
{
    return m_Manager && !m_Manager->IsMarkedUnavailable(m_Identifier);
}

SoundDevice::IBase *COptionsSoundcard::DeviceInUse() const
{
    return m_Playback ? m_Playback->GetSoundDevice() : nullptr;
}

SoundDevice::IMessageReceiver *COptionsSoundcard::Receiver() const
{
    return m_Playback;
}

// Without a manager the information and capabilities stay default-constructed. Passing true for
// reload drops the unsaved m_Settings and reads the stored ones again. This loads members and
// touches no control, so callers follow it with UpdateDevices or UpdateEverything.
void COptionsSoundcard::SetDevice(const SoundDevice::Identifier &identifier, bool reload)
{
    SoundDevice::DeviceInfo info;
    SoundDevice::DeviceCaps caps;
    SoundDevice::DeviceDynamicCaps dynamicCaps;
    if (m_Manager)
    {
        info = m_Manager->FindDeviceInfo(identifier);
        caps = m_Manager->GetDeviceCaps(identifier, DeviceInUse());
        dynamicCaps = m_Manager->GetDeviceDynamicCaps(identifier, m_AppSettings.m_SampleRates.Get(), Receiver(),
                                                      DeviceInUse(), true);
    }
    // The same device again keeps what the user edited but did not store yet.
    const bool keep = !reload && identifier == m_Info.GetIdentifier() && m_Info.IsValid();
    // keep was worked out above from the old m_Info, so that test has to stay ahead of the
    // assignments below. After them the new device would be compared with itself.
    m_Settings = keep ? m_Settings : m_AppSettings.GetSoundDeviceSettings(identifier);
    m_Identifier = identifier;
    m_Info = info;
    m_Caps = caps;
    m_DynamicCaps = dynamicCaps;
}

void COptionsSoundcard::UpdateDevices()
{
    // A selected device that counts as deprecated has to appear in the list, so the option is
    // switched on in the settings at once. UpdateEverything then disables the check box, which
    // prevents hiding the device while it is selected.
    if (m_Info.IsValid() && (m_Info.flags.usability < 1 || m_Info.flags.level < 1))
        m_AppSettings.m_ShowDeprecatedDevices = true;
    const bool showDeprecated = m_AppSettings.m_ShowDeprecatedDevices.Get();
    m_ShowDeprecated->setChecked(showDeprecated);
    m_Devices->clear();
    if (m_Manager)
    {
        const int current = m_Manager->FindDeviceIndex(m_Identifier);
        const auto &devices = m_Manager->GetDeviceInfos();
        for (std::size_t i = 0; i < devices.size(); i++)
        {
            const SoundDevice::DeviceInfo &info = devices[i];
            if (!showDeprecated && !(info.flags.usability > 0 && info.flags.level > 0))
                continue;
            // Each row carries its index in the manager's list, because hidden devices shift the
            // rows: with devices 0 to 3 and device 1 left out, row 1 stands for device 2.
            // OnDeviceChanged and OnSetupDevice read this number and not the row.
            m_Devices->addItem(DeviceIcon(IconIndex(info.type, false)),
                               QString::fromStdU16String(info.GetDisplayName()), static_cast<qulonglong>(i));
            if (static_cast<int>(i) == current)
                m_Devices->setCurrentIndex(m_Devices->count() - 1);
        }
    }
    UpdateEverything();
}

// The order matters. UpdateControls sets the exclusive box that the rates and formats read,
// UpdateSampleFormat makes the selection that UpdateDither reads, and UpdateChannelCount makes the
// one that UpdateChannels reads.
void COptionsSoundcard::UpdateEverything()
{
    Filling filling(*this);
    m_ShowDeprecated->setEnabled(!m_Info.IsValid() || (m_Info.flags.usability > 0 && m_Info.flags.level > 0));
    UpdateStopMode();
    UpdateControls();
    UpdateLatency();
    UpdatePeriod();
    UpdateSampleRates();
    UpdateChannelCount();
    UpdateSampleFormat();
    UpdateDither();
    UpdateChannels();
    UpdateRecording();
}

// The list has three rows for every device, so the row equals the stored stop mode. A device that
// cannot be kept running shows "Close driver" three times: a stored mode 2 stays in row 2 and OnOK
// passes it on unchanged. A mode outside 0 to 2 selects row 0.
void COptionsSoundcard::UpdateStopMode()
{
    m_StopMode->clear();
    m_StopMode->addItem(tr("Close driver"));
    m_StopMode->addItem(m_Caps.CanKeepDeviceRunning ? tr("Pause driver") : tr("Close driver"));
    m_StopMode->addItem(m_Caps.CanKeepDeviceRunning ? tr("Play silence") : tr("Close driver"));
    const std::int32_t stopMode = m_AppSettings.m_StopMode.Get();
    m_StopMode->setCurrentIndex(stopMode >= 0 && stopMode < 3 ? stopMode : 0);
    m_OpenAtStartup->setChecked(m_AppSettings.m_OpenDeviceAtStartup.Get());
    m_StopMode->setEnabled(IsAvailable() && m_Caps.CanKeepDeviceRunning);
    // While the device is unavailable the OK button of the whole sheet is switched off too. OnOK
    // still makes its own check.
    EnableSheetOK(IsAvailable());
}

void COptionsSoundcard::UpdateControls()
{
    if (!m_Caps.CanKeepDeviceRunning)
        m_Settings.KeepDeviceRunning = false;
    const bool available = IsAvailable();
    m_Setup->setEnabled(available && m_Caps.CanDriverPanel);
    m_Exclusive->setEnabled(available && m_Caps.CanExclusiveMode);
    m_Boost->setEnabled(available && m_Caps.CanBoostThreadPriority);
    m_HardwareTiming->setEnabled(available && m_Caps.CanUseHardwareTiming);
    m_PeriodLabel->setEnabled(available && m_Caps.CanUpdateInterval);
    m_Period->setEnabled(available && m_Caps.CanUpdateInterval);
    m_Exclusive->setText(QString::fromStdU16String(m_Caps.ExclusiveModeDescription));
    // An option the device lacks shows as unchecked even if the settings hold it, and OnOK stores
    // what the boxes show.
    m_Exclusive->setChecked(m_Caps.CanExclusiveMode && m_Settings.ExclusiveMode);
    m_Boost->setChecked(m_Caps.CanBoostThreadPriority && m_Settings.BoostThreadPriority);
    m_HardwareTiming->setChecked(m_Caps.CanUseHardwareTiming && m_Settings.UseHardwareTiming);
}

void COptionsSoundcard::UpdateLatency()
{
    m_Latency->clear();
    m_Latency->addItem(FormatMilliseconds(m_Settings.Latency));
    for (double choice : kLatencies)
    {
        if (choice >= m_Caps.LatencyMin && choice <= m_Caps.LatencyMax)
            m_Latency->addItem(FormatMilliseconds(choice));
    }
    m_Latency->setCurrentIndex(0);
    m_LatencyLabel->setEnabled(IsAvailable());
    m_Latency->setEnabled(IsAvailable());
}

void COptionsSoundcard::UpdatePeriod()
{
    m_Period->clear();
    m_Period->addItem(FormatMilliseconds(m_Settings.UpdateInterval));
    for (double choice : kPeriods)
    {
        if (choice >= m_Caps.UpdateIntervalMin && choice <= m_Caps.UpdateIntervalMax)
            m_Period->addItem(FormatMilliseconds(choice));
    }
    m_Period->setCurrentIndex(0);
    m_Period->setEnabled(IsAvailable() && m_Caps.CanUpdateInterval);
}

void COptionsSoundcard::UpdateSampleRates()
{
    std::vector<std::uint32_t> rates =
        m_Exclusive->isChecked() ? m_DynamicCaps.supportedExclusiveSampleRates : m_DynamicCaps.supportedSampleRates;
    // A device that reports no rates for this mode gets the general list from the settings.
    if (rates.empty())
        rates = m_AppSettings.m_SampleRates.Get();
    m_Rates->clear();
    for (std::uint32_t rate : rates)
        m_Rates->addItem(QStringLiteral("%1 Hz").arg(rate), rate);
    const int index = m_Rates->findData(m_Settings.Samplerate);
    // Without the stored rate in the list the first row is selected, or nothing if the list is
    // empty.
    m_Rates->setCurrentIndex(index >= 0 ? index : (m_Rates->count() ? 0 : -1));
    m_RateLabel->setEnabled(IsAvailable());
    m_Rates->setEnabled(IsAvailable());
}

void COptionsSoundcard::UpdateChannelCount()
{
    const std::size_t names = m_DynamicCaps.channelNames.size();
    // At most four channels are offered, and four when the device names none. Halving then gives
    // 4, 2, 1. Three names give 3, labelled "Stereo", and then 1, since 3 / 2 is 1; OnOK turns
    // that 3 into 2. The loop ends because 1 / 2 is 0.
    const std::uint32_t first = names == 0 ? 4 : static_cast<std::uint32_t>(std::min<std::size_t>(names, 4));
    m_ChannelCount->clear();
    for (std::uint32_t c = first; c >= 1; c /= 2)
        m_ChannelCount->addItem(c == 1 ? tr("Mono") : c <= 3 ? tr("Stereo") : tr("Quad"), c);
    const int index = m_ChannelCount->findData(m_Settings.Channels.GetNumHostChannels());
    m_ChannelCount->setCurrentIndex(index >= 0 ? index : 0);
    m_ChannelCount->setEnabled(IsAvailable());
}

void COptionsSoundcard::UpdateSampleFormat()
{
    const std::vector<SampleFormat> &device = m_Exclusive->isChecked()
                                                  ? m_DynamicCaps.supportedExclusiveModeSampleFormats
                                                  : m_DynamicCaps.supportedSampleFormats;
    m_Format->clear();
    for (SampleFormat format : kAllFormats)
    {
        // An empty list from the device restricts nothing, so all formats are offered.
        if (!device.empty() && std::find(device.begin(), device.end(), format) == device.end())
            continue;
        QString text;
        if (format == SampleFormat::Unsigned8)
            text = QStringLiteral("%1 Bit uint").arg(8);
        else if (IsFloat(format))
            text = QStringLiteral("Float %1 bit").arg(GetBitsPerSample(format));
        else
            text = QStringLiteral("%1 Bit").arg(GetBitsPerSample(format));
        m_Format->addItem(text, static_cast<uint>(format));
    }
    const int index = m_Format->findData(static_cast<uint>(m_Settings.sampleFormat));
    m_Format->setCurrentIndex(index >= 0 ? index : (m_Format->count() ? 0 : -1));
    // With exactly one supported format there is nothing to choose and the box is locked.
    m_Format->setEnabled(IsAvailable() && m_Caps.CanSampleFormat && device.size() != 1);
}

void COptionsSoundcard::UpdateDither()
{
    const auto format = static_cast<SampleFormat>(m_Format->currentData().toUInt());
    m_Dither->clear();
    bool enabled = true;
    // Float and 32-bit integer formats fall through to the other branches, where dither is up to
    // the device.
    if (format == SampleFormat::Int8 || format == SampleFormat::Unsigned8 || format == SampleFormat::Int16 ||
        format == SampleFormat::Int24)
    {
        for (std::uint32_t mode = 0; mode < 4; mode++)
            m_Dither->addItem(DitherEntry(mode));
    }
    else if (m_Caps.HasInternalDither)
    {
        m_Dither->addItem(DitherEntry(0));
        m_Dither->addItem(DitherEntry(1));
    }
    else
    {
        enabled = false;
        // Four equal rows in a disabled box keep the stored number intact: a DitherType of 2
        // selects row 2, and OnOK reads 2 back. It is there again when the user returns to a
        // format with four modes.
        for (int i = 0; i < 4; i++)
            m_Dither->addItem(DitherEntry(0));
    }
    const std::int32_t dither = m_Settings.DitherType;
    // A number that does not fit selects row 1, the second mode. With the two rows of a device
    // that dithers by itself, a stored 3 becomes 1.
    m_Dither->setCurrentIndex(dither >= 0 && dither < m_Dither->count() ? dither : std::min(1, m_Dither->count() - 1));
    m_Dither->setEnabled(enabled && IsAvailable());
}

void COptionsSoundcard::UpdateChannels()
{
    const std::uint32_t channels = m_ChannelCount->currentData().toUInt();
    // A mapping made for another number of channels is replaced by the identity, with channel 0 on
    // device channel 0 and so on. With an unchanged count the stored mapping survives a refill.
    if (channels != m_Settings.Channels.GetNumHostChannels())
        m_Settings.Channels = SoundDevice::ChannelMapping::Identity(channels);
    const bool mapping = m_Caps.CanChannelMapping;
    const bool available = IsAvailable();
    m_MappingLabel->setEnabled(available && mapping);
    m_FrontLabel->setEnabled(available && mapping && channels > 2);
    m_RearLabel->setEnabled(available && mapping && channels > 2);
    for (std::uint32_t i = 0; i < 4; i++)
    {
        QComboBox *combo = m_Mapping[i];
        combo->setEnabled(available && mapping && i < channels);
        // Without channel mapping the boxes stay empty, and OnMappingChanged tests count() for
        // that reason.
        combo->clear();
        if (!mapping)
            continue;
        // "Unassigned" takes row 0 and carries -1, so device channel n sits in row n + 1.
        // OnMappingChanged relies on this offset. Rows beyond the channel count get this entry
        // alone.
        combo->addItem(tr("Unassigned"), -1);
        combo->setCurrentIndex(0);
        if (i >= channels)
            continue;
        const std::int32_t wanted = i < m_Settings.Channels.GetNumHostChannels() ? m_Settings.Channels.ToDevice(i)
                                                                                 : static_cast<std::int32_t>(i);
        for (std::size_t n = 0; n < m_DynamicCaps.channelNames.size(); n++)
        {
            combo->addItem(QString::fromStdU16String(m_DynamicCaps.channelNames[n]), static_cast<int>(n));
            if (static_cast<std::int32_t>(n) == wanted)
                combo->setCurrentIndex(combo->count() - 1);
        }
    }
}

void COptionsSoundcard::UpdateRecording()
{
    // Recording is not offered yet: the row stays hidden, filled so that the settings go round unchanged.
    for (QWidget *w : std::initializer_list<QWidget *>{m_RecordLabel, m_RecordChannels, m_RecordSource})
        w->hide();
    m_RecordChannels->clear();
    m_RecordChannels->addItem(tr("off"), 0);
    // A device with named input sources offers recording only if it has named at least one.
    if (m_Caps.CanInput && (!m_Caps.HasNamedInputSources || !m_DynamicCaps.inputSourceNames.empty()))
    {
        m_RecordChannels->addItem(tr("Quad"), 4);
        m_RecordChannels->addItem(tr("Stereo"), 2);
        m_RecordChannels->addItem(tr("Mono"), 1);
    }
    m_RecordChannels->setCurrentIndex(std::max(0, m_RecordChannels->findData(m_Settings.InputChannels)));
    m_RecordSource->clear();
    for (const auto &[id, name] : m_DynamicCaps.inputSourceNames)
        m_RecordSource->addItem(QString::fromStdU16String(name), id);
    m_RecordSource->setCurrentIndex(std::max(0, m_RecordSource->findData(m_Settings.InputSourceID)));
    m_RecordSource->setEnabled(m_Caps.HasNamedInputSources && m_Settings.InputChannels != 0);
}

// Keeps two channels off the same device channel. If the boxes hold 0 and 1 and the user sets the
// first to 1, the second also holds 1; device channel 0 is now unused, so the second moves there
// and the two have swapped.
void COptionsSoundcard::OnMappingChanged(int m)
{
    const int value = m_Mapping[static_cast<std::size_t>(m)]->currentData().toInt();
    if (value == -1)
        return;
    for (int other = 0; other < 4; other++)
    {
        QComboBox *combo = m_Mapping[static_cast<std::size_t>(other)];
        if (other == m || combo->count() == 0 || combo->currentData().toInt() != value)
            continue;
        // The other channel moves to the lowest device channel nobody uses.
        int free = -1;
        for (int j = 0; j < static_cast<int>(m_DynamicCaps.channelNames.size()) && free < 0; j++)
        {
            const bool used =
                std::any_of(m_Mapping.begin(), m_Mapping.end(),
                            [j](QComboBox *c) { return c->count() > 0 && c->currentData().toInt() == j; });
            if (!used)
                free = j;
        }
        // Row 0 is "Unassigned", hence the + 1; it is also the choice when no device channel is
        // free. Setting the row from code does not send activated, so this method is not entered
        // again.
        combo->setCurrentIndex(free >= 0 ? free + 1 : 0);
        break;
    }
    SetModified();
}

// The device list itself has not changed, so the other controls are refilled and the list is left
// alone.
void COptionsSoundcard::OnDeviceChanged()
{
    if (m_Devices->currentIndex() < 0 || !m_Manager)
        return;
    const auto index = static_cast<std::size_t>(m_Devices->currentData().toULongLong());
    SetDevice(m_Manager->FindDeviceInfo(index).GetIdentifier(), false);
    UpdateEverything();
    SetModified();
}

void COptionsSoundcard::OnShowDeprecatedDevices()
{
    // Written to the settings right away, so cancelling the dialog does not take it back.
    m_AppSettings.m_ShowDeprecatedDevices = m_ShowDeprecated->isChecked();
    SetDevice(m_Identifier, true);
    UpdateDevices();
}

void COptionsSoundcard::OnRescanDevices()
{
    // The device in use is closed and deleted before the manager builds its list anew, so playback
    // holds no device during the search.
    if (m_Playback)
    {
        m_Playback->audioCloseDevice();
        m_Playback->DeleteDevice();
    }
    if (m_Manager)
        m_Manager->ReEnumerate();
    // Information and capabilities came from the old list and are read again. UpdateDevices also
    // renews the indices stored in the rows, which may now belong to other devices.
    SetDevice(m_Identifier, true);
    UpdateDevices();
}

void COptionsSoundcard::OnSetupDevice()
{
    if (!m_Manager || m_Devices->currentIndex() < 0)
        return;
    const auto index = static_cast<std::size_t>(m_Devices->currentData().toULongLong());
    m_Manager->OpenDriverSettings(m_Manager->FindDeviceInfo(index).GetIdentifier(), Receiver(), DeviceInUse());
}

// Stores nothing while the device is unavailable. Otherwise the controls go into m_Settings, the
// times are limited to what the device allows, and the result goes to the playback controller
// together with the device and the stop mode. The page is then loaded again from the settings.
void COptionsSoundcard::OnOK()
{
    if (!IsAvailable())
    {
        MessageReport::Error(u"Sound card currently not available.", this);
        return;
    }
    m_AppSettings.m_OpenDeviceAtStartup = m_OpenAtStartup->isChecked();
    m_Settings.ExclusiveMode = m_Exclusive->isChecked();
    m_Settings.BoostThreadPriority = m_Boost->isChecked();
    m_Settings.UseHardwareTiming = m_HardwareTiming->isChecked();
    m_Settings.Samplerate = m_Rates->currentData().toUInt();
    std::uint32_t channels = m_ChannelCount->currentData().toUInt();
    // Leaves 1, 2 or 4 channels; the 3 that UpdateChannelCount may offer as "Stereo" becomes 2
    // here.
    if (channels != 1 && channels != 4)
        channels = 2;
    m_Settings.Channels = SoundDevice::ChannelMapping::Identity(channels);
    m_Settings.sampleFormat = static_cast<SampleFormat>(m_Format->currentData().toUInt());
    m_Settings.DitherType = m_Dither->currentIndex();

    // Returns a time the device accepts. 0.0, from an entry of 0 or unreadable text, stands for
    // the default, which is limited as well. With limits of 0.001 and 0.5 s, an entry of 700 ms
    // becomes 0.5 s.
    auto limited = [](double value, double fallback, double low, double high)
    {
        if (value == 0.0)
            value = fallback;
        return value < low ? low : std::min(value, high);
    };
    m_Settings.Latency = limited(ParseMilliseconds(m_Latency->currentText()), m_Caps.DefaultSettings.Latency,
                                 m_Caps.LatencyMin, m_Caps.LatencyMax);
    // Shows the value that was really taken, in place of what was typed.
    m_Latency->setEditText(FormatMilliseconds(m_Settings.Latency));
    m_Settings.UpdateInterval =
        limited(ParseMilliseconds(m_Period->currentText()), m_Caps.DefaultSettings.UpdateInterval,
                m_Caps.UpdateIntervalMin, m_Caps.UpdateIntervalMax);
    m_Period->setEditText(FormatMilliseconds(m_Settings.UpdateInterval));

    if (m_Caps.CanChannelMapping)
    {
        std::vector<std::int32_t> list;
        // Reads one box per host channel, at most four. The identity set above gives the count
        // here and remains the result for devices without channel mapping.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(m_Settings.Channels.GetNumHostChannels(), 4); i++)
            list.push_back(m_Mapping[i]->currentData().toInt());
        // An unassigned or repeated channel makes the mapping empty.
        m_Settings.Channels = SoundDevice::ChannelMapping::FromList(list);
    }
    m_Settings.InputChannels = 0;
    m_Settings.InputSourceID = 0;
    if (m_Playback)
        m_Playback->SetupSoundCard(m_Settings, m_Identifier, m_StopMode->currentIndex());
    {
        Filling filling(*this);
        // Reads the settings back with reload set, so the page shows what is now stored and not
        // the local copy.
        SetDevice(m_Identifier, true);
        UpdateEverything();
    }
    UpdateStatistics();
    // This has to come last: writing the corrected times into the two edit boxes above may have
    // marked the page as modified again.
    SetModified(false);
}

// Shows figures while the open device is playing, using the rate the device runs at and not the
// one selected on the page. When nothing plays, the box is empty for an available device and
// otherwise says that it is unavailable.
void COptionsSoundcard::UpdateStatistics()
{
    SoundDevice::IBase *device = DeviceInUse();
    QString text;
    if (device && device->IsOpen() && m_Playback && m_Playback->IsPlaying())
        text = StatisticsText(device->GetEffectiveBufferAttributes(), device->GetStatistics(),
                              device->GetSettings().Samplerate);
    else if (!IsAvailable())
        text = tr("Device currently unavailable.");
    if (m_Statistics->toPlainText() != text)
        m_Statistics->setPlainText(text);
}
