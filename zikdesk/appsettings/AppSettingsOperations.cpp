// What the rest of the program exchanges with the settings object as whole records, and the saving of the
// options kept in plain members.
#include "zikdesk/appsettings/AppSettings.h"

#include "common/NumberText.h"
#include "soundlib/formats/ITWriter.h"
#include "soundlib/formats/MIDIReader.h"
#include "soundlib/formats/XMReader.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/appsettings/PatternClipboardCount.h"
#include "zikdesk/midi/MidiInputPorts.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>

namespace
{

// Colours are stored as 0x00BBGGRR.
std::uint32_t StoredColor(const QColor &color)
{
    // Red takes the lowest byte, so red 255, green 128, blue 0 gives 0x0080FF. QColor's own rgb()
    // has red and blue the other way round and can't be stored in its place.
    return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
           static_cast<std::uint32_t>(color.blue()) << 16;
}

} // namespace

// Builds the record afresh from ten separate options, so it is a snapshot that later changes to
// the options don't reach. A field added here also needs its line in SetMixerSettings, or it would
// be read but never stored.
MixerSettings AppSettings::GetMixerSettings() const
{
    MixerSettings settings;
    settings.maxMixChannels = m_MixChannels.Get();
    settings.dspMask = m_Quality.Get();
    settings.mixerFlags = m_SoundSetup.Get();
    settings.mixRate = m_MixingRate.Get();
    settings.outputChannels = m_ChannelMode.Get();
    settings.preAmp = m_PreAmp.Get();
    settings.stereoSeparation = m_StereoSeparation.Get();
    settings.volumeRampUpMicroseconds = m_VolumeRampUpMicroseconds.Get();
    settings.volumeRampDownMicroseconds = m_VolumeRampDownMicroseconds.Get();
    settings.inputChannels = m_NumInputChannels.Get();
    return settings;
}

// Overwrites all ten options at once. To change a single one, start from GetMixerSettings and
// alter that field; a record built from scratch would reset the other nine.
void AppSettings::SetMixerSettings(const MixerSettings &settings)
{
    m_MixChannels = settings.maxMixChannels;
    m_Quality = settings.dspMask;
    m_SoundSetup = settings.mixerFlags;
    m_MixingRate = settings.mixRate;
    m_ChannelMode = settings.outputChannels;
    m_PreAmp = settings.preAmp;
    m_StereoSeparation = settings.stereoSeparation;
    m_VolumeRampUpMicroseconds = settings.volumeRampUpMicroseconds;
    m_VolumeRampDownMicroseconds = settings.volumeRampDownMicroseconds;
    m_NumInputChannels = settings.inputChannels;
}

ResamplerSettings AppSettings::GetResamplerSettings() const
{
    ResamplerSettings settings;
    settings.mode = m_SrcMode.Get();
    settings.firWindowType = m_WFIRType.Get();
    // The option is a whole number of hundredths: a stored 97 becomes a cutoff of 0.97.
    settings.firCutoff = m_ResamplerWFIRCutoff.Get() * 0.01;
    settings.emulateAmiga = static_cast<std::uint32_t>(m_ResamplerEmulateAmiga.Get());
    return settings;
}

void AppSettings::SetMidiInputDevice(std::uint32_t device)
{
    m_MidiDevice = device;
    // The name ends at its first NUL; without one, find returns npos and substr keeps the whole
    // text. A port that reports no name leaves the remembered name as it was.
    if (const auto name = MidiInputPorts().GetDevName(device))
        m_MidiDeviceName = name->substr(0, name->find(u'\0'));
}

// Looks the remembered name up among the present ports and stores the number it finds, so this
// getter may change the MidiDevice option. With no name remembered, the stored number is returned
// unchecked.
std::uint32_t AppSettings::GetMidiInputDevice()
{
    const zik::ustring name = m_MidiDeviceName.Get();
    if (name.empty())
        return m_MidiDevice.Get();
    const IMidiInputPorts &ports = MidiInputPorts();
    const std::uint32_t stored = m_MidiDevice.Get();
    // The stored number is the answer when no port bears the name, for instance while the device
    // is unplugged.
    std::uint32_t candidate = stored;
    std::uint64_t limit = ports.GetNumDevs();
    for (std::uint32_t i = 0; i < limit; ++i)
    {
        auto portName = ports.GetDevName(i);
        if (!portName)
            continue;
        // Names are compared as the system's 31-character field held them, without trailing spaces.
        zik::ustring text = portName->substr(0, std::min<std::size_t>(portName->find(u'\0'), 31));
        while (!text.empty() && text.back() == u' ')
            text.pop_back();
        if (text != name)
            continue;
        // Several ports may share a name. The first match narrows the search to numbers up to the
        // stored one, which wins if it matches as well. With 3 stored, matches at 1 and 3 give 3,
        // matches at 1 and 2 give 2, and matches at 5 and 6 give 5, because the limit of 4 then
        // ends the loop.
        candidate = i;
        limit = std::uint64_t(stored) + 1;
        if (i == stored)
            break;
    }
    m_MidiDevice = candidate;
    return candidate;
}

void AppSettings::DefaultColourScheme(Colors &colors)
{
    // Same byte order as StoredColor: 0x0000FF is red and 0xFF0000 is blue. Entries 20 to 23 are
    // fallbacks that stay when no Qt application object exists.
    colors = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x000000, 0x000000, 0xFFFFFF, 0x0000FF, 0x80FFFF,
              0x000000, 0xE0E8E0, 0x800000, 0x808000, 0x008000, 0x808000, 0x008080, 0x000080,
              0xFF0000, 0x00C800, 0x00C8FF, 0x0000E1, 0xA0A0A0, 0xF0F0F0, 0xFFFFFF, 0xF0F0F0,
              0x0000C0, 0x000000, 0xFFFFFF, 0x000000, 0xE19618, 0x00C8FF, 0x0000E1, 0x00FFFF};
    // The channel separators follow the desktop's button colours, asked each time.
    if (QCoreApplication::instance())
    {
        const QPalette palette = QApplication::palette();
        colors[20] = StoredColor(palette.color(QPalette::Dark));
        colors[21] = StoredColor(palette.color(QPalette::Button));
        colors[22] = StoredColor(palette.color(QPalette::Light));
        colors[23] = StoredColor(palette.color(QPalette::Button));
    }
}

void AppSettings::PublishLibrarySettings() const
{
    ITWriterSettings writer;
    writer.compressionStereo = m_ITCompressionStereo.Get();
    writer.compressionMono = m_ITCompressionMono.Get();
    writer.saveChannelMuteStatus = m_SaveChannelMuteStatus.Get();
    SetITWriterSettings(writer);
    // The reader keeps these within its own limits.
    MIDIReaderSettings midi;
    midi.patternLength = m_MidiImportPatLen.Get();
    midi.quantize = m_MidiImportQuantize.Get();
    midi.ticksPerRow = m_MidiImportTicks.Get();
    SetMIDIReaderSettings(midi);
    XMReaderSettings xm;
    xm.smoothFT2Ramping = m_SmoothFT2Ramping.Get();
    SetXMReaderSettings(xm);
}

void AppSettings::SaveSettings()
{
    StoreKeptMembers();
    // StoreKeptMembers doesn't write this key, so it is gone from the container after each save.
    m_Conf.Remove(u"Paths", u"Key_Config_File");
}

// Three steps in a fixed order: members into the container, the edited key over them, the
// container back into the members. If Color03 was changed but not yet saved and the edit is to
// Color05, the first step stores Color03, so the reload brings back both.
void AppSettings::WriteStoredValue(const SettingPath &path, const SettingValue &value)
{
    // The container first holds what the members hold, so that reading them all back changes the edited key alone
    // and no member loses a change it has not saved yet.
    StoreKeptMembers();
    // The comparison comes after the store, so it is made against the members' current values and
    // not against what was last saved. A key the container doesn't know yet is written in any
    // case.
    if (const SettingState *state = m_Conf.Find(path); !state || !(state->value == value))
        m_Conf.Write(path, value);
    ReloadKeptMembers();
}

void AppSettings::ReloadKeptMembers()
{
    // The present record serves as the default, so a missing key changes nothing.
    const SettingValue placement =
        m_Conf.Read(SettingPath(u"Display", u"WindowPlacement"),
                    SettingValue(SettingValue::Bytes(m_WindowPlacement.begin(), m_WindowPlacement.end()),
                                 "WINDOWPLACEMENT"));
    // A value of another type or shorter than 44 bytes is ignored, and the old placement stays; of
    // a longer one only the first 44 bytes are taken.
    if (placement.GetType() == SettingType::Binary && placement.AsBinary().size() >= WindowPlacementSize)
        std::copy_n(placement.AsBinary().begin(), WindowPlacementSize, m_WindowPlacement.begin());
    // Without a clipboard count the key is neither read here nor written in StoreKeptMembers. A
    // negative entry such as -3 becomes 0 before the cast, which would otherwise turn it into a
    // huge size.
    if (const std::optional<std::size_t> clipboards = PatternClipboardCount::Get())
        PatternClipboardCount::Set(static_cast<std::size_t>(std::max<std::int32_t>(
            0, m_Conf.Read<std::int32_t>(u"Pattern Editor", u"NumClipboards", static_cast<std::int32_t>(*clipboards)))));
    LoadEffects();
    // This has to follow LoadEffects: run earlier, it would correct presets that are about to be
    // replaced.
    FixEqPreset(m_EqSettings);
    for (EQPreset &preset : m_EqUserPresets)
        FixEqPreset(preset);
    // The same seven folders as in StoreKeptMembers. A folder listed only there would miss an edit
    // made through WriteStoredValue, and the next save would write its older value back.
    for (StoredDirectory *folder : {&m_AutoSaveFolder, &m_SongsFolder, &m_SamplesFolder, &m_InstrumentsFolder,
                                    &m_PluginsFolder, &m_PluginPresetsFolder, &m_ExportFolder})
        folder->ReloadDefault();
    LoadColors();
    LoadChords();
    LoadMacros(m_DefaultMacros);
    // Emptied before loading, so that no entry of the old list outlives the reload.
    m_RecentFiles.clear();
    LoadRecentFiles();
}

void AppSettings::StoreKeptMembers()
{
    // Until the main window took its placement (it does as it closes) the record holds nothing but its length;
    // settings saved before then, by the setup sheet for one, keep the placement of the last run for the next start
    // after a crash.
    if (std::any_of(m_WindowPlacement.begin() + 1, m_WindowPlacement.end(), [](std::uint8_t b) { return b != 0; }))
        m_Conf.Write(SettingPath(u"Display", u"WindowPlacement"),
                     SettingValue(SettingValue::Bytes(m_WindowPlacement.begin(), m_WindowPlacement.end()),
                                  "WINDOWPLACEMENT"));
    if (const std::optional<std::size_t> clipboards = PatternClipboardCount::Get())
        m_Conf.Write<std::int32_t>(u"Pattern Editor", u"NumClipboards", static_cast<std::int32_t>(*clipboards));

    m_Conf.Write<std::uint32_t>(u"Effects", u"XBassDepth", m_BassSettings.depth);
    m_Conf.Write<std::uint32_t>(u"Effects", u"XBassRange", m_BassSettings.range);
    m_Conf.Write<std::uint32_t>(u"Effects", u"ReverbDepth", m_ReverbSettings.depth);
    m_Conf.Write<std::uint32_t>(u"Effects", u"ReverbType", m_ReverbSettings.type);
    m_Conf.Write<std::uint32_t>(u"Effects", u"ProLogicDepth", m_SurroundSettings.depth);
    m_Conf.Write<std::uint32_t>(u"Effects", u"ProLogicDelay", m_SurroundSettings.delayMs);
    m_Conf.Write<EQPreset>(u"Effects", u"EQ_Settings", m_EqSettings);
    // The keys count from 1 and the array from 0: m_EqUserPresets[0] is stored as EQ_User1 and the
    // last one as EQ_User4.
    for (std::size_t i = 0; i < m_EqUserPresets.size(); ++i)
        m_Conf.Write<EQPreset>(u"Effects", u"EQ_User" + zik::ToText(i + 1), m_EqUserPresets[i]);
    m_Conf.Write<std::uint32_t>(u"Effects", u"BitCrushBits", m_BitCrushSettings.bits);
    for (StoredDirectory *folder : {&m_AutoSaveFolder, &m_SongsFolder, &m_SamplesFolder, &m_InstrumentsFolder,
                                    &m_PluginsFolder, &m_PluginPresetsFolder, &m_ExportFolder})
        folder->StoreDefault();

    for (std::size_t i = 0; i < NumColors; ++i)
        m_Conf.Write<std::uint32_t>(u"Display", u"Color" + zik::FormatInteger(i, zik::NumberFormat::Dec0(2)),
                                    m_Colors[i]);

    // Each chord becomes one integer with its base key in the low 6 bits and the notes above,
    // which is why a base key has to stay within 0..63.
    for (std::size_t i = 0; i < NumChords; ++i)
        m_Conf.Write<std::int32_t>(u"Chords", ChordKeyName(i), m_Chords[i].Pack());

    const MacroConfiguration macros = m_DefaultMacros;
    for (std::uint32_t n = 0; n < MacroConfiguration::kNumSFx; ++n)
    {
        const auto text = MacroConfiguration::Text(macros.SFx[n]);
        m_Conf.Write<zik::LocaleString>(u"Zxx Macros", u"SF" + FormatHexIndex(n, 1),
                                        zik::LocaleString(text.data(), text.size()));
    }
    // The key carries the macro's number in hexadecimal, which starts at 0x80: index 0 is stored
    // as Z80 and index 16 as Z90.
    for (std::uint32_t n = 0; n < MacroConfiguration::kNumZxx; ++n)
    {
        const auto text = MacroConfiguration::Text(macros.Zxx[n]);
        m_Conf.Write<zik::LocaleString>(u"Zxx Macros", u"Z" + FormatHexIndex(n + 0x80, 2),
                                        zik::LocaleString(text.data(), text.size()));
    }

    // Runs over all 32 slots and not just the list's length, so that a list that became shorter
    // leaves no old entries behind: with three files, File0 to File2 are written and File3 to
    // File31 removed. Files beyond the 32nd are not stored.
    for (std::uint32_t i = 0; i < MaxRecentFiles; ++i)
    {
        const zik::ustring key = u"File" + zik::ToText(i);
        if (i < m_RecentFiles.size())
        {
            // In portable mode the path is stored relative to the install folder, so the entry
            // doesn't depend on where that folder lies.
            const zik::FilePath &path = m_RecentFiles[i];
            m_Conf.Write<zik::FilePath>(u"Recent File List", key,
                                        m_Paths.m_PortableMode ? path.MakeRelativeTo(m_Paths.m_InstallFolder) : path);
        }
        else
        {
            m_Conf.Remove(u"Recent File List", key);
        }
    }
}
