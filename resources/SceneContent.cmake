# Scene packages, environment and bump maps, grass height maps, music.
# All of it is generated here, deterministically, by the tools in tools/scene.
set(SCENE_TOOLS ${TOOLS_DIR}/scene)
set(SCENE_PROTO ${PROJECT_SOURCE_DIR}/src/Scene/Scene.proto)
set(SCENE_PY_DIR ${CONTENT_DIR}/python)

content_command(
    OUTPUT ${SCENE_PY_DIR}/Scene_pb2.py
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SCENE_PY_DIR}
    COMMAND ${TARNWICK_PROTOC} --python_out=${SCENE_PY_DIR} -I${PROJECT_SOURCE_DIR}/src/Scene ${SCENE_PROTO}
    DEPENDS ${SCENE_PROTO}
    COMMENT "Generating the scene package classes for the content tools"
    VERBATIM)

set(SCENE_HEIGHT_MAPS "")
foreach(n RANGE 1 9)
    list(APPEND SCENE_HEIGHT_MAPS ${CONTENT_DIR}/Grass_Surface01_0${n}.jpg)
endforeach()

set(SCENE_FILES
    ${CONTENT_DIR}/Tarnwick.SSS ${CONTENT_DIR}/Skybox2048.sss ${CONTENT_DIR}/Environment.dds ${CONTENT_DIR}/Bump.dds
    ${SCENE_HEIGHT_MAPS} ${CONTENT_DIR}/Grass_Surface01.bin)
content_command(
    OUTPUT ${SCENE_FILES} ${CONTENT_DIR}/SceneStats.txt ${CONTENT_DIR}/ScenePreview.png
    COMMAND ${TARNWICK_PYTHON} ${SCENE_TOOLS}/scenegen.py --proto-dir ${SCENE_PY_DIR} --out ${CONTENT_DIR}
    DEPENDS ${SCENE_TOOLS}/scenegen.py ${SCENE_TOOLS}/terrain.py ${SCENE_TOOLS}/paint.py ${SCENE_TOOLS}/dds.py
            ${SCENE_TOOLS}/backdrop.py
            ${SCENE_PY_DIR}/Scene_pb2.py
    COMMENT "Generating the valley and sky-box packages, maps and grass height maps"
    VERBATIM)

content_command(
    OUTPUT ${CONTENT_DIR}/Music01.ogg
    COMMAND ${TARNWICK_PYTHON} ${SCENE_TOOLS}/music.py ${CONTENT_DIR}/Music01.ogg
    DEPENDS ${SCENE_TOOLS}/music.py
    COMMENT "Synthesising and encoding the music"
    VERBATIM)

# A rough perspective picture of the valley from a tour position, for people to look at.
content_command(
    OUTPUT ${CONTENT_DIR}/SceneView.png
    COMMAND ${TARNWICK_PYTHON} ${SCENE_TOOLS}/render_view.py ${CONTENT_DIR}/Tarnwick.SSS ${SCENE_PY_DIR} Camera01_02
            ${CONTENT_DIR}/SceneView.png 800 450
    DEPENDS ${SCENE_TOOLS}/render_view.py ${CONTENT_DIR}/Tarnwick.SSS
    COMMENT "Drawing a view of the valley"
    VERBATIM)
content_target(ScenePictures ALL DEPENDS ${CONTENT_DIR}/SceneView.png ${CONTENT_DIR}/ScenePreview.png)

list(APPEND PLAYER_CONTENT ${SCENE_FILES} ${CONTENT_DIR}/Music01.ogg)
