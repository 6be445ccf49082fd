# Fonts, language texts, tuning values file, loading picture, build hash.
set(BASE_FONT_DIR /usr/share/fonts/truetype/dejavu)
set(BASE_FONT_FILE ${BASE_FONT_DIR}/DejaVuSans-Bold.ttf)

# Bitmap fonts: the Western one in code page 1252, the Russian one in 1251.
foreach(font IN ITEMS "NEWFONT.FNT;1252" "RUSFONT.FNT;1251")
    list(GET font 0 font_name)
    list(GET font 1 font_codepage)
    content_command(
        OUTPUT ${CONTENT_DIR}/${font_name}
        COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/make_font.py ${BASE_FONT_FILE} ${font_codepage}
                ${CONTENT_DIR}/${font_name}
        DEPENDS ${TOOLS_DIR}/make_font.py ${BASE_FONT_FILE}
        COMMENT "Rendering the bitmap font ${font_name}"
        VERBATIM)
    list(APPEND BASE_FONTS ${CONTENT_DIR}/${font_name})
endforeach()

content_command(
    OUTPUT ${CONTENT_DIR}/Languages.xml
    COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/make_language_texts.py ${CMAKE_CURRENT_SOURCE_DIR}/texts/Languages.txt
            ${CONTENT_DIR}/Languages.xml
    DEPENDS ${TOOLS_DIR}/make_language_texts.py ${CMAKE_CURRENT_SOURCE_DIR}/texts/Languages.txt
    COMMENT "Building the language texts"
    VERBATIM)

content_command(
    OUTPUT ${CONTENT_DIR}/Values.txt
    COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/make_values.py ${CMAKE_CURRENT_SOURCE_DIR}/tuning/Values.txt
            ${CONTENT_DIR}/Values.txt
    DEPENDS ${TOOLS_DIR}/make_values.py ${TOOLS_DIR}/tuning_values.py ${CMAKE_CURRENT_SOURCE_DIR}/tuning/Values.txt
    COMMENT "Checking the tuning values"
    VERBATIM)

content_command(
    OUTPUT ${CONTENT_DIR}/Loading.jpg
    COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/make_loading_picture.py ${BASE_FONT_DIR} ${CONTENT_DIR}/Loading.jpg
    DEPENDS ${TOOLS_DIR}/make_loading_picture.py
    COMMENT "Drawing the loading picture"
    VERBATIM)

# Runs on every build; the file only changes when the commit (or its dirty mark) does.
content_target(BuildHash ALL
    COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/make_buildhash.py ${PROJECT_SOURCE_DIR} ${CONTENT_DIR}/BUILDHASH.txt
    BYPRODUCTS ${CONTENT_DIR}/BUILDHASH.txt
    COMMENT "Stamping the build hash"
    VERBATIM)

# One line of each font drawn from its texture, to look at.
content_command(
    OUTPUT ${CONTENT_DIR}/FontPreview_NEWFONT.png ${CONTENT_DIR}/FontPreview_RUSFONT.png
    COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/render_font_line.py ${CONTENT_DIR}/NEWFONT.FNT 1252
            ${CONTENT_DIR}/FontPreview_NEWFONT.png "AVATAR Tarnwick 3D Screensaver - Loading... 42%"
            "Grüße, Façade, Ærø, Ñandú: ÀÉÎÕÜ àéîõü {[( jq@# )]}"
    COMMAND ${TARNWICK_PYTHON} ${TOOLS_DIR}/render_font_line.py ${CONTENT_DIR}/RUSFONT.FNT 1251
            ${CONTENT_DIR}/FontPreview_RUSFONT.png "Загрузка... 42% - Справка, Выход, Настройки"
            "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдежзийклмнопрстуфхцчшщъыьэюя"
    DEPENDS ${TOOLS_DIR}/render_font_line.py ${TOOLS_DIR}/fnt0.py ${BASE_FONTS}
    COMMENT "Drawing the font previews"
    VERBATIM)
content_target(FontPreview ALL DEPENDS ${CONTENT_DIR}/FontPreview_NEWFONT.png)

list(APPEND PLAYER_CONTENT ${BASE_FONTS} ${CONTENT_DIR}/Languages.xml ${CONTENT_DIR}/Values.txt
     ${CONTENT_DIR}/Loading.jpg ${CONTENT_DIR}/BUILDHASH.txt)
list(APPEND SETTINGS_CONTENT ${CONTENT_DIR}/Languages.xml)
