// One full paint of the master's window, 1024 x 335, into an image.
// Target: the editor's own paint under 2 ms.

#include <benchmark/benchmark.h>

#include "MasterWindow.h"

namespace
{
    /** Every band answered: the most a paint draws. */
    struct AnsweredWindow : MasterWindow
    {
        AnsweredWindow()
        {
            for (int k = 0; k < 10; ++k)
            {
                processor.targetValues[k] = (float) (k - 5);
                editor->answers[k] = k % 2 == 0 ? 998.0f : (float) (5 - k);
            }
        }
    };

    void BM_MasterPaint (benchmark::State& state)
    {
        AnsweredWindow window;
        juce::Image image (juce::Image::ARGB, 1024, 335, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            window.editor->paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (121, 70));
        }
    }

    // For comparison: the same window with every control painted over it.
    void BM_MasterPaintWithControls (benchmark::State& state)
    {
        AnsweredWindow window;
        juce::Image image (juce::Image::ARGB, 1024, 335, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            window.editor->paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (121, 70));
        }
    }
}

BENCHMARK (BM_MasterPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MasterPaintWithControls)->Unit (benchmark::kMicrosecond);
