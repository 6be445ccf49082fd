# Imported targets for the cross-built libraries in TARNWICK_DEPS_PREFIX (tools/build-deps.sh).
set(DEPS_LIB ${TARNWICK_DEPS_PREFIX}/lib)
set(DEPS_INCLUDE ${TARNWICK_DEPS_PREFIX}/include)

find_package(GTest CONFIG REQUIRED)
find_package(protobuf CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(CURL CONFIG REQUIRED)

# Code from .proto files is generated with Debian's native protoc of the runtime's version.
find_program(TARNWICK_PROTOC protoc PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

function(tarnwick_static_lib name file)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${DEPS_LIB}/${file}
                                             INTERFACE_INCLUDE_DIRECTORIES "${DEPS_INCLUDE}")
endfunction()

tarnwick_static_lib(Tarnwick::TinyXml libtinyxml.a)
set_property(TARGET Tarnwick::TinyXml PROPERTY INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
tarnwick_static_lib(Tarnwick::MeshOptimizer libmeshoptimizer.a)
tarnwick_static_lib(Tarnwick::LuaJit libluajit.a)
set_property(TARGET Tarnwick::LuaJit APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${DEPS_INCLUDE}/luajit)
tarnwick_static_lib(Tarnwick::Ogg libogg.a)
tarnwick_static_lib(Tarnwick::Vorbis libvorbis.a)
set_property(TARGET Tarnwick::Vorbis PROPERTY INTERFACE_LINK_LIBRARIES Tarnwick::Ogg)
tarnwick_static_lib(Tarnwick::VorbisFile libvorbisfile.a)
set_property(TARGET Tarnwick::VorbisFile PROPERTY INTERFACE_LINK_LIBRARIES Tarnwick::Vorbis)

# Header-only libraries (boost, nlohmann json) linked into the prefix by tools/build-deps.sh.
add_library(Tarnwick::Headers INTERFACE IMPORTED GLOBAL)
set_target_properties(Tarnwick::Headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${DEPS_INCLUDE}")

# System DLLs (all import libraries ship with MinGW-w64).
add_library(Tarnwick::System INTERFACE IMPORTED GLOBAL)
target_link_libraries(Tarnwick::System INTERFACE d3d9 d3dx9_43 dinput8 dxguid dsound winmm ole32 oleaut32 uuid
                      shell32 shlwapi advapi32 user32 gdi32 comctl32 version powrprof wtsapi32)
