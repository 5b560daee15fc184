# The build identifier and date written into the log header, the guard file and the crash dump: the short
# commit hash, with "+" when the work tree had changes, and the commit's date ("Jan  4 2027"), so that two
# builds of one commit give the same program. They live in one generated source file, rewritten at every
# build only when they changed: a new commit recompiles that file alone.
set(GRIM_BUILD_ID_SOURCE ${CMAKE_BINARY_DIR}/generated/build_id.cpp)
find_package(Git QUIET)
add_custom_target(grim_build_id
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${GRIM_BUILD_ID_SOURCE}
          -DGIT=${GIT_EXECUTABLE} -P ${CMAKE_SOURCE_DIR}/cmake/write_build_id.cmake
  BYPRODUCTS ${GRIM_BUILD_ID_SOURCE}
  COMMENT "checking the build id"
  VERBATIM)
