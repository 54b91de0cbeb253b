/*
 * Builds a RIFF WAVE file front to back and fills in lengths once they are known. StartChunk
 * leaves eight bytes for a header, Write appends the body, and FinishChunk goes back to store the
 * id and length, so one chunk at most is open at a time. Seek and Write keep m_Position and
 * m_HighWater the same way for a stream, a memory block or a dry run. Finalize closes the last
 * chunk, takes the file size from m_HighWater and fills the first twelve bytes, which the caller
 * must have skipped with Seek(12) before the first chunk.
 */
#include "soundlib/samplefiles/WavChunkWriter.h"

#include "common/Charset.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/model/Sample.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace
{

// The tail of the extensible format's sub-format GUID {xxxxxxxx-0000-0010-8000-00AA00389B71}, after the
// format's 16 bits.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Speaker bits for the extensible format, one bit per channel: four channels give 0x33, front left
// and right plus back left and right. 0 assigns no speakers, for counts without a layout here.
uint32_t ChannelMask(uint16_t channels)
{
    switch (channels)
    {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 3:
        return 0x103;
    case 4:
        return 0x33;
    default:
        return 0;
    }
}

} // namespace

// The stream is borrowed. It must outlive the writer unless Finalize has run, because the
// destructor may still write to it.
WavChunkWriter::WavChunkWriter(std::ostream *stream) : m_Stream(stream) {}
WavChunkWriter::WavChunkWriter(std::span<std::byte> block) : m_Block(block) {}
WavChunkWriter::WavChunkWriter() = default;

WavChunkWriter::~WavChunkWriter()
{
    // After an explicit Finalize m_Stream is null, so the test passes and the second call returns
    // at once through m_Finalized.
    if (m_Stream == nullptr || !m_Stream->fail())
        Finalize();
}

void WavChunkWriter::Seek(uint32_t position)
{
    m_Position = position;
    // Seeking forward alone already counts towards the file size, which is how a dry run or data
    // written past this class is measured.
    m_HighWater = std::max(m_HighWater, position);
    if (m_Stream == nullptr)
        return;
    // Files are written from their start; a position beyond what the stream holds (the RIFF header's room, a
    // chunk header) is filled with zeros, as not every stream can seek past its end.
    m_Stream->seekp(0, std::ios::end);
    // tellp gives -1 on failure; the end >= 0 test then skips the filling and leaves the plain
    // seekp.
    const std::streamoff end = m_Stream->tellp();
    if (end >= 0 && std::streamoff(position) > end)
    {
        static constexpr char zeros[256] = {};
        // Writes the gap in pieces of up to 256 bytes: a gap of 600 takes 256, 256 and 88. The put
        // position then stands at the requested place without another seek.
        for (std::streamoff gap = std::streamoff(position) - end; gap > 0; gap -= std::streamoff(sizeof(zeros)))
            m_Stream->write(zeros, std::min<std::streamoff>(gap, sizeof(zeros)));
    }
    else
        m_Stream->seekp(position);
}

void WavChunkWriter::Write(const void *data, std::size_t count)
{
    if (m_Finalized)
        return;
    if (m_Stream != nullptr)
        m_Stream->write(static_cast<const char *>(data), static_cast<std::streamsize>(count));
    else if (!m_Block.empty() && m_Position <= m_Block.size() && count <= m_Block.size() - m_Position)
        std::memcpy(m_Block.data() + m_Position, data, count);
    // Added in 64 bits and held at UINT32_MAX, so an oversized file cannot wrap the position back
    // to a small value.
    m_Position = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_Position) + count, UINT32_MAX));
    m_HighWater = std::max(m_HighWater, m_Position);
}

void WavChunkWriter::StartChunk(uint32_t id)
{
    FinishChunk();
    // Must not be 0 here, since FinishChunk takes 0 as "nothing open" and would leave the header
    // unwritten.
    m_ChunkStart = m_Position;
    m_ChunkId = id;
    Seek(m_Position + 8);
}

void WavChunkWriter::FinishChunk()
{
    if (m_ChunkStart == 0)
        return;
    const uint32_t end = m_Position;
    // Measured from the current position, not the high-water mark, so the position has to be at
    // the end of the body when the chunk is closed. A chunk started at 12 with 5 body bytes has
    // end 25 and length 5.
    const uint32_t length = end - m_ChunkStart - 8;
    Seek(m_ChunkStart);
    WriteValue(m_ChunkId);
    WriteValue(length);
    Seek(end);
    // RIFF chunks start at even offsets. The pad byte is not part of the stored length.
    if (length & 1)
        WriteValue(uint8_t(0));
    m_ChunkStart = 0;
}

uint32_t WavChunkWriter::Finalize()
{
    if (m_Finalized)
        return m_HighWater;
    FinishChunk();
    // Read after FinishChunk so that a last pad byte is counted.
    const uint32_t size = m_HighWater;
    Seek(0);
    WriteValue(MagicLE("RIFF"));
    // The RIFF length leaves out its own id and length fields: a file of 1044 bytes stores 1036.
    WriteValue(uint32_t(size - 8));
    WriteValue(MagicLE("WAVE"));
    // Leaves the stream at the end of the file instead of just behind the header.
    if (m_Stream != nullptr)
        m_Stream->seekp(size);
    m_Stream = nullptr;
    m_Block = {};
    m_Finalized = true;
    return size;
}

void WavChunkWriter::WriteFmtChunk(uint32_t sampleRate, uint16_t bits, uint16_t channels, uint16_t format)
{
    StartChunk(MagicLE("fmt "));
    const bool extensible = channels > 2;
    // Bytes per frame, rounded up: 16 bits and 2 channels give (32 + 7) / 8 = 4, so 44100 Hz makes
    // a byte rate of 176400.
    const uint16_t blockAlign = static_cast<uint16_t>((uint32_t(bits) * channels + 7) / 8);
    WriteValue(uint16_t(extensible ? WavFormat::Extensible : format));
    WriteValue(channels);
    WriteValue(sampleRate);
    WriteValue(uint32_t(sampleRate * blockAlign));
    WriteValue(blockAlign);
    WriteValue(bits);
    if (!extensible)
        return;
    // The extension's 22 bytes are valid bits (2), channel mask (4) and sub-format GUID (16). The
    // real format tag moves into the GUID's first two bytes, where ReadFormat picks it up.
    WriteValue(uint16_t(22));
    WriteValue(bits);
    WriteValue(ChannelMask(channels));
    WriteValue(format);
    Write(kSubFormatTail, sizeof(kSubFormatTail));
}

void WavChunkWriter::WriteLoopInformation(const Sample &sample)
{
    const bool loop = (sample.m_Flags & SampleFlag::Loop) != 0;
    const bool sustain = (sample.m_Flags & SampleFlag::SustainLoop) != 0;
    // m_RootNote is the MIDI note plus one, with 0 for none, so the header below stores it less
    // one.
    const bool rootNote = sample.m_RootNote >= 1 && sample.m_RootNote <= 120;
    if (!loop && !sustain && !rootNote)
        return;
    StartChunk(MagicLE("smpl"));
    uint32_t rate = sample.m_C5Rate;
    if (rate == 0)
        rate = Sample::PitchOffsetToRate(sample.m_Transpose, sample.m_Finetune);
    // A sustain loop forces two records even without a normal loop, because ApplyLoops tells the
    // two kinds apart by count and order.
    const uint32_t loopCount = sustain ? 2 : (loop ? 1 : 0);
    // The third word is the sample period in nanoseconds: 44100 Hz gives 22675. The nine words
    // follow SmplHeader's order.
    const uint32_t header[9] = {
        0,         0, rate != 0 ? 1000000000u / rate : 0, rootNote ? uint32_t(sample.m_RootNote - 1) : 60u, 0, 0, 0,
        loopCount, 0};
    Write(header, sizeof(header));
    auto writeLoop = [this](uint32_t start, uint32_t end, bool pingPong)
    {
        // Sample loops end one past the last frame, the file's end is inclusive: 100 to 1000 is
        // stored as 100 to 999. An empty loop stores its start twice, avoiding end - 1 below the
        // start.
        const uint32_t record[6] = {0, pingPong ? 1u : 0u, start, start < end ? end - 1 : start, 0, 0};
        Write(record, sizeof(record));
    };
    if (sustain)
        writeLoop(sample.m_SustainStart, sample.m_SustainEnd, (sample.m_Flags & SampleFlag::PingPongSustain) != 0);
    if (loop)
        writeLoop(sample.m_LoopStart, sample.m_LoopEnd, (sample.m_Flags & SampleFlag::PingPongLoop) != 0);
    else if (sustain)
    {
        // Readers take the first of several loops as the sustain loop: an empty second one keeps it there.
        const uint32_t empty[6] = {};
        Write(empty, sizeof(empty));
    }
}

void WavChunkWriter::WriteCueInformation(const Sample &sample)
{
    StartChunk(MagicLE("cue "));
    WriteValue(uint32_t(sample.m_CuePoints.size()));
    for (uint32_t i = 0; i < sample.m_CuePoints.size(); i++)
    {
        // The position is stored twice, as play position and as offset into the data chunk;
        // ApplyCuePoints reads back the first.
        const uint32_t point[6] = {i, sample.m_CuePoints[i], MagicLE("data"), 0, 0, sample.m_CuePoints[i]};
        Write(point, sizeof(point));
    }
}

void WavChunkWriter::WriteExtraInformation(const Sample &sample, MODTYPE type, const char *sampleName)
{
    StartChunk(MagicLE("xtra"));
    // Stored with the flag's own bit value, so SampleFlag::Panning and the parser's kXtraPanning
    // have to agree.
    WriteValue(uint32_t(sample.m_Flags & SampleFlag::Panning));
    WriteValue(std::min<uint16_t>(sample.m_Panning, 256));
    WriteValue(std::min<uint16_t>(sample.m_Volume, 256));
    WriteValue(std::min<uint16_t>(sample.m_GlobalVolume, 64));
    WriteValue(uint16_t(0));
    uint8_t sweep = sample.m_VibratoSweep;
    // XM counts the sweep the other way round; the file keeps it as the other formats do.
    if (type == MOD_TYPE_XM && (sample.m_VibratoDepth != 0 || sample.m_VibratoRate != 0))
        sweep = static_cast<uint8_t>(255 - sweep);
    const uint8_t vibrato[4] = {sample.m_VibratoType, sweep, sample.m_VibratoDepth, sample.m_VibratoRate};
    Write(vibrato, sizeof(vibrato));
    // The 16 bytes so far match XtraChunk and are complete on their own; the reader takes names
    // only if more follows.
    if (sampleName == nullptr)
        return;
    char name[32] = {};
    // Copies at most 31 characters into a zeroed buffer, so the name stays terminated.
    std::memcpy(name, sampleName, std::min<std::size_t>(std::strlen(sampleName), sizeof(name) - 1));
    char fileName[22] = {};
    std::memcpy(fileName, sample.m_FileName,
                std::find(sample.m_FileName, sample.m_FileName + 21, '\0') - sample.m_FileName);
    Write(name, sizeof(name));
    Write(fileName, sizeof(fileName));
}

void WavChunkWriter::WriteMetatags(const MetadataTags &tags)
{
    StartChunk(MagicLE("CSET"));
    // 65001 is the UTF-8 code page. GetFileCodePage reads just this first word.
    const uint16_t cset[4] = {65001, 0, 0, 0};
    Write(cset, sizeof(cset));

    StartChunk(MagicLE("LIST"));
    WriteValue(MagicLE("INFO"));
    const struct
    {
        uint32_t id;
        const zik::ustring &text;
    } fields[] = {
        {MagicLE("INAM"), tags.title}, {MagicLE("IART"), tags.artist},   {MagicLE("IPRD"), tags.album},
        {MagicLE("ICRD"), tags.year},  {MagicLE("ICMT"), tags.comments}, {MagicLE("IGNR"), tags.genre},
        {MagicLE("TURL"), tags.url},   {MagicLE("ISFT"), tags.encoder},  {MagicLE("TRCK"), tags.trackNumber},
    };
    for (const auto &field : fields)
    {
        if (field.text.empty())
            continue;
        std::string text = zik::FromWide(zik::Charset::UTF8, field.text);
        // Keeps size plus terminator within the 32-bit length field.
        if (text.size() > 0xFFFFFFFEu)
            text.resize(0xFFFFFFFEu);
        const uint32_t length = static_cast<uint32_t>(text.size() + 1);
        // Sub-chunks are written by hand because StartChunk would close the surrounding LIST. The
        // length counts the terminator but not the pad: "ab" gives length 3 and a pad byte, "abc"
        // gives 4 and none.
        WriteValue(field.id);
        WriteValue(length);
        Write(text.data(), text.size());
        WriteValue(uint8_t(0));
        if (length & 1)
            WriteValue(uint8_t(0));
    }
}
