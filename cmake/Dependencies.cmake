# Third-party libraries: from the system on Linux; on Windows the builds of Debian's sources that
# scripts/build-windows.sh installed under TESSARO_WINDOWS_PREFIX.
find_package(PkgConfig REQUIRED)

find_path(OSCPACK_INCLUDE_DIR oscpack/osc/OscOutboundPacketStream.h REQUIRED)
find_library(OSCPACK_LIBRARY oscpack REQUIRED)
add_library(tessaro_oscpack INTERFACE)
target_include_directories(tessaro_oscpack SYSTEM INTERFACE ${OSCPACK_INCLUDE_DIR}/oscpack)
target_link_libraries(tessaro_oscpack INTERFACE ${OSCPACK_LIBRARY})

add_library(tessaro_hidapi INTERFACE)
add_library(tessaro_image_libs INTERFACE)
add_library(tessaro_zlib INTERFACE)
if(WIN32)
    # hidapi's own Windows backend; zlib serves JUCE's GZIP and zip streams.
    find_package(hidapi CONFIG REQUIRED)
    target_link_libraries(tessaro_hidapi INTERFACE hidapi::hidapi)
    find_package(ZLIB REQUIRED)
    target_link_libraries(tessaro_zlib INTERFACE ZLIB::ZLIB)
    find_package(GTest CONFIG REQUIRED)
    if(NOT TESSARO_CORE_ONLY)
        find_package(PNG REQUIRED)
        find_package(JPEG REQUIRED)
        target_link_libraries(tessaro_image_libs INTERFACE PNG::PNG JPEG::JPEG)
    endif()
else()
    pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
    target_link_libraries(tessaro_hidapi INTERFACE PkgConfig::HIDAPI)
    find_package(GTest REQUIRED)
    find_package(benchmark QUIET)
    # Debian's JUCE decodes images with the system's libpng and libjpeg.
    pkg_check_modules(JUCE_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
    target_link_libraries(tessaro_image_libs INTERFACE PkgConfig::JUCE_IMAGE_LIBS)
endif()
