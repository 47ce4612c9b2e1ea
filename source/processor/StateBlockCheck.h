#pragma once

#include <juce_core/juce_core.h>

/** Whether a saved-state block is safe to hand to the framework's XML and number
    readers, which over-read, loop or overflow on some malformed text: true only
    for a "VC2!" block whose text is well-formed in the plain shape of our states
    (see StateBlockCheck.cpp). False for anything that is not a state block. */
bool isReadableStateBlock (const void* data, int sizeInBytes);
