#include "Pink.h"

#include <cstdlib>
#include <ctime>

Pink::Pink()
    : scale (9.313226e-10f), // 2^-30
      offset (0.78096277f),  // the sum of the three amplitudes
      noiseState { 0.0f, 0.0f, 0.0f },
      amplitude { 0.02109238f, 0.07113478f, 0.6887356f },
      pole { 0.319f, 0.7756f, 0.9613f }
{
    std::srand ((unsigned int) std::time (nullptr));
}

float Pink::process()
{
    for (int i = 0; i < 3; ++i)
    {
        const auto r = (float) std::rand();
        noiseState[i] = (noiseState[i] - r) * pole[i] + r;
    }

    const auto out = (amplitude[0] * noiseState[0] + amplitude[1] * noiseState[1] + amplitude[2] * noiseState[2]) * scale - offset;

    // Only reachable with a generator wider than 31 bits; keeps the states bounded then.
    if (out > 1.0f || out < -1.0f)
        for (auto& state : noiseState)
            state *= 0.5f;

    return out;
}
