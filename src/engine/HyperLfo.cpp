#include "HyperLfo.h"

#include "DspHelpers.h"

#include <cmath>
#include <limits>

void HyperLfo::prepare (double sampleRate) noexcept
{
    lfoA.prepare (sampleRate);
    lfoB.prepare (sampleRate);
    edgeCoefficient = Dsp::coefficientForFrequency (30.0, sampleRate);
    laneForm = false;
}

void HyperLfo::reset() noexcept
{
    lfoA.reset();
    lfoB.reset();
    levels = Lanes::Float4 { lfoA.level, lfoB.level, 0.0f, 0.0f };
    output = -1.0f;
    square = -1.0f;
    triangle = 0.0f;
    laneForm = false;
}

void HyperLfo::continueFrom (const HyperLfo& other) noexcept
{
    lfoA.high = other.lfoA.high;
    lfoB.high = other.lfoB.high;
    levels = other.levels;
    output = other.output;
    square = other.square;
    triangle = other.triangle;
    laneForm = false;
}

void HyperLfo::tickOneByOne (float rateA, float rateB, bool andMode, bool linkActive) noexcept
{
    lfoA.level = levels[0];
    lfoB.level = levels[1];
    float combinedState = levels[2], andState = levels[3];

    lfoA.tickUndriven (SchmittOscillator::rateForOneHertz * rateA);

    const float link = (linkActive && lfoA.high) ? 1.5f : 1.0f;
    lfoB.tickUndriven (SchmittOscillator::rateForOneHertz * rateB * link);

    // The edge filters' targets (lanes 2 and 3) come from the comparators as they now stand.
    refreshLaneForm (andMode);
    combinedState += (targets[2] - combinedState) * edgeCoefficient;
    andState += (targets[3] - andState) * edgeCoefficient;

    output = 2.0f * combinedState - 1.0f;
    square = 2.0f * andState - 1.0f;
    triangle = (SchmittOscillator::shapeOf (lfoA.level) + SchmittOscillator::shapeOf (lfoB.level)) * 0.5f;

    levels = Lanes::Float4 { lfoA.level, lfoB.level, combinedState, andState };
}

void HyperLfo::refreshLaneForm (bool andMode) noexcept
{
    // The edge filters' x + (t - x) c is x - (-c) (t - x) exactly: negation and the order of a
    // product's factors change nothing.
    const float a = lfoA.high ? 1.0f : 0.0f;
    const float b = lfoB.high ? 1.0f : 0.0f;
    const float combined = andMode ? a * b : (a + b) * 0.5f;
    targets = Lanes::Float4 { a, b, combined, a * b };
    steps = Lanes::Float4 { lfoA.heldStep(), lfoB.heldStep(), -edgeCoefficient, -edgeCoefficient };

    // A high comparator holds while the level stays below the upper threshold (and at or above
    // the lowest level); a low one while it stays above the lower threshold (and at or below the
    // highest). "At or above x" is "above the float below x".
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const float belowLowest = std::nextafter (SchmittOscillator::lowestLevel, -infinity);
    const float aboveHighest = std::nextafter (SchmittOscillator::highestLevel, infinity);
    const auto lower = [&] (bool high) { return high ? belowLowest : SchmittOscillator::lowerThreshold; };
    const auto upper = [&] (bool high) { return high ? SchmittOscillator::upperThreshold : aboveHighest; };
    lowerLimits = Lanes::Float4 { lower (lfoA.high), lower (lfoB.high), -infinity, -infinity };
    upperLimits = Lanes::Float4 { upper (lfoA.high), upper (lfoB.high), infinity, infinity };

    laneForm = true;
    laneFormAnd = andMode;
}
