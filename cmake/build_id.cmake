# The build identifier written into the log header and the guard file:
# the short commit hash, with "+" when the work tree had changes.
find_package(Git QUIET)
set(GRIM_BUILD_ID "dev")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE hash
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND hash)
    set(GRIM_BUILD_ID "${hash}")
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE dirty ERROR_QUIET)
    if(dirty)
      set(GRIM_BUILD_ID "${GRIM_BUILD_ID}+")
    endif()
  endif()
endif()
message(STATUS "build id: ${GRIM_BUILD_ID}")
