/*
 * Gives plug-in slots of the open songs their missing instance once a matching library is known,
 * then refreshes the views of each song that gained one.
 */
#include "zikdesk/doc/WaitingPluginSlots.h"

#include "plugins/PluginManager.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"

void FillWaitingPluginSlots(PluginManager &manager, const std::vector<PluginLibraryInfo *> &libraries)
{
    if (!DocumentSystem::IsStarted() || libraries.empty())
        return;
    for (CModDoc *document : DocumentSystem::Template().Documents())
    {
        CSoundFile &song = document->GetSoundFile();
        bool filled = false;
        for (MixPluginSlot &slot : song.m_MixPlugins)
        {
            if (slot.instance != nullptr || !slot.IsUsed())
                continue;
            for (const PluginLibraryInfo *library : libraries)
            {
                if (library->pluginId1 != slot.info.pluginId1 || library->pluginId2 != slot.info.pluginId2)
                    continue;
                if (manager.CreatePluginInstance(slot, song) && slot.instance != nullptr)
                {
                    slot.instance->RestoreAllParameters(slot.defaultProgram);
                    filled = true;
                }
                // The first library whose two ids both match ends the search, even when no
                // instance came of it.
                break;
            }
        }
        // One refresh per song, however many slots were filled: 0x2B0 is category 5 (plug-ins)
        // with PluginData | PluginNames (0x30) and item 0, meaning all slots.
        if (filled)
            document->UpdateAllViews(nullptr, UpdateHint(0x2B0), nullptr);
    }
}

