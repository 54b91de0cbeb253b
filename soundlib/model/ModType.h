#pragma once

// Module type: one bit per format family. A loaded song has exactly one bit set; 0 only while a song is
// being (re)initialised. Several sets of types below are used as masks by the song model and the engine.

#include <cstdint>

using MODTYPE = uint32_t;

inline constexpr MODTYPE MOD_TYPE_NONE = 0x0;
inline constexpr MODTYPE MOD_TYPE_MOD = 0x1; // ProTracker and relatives (M15, STK, NST, PT36, ST26, ICE, WOW, ...)
inline constexpr MODTYPE MOD_TYPE_S3M = 0x2; // also C67, S3Z
inline constexpr MODTYPE MOD_TYPE_XM = 0x4;  // also XMZ
inline constexpr MODTYPE MOD_TYPE_MED = 0x8;
inline constexpr MODTYPE MOD_TYPE_MTM = 0x10;
inline constexpr MODTYPE MOD_TYPE_IT = 0x20; // also ITP, ITZ
inline constexpr MODTYPE MOD_TYPE_669 = 0x40;
inline constexpr MODTYPE MOD_TYPE_ULT = 0x80;
inline constexpr MODTYPE MOD_TYPE_STM = 0x100;
inline constexpr MODTYPE MOD_TYPE_FAR = 0x200;
inline constexpr MODTYPE MOD_TYPE_DTM = 0x400;
inline constexpr MODTYPE MOD_TYPE_AMF = 0x800;  // DSMI
inline constexpr MODTYPE MOD_TYPE_AMS = 0x1000; // both variants
inline constexpr MODTYPE MOD_TYPE_DSM = 0x2000;
inline constexpr MODTYPE MOD_TYPE_MDL = 0x4000;
inline constexpr MODTYPE MOD_TYPE_OKT = 0x8000;
inline constexpr MODTYPE MOD_TYPE_MID = 0x10000; // MID, RMI, SMF
inline constexpr MODTYPE MOD_TYPE_DMF = 0x20000;
inline constexpr MODTYPE MOD_TYPE_PTM = 0x40000;
inline constexpr MODTYPE MOD_TYPE_DBM = 0x80000;
inline constexpr MODTYPE MOD_TYPE_MT2 = 0x100000;
inline constexpr MODTYPE MOD_TYPE_AMF0 = 0x200000; // ASYLUM
inline constexpr MODTYPE MOD_TYPE_PSM = 0x400000;
inline constexpr MODTYPE MOD_TYPE_J2B = 0x800000;
inline constexpr MODTYPE MOD_TYPE_NATIVE = 0x1000000; // "zikm", "zikmz" and a WAV file opened as a module
inline constexpr MODTYPE MOD_TYPE_IMF = 0x2000000;
inline constexpr MODTYPE MOD_TYPE_DIGI = 0x4000000;
inline constexpr MODTYPE MOD_TYPE_STP = 0x8000000;
inline constexpr MODTYPE MOD_TYPE_PLM = 0x10000000;
inline constexpr MODTYPE MOD_TYPE_SFX = 0x20000000; // also MMS

// Amiga-era formats: they get the Amiga song flag and the Amiga output model.
inline constexpr MODTYPE MOD_TYPE_AMIGA_ERA =
    MOD_TYPE_MOD | MOD_TYPE_MED | MOD_TYPE_OKT | MOD_TYPE_DIGI | MOD_TYPE_STP | MOD_TYPE_SFX; // 0x2C008009

// Formats that store a sample's pitch as transpose and finetune instead of a C-5 rate.
inline constexpr MODTYPE MOD_TYPE_PITCH_AS_TRANSPOSE = MOD_TYPE_MOD | MOD_TYPE_XM | MOD_TYPE_MED | MOD_TYPE_MTM |
                                                       MOD_TYPE_OKT | MOD_TYPE_AMF0 | MOD_TYPE_DIGI | MOD_TYPE_STP |
                                                       MOD_TYPE_SFX; // 0x2C20801D

// The only types a song can be saved as.
inline constexpr MODTYPE MOD_TYPE_SAVEABLE = MOD_TYPE_MOD | MOD_TYPE_S3M | MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE;

static_assert(MOD_TYPE_AMIGA_ERA == 0x2C008009);
static_assert(MOD_TYPE_PITCH_AS_TRANSPOSE == 0x2C20801D);
