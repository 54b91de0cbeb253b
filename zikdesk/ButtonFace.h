#pragma once

// The flat button faces the pattern and sample views draw themselves (channel headers, small toggles).

#include "common/Types.h"

#include <string_view>

class QPainter;
class QRect;

// Face, raised or sunken edges, and one line of text. At 96 dots per inch the face is the classic 1-pixel bevel;
// at other densities the style's own push-button panel, so it scales like the rest of the interface. The 8-bit
// form takes the caller's Qt alignment flags; the wide form centres the text.
void DrawButtonFace(QPainter &painter, const QRect &rect, bool pushed, bool disabled, std::string_view text,
                    int alignment);
void DrawButtonFace(QPainter &painter, const QRect &rect, bool pushed, bool disabled, const zik::ustring &text);
