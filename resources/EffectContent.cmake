# Effect descriptions and the Lua modules of meta effects, written by tools/effects/make_effects.py.
set(EFFECT_TOOL ${TOOLS_DIR}/effects/make_effects.py)
set(EFFECT_DIR ${CONTENT_DIR}/effects)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/EffectContent.rc EFFECT_LINES REGEX "RCDATA")
set(EFFECT_FILES "")
foreach(line IN LISTS EFFECT_LINES)
    string(REGEX MATCH "^[^ ]+" effect_name "${line}")
    list(APPEND EFFECT_FILES ${EFFECT_DIR}/${effect_name})
endforeach()

content_command(
    OUTPUT ${EFFECT_FILES}
    COMMAND ${TARNWICK_PYTHON} ${EFFECT_TOOL} ${EFFECT_DIR}
    DEPENDS ${EFFECT_TOOL}
    COMMENT "Writing the effect library"
    VERBATIM)
content_target(EffectLibrary ALL DEPENDS ${EFFECT_FILES})

list(APPEND PLAYER_CONTENT ${EFFECT_FILES})
