#pragma once

#include "engine/Engine.h"
#include "engine/ParamRefs.h"
#include "sensors/SensorState.h"

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <vector>

// Drives the engine directly, without a processor or host: 70 parameter values at their
// defaults, a sensor state and block-wise rendering to a mono signal.
class EngineHarness
{
public:
    explicit EngineHarness (double sampleRate = 48000.0, int blockSize = 512);

    void set (const std::string& id, float value);

    // Renders seconds of audio in blocks (pulling parameters each block) and returns channel 0.
    std::vector<float> render (double seconds, double tempo = 0.0);
    std::vector<float> render (int numSamples, double tempo = 0.0);

    // Renders with the given mono external input (its length sets the render length).
    std::vector<float> renderWithInput (const std::vector<float>& input, double tempo = 0.0);

    Engine engine;
    SensorState sensors;
    ParamRefs refs;
    double sampleRate;
    int blockSize;

private:
    std::array<std::atomic<float>, ParamRefs::count> values;
};
