# cmake -DBUILD_DIR=... -DPACKAGES_DIR=... -DGENERATORS=DEB,RPM -DCPACK_COMMAND=... -P this
# Runs cpack in a finished build for each generator, and copies each package it makes into the
# packages folder.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" generators "${GENERATORS}")
set(output_dir ${BUILD_DIR}/packages)
file(REMOVE_RECURSE ${output_dir})
file(MAKE_DIRECTORY ${PACKAGES_DIR})
foreach(generator IN LISTS generators)
    execute_process(
        COMMAND ${CPACK_COMMAND} -G ${generator} --config ${BUILD_DIR}/CPackConfig.cmake
                -B ${output_dir}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cpack -G ${generator} failed in ${BUILD_DIR}")
    endif()
endforeach()
file(GLOB made LIST_DIRECTORIES false ${output_dir}/*)
if(NOT made)
    message(FATAL_ERROR "cpack made no package in ${BUILD_DIR}")
endif()
file(COPY ${made} DESTINATION ${PACKAGES_DIR})
