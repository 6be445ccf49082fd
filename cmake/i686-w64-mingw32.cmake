# Cross toolchain: 32-bit Windows programs from Debian's MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARNWICK_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
