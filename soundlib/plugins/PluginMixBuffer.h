#pragma once

// The float channel blocks a plug-in processes: any number of input and output channels of one render chunk each.
// They are allocated when a plug-in is made or its channel counts change, never while audio is rendered.

#include <cstdint>
#include <vector>

// Frames of one render chunk, the size of every buffer a plug-in shares with the engine.
inline constexpr uint32_t kPluginBufferFrames = 512;

class PluginMixBuffer
{
public:
    // Sets the channel counts; new blocks are zeroed. Unchanged counts succeed at once. When memory runs out the
    // buffer is left with no channels at all and the result is false.
    bool Initialize(uint32_t inputs, uint32_t outputs);
    // Zeroes the first frames of every output block.
    void ClearOutputs(uint32_t frames);

    uint32_t NumInputs() const { return static_cast<uint32_t>(m_InputPointers.size()); }
    uint32_t NumOutputs() const { return static_cast<uint32_t>(m_OutputPointers.size()); }
    float *Input(uint32_t channel) { return m_InputPointers[channel]; }
    float *Output(uint32_t channel) { return m_OutputPointers[channel]; }
    const float *Input(uint32_t channel) const { return m_InputPointers[channel]; }
    const float *Output(uint32_t channel) const { return m_OutputPointers[channel]; }
    float *const *InputPointers() const { return m_InputPointers.data(); }
    float *const *OutputPointers() const { return m_OutputPointers.data(); }

private:
    struct alignas(32) Block
    {
        float samples[kPluginBufferFrames] = {};
    };
    static_assert(sizeof(Block) == kPluginBufferFrames * sizeof(float));

    std::vector<Block> m_Inputs, m_Outputs;
    std::vector<float *> m_InputPointers, m_OutputPointers;
};
