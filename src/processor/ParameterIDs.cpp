/*
 * Pins the engine's index-based parameter access to ParameterIDs::all at compile time and looks
 * identifiers up in that table. If the table and the engine's index arithmetic disagree, the build
 * stops.
 */
#include "ParameterIDs.h"

#include "../engine/ParamRefs.h"

#include <cstring>

namespace
{
// This is a constexpr string equality, needed because std::strcmp cannot be used inside
// static_assert.
constexpr bool same (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The engine addresses parameters by index; these pin its index arithmetic to the table.
static_assert (ParameterIDs::all.size() == (size_t) ParamRefs::count);
static_assert (same (ParameterIDs::all[ParamRefs::tune (7)], "tune8"));
static_assert (same (ParameterIDs::all[ParamRefs::latch (7)], "latch8"));
static_assert (same (ParameterIDs::all[ParamRefs::sharp (0)], "sharp12"));
static_assert (same (ParameterIDs::all[ParamRefs::fast (3)], "fast78"));
static_assert (same (ParameterIDs::all[ParamRefs::pitch (1)], "pitch5678"));
static_assert (same (ParameterIDs::all[ParamRefs::fmstruct], "fmstruct"));
static_assert (same (ParameterIDs::all[ParamRefs::dlytime1], "dlytime1"));
static_assert (same (ParameterIDs::all[ParamRefs::midibase], "midibase"));
static_assert (same (ParameterIDs::all[ParamRefs::lfosyncb], "lfosyncb"));
} // namespace

// A linear strcmp search over the table; id must be a null-terminated string. Unknown ids,
// including ones differing only in case, give -1.
int ParameterIDs::indexOf (const char* id) noexcept
{
    for (size_t i = 0; i < all.size(); ++i)
        if (std::strcmp (all[i], id) == 0)
            return (int) i;
    return -1;
}
