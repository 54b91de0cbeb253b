/*
 * Names positions in the song's m_CompatFlags, so playback code can test one behaviour at a time,
 * apart from the format type. Each NoteCompat value is an index for m_CompatFlags, not a mask,
 * while InstrumentMute is a mask to be combined with an instrument's m_Flags. Renumbering a value
 * makes the tests that use it read another flag.
 */
#pragma once

// Positions of the playback compatibility flags that row processing, note triggering and the pitch model test.

#include <cstddef>
#include <cstdint>

namespace NoteTrigger
{
// The bit of an instrument's flags that the editors set to mute it (the tree's Mute Instrument).
inline constexpr std::uint8_t InstrumentMute = 0x2;
} // namespace NoteTrigger

namespace NoteCompat
{
inline constexpr std::size_t VBlankTiming = 5;
inline constexpr std::size_t HertzPitch = 7;
inline constexpr std::size_t PanningOverridesSurround = 10;
inline constexpr std::size_t RetriggerEnvelopesOnInstrumentChange = 11;
inline constexpr std::size_t KeepPingPongDirection = 18;
inline constexpr std::size_t ITEnvelopeReset = 19;
inline constexpr std::size_t ForgetNoteAfterCut = 20;
inline constexpr std::size_t ITVibratoTremoloPanbrello = 21;
inline constexpr std::size_t ITTremor = 22;
inline constexpr std::size_t ITRetrigger = 23;
inline constexpr std::size_t UpdateC5RateOnNoteChange = 24;
inline constexpr std::size_t ITRandomVariation = 28;
inline constexpr std::size_t NewNoteActionOnNoteChange = 29;
inline constexpr std::size_t CompatibleInstrumentPorta = 32;
// Makes the channel store the note as triggered, before note map and transposition. With
// StrictDuplicateCheck also set, the duplicate check compares that same unmapped note.
inline constexpr std::size_t TriggeredNoteForDuplicateCheck = 34;
inline constexpr std::size_t ITFilter = 36;
inline constexpr std::size_t NoPortaWithoutPlayingNote = 39;
inline constexpr std::size_t ResetNoteOffOnPortaWithInstrument = 40;
// A note whose map entry names sample 0 is dropped before the duplicate checks and before
// StartNote changes the channel, unless the instrument has a MIDI channel.
inline constexpr std::size_t IgnoreEmptyNoteMapEntries = 43;
inline constexpr std::size_t ITPortaTargetReset = 46;
inline constexpr std::size_t PanningOnNoteChangeOnly = 48;
// Stops a cut note through its increment. In IT-like formats with instruments the cut then leaves
// the channel volume alone instead of zeroing it.
inline constexpr std::size_t NoteOffRecallsDefaultVolume = 50;
inline constexpr std::size_t FT2Retrigger = 52;
inline constexpr std::size_t NoPortaNoteWithoutPlayingNote = 54;
inline constexpr std::size_t PortaAppliesOnlyVolumeOfNewSample = 61;
inline constexpr std::size_t NextPatternStartsOnLoopRow = 63;
inline constexpr std::size_t KeepFadedChannels = 64;
inline constexpr std::size_t PortaTargetNotReset = 69;
inline constexpr std::size_t FT2Tremor = 71;
inline constexpr std::size_t FT2PeriodHandling = 73;
inline constexpr std::size_t RoundFinetuneToEighths = 76;
inline constexpr std::size_t PortaAppliesOnlyVolumeOfNewSampleGUS = 79;
inline constexpr std::size_t PortaAfterArpeggioContinues = 82;
inline constexpr std::size_t ProTrackerOneShotLoops = 83;
inline constexpr std::size_t SampleSwapping = 85;
inline constexpr std::size_t LoneInstrumentSetsTargetSample = 87;
inline constexpr std::size_t LateNoteDelayPlaysOnNextRow = 91;
inline constexpr std::size_t TempoChangeOnSecondTick = 92;
inline constexpr std::size_t ReuseSampleOffset = 96;
inline constexpr std::size_t NoteOffRetriggersEnvelopes = 100;
inline constexpr std::size_t ForcedPanningKeepsChannelPanning = 102;
inline constexpr std::size_t StrictDuplicateCheck = 104;
inline constexpr std::size_t NewNoteActionAffectsOPL = 105;
} // namespace NoteCompat
