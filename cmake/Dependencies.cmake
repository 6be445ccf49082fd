# Imported targets for the cross-built libraries in TARNWICK_DEPS_PREFIX.
find_package(GTest CONFIG REQUIRED)

# System DLLs every program needs at load time (all import libraries ship with MinGW-w64).
add_library(Tarnwick::System INTERFACE IMPORTED)
target_link_libraries(Tarnwick::System INTERFACE d3d9 d3dx9_43 dinput8 dxguid dsound winmm ole32 oleaut32 uuid
                      shell32 shlwapi advapi32 user32 gdi32 comctl32 version)
