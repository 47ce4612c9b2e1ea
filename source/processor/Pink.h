#pragma once

/** Pink-noise generator: three one-pole low-passes of white noise from the
    C library's generator, weighted and summed.
*/
class Pink
{
public:
    Pink();

    /** The next sample. Audio thread only. */
    float process();

    float scale;
    float offset;
    float noiseState[3];
    float amplitude[3];
    float pole[3];
};
