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
    char letter = 0; // 0: the format has no such command
    switch (static_cast<EC>(command))
    {
    case EC::Arpeggio:
        letter = 'J';
        break;
    case EC::PortamentoUp:
    case EC::PortamentoDown:
        // MOD and XM slides of 0xE0 and up are regular slides; in S3M and IT they would be fine slides.
        if (param >= 0xE0 && (GetType() & kMODOrXM))
            param = 0xDF;
        letter = static_cast<EC>(command) == EC::PortamentoUp ? 'F' : 'E';
        break;
    case EC::TonePortamento:
        letter = 'G';
        break;
    case EC::Vibrato:
        letter = 'H';
        break;
    case EC::TonePortaVolSlide:
        letter = 'L';
        break;
    case EC::VibratoVolSlide:
        letter = 'K';
        break;
    case EC::Tremolo:
        letter = 'R';
        break;
    case EC::SetPanning:
        letter = 'X';
        if (toIT && !(GetType() & kFullRangePanning))
        {
            if (param == 0xA4)
            {
                letter = 'S';
                param = 0x91; // surround on
            }
            else if (param == 0x80)
                param = 0xFF;
            else if (param > 0x80)
                letter = 0;
            else
                param = static_cast<uint8_t>(param * 2);
        }
        else if (!toIT && (GetType() & kFullRangePanning))
        {
            param >>= 1;
        }
        break;
    case EC::SampleOffset:
        letter = 'O';
        break;
    case EC::VolumeSlide:
        letter = 'D';
        break;
    case EC::PositionJump:
        letter = 'B';
        break;
    case EC::PatternBreak:
        letter = 'C';
        if (!toIT)
            param = static_cast<uint8_t>((param / 10) * 16 + param % 10);
        break;
    case EC::Retrigger:
        letter = 'Q';
        break;
    case EC::SetSpeed:
        letter = 'A';
        break;
    case EC::SetTempo:
        letter = 'T';
        break;
    case EC::Tremor:
        letter = 'I';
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
    case EC::S3MExtended:
        letter = 'S';
        break;
    case EC::ChannelVolume:
        letter = 'M';
        break;
    case EC::ChannelVolumeSlide:
        letter = 'N';
        break;
    case EC::GlobalVolume:
        letter = 'V';
        break;
    case EC::GlobalVolumeSlide:
        letter = 'W';
        break;
    case EC::FineVibrato:
        letter = 'U';
        break;
    case EC::Panbrello:
        letter = 'Y';
        break;
    case EC::ExtraFinePortamento:
        switch (param >> 4)
        {
        case 0x1:
            letter = 'F';
            param = static_cast<uint8_t>(0xE0 | (param & 0x0F));
            break;
        case 0x2:
            letter = 'E';
            param = static_cast<uint8_t>(0xE0 | (param & 0x0F));
            break;
        case 0x9:
            letter = 'S';
            break;
        default:
            break;
        }
        break;
    case EC::PanningSlide:
        letter = 'P';
        break;
    case EC::MidiMacro:
        letter = 'Z';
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
