# Compiles JUCE modules once into static libraries of our own, so the core library can stay
# free of GUI code while the app, the CLI and the tests share one copy of each module.

set(TESSARO_JUCE_DEFINITIONS
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_APPLICATION_NAME_STRING="Tessaro"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

# tessaro_add_juce_library(<target> MODULES <juce modules...> [DEPENDS <libraries...>])
function(tessaro_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEPENDS" ${ARGN})
    add_library(${target} STATIC)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_definitions(${target} PUBLIC ${TESSARO_JUCE_DEFINITIONS})
    foreach(module IN LISTS ARG_MODULES)
        get_target_property(sources juce::${module} INTERFACE_SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.(cpp|c|mm)$")
        target_sources(${target} PRIVATE ${sources})
        get_target_property(definitions juce::${module} INTERFACE_COMPILE_DEFINITIONS)
        target_compile_definitions(${target} PUBLIC ${definitions})
        get_target_property(options juce::${module} INTERFACE_COMPILE_OPTIONS)
        if(options)
            # e.g. big object files for juce_gui_basics under MinGW
            target_compile_options(${target} PRIVATE ${options})
        endif()
        get_target_property(includes juce::${module} INTERFACE_INCLUDE_DIRECTORIES)
        target_include_directories(${target} SYSTEM PUBLIC ${includes})
        get_target_property(links juce::${module} INTERFACE_LINK_LIBRARIES)
        if(links)
            # Other JUCE modules come from their own library; keep system and pkg-config links.
            list(FILTER links EXCLUDE REGEX "^(juce::)?juce_(core|events|data_structures|graphics|gui_basics|gui_extra|audio_basics|audio_devices|audio_formats|audio_processors|audio_utils)$")
            if(WIN32)
                # Debian's JUCE names the system zlib as "z"; Windows links our own build (tessaro_zlib).
                list(REMOVE_ITEM links z)
            endif()
            target_link_libraries(${target} PUBLIC ${links})
        endif()
    endforeach()
    if(ARG_DEPENDS)
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    endif()
    target_compile_options(${target} PRIVATE -w)
endfunction()
