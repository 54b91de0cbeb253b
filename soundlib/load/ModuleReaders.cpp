#include "soundlib/load/ModuleReaders.h"

#include "soundlib/Sndfile.h"

#include <array>

namespace
{

// Each reader adds itself here, in its own line, when it joins the build.
// clang-format off
constexpr std::array<ModuleReaderEntry, kNumModuleReaders> kReaders{{
    {"XM", &CallModuleReader<&CSoundFile::ReadXM>},
    {"IT", &CallModuleReader<&CSoundFile::ReadIT>}, // and the native format
    {"S3M", &CallModuleReader<&CSoundFile::ReadS3M>},
    {"STM", &CallModuleReader<&CSoundFile::ReadSTM>},
    {"MED", &CallModuleReader<&CSoundFile::ReadMED>},
    {"MTM", &CallModuleReader<&CSoundFile::ReadMTM>},
    {"MDL", &CallModuleReader<&CSoundFile::ReadMDL>},
    {"DBM", &CallModuleReader<&CSoundFile::ReadDBM>},
    {"FAR", &CallModuleReader<&CSoundFile::ReadFAR>},
    {"AMS", &CallModuleReader<&CSoundFile::ReadAMS>},  // Extreme's Tracker
    {"AMS2", &CallModuleReader<&CSoundFile::ReadAMS2>}, // Velvet Studio
    {"OKT", &CallModuleReader<&CSoundFile::ReadOKT>},
    {"PTM", &CallModuleReader<&CSoundFile::ReadPTM>},
    {"ULT", &CallModuleReader<&CSoundFile::ReadULT>},
    {"DMF", &CallModuleReader<&CSoundFile::ReadDMF>},
    {"DSM", &CallModuleReader<&CSoundFile::ReadDSM>},
    {"AMF0", &CallModuleReader<&CSoundFile::ReadAMF_Asylum>}, // ASYLUM
    {"AMF", &CallModuleReader<&CSoundFile::ReadAMF_DSMI>}, // DSMI
    {"PSM", &CallModuleReader<&CSoundFile::ReadPSM>},
    {"PSM16", &CallModuleReader<&CSoundFile::ReadPSM16>},
    {"MT2", &CallModuleReader<&CSoundFile::ReadMT2>},
    {"ITP", &CallModuleReader<&CSoundFile::ReadITP>},
    {"UAX", &CallModuleReader<&CSoundFile::ReadUAX>},
    {"WAV", &CallModuleReader<&CSoundFile::ReadWAV>},  // a sample file opened as a module
    {"MID", &CallModuleReader<&CSoundFile::ReadMID>},
    {"GDM", &CallModuleReader<&CSoundFile::ReadGDM>},
    {"IMF", &CallModuleReader<&CSoundFile::ReadIMF>},
    {"DIGI", &CallModuleReader<&CSoundFile::ReadDIGI>},
    {"DTM", &CallModuleReader<&CSoundFile::ReadDTM>}, // and Digital Home Studio
    {"PLM", &CallModuleReader<&CSoundFile::ReadPLM>},
    {"AM", &CallModuleReader<&CSoundFile::ReadAM>},   // the RIFF form of J2B
    {"J2B", &CallModuleReader<&CSoundFile::ReadJ2B>},  // the compressed "MUSE" container
    {"PT36", &CallModuleReader<&CSoundFile::ReadPT36>},
    {"SFX", &CallModuleReader<&CSoundFile::ReadSFX>},
    {"STP", &CallModuleReader<&CSoundFile::ReadSTP>},
    {"MOD", &CallModuleReader<&CSoundFile::ReadMOD>},
    {"ST26", &CallModuleReader<&CSoundFile::ReadST26>}, // SoundTracker 2.6 and Ice Tracker
    {"669", &CallModuleReader<&CSoundFile::Read669>},
    {"C67", &CallModuleReader<&CSoundFile::ReadC67>},
    {"MO3", &CallModuleReader<&CSoundFile::ReadMO3>},
    {"STK", &CallModuleReader<&CSoundFile::ReadSTK>},  // 15-sample Soundtracker: no magic, so it comes last
}};
// clang-format on

} // namespace

std::span<const ModuleReaderEntry> ModuleReaderTable()
{
    return kReaders;
}
