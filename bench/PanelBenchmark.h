#pragma once

// Message-thread cost of the open panel: its 10 Hz refresh and the painting of every region the
// refresh marks dirty, over simulated seconds, idle and animating; and the cost of a resize.
class PanelBenchmark
{
public:
    struct Figures
    {
        double idleMsPerSecond = 0.0;
        double animatingMsPerSecond = 0.0;
        double animatingPixelsPerSecond = 0.0;
        double worstResizeMs = 0.0; // the slowest of three sizes, each the best of the runs
    };

    static Figures run (double simulatedSeconds, int repeats);
};
