# cmake -DPACKAGES_DIR=... -DNAMES=a.deb,b.rpm,... -P this
# Writes SHA256SUMS in the packages folder, in the format of sha256sum (so that
# `sha256sum -c SHA256SUMS` checks it), over exactly the packages named, in that order. A package
# that is missing is an error; anything else in the folder, such as a package of an older
# version, is removed.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" names "${NAMES}")
file(GLOB present LIST_DIRECTORIES true RELATIVE ${PACKAGES_DIR} ${PACKAGES_DIR}/*)
foreach(name IN LISTS present)
    if(NOT name IN_LIST names)
        file(REMOVE_RECURSE ${PACKAGES_DIR}/${name})
    endif()
endforeach()
set(sums "")
foreach(name IN LISTS names)
    if(NOT EXISTS ${PACKAGES_DIR}/${name})
        message(FATAL_ERROR "${name} was not made")
    endif()
    file(SHA256 ${PACKAGES_DIR}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${PACKAGES_DIR}/SHA256SUMS "${sums}")
