#pragma once

#include <string>
#include <utility>
#include <vector>

// Named parameter settings (plain values) used by the benchmark and the tests, so both measure the
// same sounds. Voices listed in latchedVoices are latched through their latch parameters.
struct ReferencePatch
{
    const char* name;
    std::vector<std::pair<std::string, float>> settings;
    std::vector<int> latchedVoices; // 1 to 8
};

namespace ReferencePatches
{
inline const std::vector<int> allVoices { 1, 2, 3, 4, 5, 6, 7, 8 };

// Default parameters, nothing touched.
inline const ReferencePatch idle { "idle", {}, {} };

// All eight voices latched on the default patch.
inline const ReferencePatch drone { "drone", {}, allVoices };

// Worst ordinary case: FM loops, audio-rate LFO on two pairs, modulated delay, distortion.
inline const ReferencePatch heavy {
    "heavy",
    { { "modsrc12", 0.0f }, { "modsrc34", 2.0f }, { "modsrc56", 0.0f }, { "modsrc78", 2.0f }, { "fmstruct", 1.0f },
      { "mod12", 0.7f }, { "mod34", 0.7f }, { "mod56", 0.7f }, { "mod78", 0.7f }, { "vibrato", 1.0f },
      { "lfofreqa", 1.0f }, { "lfofreqb", 0.9f }, { "dlymod1", 0.7f }, { "dlymod2", 0.7f }, { "dlyfb", 0.8f },
      { "dlymix", 0.5f }, { "distdrive", 0.6f }, { "distmix", 0.7f }, { "character", 1.0f } },
    allVoices
};

// An ordinary FM drone: three voices, pairs 12 and 34 modulating each other.
inline const ReferencePatch fmDrone {
    "fm drone", { { "modsrc12", 2.0f }, { "modsrc34", 2.0f }, { "mod12", 0.6f } }, { 1, 2, 3 }
};

// Everything at the top: one FM loop at full depth, full feedback, mix, drive and volume.
inline const ReferencePatch extreme {
    "extreme",
    { { "modsrc12", 2.0f }, { "modsrc34", 2.0f }, { "modsrc56", 2.0f }, { "modsrc78", 2.0f }, { "fmstruct", 1.0f },
      { "mod12", 1.0f }, { "mod34", 1.0f }, { "mod56", 1.0f }, { "mod78", 1.0f }, { "dlyfb", 1.0f }, { "dlymix", 1.0f },
      { "distdrive", 1.0f }, { "distmix", 1.0f }, { "volume", 1.0f } },
    allVoices
};
} // namespace ReferencePatches
