// How quickly the master's exercise buttons answer. " Next " holds the message
// thread for its 100 ms pause by design: the counter `beyond_pause_ms` is what
// it costs on top of that (target: under 5 ms). "Submit" grades ten bands
// (target: under 1 ms, the repaint it asks for excluded).

#include <benchmark/benchmark.h>

#include "MasterWindow.h"

namespace
{
    /** Every band in play, graded on the finest grid. */
    struct ExerciseWindow : MasterWindow
    {
        ExerciseWindow()
        {
            editor->bandStep = 1;

            for (auto& toggle : editor->toggles)
                toggle.setToggleState (true, juce::sendNotificationSync);
        }
    };

    void BM_ExerciseNext (benchmark::State& state)
    {
        ExerciseWindow window;
        double beyondPause = 0.0;

        for (auto _ : state)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            window.editor->doNext();
            beyondPause += juce::Time::getMillisecondCounterHiRes() - start - 100.0;
        }

        state.counters["beyond_pause_ms"] = beyondPause / (double) state.iterations();
    }

    void BM_ExerciseSubmit (benchmark::State& state)
    {
        ExerciseWindow window;
        window.editor->doNext();

        for (auto _ : state)
        {
            window.editor->buttonClicked (&window.editor->submitButton);
            benchmark::DoNotOptimize (window.editor->answers[9]);
        }
    }
}

BENCHMARK (BM_ExerciseNext)->Unit (benchmark::kMillisecond)->Iterations (20)->UseRealTime();
BENCHMARK (BM_ExerciseSubmit)->Unit (benchmark::kMicrosecond);
