#include "ModDelay.h"

#include "DspHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace Lanes;

void ModDelay::prepare (double sampleRate)
{
    lines.prepare (sampleRate);
    feedbackCoefficient = Dsp::coefficientForFrequency (5000.0, sampleRate);
    selfCoefficient = Dsp::coefficientForFrequency (700.0, sampleRate);
    attackCoefficient = Dsp::coefficientForTime (0.005, sampleRate);
    releaseCoefficient = Dsp::coefficientForTime (0.080, sampleRate);
    reset();
}

void ModDelay::reset() noexcept
{
    lines.reset();
    state = {};
}

QUORVANE_ISA_CLONES void ModDelay::processBlock (const float* dry, const float* modulation, float* out, int count,
                                                  const Inputs& settings) noexcept
{
    // A local copy keeps the feedback state in registers across the loops.
    FeedbackState local = state;
    PT2399LinePair::Running running = lines.running;
    const Inputs in = settings;
    const bool selfModulated = settings.selfModulation && ! settings.cvActive;
    const int stretch = stretchLimit();

    if (stretch < 1)
    {
        for (int i = 0; i < count; ++i)
            out[i] = step (local, dry[i], in);
        state = local;
        return;
    }

    // Every read reaches further back than a stretch is long, so each stretch's outputs (which
    // also set the times under self-modulation) come before the inputs fed back into the lines.
    // The inputs' long saturation chain then stays out of the loops that carry state from sample
    // to sample. The input filters of a stretch step in the same loop as the next stretch's
    // outputs, so that the two chains overlap: its write i comes before read i of the next, and a
    // read reaching into the stretch being written reaches at least a stretch back, to writes
    // already done.
    StretchReads reads[2];
    std::array<Lanes::Float4, maxStretch> outputs, arguments, shaped;
    const PT2399LinePair::Timing* pendingTimings = nullptr;
    int pending = 0; // samples shaped but not yet written; the lines' write position is at the first

    const auto writePending = [&] (int i) __attribute__ ((always_inline)) { lines.writeShaped (shaped[(size_t) i], pendingTimings[i], (uint64_t) i, running); };

    for (int first = 0, run = 0; first < count; first += stretch, ++run)
    {
        const int length = std::min (stretch, count - first);
        const Lanes::Float4 before = local.lastOutputs;
        auto& current = reads[run % 2];

        // A pending stretch is a whole stretch, so at least as long as this one.
        const auto readRun = [&] (auto writing) __attribute__ ((always_inline)) {
            for (int i = 0; i < length; ++i)
            {
                if constexpr (decltype (writing)::value)
                    writePending (i);

                const Lanes::Float4 previous = local.lastOutputs;
                outputs[(size_t) i] = readSample (local, current, i, (uint64_t) (pending + i), in, selfModulated, running);
                out[first + i] = mixed (dry[first + i], local.lastOutputs, in);
                // The feedback conditioning of the sample after this one: without self-modulation
                // an independent chain beside the outputs'.
                if (! selfModulated)
                    arguments[(size_t) i] = feedbackArguments (local, previous, dry[first + i], in);
            }
        };

        readsAhead (current, modulation + first, length, in, selfModulated, running);

        if (pending > 0)
            readRun (std::true_type {});
        else
            readRun (std::false_type {});

        for (int i = length; i < pending; ++i)
            writePending (i);
        lines.advance ((uint64_t) pending);

        if (selfModulated)
            conditionRun (local, before, outputs, dry + first, length, in, arguments);

        shapeArguments (arguments, length, shaped);
        pending = length;
        pendingTimings = current.timings.data();
    }

    for (int i = 0; i < pending; ++i)
        writePending (i);
    lines.advance ((uint64_t) pending);

    state = local;
    lines.running = running;
}

inline void ModDelay::conditionRun (FeedbackState& s, Lanes::Float4 before, const std::array<Lanes::Float4, maxStretch>& outputs,
                                    const float* dry, int count, const Inputs& in,
                                    std::array<Lanes::Float4, maxStretch>& arguments) const noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const Lanes::Float4 previous = i == 0 ? before : outputs[(size_t) i - 1];
        arguments[(size_t) i] = feedbackArguments (s, previous, dry[i], in);
    }
}

inline void ModDelay::shapeArguments (const std::array<Lanes::Float4, maxStretch>& arguments, int count,
                                      std::array<Lanes::Float4, maxStretch>& shaped) noexcept
{
    const Lanes::Float4 zero {};
    for (int i = 0; i < count; i += 4)
    {
        const auto argument = [&] (int k) { return i + k < count ? arguments[(size_t) (i + k)] : zero; };
        const Lanes::Float8 x = Lanes::join (__builtin_shufflevector (argument (0), argument (1), 0, 1, 4, 5),
                                             __builtin_shufflevector (argument (2), argument (3), 0, 1, 4, 5));
        const Lanes::Float8 y = PT2399LinePair::shapeInputs (Dsp::saturate (x));
        // Lanes 2 and 3 are padding.
        shaped[(size_t) i] = Lanes::Float4 { y[0], y[1], 0.0f, 0.0f };
        shaped[(size_t) i + 1] = Lanes::Float4 { y[2], y[3], 0.0f, 0.0f };
        shaped[(size_t) i + 2] = Lanes::Float4 { y[4], y[5], 0.0f, 0.0f };
        shaped[(size_t) i + 3] = Lanes::Float4 { y[6], y[7], 0.0f, 0.0f };
    }
}
