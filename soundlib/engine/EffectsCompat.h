/*
 * Gives the effect code its vocabulary for choosing between tracker behaviours, either by a flag
 * of the song or by its format. Flag constants are bit positions for the Test and Flag calls,
 * while group constants are ready masks for Is or a bitwise test against the song type, so the two
 * kinds can't be exchanged. Renumbering a flag changes which bit of the song's set is read. The
 * groups overlap, and a format may belong to several.
 */
#pragma once

// Positions of the playback compatibility flags and the format groups that the effect engine and its helpers
// test. Flags are single bit tests on the song's set; the groups are MODTYPE masks.

#include "soundlib/model/ModType.h"

#include <cstddef>

namespace EffectCompat
{
inline constexpr std::size_t OldPitchWheel = 3;
inline constexpr std::size_t VBlankTiming = 5;
inline constexpr std::size_t SlidesAtSpeed1 = 6;
inline constexpr std::size_t HertzPitch = 7;
inline constexpr std::size_t ClampTempoTo255 = 8;
inline constexpr std::size_t PerChannelGlobalVolSlideMemory = 9;
inline constexpr std::size_t PanningOverridesSurround = 10;
inline constexpr std::size_t RetriggerEnvelopesOnInstrumentChange = 11;
inline constexpr std::size_t VolColPortaNeverFine = 12;
// When absent, the arpeggio handler adds its own condition that a note or MIDI channel be present.
inline constexpr std::size_t ITArpeggio = 13;
inline constexpr std::size_t LateDelayQueuesInstrument = 14;
inline constexpr std::size_t GxxSharesMemory = 15;
inline constexpr std::size_t LoopTargetNextRowAfterLoop = 16;
inline constexpr std::size_t NestedPatternLoops = 17;
inline constexpr std::size_t ITVibratoTremoloPanbrello = 21;
// Tested before FT2Tremor, so with both set the IT rule for the counts applies.
inline constexpr std::size_t ITTremor = 22;
inline constexpr std::size_t ITRetrigger = 23;
inline constexpr std::size_t ClearPortaTargetWhenReached = 25;
// Affects only the loop counters in JumpTo; it has no say in whether a break beats a loop.
inline constexpr std::size_t KeepLoopCountOnBreak = 26;
inline constexpr std::size_t ITOffsetPastEnd = 27;
inline constexpr std::size_t NoteCutReallyStops = 30;
inline constexpr std::size_t HighOffsetWithoutOffset = 35;
inline constexpr std::size_t NoRetriggerOfStoppedChannel = 38;
inline constexpr std::size_t VolColSharesEffectMemory = 41;
inline constexpr std::size_t PortaSampleSwapRestarts = 42;
// Moves the channel's first tick to the start tick of a delayed note, so at start tick 3 the flag
// is raised on tick 3 and not on tick 0.
inline constexpr std::size_t ITFirstTick = 44;
// Lets a jump beat a loop on the same row only if an order was named; a break row alone isn't
// enough.
inline constexpr std::size_t BreakOnLoopRowEndsLoop = 49;
inline constexpr std::size_t NoteOffRecallsDefaultVolume = 50;
inline constexpr std::size_t FT2Retrigger = 52;
inline constexpr std::size_t VolColVibratoSpeedOnly = 53;
inline constexpr std::size_t FT2KeyOff = 55;
inline constexpr std::size_t FinerVolColPanSlides = 56;
inline constexpr std::size_t OffsetPastEndStops = 57;
inline constexpr std::size_t NoExtendedXCommands = 58;
inline constexpr std::size_t DelayWithoutNoteRetriggersEnvelopes = 59;
inline constexpr std::size_t EnvelopePositionNeedsSustain = 60;
inline constexpr std::size_t NoVolColMemory = 62;
inline constexpr std::size_t ReloadSampleSettingsWithNoteOff = 65;
inline constexpr std::size_t DelayedPortaIgnored = 66;
inline constexpr std::size_t IgnoreOutOfRangeTransposedNotes = 67;
// Has two effects: any break or jump beats a loop on its row, and the loop counters survive the
// jump.
inline constexpr std::size_t BreakOrJumpEndsE6xLoop = 68;
inline constexpr std::size_t FT2Tremor = 71;
// Checked ahead of RepeatNoteDelayOnRowDelay, so a delay at or beyond the speed stays silent even
// on repeated rows.
inline constexpr std::size_t NoOutOfRangeNoteDelay = 72;
inline constexpr std::size_t DelayedNoteOffPanningIgnored = 74;
inline constexpr std::size_t FT2VolColDelay = 75;
inline constexpr std::size_t NoEffectsOnMutedChannels = 77;
// Works at two points: ProcessChannel spreads nonzero parameters, and the S3M extended command
// reads one back when its own is zero.
inline constexpr std::size_t SharedEffectMemory = 78;
inline constexpr std::size_t FineVibratoDepthTimesFour = 80;
inline constexpr std::size_t IgnorePanningCommands = 84;
inline constexpr std::size_t SampleSwapping = 85;
inline constexpr std::size_t FT2NoteOffFade = 86;
inline constexpr std::size_t LoneInstrumentSetsTargetSample = 87;
inline constexpr std::size_t RepeatNoteDelayOnRowDelay = 88;
inline constexpr std::size_t SeparatePortaMemory = 90;
inline constexpr std::size_t TempoChangeOnSecondTick = 92;
inline constexpr std::size_t ReuseSampleOffset = 96;
inline constexpr std::size_t DelayedNoteNoRecall = 98;
inline constexpr std::size_t FullOPLControlAfterNoteOff = 99;
inline constexpr std::size_t NoteOffRetriggersEnvelopes = 100;
// Beyond its part in jump against loop, it stops LoopTo from adding a row after a pattern delay in
// IT.
inline constexpr std::size_t BreakRightOfLoopEndsLoop = 103;
inline constexpr std::size_t NoRetriggerAfterCut = 106;
inline constexpr std::size_t SampleSwappingSoundBlaster = 107;
} // namespace EffectCompat

namespace EffectFormats
{
inline constexpr MODTYPE ITLike = MOD_TYPE_IT | MOD_TYPE_NATIVE;
// Built on ITLike, so a format added there also gains the tempo memory and the dropping of
// oversized global volumes.
inline constexpr MODTYPE S3MITLike = MOD_TYPE_S3M | ITLike;
// Wider than a plain XM test: MT2 shares the retrigger nibble memory but not the SampleOffset rule
// for portamento.
inline constexpr MODTYPE XMLike = MOD_TYPE_XM | MOD_TYPE_MT2;
// Members take global volume as 0..128; for the rest the handler doubles the parameter first.
inline constexpr MODTYPE GlobalVolume7Bit = MOD_TYPE_IT | MOD_TYPE_NATIVE | MOD_TYPE_DTM | MOD_TYPE_AMS | MOD_TYPE_MDL |
                                            MOD_TYPE_MID | MOD_TYPE_PTM | MOD_TYPE_DBM | MOD_TYPE_MT2 | MOD_TYPE_J2B |
                                            MOD_TYPE_IMF;
// Formats whose pitch slides have no fine or extra-fine forms in the parameter.
inline constexpr MODTYPE NoFinePitchSlides = MOD_TYPE_MOD | MOD_TYPE_XM | MOD_TYPE_MED | MOD_TYPE_DTM | MOD_TYPE_MT2 |
                                             MOD_TYPE_AMF0 | MOD_TYPE_DIGI | MOD_TYPE_STP;
// Formats whose volume slide uses one nibble only, the high one winning.
inline constexpr MODTYPE OneNibbleVolumeSlide =
    MOD_TYPE_MOD | MOD_TYPE_XM | MOD_TYPE_MED | MOD_TYPE_DTM | MOD_TYPE_MT2 | MOD_TYPE_DIGI | MOD_TYPE_STP;
// Not the same set as OneNibbleVolumeSlide: DTM, MT2 and STP are absent here, and AMF0 is added.
// Check both when adding a format.
inline constexpr MODTYPE NoFineVolumeSlides = MOD_TYPE_MOD | MOD_TYPE_XM | MOD_TYPE_MED | MOD_TYPE_AMF0 | MOD_TYPE_DIGI;
// Formats whose volume-column tone portamento indexes the IT speed table.
inline constexpr MODTYPE VolColPortaTable = MOD_TYPE_IT | MOD_TYPE_NATIVE | MOD_TYPE_ULT | MOD_TYPE_AMS | MOD_TYPE_MDL |
                                            MOD_TYPE_OKT | MOD_TYPE_DMF | MOD_TYPE_DBM | MOD_TYPE_MT2 | MOD_TYPE_PSM |
                                            MOD_TYPE_J2B | MOD_TYPE_IMF;
// Formats whose global volume slides move by 2 per step and ignore parameters with both nibbles set.
inline constexpr MODTYPE FineGlobalVolumeSlide =
    MOD_TYPE_IT | MOD_TYPE_AMS | MOD_TYPE_MID | MOD_TYPE_DBM | MOD_TYPE_J2B | MOD_TYPE_NATIVE | MOD_TYPE_IMF;
// Narrower than FineGlobalVolumeSlide, lacking AMS, MID and IMF.
inline constexpr MODTYPE StrictChannelVolumeSlide = MOD_TYPE_IT | MOD_TYPE_DBM | MOD_TYPE_J2B | MOD_TYPE_NATIVE;
// Formats whose 8-bit panning command counts 0..128 with 0xA4 as surround.
inline constexpr MODTYPE HalfRangePanning = MOD_TYPE_S3M | MOD_TYPE_MTM | MOD_TYPE_AMF | MOD_TYPE_DSM | MOD_TYPE_AMF0;
// Formats where E5x sets the finetune without a note.
inline constexpr MODTYPE AmigaFinetune = MOD_TYPE_MOD | MOD_TYPE_MED | MOD_TYPE_AMF0 | MOD_TYPE_DIGI;
} // namespace EffectFormats
