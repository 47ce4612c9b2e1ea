# What each system gets: the application on macOS, the plug-ins on Windows (AAX and
# VST2 only with their makers' SDKs), the application and the VST3 plug-in on Linux.
# On Linux the drawer reads MP3 through libmpg123, the system's MPEG decoder, as
# the framework has no reader of the operating system's there: macOS and Windows
# read MP3 through the operating system's reader, which the framework registers.
#
# tarv_deliverables (<system name> <AAX SDK path> <VST2 SDK path> <formats variable> <MP3 variable>)
function (tarv_deliverables system aaxSdk vst2Sdk formatsVar mp3Var)
    if (system STREQUAL "Darwin")
        set (formats Standalone)
        set (mp3 0)
    elseif (system STREQUAL "Windows")
        set (formats VST3)

        if (aaxSdk)
            list (APPEND formats AAX)
        endif()

        if (vst2Sdk)
            list (APPEND formats VST)
        endif()

        set (mp3 0)
    else()
        set (formats Standalone VST3)
        set (mp3 1)
    endif()

    set (${formatsVar} "${formats}" PARENT_SCOPE)
    set (${mp3Var} ${mp3} PARENT_SCOPE)
endfunction()
