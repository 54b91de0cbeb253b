#pragma once

// What every module reader shares beyond the file cursor: the order-list builders, writing text into fixed-size
// fields, and the contract a reader keeps.
//
// A reader is a member `bool CSoundFile::Read<FMT>(zik::FileCursor &file, LoadFlags flags)`, listed in the load
// entry's table (ModuleReaders.cpp). In order it
//   1. positions the cursor and checks the header; data that is not its format gives false with the song
//      untouched (the MOD family, SFX, OKT and ITP re-initialise earlier, as their files say little up front);
//   2. returns true when flags is LoadFlags::ProbeOnly;
//   3. calls InitializeForType with its MODTYPE (SetModuleType when it later finds a more specific type);
//   4. fills channels, orders, patterns (LoadFlags::Patterns), sample headers, sample data (LoadFlags::Samples),
//      instruments and plug-in settings (LoadFlags::PluginSettings), converting commands to EffectCommand and
//      VolumeCommand;
//   5. sets m_FormatDetails: format name, file type, tracker name and the charset of the file's 8-bit texts;
//   6. returns true. Truncated data after the header is no reason to fail: what was read stays.
// Messages go through CSoundFile::LogMessage (LogLevel) or AddToLog (information).
//
//   if(!ReadOrdersU8(song.m_Sequences(), file, header.numOrders, 0xFF, 0xFE))
//       return false;

#include "common/FileCursor.h"
#include "common/FileCursorText.h"
#include "soundlib/model/Sequence.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Order lists from bytes. The end item is kOrderStop (0xFFFF), the skip item kOrderSkip (0xFFFE).

// Reads n order bytes: false (and nothing changed) when they are not all there. Otherwise the list becomes
// min(n, 0xFFFF) entries, a byte equal to endValue giving the end item, one equal to skipValue the skip item
// (values above 255 never match), any other byte a pattern number.
bool ReadOrdersU8(Sequence &order, zik::FileCursor &file, std::size_t n, uint16_t endValue, uint16_t skipValue);
// Reads n little-endian 16-bit order entries: false (and nothing changed) when they are not all there. Otherwise the
// list becomes min(n, 0xFFFF) entries taken as stored (0xFFFF and 0xFFFE being the end and skip items).
bool ReadOrdersU16(Sequence &order, zik::FileCursor &file, std::size_t n);
// The first min(n, 128) bytes as pattern numbers, unchanged.
void SetOrdersFromBytes(Sequence &order, const uint8_t *bytes, std::size_t n);
// The first min(n, 128) bytes, 255 as the end item and 254 as the skip item.
void SetOrdersFromBytesStopSkip(Sequence &order, const uint8_t *bytes, std::size_t n);
// The first min(n, 256) bytes, endValue as the end item and skipValue as the skip item.
void SetOrdersFromBytesMapped(Sequence &order, const uint8_t *bytes, std::size_t n, uint8_t endValue,
                              uint8_t skipValue);

// Writes text into an n-byte field by the field's convention (the reverse of zik::DecodeFixedText):
//   Terminated        copy at most n-1 bytes, pad with NULs; the last byte is always NUL
//   TerminatedOrFull  copy at most n bytes, pad with NULs
//   Blank             copy at most n bytes, pad with spaces
//   BlankTerminated   copy at most n-1 bytes, pad with spaces; the last byte is NUL
void WriteFixedText(zik::FixedTextMode mode, char *field, std::size_t n, std::string_view text);

template <std::size_t N>
void WriteFixedText(zik::FixedTextMode mode, char (&field)[N], std::string_view text)
{
    WriteFixedText(mode, field, N, text);
}
