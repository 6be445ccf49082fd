# Cross toolchain: 64-bit Windows programs from Debian's MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TARNWICK_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
