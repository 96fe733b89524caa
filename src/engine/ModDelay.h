#pragma once

#include "PT2399LinePair.h"

#include <algorithm>
#include <array>

// Two cross-coupled echo lines: each line's input carries the other's conditioned output, so
// echoes bounce between the two delay times.
class ModDelay
{
public:
    struct Inputs
    {
        float time1, time2;          // seconds
        float depth1, depth2;        // 0 to 0.5
        float feedback;              // 0 to 1.9
        float mix;                   // 0 to 1
        bool selfModulation;
        bool squareShape;
        bool noise;
        bool cvActive;
        float cv;                    // 0 to 1, used only when cvActive
        float lfoSquare, lfoTriangle;
    };

    void prepare (double sampleRate);
    void reset() noexcept;

    float process (float dry, const Inputs& in) noexcept { return step (state, dry, in); }

    // process() over a run of samples whose settings hold. modulation[i] is the CV when cvActive,
    // otherwise the LFO shape chosen by squareShape; self-modulation ignores it.
    void processBlock (const float* dry, const float* modulation, float* out, int count, const Inputs& settings) noexcept;

    // processBlock for a caller whose dry signal depends on the delay's output of the same sample
    // (total feedback): for each sample n in turn, sample (n, mix) gets mix, which gives the
    // delay's mixed output for a dry value, and returns that sample's dry signal, which then goes
    // into the lines. Only where stretchLimit() > 0 (0 when the lines cannot run so): the lines'
    // outputs reach further back than a stretch is long, so a stretch's outputs are read ahead, each
    // next stretch's beside this one's samples, and the chains of the two overlap. Gives exactly
    // what processBlock and process give. For a caller compiled for each instruction set.
    int stretchLimit() const noexcept { return lines.isPrepared() ? std::min (maxStretch, lines.minimumReadDistance()) : 0; }
    template <typename Sample>
    __attribute__ ((always_inline)) inline void processWithFeedback (const float* modulation, int count, const Inputs& settings,
                                                                     Sample&& sample) noexcept;

    size_t getMemoryBytes() const noexcept { return lines.getMemoryBytes(); }

private:
    // Both chips and both feedback paths run as lanes of four-lane vectors: lane 0 feeds line 1
    // and lane 1 feeds line 2 (lanes 2 and 3 are padding). The feedback into line 1 is line 2's
    // conditioned output and the reverse.
    struct FeedbackState
    {
        Lanes::Float4 lastOutputs {}, selfLowPass {};
        // Feedback conditioning: 5 kHz low-pass, DC blocker, envelope follower and soft compression.
        Lanes::Float4 feedbackLowPass {}, previousInput {}, previousOutput {}, follower {};
    };

    void followOutputs (FeedbackState& s) const noexcept
    {
        s.selfLowPass += (s.lastOutputs - s.selfLowPass) * selfCoefficient;
    }

    static Lanes::Float4 timesFor (const Inputs& in, Lanes::Float4 modulators) noexcept
    {
        return Lanes::Float4 { in.time1, in.time2, 0.0f, 0.0f } * (1.0f + Lanes::Float4 { in.depth1, in.depth2, 0.0f, 0.0f } * modulators);
    }

    float step (FeedbackState& s, float dry, const Inputs& in) noexcept
    {
        using namespace Lanes;

        followOutputs (s);

        Float4 modulators;
        if (in.cvActive)
            modulators = splat (in.cv);
        else if (in.selfModulation)
            modulators = s.selfLowPass;
        else
            modulators = splat (in.squareShape ? in.lfoSquare : in.lfoTriangle);

        const PT2399LinePair::Timing timing = lines.timingFor (timesFor (in, modulators), in.noise);

        // Both input saturations in one two-lane pass: they are independent and each waits on a division.
        const Float4 lineInputs = Dsp::saturate (feedbackArguments (s, s.lastOutputs, dry, in));
        s.lastOutputs = lines.tick (lineInputs, timing, in.noise);
        return mixed (dry, s.lastOutputs, in);
    }

    // Each line's input before its saturation (which depends on nothing else): the dry signal and
    // the other line's conditioned previous output. previousOutputs: both lines' outputs of the
    // sample before.
    Lanes::Float4 feedbackArguments (FeedbackState& s, Lanes::Float4 previousOutputs, float dry, const Inputs& in) const noexcept
    {
        using namespace Lanes;

        // Each line hears the other: swap the lanes before conditioning.
        const Float4 crossed { previousOutputs[1], previousOutputs[0], 0.0f, 0.0f };
        s.feedbackLowPass += (crossed - s.feedbackLowPass) * feedbackCoefficient;

        Float4 h = s.feedbackLowPass - s.previousInput + 0.9995f * s.previousOutput;
        s.previousInput = s.feedbackLowPass;
        s.previousOutput = h;

        const Float4 magnitude = abs (h);
        s.follower += (magnitude - s.follower) * select (magnitude > s.follower, splat (attackCoefficient), splat (releaseCoefficient));

        // Soft compression above 0.35 keeps high feedback settings from running away. Its two
        // divisions are skipped while neither line compresses, as they mostly don't.
        const Int4 compressing = s.follower > 0.35f;
        const Float4 over = keep (compressing, s.follower - 0.35f);
        const Int4 squeezed = compressing & (over > 0.0f);
        if (any (squeezed))
            h = select (squeezed, h / (1.0f + 0.5f * over * over / (0.35f * (over + 0.1f))), h);

        return dry + in.feedback * h;
    }

    static float mixed (float dry, Lanes::Float4 outputs, const Inputs& in) noexcept
    {
        const float wet = (outputs[0] + outputs[1]) * 0.5f;
        return (1.0f - in.mix) * dry + in.mix * wet;
    }

    static constexpr int maxStretch = 64;

    // The feedback conditioning of a run whose outputs are read: arguments[i] from outputs[i - 1]
    // (before for the first sample) and dry[i].
    __attribute__ ((always_inline)) inline void conditionRun (FeedbackState& s, Lanes::Float4 before,
                                                              const std::array<Lanes::Float4, maxStretch>& outputs, const float* dry,
                                                              int count, const Inputs& in,
                                                              std::array<Lanes::Float4, maxStretch>& arguments) const noexcept;

    // The two saturations of each of a run's line inputs, which depend on nothing else: four
    // samples at a time, so that their divisions overlap.
    __attribute__ ((always_inline)) static inline void shapeArguments (const std::array<Lanes::Float4, maxStretch>& arguments, int count,
                                                                       std::array<Lanes::Float4, maxStretch>& shaped) noexcept;

    // The timings of a run's samples, computed ahead of the run. Inlined into each instruction-set
    // clone of its callers.
    __attribute__ ((always_inline)) inline void timingsAhead (const float* modulation, int count, const Inputs& in,
                       std::array<PT2399LinePair::Timing, maxStretch>& timings) noexcept;

    // A stretch's reads: their timings and the lines' hiss values, worked out ahead where they can be.
    struct StretchReads
    {
        std::array<PT2399LinePair::Timing, maxStretch> timings;
        std::array<float, maxStretch> hiss[2];
    };

    // What a stretch's reads can know before they start: the timings, unless the delay modulates
    // itself, and the hiss.
    QUORVANE_VECTOR_INLINE void readsAhead (StretchReads& reads, const float* modulation, int length, const Inputs& in,
                                            bool selfModulated, PT2399LinePair::Running& running) noexcept
    {
        if (! selfModulated)
            timingsAhead (modulation, length, in, reads.timings);
        if (in.noise)
            PT2399LinePair::hissAhead (running, length, reads.hiss[0].data(), reads.hiss[1].data());
    }

    // The stretch's sample i, reached at offset from the lines' write position: the outputs
    // before it are followed, under self-modulation its timing comes from them, and the lines'
    // outputs become the last ones.
    QUORVANE_VECTOR_INLINE Lanes::Float4 readSample (FeedbackState& s, StretchReads& reads, int i, uint64_t offset, const Inputs& in,
                                                     bool selfModulated, PT2399LinePair::Running& running) noexcept
    {
        followOutputs (s);
        auto& timing = reads.timings[(size_t) i];
        if (selfModulated)
            timing = lines.timingFor (timesFor (in, s.selfLowPass), in.noise);
        const Lanes::Float4 hiss = in.noise ? Lanes::Float4 { reads.hiss[0][(size_t) i], reads.hiss[1][(size_t) i], 0.0f, 0.0f }
                                            : Lanes::Float4 {};
        return s.lastOutputs = lines.readHissed (timing, in.noise, hiss, offset, running);
    }

    PT2399LinePair lines { 0x23991, 0x23992 };
    FeedbackState state;
    float feedbackCoefficient = 0.0f, selfCoefficient = 0.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
};

inline void ModDelay::timingsAhead (const float* modulation, int count, const Inputs& in,
                             std::array<PT2399LinePair::Timing, maxStretch>& timings) noexcept
{
    // The times follow the modulation signal alone: their exponentials come first. Without
    // modulation depth every sample has the same timing (the time times exactly 1).
    if (in.depth1 == 0.0f && in.depth2 == 0.0f)
    {
        std::fill (timings.begin(), timings.begin() + count, lines.timingFor (timesFor (in, Lanes::splat (modulation[0])), in.noise));
        return;
    }

    int i = 0;
    for (; i + 3 < count; i += 4)
    {
        const Lanes::Float4 a = timesFor (in, Lanes::splat (modulation[i]));
        const Lanes::Float4 b = timesFor (in, Lanes::splat (modulation[i + 1]));
        const Lanes::Float4 c = timesFor (in, Lanes::splat (modulation[i + 2]));
        const Lanes::Float4 d = timesFor (in, Lanes::splat (modulation[i + 3]));
        lines.timingsFor (Lanes::join (__builtin_shufflevector (a, b, 0, 1, 4, 5), __builtin_shufflevector (c, d, 0, 1, 4, 5)),
                          in.noise, &timings[(size_t) i]);
    }
    for (; i < count; ++i)
        timings[(size_t) i] = lines.timingFor (timesFor (in, Lanes::splat (modulation[i])), in.noise);
}

template <typename Sample>
inline void ModDelay::processWithFeedback (const float* modulation, int count, const Inputs& settings, Sample&& sample) noexcept
{
    FeedbackState local = state;
    PT2399LinePair::Running running = lines.running;
    const Inputs in = settings;
    const bool selfModulated = settings.selfModulation && ! settings.cvActive;
    const int stretch = stretchLimit();

    // Two stretches at a time: the one whose samples are being made and the next, being read.
    StretchReads reads[2];
    std::array<Lanes::Float4, maxStretch> outputs[2];
    const auto read = [&] (int s, int i, int offset) __attribute__ ((always_inline)) {
        outputs[s][(size_t) i] = readSample (local, reads[s], i, (uint64_t) offset, in, selfModulated, running);
    };

    Lanes::Float4 before = local.lastOutputs; // the outputs before the stretch being made
    const int firstLength = std::min (stretch, count);
    readsAhead (reads[0], modulation, firstLength, in, selfModulated, running);
    for (int i = 0; i < firstLength; ++i)
        read (0, i, i);

    for (int first = 0, s = 0; first < count; s ^= 1)
    {
        const int length = std::min (stretch, count - first);
        const int next = std::min (stretch, count - first - length);
        const Lanes::Float4 last = local.lastOutputs;
        if (next > 0)
            readsAhead (reads[s ^ 1], modulation + first + length, next, in, selfModulated, running);

        // Write i comes before read i of the next stretch, which reaches at least a stretch back.
        // A line input takes two saturations in turn: one saturation of four lanes takes the first
        // of this sample's inputs and the second of the sample before's, which is then written.
        const auto write = [&] (int i, Lanes::Float4 shaped) __attribute__ ((always_inline)) {
            lines.writeShaped (shaped, reads[s].timings[(size_t) i], (uint64_t) i, running);
            if (i < next)
                read (s ^ 1, i, length + i);
        };
        Lanes::Float4 saturatedBefore {}; // the sample before's first saturation, lanes 0 and 1
        for (int i = 0; i < length; ++i)
        {
            const auto& output = outputs[s][(size_t) i];
            const float dry = sample (first + i, [&] (float d) __attribute__ ((always_inline)) { return mixed (d, output, in); });
            const Lanes::Float4 previous = i == 0 ? before : outputs[s][(size_t) i - 1];
            const Lanes::Float4 argument = feedbackArguments (local, previous, dry, in);
            const Lanes::Float4 both = Dsp::saturate (__builtin_shufflevector (argument, 1.2f * saturatedBefore, 0, 1, 4, 5));
            if (i > 0)
                write (i - 1, __builtin_shufflevector (both, Lanes::Float4 {}, 2, 3, 4, 4) / 1.2f);
            saturatedBefore = __builtin_shufflevector (both, Lanes::Float4 {}, 0, 1, 4, 4);
        }
        write (length - 1, PT2399LinePair::shapeInputs (saturatedBefore));

        lines.advance ((uint64_t) length);
        before = last;
        first += length;
    }

    state = local;
    lines.running = running;
}
