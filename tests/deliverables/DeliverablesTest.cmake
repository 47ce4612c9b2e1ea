# cmake -P: the deliverables and the MP3 reader chosen for each system.
include ("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TarvDeliverables.cmake")

function (expect system aaxSdk vst2Sdk expectedFormats expectedMp3)
    tarv_deliverables ("${system}" "${aaxSdk}" "${vst2Sdk}" formats mp3)

    if (NOT formats STREQUAL expectedFormats OR NOT mp3 STREQUAL expectedMp3)
        message (SEND_ERROR "${system} (AAX SDK '${aaxSdk}', VST2 SDK '${vst2Sdk}'): "
                            "formats '${formats}', MP3 ${mp3}; expected '${expectedFormats}', MP3 ${expectedMp3}")
    endif()
endfunction()

#       system    AAX SDK      VST2 SDK      formats                MP3
expect (Linux     ""           ""            "Standalone;VST3"      1)
expect (Linux     "/sdk/aax"   "/sdk/vst2"   "Standalone;VST3"      1)
expect (Darwin    ""           ""            "Standalone"           0)
expect (Darwin    "/sdk/aax"   "/sdk/vst2"   "Standalone"           0)
expect (Windows   ""           ""            "VST3"                 0)
expect (Windows   "C:/sdk/aax" ""            "VST3;AAX"             0)
expect (Windows   ""           "C:/sdk/vst2" "VST3;VST"             0)
expect (Windows   "C:/sdk/aax" "C:/sdk/vst2" "VST3;AAX;VST"         0)
