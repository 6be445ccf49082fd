# The settings program's preview picture: the valley as the content tools see it from a tour position.
content_command(
    OUTPUT ${CONTENT_DIR}/Preview.jpg
    COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/make_preview_picture.py ${CONTENT_DIR}/SceneView.png
            ${CONTENT_DIR}/Preview.jpg
    DEPENDS ${TOOLS_DIR}/make_preview_picture.py ${CONTENT_DIR}/SceneView.png
    COMMENT "Making the preview picture"
    VERBATIM)

list(APPEND SETTINGS_CONTENT ${CONTENT_DIR}/Preview.jpg)
