#pragma once

#include "BinaryData.h"

// The editor's images by the names the code uses.
namespace BinaryData
{
    inline const char* const& temp_binary_data_0 = background_png; // editor background, 1024 x 335
    constexpr int temp_binary_data_0Size = background_pngSize;
    inline const char* const& temp_binary_data_2 = pank_png;       // "Pank", 339 x 339
    constexpr int temp_binary_data_2Size = pank_pngSize;
    inline const char* const& temp_binary_data_7 = play_png;       // drawer "Play", 300 x 300
    constexpr int temp_binary_data_7Size = play_pngSize;
    inline const char* const& temp_binary_data_8 = hide_png;       // drawer "Hide", 300 x 300
    constexpr int temp_binary_data_8Size = hide_pngSize;
    inline const char* const& temp_binary_data_9 = stop_png;       // drawer "Stop", 300 x 300
    constexpr int temp_binary_data_9Size = stop_pngSize;
    inline const char* const& temp_binary_data_10 = show_png;      // "Show", 209 x 209
    constexpr int temp_binary_data_10Size = show_pngSize;
}
