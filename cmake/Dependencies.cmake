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

# Boost.Beast and Asio, header-only, from Debian's Boost headers; only web/ includes them. The
# MinGW build sees them through a folder holding nothing but a link to the host's boost/, never the
# whole of /usr/include.
add_library(tessaro_beast INTERFACE)
if(WIN32)
    set(TESSARO_BOOST_HOST_DIR /usr/include/boost CACHE PATH "Debian's Boost headers, for the cross build")
    if(NOT EXISTS ${TESSARO_BOOST_HOST_DIR}/beast.hpp)
        message(FATAL_ERROR "Boost.Beast not found in ${TESSARO_BOOST_HOST_DIR} (libboost-dev)")
    endif()
    set(boost_only ${CMAKE_BINARY_DIR}/boost-only)
    file(MAKE_DIRECTORY ${boost_only})
    file(CREATE_LINK ${TESSARO_BOOST_HOST_DIR} ${boost_only}/boost SYMBOLIC)
    target_include_directories(tessaro_beast SYSTEM INTERFACE ${boost_only})
    # Asio's Windows sockets; 0x0601 is Windows 7, the oldest Asio's IOCP code still supports.
    target_link_libraries(tessaro_beast INTERFACE ws2_32 mswsock)
    target_compile_definitions(tessaro_beast INTERFACE _WIN32_WINNT=0x0601)
else()
    find_path(BEAST_INCLUDE_DIR boost/beast.hpp REQUIRED)
    target_include_directories(tessaro_beast SYSTEM INTERFACE ${BEAST_INCLUDE_DIR})
    find_package(Threads REQUIRED)
    target_link_libraries(tessaro_beast INTERFACE Threads::Threads)
endif()
target_compile_definitions(tessaro_beast INTERFACE BOOST_BEAST_USE_STD_STRING_VIEW BOOST_ASIO_NO_DEPRECATED)

# Eigen, header-only, from Debian (libeigen3-dev): the fit's Levenberg-Marquardt solver. /usr/include/eigen3
# holds Eigen alone, so the cross build may see it directly.
add_library(tessaro_eigen INTERFACE)
set(TESSARO_EIGEN_DIR /usr/include/eigen3 CACHE PATH "Debian's Eigen headers")
if(NOT EXISTS ${TESSARO_EIGEN_DIR}/unsupported/Eigen/LevenbergMarquardt)
    message(FATAL_ERROR "Eigen not found in ${TESSARO_EIGEN_DIR} (libeigen3-dev)")
endif()
target_include_directories(tessaro_eigen SYSTEM INTERFACE ${TESSARO_EIGEN_DIR})
