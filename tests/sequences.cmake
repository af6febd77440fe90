# cmake -DSOURCE_DIR=<the project> -P sequences.cmake
# The escape sequences the program writes and reads are named in one place, src/tty/sequences.h;
# the bytes of each key, in src/editor/key_table.cpp. No other source file spells out an ESC.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM files ${SOURCE_DIR}/src/tty/sequences.h ${SOURCE_DIR}/src/editor/key_table.cpp)
set(faults "")
foreach(file IN LISTS files)
    # A line that holds an ESC, written \x1b or \033, outside a comment.
    file(STRINGS ${file} lines REGEX "\\\\(x1[bB]|033)")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[ \t]*//")
            file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
            string(APPEND faults "\n  ${shown}: ${line}")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "An escape sequence spelt out of tty/sequences.h:${faults}")
endif()
