/*
 * Keeps the format tables as constant arrays, hands them out as spans and flattens their
 * extensions into one list. The list is built anew on each call, in table order: modules,
 * containers, then MIDI if asked for. The spans view static data, so they stay valid for the whole
 * run and callers own nothing.
 */
#include "soundlib/load/LoadExtensions.h"

#include "soundlib/Sndfile.h"

#include <array>
#include <string_view>

namespace
{

// The row count must equal kNumModuleFormats. An extra row does not compile, but a missing one
// leaves a zeroed row at the end, whose null extension AppendExtensions would turn into a
// string_view, which is undefined. A type may recur in distant rows, as MOD_TYPE_MOD does, but
// rows sharing an extension must stay adjacent.
constexpr std::array<ModuleFormatInfo, kNumModuleFormats> kModuleFormats{{
    {MOD_TYPE_NATIVE, "Quaviro", "zikm"},
    {MOD_TYPE_MOD, "ProTracker", "mod"},
    {MOD_TYPE_S3M, "ScreamTracker 3", "s3m"},
    {MOD_TYPE_XM, "FastTracker 2", "xm"},
    {MOD_TYPE_IT, "Impulse Tracker", "it"},
    {MOD_TYPE_669, "Composer 669 / UNIS 669", "669"},
    {MOD_TYPE_AMF0, "ASYLUM Music Format", "amf"},
    {MOD_TYPE_AMF, "DSMI Advanced Music Format", "amf"},
    {MOD_TYPE_AMS, "Extreme's Tracker", "ams"},
    {MOD_TYPE_AMS, "Velvet Studio", "ams"},
    {MOD_TYPE_S3M, "CDFM / Composer 670", "c67"},
    {MOD_TYPE_DBM, "DigiBooster Pro", "dbm"},
    {MOD_TYPE_DIGI, "DigiBooster", "digi"},
    {MOD_TYPE_DMF, "X-Tracker", "dmf"},
    {MOD_TYPE_DSM, "DSIK Format", "dsm"},
    {MOD_TYPE_DTM, "Digital Tracker", "dtm"},
    {MOD_TYPE_FAR, "Farandole Composer", "far"},
    {MOD_TYPE_IMF, "Imago Orpheus", "imf"},
    {MOD_TYPE_MOD, "Ice Tracker", "ice"},
    {MOD_TYPE_IT, "Impulse Tracker Project", "itp"},
    {MOD_TYPE_J2B, "Galaxy Sound System", "j2b"},
    {MOD_TYPE_MOD, "Soundtracker", "m15"},
    {MOD_TYPE_MDL, "Digitrakker", "mdl"},
    {MOD_TYPE_MED, "OctaMED", "med"},
    {MOD_TYPE_SFX, "MultiMedia Sound", "mms"},
    {MOD_TYPE_MT2, "MadTracker 2", "mt2"},
    {MOD_TYPE_MTM, "MultiTracker", "mtm"},
    {MOD_TYPE_MOD, "NoiseTracker", "nst"},
    {MOD_TYPE_OKT, "Oktalyzer", "okt"},
    {MOD_TYPE_PLM, "Disorder Tracker 2", "plm"},
    {MOD_TYPE_PSM, "Epic Megagames MASI", "psm"},
    {MOD_TYPE_MOD, "ProTracker", "pt36"},
    {MOD_TYPE_PTM, "PolyTracker", "ptm"},
    {MOD_TYPE_SFX, "SoundFX", "sfx"},
    {MOD_TYPE_SFX, "SoundFX", "sfx2"},
    {MOD_TYPE_MOD, "SoundTracker 2.6", "st26"},
    {MOD_TYPE_MOD, "Soundtracker", "stk"},
    {MOD_TYPE_STM, "ScreamTracker 2", "stm"},
    {MOD_TYPE_STP, "Soundtracker Pro II", "stp"},
    {MOD_TYPE_ULT, "UltraTracker", "ult"},
    {MOD_TYPE_MOD, "Grave Composer", "wow"},
    {MOD_TYPE_NONE, "General Digital Music", "gdm"},
    {MOD_TYPE_NONE, "Un4seen MO3", "mo3"},
    {MOD_TYPE_NONE, "OggMod FastTracker 2", "oxm"},
    {MOD_TYPE_MOD, "Compressed ProTracker", "mdz"},
    {MOD_TYPE_MOD, "Compressed Module", "mdr"},
    {MOD_TYPE_S3M, "Compressed ScreamTracker 3", "s3z"},
    {MOD_TYPE_XM, "Compressed FastTracker 2", "xmz"},
    {MOD_TYPE_IT, "Compressed Impulse Tracker", "itz"},
    {MOD_TYPE_NATIVE, "Compressed Quaviro", "zikmz"},
}};

constexpr std::array<ModuleFormatInfo, 3> kMidiFormats{{
    {MOD_TYPE_MID, "MIDI", "mid"},
    {MOD_TYPE_MID, "MIDI", "rmi"},
    {MOD_TYPE_MID, "MIDI", "smf"},
}};

constexpr std::array<ContainerFormatInfo, 6> kContainerFormats{{
    {3, "Unreal Music", "umx"},
    {4, "XPK packed", "xpk"},
    {5, "PowerPack PP20", "ppm"},
    {6, "Music Module Compressor", "mmcmp"},
    {7, "Wave", "wav"},
    {8, "Unreal Sounds", "uax"},
}};

// Formats of one family sit next to each other in the tables, so dropping a repeat of the extension just
// added is enough to list each extension once.
template <typename Table>
void AppendExtensions(std::vector<std::string> &list, const Table &table)
{
    // Starts empty, so the first row of a table is added, as its extension is not empty.
    std::string_view previous;
    for (const auto &format : table)
    {
        // The first "amf" row is added, the second equals previous and is skipped, then "ams"
        // differs and is added. A repeat further down the table would be listed twice.
        if (format.extension != previous)
            list.emplace_back(format.extension);
        previous = format.extension;
    }
}

} // namespace

std::span<const ModuleFormatInfo> ModuleFormatTable()
{
    return kModuleFormats;
}

std::span<const ModuleFormatInfo> MidiFormatTable()
{
    return kMidiFormats;
}

std::span<const ContainerFormatInfo> ContainerFormatTable()
{
    return kContainerFormats;
}

std::vector<std::string> CSoundFile::ListModuleExtensions(bool includeMidi)
{
    std::vector<std::string> list;
    // Each call compares within its own table only, so an extension placed in two tables would
    // appear twice. As the tables stand none is shared: the 50 module rows give 48 extensions and
    // the containers 6, so the list has 54 entries, or 57 with MIDI.
    AppendExtensions(list, kModuleFormats);
    AppendExtensions(list, kContainerFormats);
    // The archive member choice in the load entry passes true, so MIDI files inside an archive are
    // candidates too.
    if (includeMidi)
        AppendExtensions(list, kMidiFormats);
    return list;
}
