#pragma once

#include "TarvImages.h"

/** The editor's names for its compiled-in images. */
namespace BinaryData
{
    // References, so that they read the compiled-in pointers whatever the
    // order in which the translation units start up.
    inline const char* const& temp_binary_data_0 = TarvImages::background_png; // 1024 x 335 background
    inline const char* const& temp_binary_data_2 = TarvImages::pank_png;       // pink-noise button
    inline const char* const& temp_binary_data_7 = TarvImages::play_png;       // drawer "Play"
    inline const char* const& temp_binary_data_8 = TarvImages::hide_png;       // drawer "Hide"
    inline const char* const& temp_binary_data_9 = TarvImages::stop_png;       // drawer "Stop"
    inline const char* const& temp_binary_data_10 = TarvImages::show_png;      // drawer button

    constexpr int temp_binary_data_0Size = TarvImages::background_pngSize;
    constexpr int temp_binary_data_2Size = TarvImages::pank_pngSize;
    constexpr int temp_binary_data_7Size = TarvImages::play_pngSize;
    constexpr int temp_binary_data_8Size = TarvImages::hide_pngSize;
    constexpr int temp_binary_data_9Size = TarvImages::stop_pngSize;
    constexpr int temp_binary_data_10Size = TarvImages::show_pngSize;
}
