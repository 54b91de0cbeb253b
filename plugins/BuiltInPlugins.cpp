/*
 * Keeps one constant table of the plug-ins compiled into the program and hands it out as a
 * read-only view. A row only points to a factory function and describes the plug-in with ids,
 * name, category and flags, so reading the list creates no plug-in.
 */
#include "plugins/BuiltInPlugins.h"

#include "plugins/builtin/DigiBoosterEcho.h"
#include "plugins/builtin/LFOPlugin.h"
#include "plugins/builtin/MidiInOut.h"
#include "plugins/dmo/Chorus.h"
#include "plugins/dmo/Compressor.h"
#include "plugins/dmo/Distortion.h"
#include "plugins/dmo/Echo.h"
#include "plugins/dmo/Gargle.h"
#include "plugins/dmo/I3DL2Reverb.h"
#include "plugins/dmo/ParamEq.h"
#include "plugins/dmo/WavesReverb.h"

#include <array>

namespace
{

// In the CategoryDMO rows the second id repeats the first eight hex digits of the class id, as
// with Chorus: "{EFE6629C-..." and 0xEFE6629C, so the two must change together. The array size is
// written out: a row too many does not compile, while a row too few leaves an entry with null
// texts at the end.
const std::array<BuiltInPlugin, 12> kBuiltIns{{
    {&DMO::Chorus::Create, "{EFE6629C-81F7-4281-BD91-C9D604A95AF6}", "Chorus", kDmoMagic, 0xEFE6629C, CategoryDMO, false, false},
    {&DMO::Compressor::Create, "{EF011F79-4000-406D-87AF-BFFB3FC39D57}", "Compressor", kDmoMagic, 0xEF011F79, CategoryDMO, false, false},
    {&DMO::Distortion::Create, "{EF114C90-CD1D-484E-96E5-09CFAF912A21}", "Distortion", kDmoMagic, 0xEF114C90, CategoryDMO, false, false},
    {&DMO::Echo::Create, "{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}", "Echo", kDmoMagic, 0xEF3E932C, CategoryDMO, false, false},
    {&DMO::Flanger::Create, "{EFCA3D92-DFD8-4672-A603-7420894BAD98}", "Flanger", kDmoMagic, 0xEFCA3D92, CategoryDMO, false, false},
    {&DMO::Gargle::Create, "{DAFD8210-5711-4B91-9FE3-F75B7AE279BF}", "Gargle", kDmoMagic, 0xDAFD8210, CategoryDMO, false, false},
    {&DMO::I3DL2Reverb::Create, "{EF985E71-D5C7-42D4-BA4D-2D073E2E96F4}", "I3DL2Reverb", kDmoMagic, 0xEF985E71, CategoryDMO, false, false},
    {&DMO::ParamEq::Create, "{120CED89-3BF4-4173-A132-3CB406CF3231}", "ParamEq", kDmoMagic, 0x120CED89, CategoryDMO, false, false},
    {&DMO::WavesReverb::Create, "{87FC0268-9A55-4360-95AA-004A1D9DE26C}", "WavesReverb", kDmoMagic, 0x87FC0268, CategoryDMO, false, false},
    {&DigiBoosterEcho::Create, "", "DigiBooster Pro Echo", 0x304D4244, 0x6F686345, CategoryRoomFx, false, true},
    {&LFOPlugin::Create, "", "LFO", 0x4F525651, 0x204F464C, CategoryGenerator, false, true},
    {&MidiInOut::CreateInstance, "", "MIDI Input Output", kVstMagic, 0x4D4D4944, CategorySynth, true, true},
}};

} // namespace

std::span<const BuiltInPlugin> BuiltInPlugins()
{
    // The span refers to static storage, so callers may keep it.
    return kBuiltIns;
}
