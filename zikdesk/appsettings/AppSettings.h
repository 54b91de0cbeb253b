#pragma once

// Every user option of the program, each bound to its key of "zikdesk.ini" with its stored form and default.
//
// CachedSetting members may be read from any thread (audio thread, MIDI callbacks); Setting members and the
// plain members (effects, colours, chords, folders, recent files) belong to the GUI thread. Construction declares
// every option (which registers its default), loads the key families, runs the conversions of older files,
// prepares the tunings folder, stamps the running version and flushes; only values that changed reach the file.
// The container must outlive the object.

#include "common/FilePath.h"
#include "common/UUID.h"
#include "sounddev/SoundDevice.h"
#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/engine/MixerSettings.h"
#include "soundlib/mixer/Resampler.h"
#include "soundlib/model/MIDIMacros.h"
#include "soundlib/model/TuningCollection.h"
#include "zikdesk/ProcessPriority.h"
#include "zikdesk/appsettings/DirectoryPair.h"
#include "zikdesk/appsettings/EncoderSettings.h"
#include "zikdesk/settings/Setting.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class ConfigPaths;
namespace SoundDevice
{
class Manager;
}

// A chord preset: its base key (0..63) and up to three further keys on the same scale.
struct ChordRecord
{
    static constexpr std::int8_t NoNote = -128;
    std::uint8_t key = 0;
    std::array<std::int8_t, 3> notes{NoNote, NoNote, NoNote};

    bool operator==(const ChordRecord &) const = default;
    // The packed form of the settings file: key | note fields of 6 bits each from bit 6.
    std::int32_t Pack() const;
    // Unpacks a stored value over the default chord: -1, or a bare key while the chord has notes, keep it.
    void Unpack(std::int32_t stored);
};

enum RecordAftertouchOptions : std::int32_t
{
    atDoNotRecord = 0,
    atRecordAsVolume = 1,
    atRecordAsMacro = 2,
};

template <>
struct SettingConverter<RecordAftertouchOptions> : EnumSettingConverter<RecordAftertouchOptions>
{
};

// The resampling modes a setting may name (Amiga emulation is a switch of its own, never a stored mode).
constexpr bool IsKnownResamplingMode(std::uint32_t mode)
{
    return mode <= ResamplingMode::Sinc;
}

class AppSettings
{
public:
    static constexpr std::size_t NumColors = 32;
    static constexpr std::size_t NumChords = 36;
    static constexpr std::uint32_t MaxRecentFiles = 32;
    // The main window's placement: our own fixed record, which starts with its length.
    static constexpr std::size_t WindowPlacementSize = 44;
    using Colors = std::array<std::uint32_t, NumColors>;

    // `defaultMacros` is the application's macro configuration for new songs: read here, and handed back changed.
    AppSettings(SettingsContainer &conf, const ConfigPaths &paths, MacroConfiguration &defaultMacros);
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    SettingsContainer &GetContainer() const { return m_Conf; }
    // The macro configuration new songs get ([Zxx Macros]).
    const MacroConfiguration &DefaultMacros() const { return m_DefaultMacros; }
    // Hands the options the song library reads from its own copies (the IT writer's compression and channel mutes,
    // the MIDI import's ticks, pattern size and quantisation) to it; after a load and after every change.
    void PublishLibrarySettings() const;

    MixerSettings GetMixerSettings() const;
    void SetMixerSettings(const MixerSettings &settings);
    ResamplerSettings GetResamplerSettings() const;
    void SetMidiInputDevice(std::uint32_t device);
    // The remembered device, found again by its name when the ports were renumbered.
    std::uint32_t GetMidiInputDevice();
    static void DefaultColourScheme(Colors &colors);

    // The device manager the per-device settings ask for descriptions and capabilities; set by the start-up once
    // it exists. Without one, every device reads the default settings and stores nothing.
    void SetSoundDeviceManager(SoundDevice::Manager *manager) { m_SoundDeviceManager = manager; }
    SoundDevice::DeviceSettings GetSoundDeviceSettings(const SoundDevice::Identifier &device) const;
    void SetSoundDeviceSettings(const SoundDevice::Identifier &device, const SoundDevice::DeviceSettings &settings);
    // Writes the options kept in plain members and the configured folders (deferred, like every write).
    void SaveSettings();
    // Writes a value straight into the container, as the Advanced page does, and takes it into the plain member
    // that keeps the key (colours, effects, chords, Zxx macros, recent files, folders, window placement), so that
    // the next SaveSettings writes the edit and not the member's older value. A value the container already holds is
    // not written again, so its listeners are not told twice.
    void WriteStoredValue(const SettingPath &path, const SettingValue &value);

    // The default of [Misc] "DefaultArtist": the user's login name (USERNAME, else USER or LOGNAME).
    static zik::ustring DefaultArtistName();
    // The default of [AutoSave] "Path": a folder of this user's own, $XDG_STATE_HOME/Quaviro/Autosave/.
    static zik::FilePath DefaultAutoSaveFolder();
    // Creates a folder that only its owner may enter (mode 0700), parents included; true when it exists so.
    static bool CreatePrivateFolder(const zik::FilePath &folder);
    // An undo buffer size of a file from before percentages (MiB), as the percentage of this machine's memory.
    static std::int32_t ConvertOldUndoBufferSize(std::int32_t stored, std::uint32_t physicalMemory);
    // The host of the default update addresses; it cannot resolve, so nothing is asked before the user sets one.
    static constexpr const char16_t *UpdateHost = u"update.quaviro.invalid";

private:
    SettingsContainer &m_Conf;
    const ConfigPaths &m_Paths;
    MacroConfiguration &m_DefaultMacros;
    SoundDevice::Manager *m_SoundDeviceManager = nullptr;

public:
    // [Version]
    Setting<zik::ustring> m_VersionText;
    Setting<zik::UUID> m_InstallGUID;

    // [Display]
    Setting<bool> m_ShowSplashScreen;
    Setting<bool> m_MDIMaximize;
    Setting<bool> m_HighResUI;
    Setting<std::int32_t> m_MDITreeRatio;
    Setting<std::int32_t> m_MDITreeWidth;
    Setting<std::int32_t> m_MDIGeneralHeight;
    Setting<std::int32_t> m_MDIPatternHeight;
    Setting<std::int32_t> m_MDISampleHeight;
    Setting<std::int32_t> m_MDIInstrumentHeight;
    Setting<std::int32_t> m_MDICommentsHeight;
    Setting<std::int32_t> m_MDIGraphHeight;
    Setting<std::int32_t> m_PlugSelectWindowX;
    Setting<std::int32_t> m_PlugSelectWindowY;
    Setting<std::int32_t> m_PlugSelectWindowWidth;
    Setting<std::int32_t> m_PlugSelectWindowHeight;
    Setting<std::int32_t> m_PlugSelectWindowLast;
    Setting<std::uint32_t> m_MsgBoxVisibilityFlags;
    Setting<std::int32_t> m_GUIUpdateInterval;
    CachedSetting<std::uint32_t> m_FSUpdateInterval;
    CachedSetting<std::uint32_t> m_VuMeterUpdateInterval;
    CachedSetting<float> m_VuMeterDecaySpeedDecibelPerSecond;
    CachedSetting<bool> m_AccidentalFlats;
    Setting<bool> m_RememberSongWindows;
    Setting<bool> m_ShowDirsInSampleBrowser;
    Setting<FontSetting> m_CommentsFont;

    // [Misc]
    Setting<bool> m_ShowSettingsOnNewVersion;
    Setting<ModTypeSetting> m_DefaultModType;
    Setting<std::int32_t> m_DefaultNewFileAction;
    Setting<PlugVolumeHandling> m_DefaultPlugVolumeHandling;
    Setting<bool> m_SmoothFT2Ramping;
    CachedSetting<std::uint32_t> m_ITCompressionStereo;
    CachedSetting<std::uint32_t> m_ITCompressionMono;
    CachedSetting<bool> m_SaveChannelMuteStatus;
    CachedSetting<bool> m_AllowMultipleCommandsPerKey;
    CachedSetting<bool> m_DistinguishModifiers;
    Setting<ProcessPriorityClass> m_ProcessPriorityClass;
    Setting<bool> m_FlushFileBuffersOnSave;
    Setting<bool> m_CacheCompleteFileBeforeLoading;

    // [Sound Settings]
    Setting<bool> m_ShowDeprecatedDevices;
    Setting<bool> m_DeprecatedDeviceWarningShown;
    Setting<std::vector<std::uint32_t>> m_SampleRates;
    Setting<bool> m_OpenDeviceAtStartup;
    Setting<std::int32_t> m_StopMode;
    Setting<zik::ustring> m_Device;
    // "DeviceChosenByProgram": the device above is the program's own choice (a fresh settings file), not the
    // user's (kept while that device is gone): it follows the program's preferences at each start and is never
    // called deprecated. Choosing a device in the settings makes it the user's.
    Setting<bool> m_DeviceChosenByProgram;
    Setting<std::uint32_t> m_MixChannels;
    Setting<std::uint32_t> m_Quality;
    Setting<std::uint32_t> m_SoundSetup;
    Setting<std::uint32_t> m_MixingRate;
    Setting<std::uint32_t> m_ChannelMode;
    Setting<std::uint32_t> m_PreAmp;
    Setting<std::uint32_t> m_StereoSeparation;
    Setting<std::int32_t> m_VolumeRampUpMicroseconds;
    Setting<std::int32_t> m_VolumeRampDownMicroseconds;
    Setting<std::uint32_t> m_NumInputChannels;
    Setting<std::uint8_t> m_SrcMode;
    Setting<std::uint8_t> m_WFIRType;
    Setting<std::int32_t> m_ResamplerWFIRCutoff;
    Setting<std::int32_t> m_ResamplerEmulateAmiga;
    Setting<std::int32_t> m_BoostedThreadPriority;
    Setting<zik::ustring> m_BoostedThreadMMCSSClass;
    Setting<bool> m_BoostedThreadRealtimeLinux;
    Setting<std::int32_t> m_BoostedThreadNicenessPosix;
    Setting<std::int32_t> m_BoostedThreadRtprioLinux;
    Setting<bool> m_MaskDriverCrashes;
    Setting<bool> m_AllowDeferredProcessing;

    // [MIDI Settings]
    Setting<std::uint32_t> m_MidiDevice;
    Setting<zik::ustring> m_MidiDeviceName;
    CachedSetting<std::uint32_t> m_MidiSetup;
    CachedSetting<RecordAftertouchOptions> m_AftertouchBehaviour;
    CachedSetting<std::uint16_t> m_MidiVelocityAmp;
    CachedSetting<std::bitset<128>> m_IgnoredCCs;
    Setting<std::uint32_t> m_MidiImportPatLen;
    Setting<std::uint32_t> m_MidiImportQuantize;
    Setting<std::uint8_t> m_MidiImportTicks;

    // [Pattern Editor]
    CachedSetting<bool> m_LoopSong;
    CachedSetting<std::uint32_t> m_Spacing;
    CachedSetting<bool> m_VUMeters;
    CachedSetting<bool> m_PluginNames;
    CachedSetting<bool> m_Record;
    CachedSetting<bool> m_NoEditPopup;
    CachedSetting<bool> m_EditStepAppliesToCommands;
    CachedSetting<std::uint32_t> m_PatternSetup;
    CachedSetting<std::uint32_t> m_RowSpacing;
    CachedSetting<std::uint32_t> m_RowSpacing2;
    CachedSetting<std::uint32_t> m_RecordQuantize;
    CachedSetting<std::uint32_t> m_AutoChordWaitTime;
    CachedSetting<std::int32_t> m_DefaultSequenceMargins;
    CachedSetting<std::int32_t> m_RowDisplayOffset;
    Setting<FontSetting> m_PatternFont;
    Setting<zik::ustring> m_PatternFontDot;
    Setting<std::int32_t> m_EffectVisWidth;
    Setting<std::int32_t> m_EffectVisHeight;
    Setting<zik::ustring> m_AccessibilityFormat;
    CachedSetting<bool> m_AlwaysDrawWholePatternOnScrollSlow;
    CachedSetting<bool> m_OrderListOldDropBehaviour;

    // [Sample Editor]
    Setting<UndoBufferSetting> m_SampleUndoBufferSize;
    Setting<std::int32_t> m_SampleEditorKeyBehaviour;
    Setting<DefaultSampleFormat> m_SampleEditorDefaultFormat;
    Setting<std::uint8_t> m_SampleEditorDefaultResampler;
    Setting<std::int32_t> m_FinetuneStep;
    Setting<std::int32_t> m_FLACCompressionLevel;
    Setting<bool> m_CompressITI;
    Setting<bool> m_MayNormalizeSamplesOnLoad;
    Setting<bool> m_PreviewInFileDialogs;
    CachedSetting<bool> m_CursorPositionInHex;

    // [Export]
    Setting<bool> m_ExportDefaultToSoundcardSamplerate;
    EncoderSettings m_EncoderSettings;

    // [Components]
    Setting<bool> m_ComponentsLoadOnStartup;
    Setting<bool> m_ComponentsKeepLoaded;

    // [AutoSave]
    CachedSetting<bool> m_CreateBackupFiles;
    CachedSetting<bool> m_AutoSaveEnabled;
    CachedSetting<std::uint32_t> m_AutoSaveIntervalMinutes;
    CachedSetting<std::uint32_t> m_AutoSaveHistoryDepth;
    CachedSetting<bool> m_AutoSaveUseOriginalPath;

    // Effects, kept in plain members ([Effects]).
    ReverbSettings m_ReverbSettings;
    SurroundSettings m_SurroundSettings;
    BassExpansionSettings m_BassSettings;
    EQPreset m_EqSettings = EQPreset::Flat();
    std::array<EQPreset, 4> m_EqUserPresets = {EQPreset::Flat(), EQPreset::User1(), EQPreset::User2(),
                                               EQPreset::User3()};
    BitCrushSettings m_BitCrushSettings;

    // Remembered folders.
    StoredDirectory m_AutoSaveFolder;
    StoredDirectory m_SongsFolder;
    StoredDirectory m_SamplesFolder;
    StoredDirectory m_InstrumentsFolder;
    StoredDirectory m_PluginsFolder;
    StoredDirectory m_PluginPresetsFolder;
    StoredDirectory m_ExportFolder;
    DirectoryPair m_TuningsFolder;
    DirectoryPair m_TemplateModulesFolder;
    Setting<zik::FilePath> m_DefaultTemplate;
    Setting<zik::ustring> m_DefaultArtist;
    Setting<std::int32_t> m_MRUListLength;
    std::vector<zik::FilePath> m_RecentFiles;

    // [VST Plugins]
    Setting<bool> m_BridgeAllPlugins;
    Setting<bool> m_FullyUnloadPlugins;
    Setting<bool> m_EnableAutoSuspend;
    CachedSetting<bool> m_MidiMappingInPluginEditor;
    Setting<zik::ustring> m_PluginProjectPath;
    CachedSetting<zik::LocaleString> m_VstHostProductString;
    CachedSetting<zik::LocaleString> m_VstHostVendorString;
    CachedSetting<std::int32_t> m_VstHostVendorVersion;

    // [Update]
    Setting<bool> m_UpdateEnabled;
    Setting<UTCTime> m_UpdateLastUpdateCheck;
    Setting<std::int32_t> m_UpdateUpdateCheckPeriod_DEPRECATED;
    Setting<std::int32_t> m_UpdateIntervalDays;
    Setting<std::uint32_t> m_UpdateChannel;
    Setting<zik::ustring> m_UpdateUpdateURL_DEPRECATED;
    Setting<zik::ustring> m_UpdateChannelReleaseURL;
    Setting<zik::ustring> m_UpdateChannelStableURL;
    Setting<zik::ustring> m_UpdateChannelDevelopmentURL;
    Setting<zik::ustring> m_UpdateAPIURL;
    Setting<bool> m_UpdateStatisticsConsentAsked;
    Setting<bool> m_UpdateStatistics;
    Setting<bool> m_UpdateSendGUID_DEPRECATED;
    Setting<bool> m_UpdateShowUpdateHint;
    Setting<bool> m_UpdateSuggestDifferentBuildVariant;
    Setting<zik::ustring> m_UpdateIgnoreVersion;

    // [WineSupport]
    Setting<bool> m_WineSupportEnabled;
    Setting<bool> m_WineSupportAlwaysRecompile;
    Setting<bool> m_WineSupportAskCompile;
    Setting<std::int32_t> m_WineSupportCompileVerbosity;
    Setting<bool> m_WineSupportForeignQuaviro;
    Setting<bool> m_WineSupportAllowUnknownHost;
    Setting<std::int32_t> m_WineSupportEnablePulseAudio;
    Setting<std::int32_t> m_WineSupportEnablePortAudio;
    Setting<std::int32_t> m_WineSupportEnableRtAudio;

    // Plain members.
    bool m_FirstRun = false;
    std::uint32_t m_PreviousVersion = 0;
    bool m_LegacySoundSettingsConverted = false;
    std::uint16_t m_LegacyWaveDevice = 0;
    // The sound settings of files from before per-device settings, handed to every device by the start-up.
    SoundDevice::DeviceSettings m_LegacyDeviceSettings;
    Colors m_Colors{};
    zik::FilePath m_KeyConfigFile;
    std::array<ChordRecord, NumChords> m_Chords{};
    std::array<std::uint8_t, WindowPlacementSize> m_WindowPlacement{WindowPlacementSize};
    // The user's local tunings from the old collection file; always a collection once constructed.
    std::unique_ptr<TuningCollection> m_LocalTunings;

    // The collection in the tunings folder's "local_tunings.tc": what could be read of it, empty when it is missing.
    std::unique_ptr<TuningCollection> LoadLocalTunings() const;

    static std::array<ChordRecord, NumChords> DefaultChords();
    static zik::ustring ChordKeyName(std::size_t chord);

private:
    void StoreKeptMembers();
    void ReloadKeptMembers();
    void LoadEffects();
    void LoadColors();
    void LoadChords();
    void LoadMacros(MacroConfiguration &macros);
    void LoadRecentFiles();
    void FixEqPreset(EQPreset &preset);
    void ClampMidiImportLimits();

    // Conversions of settings written by older versions (AppSettingsUpgrade.cpp), and the tunings folder.
    void UpgradeSettings();
    void UpgradeLegacySoundSettings();
    void UpgradeMixerSettings();
    void UpgradePatternSettings();
    void UpgradeUpdateSettings();
    void UpgradeMacros(MacroConfiguration &macros);
    void UpgradeSettingsLate();
    void SetupTunings();
};
