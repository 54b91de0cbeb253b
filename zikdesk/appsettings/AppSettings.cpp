/*
 * Ties the program's preferences to sections and keys of a settings container, each with the
 * default that applies when the key is absent. Values that come in numbered or grouped keys
 * (effects, colours, chords, macros, recent files) are read by the Load methods into plain members
 * instead. The constructor drives it all: it reads the stored version, loads, upgrades what older
 * files hold, corrects values out of range, and last stores the current version and flushes. That
 * order matters, because the stored version tells a first run from a later one and is overwritten
 * at the end. The static helpers name default folders and pack chords into single integers.
 */
#include "zikdesk/appsettings/AppSettings.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/NumberText.h"
#include "common/Version.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/appsettings/PatternClipboardCount.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace
{

// These section names are part of the settings file's format: after a change to one of them, the
// values users have stored under the old name are no longer found and the defaults apply again.
constexpr char16_t Display[] = u"Display";
constexpr char16_t Misc[] = u"Misc";
constexpr char16_t Sound[] = u"Sound Settings";
constexpr char16_t Midi[] = u"MIDI Settings";
constexpr char16_t Pattern[] = u"Pattern Editor";
constexpr char16_t Sample[] = u"Sample Editor";
constexpr char16_t Export[] = u"Export";
constexpr char16_t Components[] = u"Components";
constexpr char16_t AutoSave[] = u"AutoSave";
constexpr char16_t Paths[] = u"Paths";
constexpr char16_t Vst[] = u"VST Plugins";
constexpr char16_t Update[] = u"Update";
constexpr char16_t Wine[] = u"WineSupport";

// Nothing is put between host and path, so the path must bring its own leading slash. The $VERSION
// and $GUID marks in the callers' paths stay in the text as they are; nothing is filled in here.
zik::ustring UpdateAddress(const char16_t *path)
{
    return zik::ustring(u"https://") + AppSettings::UpdateHost + path;
}

// For folders that always lie under the configuration folder. Unlike the song or sample folders
// they have no key in the settings file, so the user's file cannot move them. The callers give the
// name with its trailing slash.
zik::FilePath ConfigSubfolder(const ConfigPaths &paths, const char16_t *name)
{
    return paths.m_ConfigFolder + zik::FilePath(name);
}

} // namespace

// The initialisers give each setting its section, key and default. C++ runs them in the order the
// class declares the members, whatever the order written here, so a new setting belongs at the
// same place in both lists. Mixer and resampler defaults are taken from default-constructed
// MixerSettings and ResamplerSettings, which keeps one source for them. The filter cutoff is kept
// as a whole number of hundredths: a firCutoff of 0.5 gives the default 50. The body may only use
// the plain members after the Load method that fills them.
AppSettings::AppSettings(SettingsContainer &conf, const ConfigPaths &paths, MacroConfiguration &defaultMacros)
    : m_Conf(conf), m_Paths(paths), m_DefaultMacros(defaultMacros),
      // [Version]
      m_VersionText(conf, u"Version", u"Version", zik::ustring()),
      m_InstallGUID(conf, u"Version", u"InstallGUID", zik::UUID{}),
      // [Display]
      m_ShowSplashScreen(conf, Display, u"ShowSplashScreen", true), m_MDIMaximize(conf, Display, u"MDIMaximize", true),
      m_HighResUI(conf, Display, u"HighResUI", false), m_MDITreeRatio(conf, Display, u"MDITreeRatio", 128),
      m_MDITreeWidth(conf, Display, u"MDITreeWidth", 160), m_MDIGeneralHeight(conf, Display, u"MDIGeneralHeight", 222),
      m_MDIPatternHeight(conf, Display, u"MDIPatternHeight", 152),
      m_MDISampleHeight(conf, Display, u"MDISampleHeight", 190),
      m_MDIInstrumentHeight(conf, Display, u"MDIInstrumentHeight", 300),
      m_MDICommentsHeight(conf, Display, u"MDICommentsHeight", 288),
      m_MDIGraphHeight(conf, Display, u"MDIGraphHeight", 288),
      m_PlugSelectWindowX(conf, Display, u"PlugSelectWindowX", 243),
      m_PlugSelectWindowY(conf, Display, u"PlugSelectWindowY", 273),
      m_PlugSelectWindowWidth(conf, Display, u"PlugSelectWindowWidth", 450),
      m_PlugSelectWindowHeight(conf, Display, u"PlugSelectWindowHeight", 540),
      m_PlugSelectWindowLast(conf, Display, u"PlugSelectWindowLast", 0),
      m_MsgBoxVisibilityFlags(conf, Display, u"MsgBoxVisibilityFlags", 0xFFFFFFFFu),
      m_GUIUpdateInterval(conf, Display, u"GUIUpdateInterval", 0),
      m_FSUpdateInterval(conf, Display, u"FSUpdateInterval", 500u),
      m_VuMeterUpdateInterval(conf, Display, u"VuMeterUpdateInterval", 15u),
      m_VuMeterDecaySpeedDecibelPerSecond(conf, Display, u"VuMeterDecaySpeedDecibelPerSecond", 88.0f),
      m_AccidentalFlats(conf, Display, u"AccidentalFlats", false),
      m_RememberSongWindows(conf, Display, u"RememberSongWindows", true),
      m_ShowDirsInSampleBrowser(conf, Display, u"ShowDirsInSampleBrowser", false),
      m_CommentsFont(conf, Display, u"Comments Font", FontSetting{u"Courier New", 120, 0}),
      // [Misc]
      m_ShowSettingsOnNewVersion(conf, Misc, u"ShowSettingsOnNewVersion", true),
      m_DefaultModType(conf, Misc, u"DefaultModType", ModTypeSetting{MOD_TYPE_IT}),
      m_DefaultNewFileAction(conf, Misc, u"DefaultNewFileAction", 0),
      m_DefaultPlugVolumeHandling(conf, Misc, u"DefaultPlugVolumeHandling", PLUGIN_VOLUMEHANDLING_IGNORE),
      m_SmoothFT2Ramping(conf, Misc, u"SmoothFT2Ramping", false),
      m_ITCompressionStereo(conf, Misc, u"ITCompressionStereo", 4u),
      m_ITCompressionMono(conf, Misc, u"ITCompressionMono", 4u),
      m_SaveChannelMuteStatus(conf, Misc, u"SaveChannelMuteStatus", true),
      m_AllowMultipleCommandsPerKey(conf, Misc, u"AllowMultipleCommandsPerKey", false),
      m_DistinguishModifiers(conf, Misc, u"DistinguishModifiers", false),
      m_ProcessPriorityClass(conf, Misc, u"ProcessPriorityClass", NORMAL_PRIORITY_CLASS),
      m_FlushFileBuffersOnSave(conf, Misc, u"FlushFileBuffersOnSave", true),
      m_CacheCompleteFileBeforeLoading(conf, Misc, u"CacheCompleteFileBeforeLoading", false),
      // [Sound Settings]
      m_ShowDeprecatedDevices(conf, Sound, u"ShowDeprecatedDevices", false),
      m_DeprecatedDeviceWarningShown(conf, Sound, u"DeprecatedDeviceWarningShown", false),
      m_SampleRates(conf, Sound, u"SampleRates",
                    {192000, 176400, 96000, 88200, 48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000}),
      m_OpenDeviceAtStartup(conf, Sound, u"OpenDeviceAtStartup", false), m_StopMode(conf, Sound, u"StopMode", 0),
      m_Device(conf, Sound, u"Device", zik::ustring()),
      m_DeviceChosenByProgram(conf, Sound, u"DeviceChosenByProgram", false),
      m_MixChannels(conf, Sound, u"MixChannels", MixerSettings{}.maxMixChannels),
      m_Quality(conf, Sound, u"Quality", MixerSettings{}.dspMask),
      m_SoundSetup(conf, Sound, u"SoundSetup", MixerSettings{}.mixerFlags),
      m_MixingRate(conf, Sound, u"Mixing_Rate", MixerSettings{}.mixRate),
      m_ChannelMode(conf, Sound, u"ChannelMode", MixerSettings{}.outputChannels),
      m_PreAmp(conf, Sound, u"PreAmp", MixerSettings{}.preAmp),
      m_StereoSeparation(conf, Sound, u"StereoSeparation", MixerSettings{}.stereoSeparation),
      m_VolumeRampUpMicroseconds(conf, Sound, u"VolumeRampUpMicroseconds", MixerSettings{}.volumeRampUpMicroseconds),
      m_VolumeRampDownMicroseconds(conf, Sound, u"VolumeRampDownMicroseconds",
                                   MixerSettings{}.volumeRampDownMicroseconds),
      m_NumInputChannels(conf, Sound, u"NumInputChannels", MixerSettings{}.inputChannels),
      m_SrcMode(conf, Sound, u"SrcMode", static_cast<std::uint8_t>(ResamplerSettings{}.mode)),
      m_WFIRType(conf, Sound, u"XMMSZumbrelResamplerWFIRType", ResamplerSettings{}.firWindowType),
      m_ResamplerWFIRCutoff(conf, Sound, u"ResamplerWFIRCutoff",
                            zik::saturate_round<std::int32_t>(ResamplerSettings{}.firCutoff * 100.0)),
      m_ResamplerEmulateAmiga(conf, Sound, u"ResamplerEmulateAmiga", 2),
      m_BoostedThreadPriority(conf, Sound, u"BoostedThreadPriority", 2),
      m_BoostedThreadMMCSSClass(conf, Sound, u"BoostedThreadMMCSSClass", zik::ustring(u"Pro Audio")),
      m_BoostedThreadRealtimeLinux(conf, Sound, u"BoostedThreadRealtimeLinux", false),
      m_BoostedThreadNicenessPosix(conf, Sound, u"BoostedThreadNicenessPosix", -5),
      m_BoostedThreadRtprioLinux(conf, Sound, u"BoostedThreadRtprioLinux", 10),
      m_MaskDriverCrashes(conf, Sound, u"MaskDriverCrashes", false),
      m_AllowDeferredProcessing(conf, Sound, u"AllowDeferredProcessing", true),
      // [MIDI Settings]
      m_MidiDevice(conf, Midi, u"MidiDevice", 0u), m_MidiDeviceName(conf, Midi, u"MidiDeviceName", zik::ustring()),
      m_MidiSetup(conf, Midi, u"MidiSetup", 0x17u),
      m_AftertouchBehaviour(conf, Midi, u"AftertouchBehaviour", atDoNotRecord),
      m_MidiVelocityAmp(conf, Midi, u"MidiVelocityAmp", std::uint16_t(100)),
      m_IgnoredCCs(conf, Midi, u"IgnoredCCs", std::bitset<128>()),
      m_MidiImportPatLen(conf, Midi, u"MidiImportPatLen", 128u),
      m_MidiImportQuantize(conf, Midi, u"MidiImportQuantize", 32u),
      m_MidiImportTicks(conf, Midi, u"MidiImportTicks", std::uint8_t(6)),
      // [Pattern Editor]
      m_LoopSong(conf, Pattern, u"LoopSong", true), m_Spacing(conf, Pattern, u"Spacing", 0u),
      m_VUMeters(conf, Pattern, u"VU-Meters", true), m_PluginNames(conf, Pattern, u"Plugin-Names", true),
      m_Record(conf, Pattern, u"Record", true), m_NoEditPopup(conf, Pattern, u"NoEditPopup", false),
      m_EditStepAppliesToCommands(conf, Pattern, u"EditStepAppliesToCommands", false),
      m_PatternSetup(conf, Pattern, u"PatternSetup", 0xD7037155u), m_RowSpacing(conf, Pattern, u"RowSpacing", 16u),
      m_RowSpacing2(conf, Pattern, u"RowSpacing2", 4u), m_RecordQuantize(conf, Pattern, u"RecordQuantize", 0u),
      m_AutoChordWaitTime(conf, Pattern, u"AutoChordWaitTime", 60u),
      m_DefaultSequenceMargins(conf, Pattern, u"DefaultSequenceMargins", 0),
      m_RowDisplayOffset(conf, Pattern, u"RowDisplayOffset", 0),
      m_PatternFont(conf, Pattern, u"Font", FontSetting{u"@1", 0, 0}),
      m_PatternFontDot(conf, Pattern, u"FontDot", zik::ustring(u".")),
      m_EffectVisWidth(conf, Pattern, u"EffectVisWidth", -1), m_EffectVisHeight(conf, Pattern, u"EffectVisHeight", -1),
      m_AccessibilityFormat(conf, Pattern, u"AccessibilityFormat",
                            zik::ustring(u"Row %row%, Channel %channel%, %column_type%: %column_description%")),
      m_AlwaysDrawWholePatternOnScrollSlow(conf, Pattern, u"AlwaysDrawWholePatternOnScrollSlow", false),
      m_OrderListOldDropBehaviour(conf, Pattern, u"OrderListOldDropBehaviour", false),
      // [Sample Editor]
      m_SampleUndoBufferSize(conf, Sample, u"UndoBufferSize", UndoBufferSetting(10)),
      m_SampleEditorKeyBehaviour(conf, Sample, u"KeyBehaviour", 0),
      m_SampleEditorDefaultFormat(conf, Sample, u"DefaultFormat", DefaultSampleFormat::FLAC),
      m_SampleEditorDefaultResampler(conf, Sample, u"DefaultResampler", std::uint8_t(5)),
      m_FinetuneStep(conf, Sample, u"FinetuneStep", 10),
      m_FLACCompressionLevel(conf, Sample, u"FLACCompressionLevel", 5),
      m_CompressITI(conf, Sample, u"CompressITI", true),
      m_MayNormalizeSamplesOnLoad(conf, Sample, u"MayNormalizeSamplesOnLoad", true),
      m_PreviewInFileDialogs(conf, Sample, u"PreviewInFileDialogs", false),
      m_CursorPositionInHex(conf, Sample, u"CursorPositionInHex", false),
      // [Export]
      m_ExportDefaultToSoundcardSamplerate(conf, Export, u"DefaultToSoundcardSamplerate", true),
      m_EncoderSettings(conf, Export),
      // [Components]
      m_ComponentsLoadOnStartup(conf, Components, u"LoadOnStartup",
                                zik::ComponentManagerSettingsDefault().LoadOnStartup()),
      m_ComponentsKeepLoaded(conf, Components, u"KeepLoaded", zik::ComponentManagerSettingsDefault().KeepLoaded()),
      // [AutoSave]
      m_CreateBackupFiles(conf, AutoSave, u"CreateBackupFiles", true),
      m_AutoSaveEnabled(conf, AutoSave, u"Enabled", true),
      m_AutoSaveIntervalMinutes(conf, AutoSave, u"IntervalMinutes", 10u),
      m_AutoSaveHistoryDepth(conf, AutoSave, u"BackupHistory", 3u),
      m_AutoSaveUseOriginalPath(conf, AutoSave, u"UseOriginalPath", true),
      // Folders
      m_AutoSaveFolder(conf, AutoSave, u"Path", DefaultAutoSaveFolder(), paths),
      m_SongsFolder(conf, Paths, u"Songs_Directory", {}, paths),
      m_SamplesFolder(conf, Paths, u"Samples_Directory", {}, paths),
      m_InstrumentsFolder(conf, Paths, u"Instruments_Directory", {}, paths),
      m_PluginsFolder(conf, Paths, u"Plugins_Directory", {}, paths),
      m_PluginPresetsFolder(conf, Paths, u"Plugin_Presets_Directory", {}, paths),
      m_ExportFolder(conf, Paths, u"Export_Directory", {}, paths), m_TuningsFolder(ConfigSubfolder(paths, u"tunings/")),
      m_TemplateModulesFolder(ConfigSubfolder(paths, u"TemplateModules/")),
      m_DefaultTemplate(conf, Paths, u"DefaultTemplate", zik::FilePath()),
      m_DefaultArtist(conf, Misc, u"DefaultArtist", DefaultArtistName()),
      m_MRUListLength(conf, Misc, u"MRUListLength", 10),
      // [VST Plugins]
      m_BridgeAllPlugins(conf, Vst, u"BridgeAllPlugins", false),
      m_FullyUnloadPlugins(conf, Vst, u"FullyUnloadPlugins", true),
      m_EnableAutoSuspend(conf, Vst, u"EnableAutoSuspend", false),
      m_MidiMappingInPluginEditor(conf, Vst, u"EnableMidiMappingInEditor", true),
      m_PluginProjectPath(conf, Vst, u"ProjectPath", zik::ustring()),
      m_VstHostProductString(conf, Vst, u"HostProductString", zik::LocaleString("Quaviro")),
      m_VstHostVendorString(conf, Vst, u"HostVendorString", zik::LocaleString("Quaviro project")),
      m_VstHostVendorVersion(conf, Vst, u"HostVendorVersion",
                             static_cast<std::int32_t>(zik::VersionNumber::Current().GetRawVersion())),
      // [Update]
      m_UpdateEnabled(conf, Update, u"Enabled", true),
      m_UpdateLastUpdateCheck(conf, Update, u"LastUpdateCheck", UTCTime{0}),
      m_UpdateUpdateCheckPeriod_DEPRECATED(conf, Update, u"UpdateCheckPeriod", 7),
      m_UpdateIntervalDays(conf, Update, u"UpdateCheckIntervalDays", 7), m_UpdateChannel(conf, Update, u"Channel", 1u),
      m_UpdateUpdateURL_DEPRECATED(conf, Update, u"UpdateURL", UpdateAddress(u"/check/$VERSION/$GUID")),
      m_UpdateChannelReleaseURL(conf, Update, u"ChannelReleaseURL", UpdateAddress(u"/check/$VERSION/$GUID")),
      m_UpdateChannelStableURL(conf, Update, u"ChannelStableURL", UpdateAddress(u"/check/next/$VERSION/$GUID")),
      m_UpdateChannelDevelopmentURL(conf, Update, u"ChannelDevelopmentURL",
                                    UpdateAddress(u"/check/testing/$VERSION/$GUID")),
      m_UpdateAPIURL(conf, Update, u"APIURL", UpdateAddress(u"/api/v3/")),
      m_UpdateStatisticsConsentAsked(conf, Update, u"StatistisConsentAsked", false),
      m_UpdateStatistics(conf, Update, u"Statistis", false),
      m_UpdateSendGUID_DEPRECATED(conf, Update, u"SendGUID", false),
      m_UpdateShowUpdateHint(conf, Update, u"ShowUpdateHint", true),
      m_UpdateSuggestDifferentBuildVariant(conf, Update, u"SuggestDifferentBuildVariant", true),
      m_UpdateIgnoreVersion(conf, Update, u"IgnoreVersion", zik::ustring()),
      // [WineSupport]
      m_WineSupportEnabled(conf, Wine, u"Enabled", false),
      m_WineSupportAlwaysRecompile(conf, Wine, u"AlwaysRecompile", false),
      m_WineSupportAskCompile(conf, Wine, u"AskCompile", false),
      m_WineSupportCompileVerbosity(conf, Wine, u"CompileVerbosity", 2),
      m_WineSupportForeignQuaviro(conf, Wine, u"ForeignQuaviro", false),
      m_WineSupportAllowUnknownHost(conf, Wine, u"AllowUnknownHost", false),
      m_WineSupportEnablePulseAudio(conf, Wine, u"EnablePulseAudio", 1),
      m_WineSupportEnablePortAudio(conf, Wine, u"EnablePortAudio", 1),
      m_WineSupportEnableRtAudio(conf, Wine, u"EnableRtAudio", 1)
{
    // 1. What wrote the file last.
    const zik::ustring storedVersion = m_VersionText.Get();
    // An empty version text means that no earlier run has stored one. The previous version is then
    // set to the current one, so a comparison against it does not take a fresh installation for an
    // old file that needs upgrading. Both members must be set before m_VersionText is assigned at
    // the end of this constructor.
    m_FirstRun = storedVersion.empty();
    m_PreviousVersion = m_FirstRun ? zik::VersionNumber::Current().GetRawVersion()
                                   : zik::VersionNumber::FromText(storedVersion).GetRawVersion();

    // 3. to 9. The key families.
    LoadEffects();
    LoadColors();
    // Read as a plain value, not through a setting object, and left in its stored form for now; it
    // is made absolute only after UpgradeSettings has run.
    m_KeyConfigFile = conf.Read<zik::FilePath>(Paths, u"Key_Config_File", zik::FilePath());
    // The file keeps the key until the next save; the cache must not, or the save's Remove would be undone.
    conf.Forget(Paths, u"Key_Config_File");
    LoadChords();
    // Without a count from Get() the key is not even read. Otherwise the current count serves as
    // the default, and a negative number in the file becomes 0 before the cast, which would turn
    // -1 into a huge unsigned count.
    if (const std::optional<std::size_t> clipboards = PatternClipboardCount::Get())
        PatternClipboardCount::Set(static_cast<std::size_t>(std::max<std::int32_t>(
            0, conf.Read<std::int32_t>(Pattern, u"NumClipboards", static_cast<std::int32_t>(*clipboards)))));
    // The macros are loaded and upgraded in this local copy. It starts from m_DefaultMacros
    // because LoadMacros uses the text already in each field as the default for a missing key.
    MacroConfiguration macros;
    macros = m_DefaultMacros;
    LoadMacros(macros);
    LoadRecentFiles();

    // 10. A fresh installation gets its identifier.
    if (m_InstallGUID.Get().IsNil())
        m_InstallGUID = zik::Guid::Generate();

    // 11. to 15. Older files, and the checks of what they may hold.
    UpgradeSettings();
    // The equalizer presets are checked after UpgradeSettings and not in LoadEffects, so that the
    // check sees the values as they stand once the upgrade is through.
    FixEqPreset(m_EqSettings);
    for (EQPreset &preset : m_EqUserPresets)
        FixEqPreset(preset);
    UpgradeMacros(macros);
    // Only now does the finished block replace the defaults: stored texts first, then the upgrade
    // of those texts.
    m_DefaultMacros = macros;
    // From here on the path is absolute, so UpgradeSettingsLate sees the resolved form while
    // UpgradeSettings saw the stored one.
    m_KeyConfigFile = m_Paths.InstallRelativeToAbsolute(m_KeyConfigFile);
    UpgradeSettingsLate();

    // 16. to 18.
    // 5 is the sample editor's own "default" choice beside the known modes.
    if (const std::uint8_t resampler = m_SampleEditorDefaultResampler.Get();
        !IsKnownResamplingMode(resampler) && resampler != 5)
        m_SampleEditorDefaultResampler = std::uint8_t(5);
    SetupTunings();
    // Comes after both upgrade steps, so a value they leave outside the limits is corrected too.
    ClampMidiImportLimits();

    // 19. and 20. This version wrote the file last.
    m_VersionText = zik::VersionNumber::ToText(zik::VersionNumber::Current());
    // Flushing here, and not only at exit, means the new version text, a newly made identifier and
    // the corrected values do not depend on this run ending normally.
    conf.Flush();
}

AppSettings::~AppSettings() = default;

// Each member is passed as its own default, so a missing key leaves the value the member was
// constructed with. Numbers are taken as they come; only the equalizer presets are checked, later,
// by FixEqPreset.
void AppSettings::LoadEffects()
{
    m_BassSettings.depth = m_Conf.Read<std::uint32_t>(u"Effects", u"XBassDepth", m_BassSettings.depth);
    m_BassSettings.range = m_Conf.Read<std::uint32_t>(u"Effects", u"XBassRange", m_BassSettings.range);
    m_ReverbSettings.depth = m_Conf.Read<std::uint32_t>(u"Effects", u"ReverbDepth", m_ReverbSettings.depth);
    m_ReverbSettings.type = m_Conf.Read<std::uint32_t>(u"Effects", u"ReverbType", m_ReverbSettings.type);
    m_SurroundSettings.depth = m_Conf.Read<std::uint32_t>(u"Effects", u"ProLogicDepth", m_SurroundSettings.depth);
    m_SurroundSettings.delayMs = m_Conf.Read<std::uint32_t>(u"Effects", u"ProLogicDelay", m_SurroundSettings.delayMs);
    m_EqSettings = m_Conf.Read<EQPreset>(u"Effects", u"EQ_Settings", EQPreset::Flat());
    // Keys count from 1 while the array counts from 0, and the first user preset starts out flat:
    // EQ_User1 defaults to Flat, EQ_User2 to User1, and so on up to EQ_User4 with User3. The table
    // has four entries, so a larger m_EqUserPresets needs more of them or the loop reads past its
    // end.
    const EQPreset userDefaults[] = {EQPreset::Flat(), EQPreset::User1(), EQPreset::User2(), EQPreset::User3()};
    for (std::size_t i = 0; i < m_EqUserPresets.size(); ++i)
        m_EqUserPresets[i] = m_Conf.Read<EQPreset>(u"Effects", u"EQ_User" + zik::ToText(i + 1), userDefaults[i]);
    m_BitCrushSettings.bits = m_Conf.Read<std::uint32_t>(u"Effects", u"BitCrushBits", m_BitCrushSettings.bits);
}

void AppSettings::LoadColors()
{
    // The scheme must be filled in before the loop, which uses each entry as the default for its
    // own key. A file that names only some colours therefore changes just those and keeps the
    // scheme for the rest.
    DefaultColourScheme(m_Colors);
    for (std::size_t i = 0; i < NumColors; ++i)
    {
        m_Colors[i] = m_Conf.Read<std::uint32_t>(Display, u"Color" + zik::FormatInteger(i, zik::NumberFormat::Dec0(2)),
                                                 m_Colors[i]);
    }
}

// Builds the key from the note within the octave and the octave number, both counted from 0: chord
// 0 is "C-0", and chord 14 gives 14 % 12 = 2 and 14 / 12 = 1, so "D-1". The names are looked up in
// users' files, so their spelling must stay.
zik::ustring AppSettings::ChordKeyName(std::size_t chord)
{
    static const char16_t *const notes[] = {u"C-", u"C#", u"D-", u"D#", u"E-", u"F-",
                                            u"F#", u"G-", u"G#", u"A-", u"A#", u"B-"};
    return notes[chord % 12] + zik::ToText(chord / 12);
}

void AppSettings::LoadChords()
{
    // The defaults have to be in place first, because Unpack may leave a record untouched. The -1
    // read for a missing key is the value it ignores, so such a chord keeps its default.
    m_Chords = DefaultChords();
    for (std::size_t i = 0; i < NumChords; ++i)
        m_Chords[i].Unpack(m_Conf.Read<std::int32_t>(u"Chords", ChordKeyName(i), -1));
}

// Replaces the text of each macro field that has a key and keeps the others, so the caller must
// hand in a block that already holds the defaults. Texts travel as LocaleString with an explicit
// length, and SetText puts them back into the field.
void AppSettings::LoadMacros(MacroConfiguration &macros)
{
    for (std::uint32_t n = 0; n < MacroConfiguration::kNumSFx; ++n)
    {
        auto &field = macros.SFx[n];
        const auto text = m_Conf.Read<zik::LocaleString>(
            u"Zxx Macros", u"SF" + FormatHexIndex(n, 1),
            zik::LocaleString(MacroConfiguration::Text(field).data(), MacroConfiguration::Text(field).size()));
        MacroConfiguration::SetText(field, std::string_view(text.data(), text.size()));
    }
    for (std::uint32_t n = 0; n < MacroConfiguration::kNumZxx; ++n)
    {
        // The key carries the macro's number and not its index: Zxx macros start at 0x80, so index
        // 0 is read from "Z80" and index 0x10 from "Z90".
        auto &field = macros.Zxx[n];
        const auto text = m_Conf.Read<zik::LocaleString>(
            u"Zxx Macros", u"Z" + FormatHexIndex(n + 0x80, 2),
            zik::LocaleString(MacroConfiguration::Text(field).data(), MacroConfiguration::Text(field).size()));
        MacroConfiguration::SetText(field, std::string_view(text.data(), text.size()));
    }
}

// Keys run from "File0" up to the list length. Empty entries are skipped without ending the loop,
// so a gap in the file does not hide later entries, and the list may come out shorter than the
// configured length. Its positions then no longer match the key numbers.
void AppSettings::LoadRecentFiles()
{
    // The cap must precede the reservation and the loop, since both take their size from this
    // setting, which the user can edit in the file.
    ClampSettingAtMost(m_MRUListLength, MaxRecentFiles);
    m_RecentFiles.reserve(static_cast<std::size_t>(m_MRUListLength.Get()));
    for (std::int32_t i = 0; i < m_MRUListLength.Get(); ++i)
    {
        // Files under the installation may be stored relative to it; they are resolved here, so
        // m_RecentFiles holds the resolved paths.
        const zik::FilePath path = m_Paths.InstallRelativeToAbsolute(
            m_Conf.Read<zik::FilePath>(u"Recent File List", u"File" + zik::ToText(i), zik::FilePath()));
        if (!path.empty())
            m_RecentFiles.push_back(path);
    }
}

// Repairs a preset in place, band by band, so one bad number does not cost the user the rest of
// the preset.
void AppSettings::FixEqPreset(EQPreset &preset)
{
    const EQPreset flat = EQPreset::Flat();
    for (std::size_t band = 0; band < EQPreset::kBands; ++band)
    {
        // A gain over 32 goes to 16, the middle of the range from 0 to 32, and not to the nearest
        // limit: 33 becomes 16 while 32 stays.
        if (preset.gains[band] > 32)
            preset.gains[band] = 16;
        // A frequency outside 100 to 10000 is replaced by the flat preset's frequency for the same
        // band, which keeps the band near its usual place. Both limits themselves are accepted.
        if (preset.freqs[band] < 100 || preset.freqs[band] > 10000)
            preset.freqs[band] = flat.freqs[band];
    }
    // A stored name may fill the whole array; the zero in the last place ends it for code that
    // reads it as a C string, at the cost of its last character.
    preset.name.back() = 0;
}

// Despite the name, a bad pattern length or quantize value does not move to the nearest limit but
// returns to its default: a length of 2000 becomes 128, not 1024, and a quantize of 2 becomes 32.
// Values within the limits are not assigned again.
void AppSettings::ClampMidiImportLimits()
{
    if (m_MidiImportPatLen.Get() < 1 || m_MidiImportPatLen.Get() > 1024)
        m_MidiImportPatLen = 128u;
    if (m_MidiImportQuantize.Get() < 4 || m_MidiImportQuantize.Get() > 256)
        m_MidiImportQuantize = 32u;
    if (m_MidiImportTicks.Get() < 2 || m_MidiImportTicks.Get() > 16)
        m_MidiImportTicks = std::uint8_t(16);
}

// Gives each key its record, and the first 24 keys three notes as well. The notes are offsets from
// one fixed base, not from the chord's own key, which is why they grow with n.
std::array<ChordRecord, AppSettings::NumChords> AppSettings::DefaultChords()
{
    std::array<ChordRecord, NumChords> chords{};
    for (std::size_t i = 0; i < NumChords; ++i)
    {
        const int n = static_cast<int>(i);
        chords[i].key = static_cast<std::uint8_t>(i);
        // The first twelve keys add 4, 7 and 10 semitones to their root: key 0 gets 4, 7, 10 and
        // key 2 gets 6, 9, 12. The next twelve do the same with 3, 7 and 10 above a root of n -
        // 12, hence n - 9, n - 5 and n - 2: key 12 gets 3, 7, 10.
        if (i < 12)
            chords[i].notes = {static_cast<std::int8_t>(n + 4), static_cast<std::int8_t>(n + 7),
                               static_cast<std::int8_t>(n + 10)};
        else if (i < 24)
            chords[i].notes = {static_cast<std::int8_t>(n - 9), static_cast<std::int8_t>(n - 5),
                               static_cast<std::int8_t>(n - 2)};
    }
    return chords;
}

// Puts a chord into one integer for the settings file: the key in the lowest six bits, then six
// bits for each note. Unpack must mirror any change to this layout, and files already written
// still hold the present one.
std::int32_t ChordRecord::Pack() const
{
    std::uint32_t v = key & 0x3Fu;
    for (std::size_t k = 0; k < notes.size(); ++k)
    {
        const int n = notes[k];
        // Field 0 is reserved for "no note", so notes from 0 up are stored one higher and negative
        // ones as six-bit two's complement: 4 becomes 5, and -1 becomes 63. That leaves room for
        // -32 to 30; 31 would become 32, which reads back as -32.
        const std::uint32_t field = n == NoNote ? 0u
                                    : n >= 0    ? static_cast<std::uint32_t>(n + 1) & 0x3Fu
                                                : static_cast<std::uint32_t>(n) & 0x3Fu;
        // Key 0 with just the notes 4, 7 and 10 has the fields 5, 8 and 11 at bits 6, 12 and 18:
        // 320 + 32768 + 2883584 = 2916672.
        v |= field << (6 + 6 * k);
    }
    return static_cast<std::int32_t>(v);
}

// Reverses Pack, but onto a record that already holds a default, which two kinds of stored value
// leave as it is.
void ChordRecord::Unpack(std::int32_t stored)
{
    // LoadChords passes -1 when the file has no key for the chord. Decoded, its set bits would
    // read as key 63 with each note at -1.
    if (stored == -1)
        return;
    const auto v = static_cast<std::uint32_t>(stored);
    // A value up to 0x3F has a key but no note fields. It does not clear a record whose first note
    // is set; a record without a first note takes over the key.
    if (v <= 0x3F && notes[0] != NoNote)
        return;
    key = static_cast<std::uint8_t>(v & 0x3F);
    for (std::size_t k = 0; k < notes.size(); ++k)
    {
        const std::uint32_t f = (v >> (6 + 6 * k)) & 0x3F;
        // Bit 0x20 is the sign: field 5 has it clear and gives 5 - 1 = 4, while field 63 has it
        // set and gives 63 - 64 = -1. Zero has to be tested first, or it would come out as -1
        // instead of no note.
        if (f == 0)
            notes[k] = NoNote;
        else if (!(f & 0x20))
            notes[k] = static_cast<std::int8_t>(f - 1);
        else
            notes[k] = static_cast<std::int8_t>(static_cast<int>(f) - 64);
    }
}

// Takes the first of the three variables that is set and not empty, so a set but empty USERNAME
// still lets USER count. The bytes are in the locale's charset and are converted; with none of
// them set the artist is empty.
zik::ustring AppSettings::DefaultArtistName()
{
    for (const char *name : {"USERNAME", "USER", "LOGNAME"})
    {
        if (const char *value = std::getenv(name); value && *value)
            return zik::ToWide(zik::Charset::Locale, value);
    }
    return {};
}

// Only names the folder; CreatePrivateFolder makes it. An empty path comes back when neither
// variable helps, so callers must be ready for that.
zik::FilePath AppSettings::DefaultAutoSaveFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    // The XDG rules have relative paths ignored, and one would also depend on the directory the
    // program was started in. HOME is held to the same test: /home/me gives
    // /home/me/.local/state/Quaviro/Autosave/.
    if (state && *state == '/')
        return zik::FilePath::FromNative(std::string(state) + "/Quaviro/Autosave/");
    if (const char *home = std::getenv("HOME"); home && *home == '/')
        return zik::FilePath::FromNative(std::string(home) + "/.local/state/Quaviro/Autosave/");
    return {};
}

// Makes the folder with any missing parents and limits it to its owner; false when it is not a
// directory afterwards or its mode cannot be set. A folder that already exists gets the same mode,
// while parents keep theirs.
bool AppSettings::CreatePrivateFolder(const zik::FilePath &folder)
{
    const std::filesystem::path path = folder.WithoutTrailingSlash().ToStdPath();
    std::error_code ec;
    // The error is not looked at here, because the is_directory test below decides: it accepts a
    // folder that was there before and turns down a plain file of that name. The error_code
    // overloads report failures without throwing.
    std::filesystem::create_directories(path, ec);
    // The folder itself is ours alone: what is backed up there is the user's work.
    return std::filesystem::is_directory(path, ec) && ::chmod(path.c_str(), 0700) == 0;
}
