// The preset and bank records that the VST3 wrapper writes around the plug-in
// state so that projects can move between the VST2 and VST3 builds.  Written
// from the byte layout the wrapper reads and writes: a 28-byte header, 128
// reserved bytes, then the chunk size at offset 156 and the chunk at 160.
// This file is included inside the wrapper's own namespace, so it must not
// include anything itself.

#pragma once

#define VST2_COMPAT_INT32 int

struct fxBank
{
    VST2_COMPAT_INT32 chunkMagic;   // 'CcnK'
    VST2_COMPAT_INT32 byteSize;     // size of the bank after these two fields
    VST2_COMPAT_INT32 fxMagic;      // 'FBCh' for an opaque chunk
    VST2_COMPAT_INT32 version;
    VST2_COMPAT_INT32 fxID;         // the plug-in's unique id
    VST2_COMPAT_INT32 fxVersion;
    VST2_COMPAT_INT32 numPrograms;
    char future[124];
    VST2_COMPAT_INT32 currentProgram;

    union
    {
        struct
        {
            VST2_COMPAT_INT32 size;
            char chunk[1];
        } data;
    } content;
};

#undef VST2_COMPAT_INT32

static_assert (sizeof (int) == 4, "the bank header uses 32-bit fields");
#if defined (__GNUC__) || defined (__clang__)
static_assert (__builtin_offsetof (fxBank, content) == 156, "the chunk size must sit at offset 156");
#endif
