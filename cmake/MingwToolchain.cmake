# Cross toolchain shared by both MinGW-w64 triples (posix thread model); the triple files set
# TARNWICK_TRIPLE and the processor, then include this.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TARNWICK_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_TRIPLE}-windres)
set(CMAKE_AR ${TARNWICK_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARNWICK_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_TRIPLE})
# The cross-built libraries (tools/build-deps.sh) live in their own prefix.
if(TARNWICK_DEPS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${TARNWICK_DEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs must need nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Test programs and build-time checks run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
