/*
 * Sizes a plug-in's input and output blocks and keeps one pointer per block, so the pointer tables
 * alone give the channel counts and are what callers index.
 */
#include "soundlib/plugins/PluginMixBuffer.h"

#include <algorithm>
#include <new>

bool PluginMixBuffer::Initialize(uint32_t inputs, uint32_t outputs)
{
    // Checking the block vectors as well as the pointer tables means equal counts pass only when
    // the storage really matches.
    if (inputs == NumInputs() && outputs == NumOutputs() && m_Inputs.size() == inputs && m_Outputs.size() == outputs)
        return true;
    try
    {
        m_Inputs.resize(inputs);
        m_Outputs.resize(outputs);
        m_InputPointers.resize(inputs);
        m_OutputPointers.resize(outputs);
    }
    catch (const std::bad_alloc &)
    {
        m_Inputs.clear();
        m_Outputs.clear();
        m_InputPointers.clear();
        m_OutputPointers.clear();
        m_Inputs.shrink_to_fit();
        m_Outputs.shrink_to_fit();
        return false;
    }
    // Pointers are taken only after both resizes, because growing a vector can move its blocks and
    // leave older pointers dangling.
    for (uint32_t c = 0; c < inputs; c++)
        m_InputPointers[c] = m_Inputs[c].samples;
    for (uint32_t c = 0; c < outputs; c++)
        m_OutputPointers[c] = m_Outputs[c].samples;
    return true;
}

void PluginMixBuffer::ClearOutputs(uint32_t frames)
{
    frames = std::min(frames, kPluginBufferFrames);
    for (float *block : m_OutputPointers)
        std::fill_n(block, frames, 0.0f);
}
