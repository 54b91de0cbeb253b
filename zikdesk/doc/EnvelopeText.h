#pragma once

// One instrument envelope as text: what the envelope editor puts on the clipboard and what ".envelope" files
// hold. The text is ASCII with CR LF line ends:
//   Zumbrel Tracker Envelope
//   count,sustain start,sustain end,loop start,loop end,sustain flag,loop flag,carry flag
//   tick,value            (one line per point)
//   release node          (255: none)
// The parser reads only within the given bytes and never fails on malformed numbers: they read as 0, or as
// whatever digits follow. Only a wrong header, a text too short to hold one, or memory exhaustion refuse it,
// and then the envelope is left as it was.

#include "soundlib/model/Envelope.h"

#include <string>
#include <string_view>

struct FormatSpecification;

namespace EnvelopeText
{
// The header line without its line end.
inline constexpr std::string_view kHeader = "Zumbrel Tracker Envelope";

// False for an envelope without points (the text is then left alone).
bool Write(std::string &text, const Envelope &envelope);
// Replaces the envelope with the text's, within the format's point limit and release-node support.
bool Read(std::string_view text, Envelope &envelope, const FormatSpecification &format);
} // namespace EnvelopeText
