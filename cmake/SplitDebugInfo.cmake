# The programs in bin/ ship without their debug sections: after each link the DWARF goes into "<program>.debug"
# beside the program, and the program keeps only a debug link to that file, which gdb follows when debugging.
function(tarnwick_split_debug_info target)
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "objcopy of the cross toolchain is needed to split the debug sections of ${target}")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE_NAME:${target}>" "$<TARGET_FILE_NAME:${target}>.debug"
        COMMAND ${CMAKE_OBJCOPY} --strip-debug "--add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug"
                "$<TARGET_FILE_NAME:${target}>"
        WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
        COMMENT "Moving the debug sections of ${target} to $<TARGET_FILE_NAME:${target}>.debug"
        VERBATIM)
endfunction()
