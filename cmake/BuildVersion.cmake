# Writes OUTPUT, the C++ source that holds the program's version (VERSION) and the commit of
# SOURCE_DIR it is built from. The file is rewritten only when that text changes, so a build
# after a new commit recompiles one small object and relinks, and any other build nothing.
# The commit is `git describe` of SOURCE_DIR when SOURCE_DIR is the top of a git checkout, and
# empty otherwise: a source tarball has no history, even one unpacked inside another checkout.
set(commit "")
find_program(GIT git)
if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel OUTPUT_VARIABLE top
                    RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH ${SOURCE_DIR} source)
    if(NOT failed AND top STREQUAL source)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} describe --tags --always --dirty
                        OUTPUT_VARIABLE commit RESULT_VARIABLE failed
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(failed)
            set(commit "")
        endif()
    endif()
endif()

set(text
    "// Written by the build (cmake/BuildVersion.cmake); not checked in.
#include \"platform/version.h\"

namespace platform {

const char ProgramVersion[] = \"${VERSION}\";
const char BuildCommit[] = \"${commit}\";

}  // namespace platform
")
set(old "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUTPUT} "${text}")
endif()
