# cmake -DPACKAGES_DIR=... -DNAMES=a.deb,b.rpm,... -P this
# Writes SHA256SUMS in the packages folder, in the format of sha256sum (so that
# `sha256sum -c SHA256SUMS` checks it), over exactly the packages named, in that order. A package
# that is missing is an error.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" names "${NAMES}")
set(sums "")
foreach(name IN LISTS names)
    if(NOT EXISTS ${PACKAGES_DIR}/${name})
        message(FATAL_ERROR "${name} was not made")
    endif()
    file(SHA256 ${PACKAGES_DIR}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${PACKAGES_DIR}/SHA256SUMS "${sums}")
