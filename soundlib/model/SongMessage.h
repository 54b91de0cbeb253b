#pragma once

// The song's free-text message. Formats store it with CR, LF or CR LF line ends, or as fixed-width lines without
// any; inside the song it is kept in one form: 8-bit text (the song's charset, never converted here) in which a
// single CR separates lines, with no NUL and no LF bytes. Empty means no message.

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class SongMessage : public std::string
{
public:
    enum LineEnding : std::uint8_t
    {
        leCR = 0,
        leLF = 1,
        leCRLF = 2,
        leMixed = 3,      // CR and LF each end a line
        leAutodetect = 4, // reading only
    };

    static constexpr char InternalLineEnding = '\r';

    // Plain text in the internal form can be assigned as it is.
    using std::string::string;
    using std::string::operator=;
    SongMessage() = default;
    SongMessage(const std::string &text) : std::string(text) {}
    SongMessage(std::string &&text) : std::string(std::move(text)) {}

    // Replaces the message with the converted text. Trailing NUL bytes are dropped, inner ones become spaces.
    void SetFromText(const char *text, std::size_t length, LineEnding lineEnding);
    void SetFromText(std::string_view text, LineEnding lineEnding)
    {
        SetFromText(text.data(), text.size(), lineEnding);
    }
    // At most maxLength bytes from the cursor (fewer when its data ends); the cursor moves past them.
    void SetFromFile(zik::FileCursor &file, std::size_t maxLength, LineEnding lineEnding);

    // Text stored as lines of lineLength bytes, each followed by skip bytes that are not part of it. Every line gets
    // its break, the last one included. False, with the message unchanged, when lineLength is 0.
    bool SetFromFixedWidthLines(const char *text, std::size_t length, std::size_t lineLength, std::size_t skip);
    bool SetFromFixedWidthLinesInFile(zik::FileCursor &file, std::size_t maxLength, std::size_t lineLength,
                                      std::size_t skip);

    // The message with each line break written as LF (leLF), CR LF (leCRLF) or CR (any other kind).
    std::string ExportText(LineEnding lineEnding) const;

    // Replaces the message by text whose lines end in the given way (leCR, leLF or leCRLF; other kinds take the
    // text as it is). True when the message changed.
    bool SetText(std::string_view text, LineEnding lineEnding);
};
