# Run as a script at every build (cmake/build_id.cmake): writes OUTPUT with the build identifier and date of
# the work tree at SOURCE_DIR, leaving the file untouched when they are the same as before.
set(id "dev")
set(date "?")
if(GIT)
  execute_process(COMMAND ${GIT} rev-parse --short=7 HEAD
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE hash
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND hash)
    set(id "${hash}")
    execute_process(COMMAND ${GIT} status --porcelain --untracked-files=no
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE dirty ERROR_QUIET)
    if(dirty)
      set(id "${id}+")
    endif()
    execute_process(COMMAND ${GIT} log -1 --format=%cd "--date=format:%b %e %Y"
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE commit_date
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit_date)
      set(date "${commit_date}")
    endif()
  endif()
endif()
set(text "// Generated at build time by cmake/write_build_id.cmake: the build identifier and the commit's date.
#include \"diagnostics/log.h\"

const char* build_id() { return \"${id}\"; }
const char* build_date() { return \"${date}\"; }
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
  message(STATUS "build id: ${id} (${date})")
endif()
