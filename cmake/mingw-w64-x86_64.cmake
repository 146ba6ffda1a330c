# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads, for std::thread).
# TESSARO_WINDOWS_PREFIX names where the Windows builds of the third-party libraries were installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARO_MINGW_TRIPLET}-windres)

# Passed on to try_compile projects, which load this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSARO_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARO_MINGW_TRIPLET} ${TESSARO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake support is host-side source, found where Debian installed it.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No MinGW DLLs beside the programs: they run on a bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
