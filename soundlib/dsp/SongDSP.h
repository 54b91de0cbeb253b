#pragma once

// The player DSP and the reverb of one song, plugged into the stages of its render loop. The song (or whoever
// owns it) keeps one SongDSP beside it and calls Install once; the render loop then reaches every stage through
// its RenderStages and prepares them through CSoundFile::PreparePlayer.

#include "soundlib/engine/RenderState.h"
#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/dsp/PlayerDSP.h"
#include "soundlib/dsp/Reverb.h"

class CSoundFile;

class SongDSP
{
public:
    SongDSP();
    SongDSP(const SongDSP &) = delete;
    SongDSP &operator=(const SongDSP &) = delete;

    // Points the reverb, surround, bass expansion, equaliser and gain-control stages at this object.
    void Install(RenderStages &stages);

    // The user's DSP settings as the application hands them over: stage parameters, equaliser bands and the
    // bit-crush depth. Takes effect for the filters when the player is prepared next (ApplyMixerSettings or
    // PreparePlayer), the bands and the depth at once.
    void ApplySettings(CSoundFile &song, const DSPSettings &settings);

    PlayerDSP m_PlayerDSP;
    Reverb m_Reverb;

private:
    struct ReverbStage final : IRenderStage
    {
        SongDSP &m_Owner;
        explicit ReverbStage(SongDSP &owner) : m_Owner(owner) {}
        void Process(CSoundFile &song, uint32_t frames) override;
        void Prepare(CSoundFile &song, bool reset) override;
    };
    struct SurroundStage final : IRenderStage
    {
        SongDSP &m_Owner;
        explicit SurroundStage(SongDSP &owner) : m_Owner(owner) {}
        void Process(CSoundFile &song, uint32_t frames) override;
        void Prepare(CSoundFile &song, bool reset) override;
    };
    struct BassStage final : IRenderStage
    {
        SongDSP &m_Owner;
        explicit BassStage(SongDSP &owner) : m_Owner(owner) {}
        void Process(CSoundFile &song, uint32_t frames) override;
        void Prepare(CSoundFile &song, bool reset) override;
    };
    struct EqualizerStage final : IRenderStage
    {
        SongDSP &m_Owner;
        explicit EqualizerStage(SongDSP &owner) : m_Owner(owner) {}
        void Process(CSoundFile &song, uint32_t frames) override;
        void Prepare(CSoundFile &song, bool reset) override;
    };
    struct AutoGainStage final : IAutoGainStage
    {
        uint32_t Process(CSoundFile &song, uint32_t frames, uint32_t gain) override;
    };

    ReverbStage m_ReverbStage;
    SurroundStage m_SurroundStage;
    BassStage m_BassStage;
    EqualizerStage m_EqualizerStage;
    AutoGainStage m_AutoGainStage;
};
