# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686); the
# programs run under Wine, which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The posix thread model: the tests need std::thread, which GCC 12's win32 model lacks.
set(WIREKIT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${WIREKIT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WIREKIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WIREKIT_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the target's tree only, so nothing of the
# host is picked up by mistake; programs (the emulator, CMake's own) from the host.
# Appending keeps roots given on the command line, such as a staging prefix.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${WIREKIT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The same for pkg-config, which would otherwise hand out the host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${WIREKIT_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Static runtime: the programs and DLLs start without libstdc++, libgcc or winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# Tests run under Wine with a prefix inside the build folder, never the user's home.
# A project built for another one's tests (the example consumer) passes its emulator on
# so that both share one prefix.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(WIREKIT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WIREKIT_CMAKE_DIR}/wine-emulator.sh
                                    ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
