# The one date that every timestamp of a build's packages takes, so that two builds of one commit
# give the same bytes (https://reproducible-builds.org/specs/source-date-epoch/):
# SOURCE_DATE_EPOCH when the builder sets it, else the date of the last commit, else a fixed date.
# A machine's build within a dist build takes the dist build's date (OPERAZIONI_DIST_EPOCH), which
# is among its settings: a new commit then configures it again, so that no package of a build
# folder used before keeps the date of an older commit.
set(fallback_epoch 1797325200)  # 2026-12-15 09:00:00 UTC, for a tree without git

if(DEFINED OPERAZIONI_DIST_EPOCH)
    set(OPERAZIONI_SOURCE_DATE_EPOCH "${OPERAZIONI_DIST_EPOCH}")
elseif(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(OPERAZIONI_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(OPERAZIONI_SOURCE_DATE_EPOCH ${fallback_epoch})
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE commit_epoch
            OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_result
            ERROR_QUIET)
        if(git_result EQUAL 0 AND commit_epoch MATCHES "^[0-9]+$")
            set(OPERAZIONI_SOURCE_DATE_EPOCH ${commit_epoch})
        endif()
    endif()
endif()
if(NOT OPERAZIONI_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a whole number of seconds, not "
                        "'${OPERAZIONI_SOURCE_DATE_EPOCH}'")
endif()
