# The programs in bin/ ship without their debug sections: after each link the DWARF goes into "<program>.debug"
# beside the program, and the program keeps only a debug link to that file, which gdb follows when debugging.
# objcopy would stamp the rewritten program with the time of day; the link writes none, and neither does this.
function(tarnwick_split_debug_info target)
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "objcopy of the cross toolchain is needed to split the debug sections of ${target}")
    endif()
    set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
    set(program "$<TARGET_FILE_NAME:${target}>")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${objcopy} --only-keep-debug "${program}" "${program}.debug"
        COMMAND ${objcopy} --strip-debug "--add-gnu-debuglink=${program}.debug" "${program}"
        WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
        COMMENT "Moving the debug sections of ${target} to ${program}.debug"
        VERBATIM)
endfunction()
