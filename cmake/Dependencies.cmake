# Third-party libraries from the system: oscpack (no pkg-config file) and hidapi.
find_package(PkgConfig REQUIRED)

find_path(OSCPACK_INCLUDE_DIR oscpack/osc/OscOutboundPacketStream.h REQUIRED)
find_library(OSCPACK_LIBRARY oscpack REQUIRED)
add_library(tessaro_oscpack INTERFACE)
target_include_directories(tessaro_oscpack SYSTEM INTERFACE ${OSCPACK_INCLUDE_DIR}/oscpack)
target_link_libraries(tessaro_oscpack INTERFACE ${OSCPACK_LIBRARY})

pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)

find_package(GTest REQUIRED)
find_package(benchmark QUIET)

# Debian's JUCE decodes images with the system's libpng and libjpeg.
pkg_check_modules(JUCE_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
