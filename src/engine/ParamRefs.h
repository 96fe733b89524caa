#pragma once

#include <array>
#include <atomic>
#include <cmath>

// The 70 parameters' raw values in canonical order. Filled once by the processor before any
// audio runs and never changed; read lock-free by the audio thread.
struct ParamRefs
{
    static constexpr int count = 70;

    // Indices in canonical order. Per-voice parameters come in threes (tune, sensor, latch), per-pair
    // ones in fours (sharp, mod, modsrc, fast) after the voices.
    static constexpr int tune (int voice) noexcept { return voice * 3; }
    static constexpr int sensor (int voice) noexcept { return voice * 3 + 1; }
    static constexpr int latch (int voice) noexcept { return voice * 3 + 2; }
    static constexpr int sharp (int pair) noexcept { return 24 + pair * 4; }
    static constexpr int mod (int pair) noexcept { return 25 + pair * 4; }
    static constexpr int modsrc (int pair) noexcept { return 26 + pair * 4; }
    static constexpr int fast (int pair) noexcept { return 27 + pair * 4; }
    static constexpr int hold (int half) noexcept { return 40 + half * 2; }
    static constexpr int pitch (int half) noexcept { return 41 + half * 2; }

    enum Index : int
    {
        fmstruct = 44, totalfb, vibrato, holdgate, lfofreqa, lfofreqb, lfoandor, lfolink,
        dlytime1, dlytime2, dlymod1, dlymod2, dlyself, dlytrisq, dlyfb, dlymix,
        distdrive, distmix, volume, extingain, cvvoices, cvdelay, midibase, character,
        lfosynca, lfosyncb
    };

    float get (int index) const noexcept { return values[(size_t) index]->load (std::memory_order_relaxed); }
    bool isOn (int index) const noexcept { return get (index) >= 0.5f; }
    int choice (int index) const noexcept { return (int) std::lround (get (index)); }

    std::array<std::atomic<float>*, count> values {};
};
