/*
 * Adds the tempo-sync switches lfosynca and lfosyncb to a state tree that lacks them. Each missing
 * one is appended as a PARAM child with value 0; a child of any type whose id property matches
 * counts as present.
 */
#include "StateMigration.h"

void StateMigration::addTempoSyncDefaults (juce::ValueTree state)
{
    for (const char* id : { "lfosynca", "lfosyncb" })
    {
        bool present = false;
        for (const auto& child : state)
        {
            if (child.getProperty ("id").toString() == id)
            {
                present = true;
                break;
            }
        }

        if (! present)
        {
            juce::ValueTree param ("PARAM");
            param.setProperty ("id", juce::String (id), nullptr);
            param.setProperty ("value", 0, nullptr);
            state.appendChild (param, nullptr);
        }
    }
}
