#include "soundlib/formats/S3MITEffects.h"

#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

namespace
{

using EC = EffectCommand;

constexpr MODTYPE kMODOrXM = MOD_TYPE_MOD | MOD_TYPE_XM;
// Types whose panning command takes the whole byte; the others hold 0..0x80 with 0xA4 for surround.
constexpr MODTYPE kFullRangePanning = MOD_TYPE_MOD | MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE;

// Letter numbers 0..29; 0 and 28 are decided in ImportS3MEffect.
constexpr EC kImport[30] = {
    EC::None,               // 0
    EC::SetSpeed,           // A
    EC::PositionJump,       // B
    EC::PatternBreak,       // C
    EC::VolumeSlide,        // D
    EC::PortamentoDown,     // E
    EC::PortamentoUp,       // F
    EC::TonePortamento,     // G
    EC::Vibrato,            // H
    EC::Tremor,             // I
    EC::Arpeggio,           // J
    EC::VibratoVolSlide,    // K
    EC::TonePortaVolSlide,  // L
    EC::ChannelVolume,      // M
    EC::ChannelVolumeSlide, // N
    EC::SampleOffset,       // O
    EC::PanningSlide,       // P
    EC::Retrigger,          // Q
    EC::Tremolo,            // R
    EC::S3MExtended,        // S
    EC::SetTempo,           // T
    EC::FineVibrato,        // U
    EC::GlobalVolume,       // V
    EC::GlobalVolumeSlide,  // W
    EC::SetPanning,         // X
    EC::Panbrello,          // Y
    EC::MidiMacro,          // Z
    EC::ParameterExtension, // [
    EC::SmoothMidiMacro,    // '\'
    EC::DelayCut,           // ]
};

constexpr uint8_t LetterNumber(char letter)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(letter) & 0xBF);
}

// The commands that take one letter whatever the format, with their parameter as it stands.
struct PlainLetter
{
    EC command;
    char letter;
};
constexpr PlainLetter kPlainLetters[] = {
    {EC::Arpeggio, 'J'},         {EC::TonePortamento, 'G'},     {EC::Vibrato, 'H'},
    {EC::TonePortaVolSlide, 'L'}, {EC::VibratoVolSlide, 'K'},   {EC::Tremolo, 'R'},
    {EC::SampleOffset, 'O'},     {EC::VolumeSlide, 'D'},        {EC::PositionJump, 'B'},
    {EC::Retrigger, 'Q'},        {EC::SetSpeed, 'A'},           {EC::SetTempo, 'T'},
    {EC::Tremor, 'I'},           {EC::S3MExtended, 'S'},        {EC::ChannelVolume, 'M'},
    {EC::ChannelVolumeSlide, 'N'}, {EC::GlobalVolume, 'V'},     {EC::GlobalVolumeSlide, 'W'},
    {EC::FineVibrato, 'U'},      {EC::Panbrello, 'Y'},          {EC::PanningSlide, 'P'},
    {EC::MidiMacro, 'Z'},
};

char PlainLetterOf(EC command)
{
    for (const PlainLetter &plain : kPlainLetters)
        if (plain.command == command)
            return plain.letter;
    return 0;
}

// Panning: IT's X takes 0..255 where S3M's takes 0..128 with 0xA4 for surround, which IT writes as S91.
char PanningLetter(uint8_t &param, bool toIT, bool fullRange)
{
    if (toIT && !fullRange)
    {
        if (param == 0xA4)
        {
            param = 0x91; // surround on
            return 'S';
        }
        if (param == 0x80)
            param = 0xFF;
        else if (param > 0x80)
            return 0;
        else
            param = static_cast<uint8_t>(param * 2);
    }
    else if (!toIT && fullRange)
        param >>= 1;
    return 'X';
}

// Extra fine slides are the E and F slides of the 0xE0 range; the S9x commands that share the command stay S.
char ExtraFineLetter(uint8_t &param)
{
    switch (param >> 4)
    {
    case 0x1:
        param = static_cast<uint8_t>(0xE0 | (param & 0x0F));
        return 'F';
    case 0x2:
        param = static_cast<uint8_t>(0xE0 | (param & 0x0F));
        return 'E';
    case 0x9:
        return 'S';
    default:
        return 0;
    }
}

} // namespace

void ImportS3MEffect(PatternCell &cell, bool fromIT)
{
    const int index = int(static_cast<uint8_t>(cell.command) | 0x40) - 0x40;
    if (index < 0 || index >= 30)
    {
        cell.command = EC::None;
        return;
    }
    cell.command = kImport[index];
    if (index == 0 && cell.param != 0)
        cell.command = EC::DummyCommand;
    else if (index == 28 && !fromIT)
        cell.command = EC::MidiMacro;
    else if (index == 3 && !fromIT)
        cell.param = static_cast<uint8_t>((cell.param >> 4) * 10 + (cell.param & 0x0F));
}

void CSoundFile::ExportS3MEffect(uint8_t &command, uint8_t &param, bool toIT, bool compatibilityExport) const
{
    const bool itExtras = toIT && !compatibilityExport;
    char letter = PlainLetterOf(static_cast<EC>(command)); // 0: the format has no such command
    switch (static_cast<EC>(command))
    {
    case EC::PortamentoUp:
    case EC::PortamentoDown:
        // MOD and XM slides of 0xE0 and up are regular slides; in S3M and IT they would be fine slides.
        if (param >= 0xE0 && (GetType() & kMODOrXM))
            param = 0xDF;
        letter = static_cast<EC>(command) == EC::PortamentoUp ? 'F' : 'E';
        break;
    case EC::SetPanning:
        letter = PanningLetter(param, toIT, (GetType() & kFullRangePanning) != 0);
        break;
    case EC::PatternBreak:
        letter = 'C';
        if (!toIT)
            param = static_cast<uint8_t>((param / 10) * 16 + param % 10);
        break;
    case EC::ModExtended:
    {
        PatternCell cell;
        cell.command = EC::ModExtended;
        cell.param = param;
        cell.ConvertExxToSxx();
        command = static_cast<uint8_t>(cell.command);
        param = cell.param;
        ExportS3MEffect(command, param, toIT, compatibilityExport);
        return;
    }
    case EC::ExtraFinePortamento:
        letter = ExtraFineLetter(param);
        break;
    case EC::SmoothMidiMacro:
        letter = itExtras ? '\\' : 'Z';
        break;
    case EC::DelayCut:
        letter = itExtras ? ']' : 0;
        break;
    case EC::ParameterExtension:
        letter = itExtras ? '[' : 0;
        break;
    case EC::DummyCommand:
        // The letter before A keeps a parameter and does nothing.
        command = 0;
        return;
    default:
        break;
    }
    if (letter == 0)
    {
        command = 0;
        param = 0;
        return;
    }
    command = LetterNumber(letter);
}
