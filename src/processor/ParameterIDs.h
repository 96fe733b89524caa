#pragma once

#include <array>

namespace ParameterIDs
{
// The canonical parameter order: host list, engine references, preset baselines and controller
// slots all walk this table. Never reorder or rename: saved projects depend on it.
inline constexpr std::array<const char*, 70> all {
    "tune1", "sensor1", "latch1", "tune2", "sensor2", "latch2", "tune3", "sensor3", "latch3",
    "tune4", "sensor4", "latch4", "tune5", "sensor5", "latch5", "tune6", "sensor6", "latch6",
    "tune7", "sensor7", "latch7", "tune8", "sensor8", "latch8",
    "sharp12", "mod12", "modsrc12", "fast12", "sharp34", "mod34", "modsrc34", "fast34",
    "sharp56", "mod56", "modsrc56", "fast56", "sharp78", "mod78", "modsrc78", "fast78",
    "hold1234", "pitch1234", "hold5678", "pitch5678",
    "fmstruct", "totalfb", "vibrato", "holdgate", "lfofreqa", "lfofreqb", "lfoandor", "lfolink",
    "dlytime1", "dlytime2", "dlymod1", "dlymod2", "dlyself", "dlytrisq", "dlyfb", "dlymix",
    "distdrive", "distmix", "volume", "extingain", "cvvoices", "cvdelay", "midibase", "character",
    "lfosynca", "lfosyncb"
};

// Index of an identifier in `all`, or -1.
int indexOf (const char* id) noexcept;
} // namespace ParameterIDs
