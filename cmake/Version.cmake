# The program's version, from project(kavelor VERSION ...) in the top
# CMakeLists.txt, the one place it is written: kavelor_version.h in the build
# tree gives it to the sources as kavelor::kVersion,
#
#   #include "kavelor_version.h"
#
# through an include directory of kavelor_core. cmake/Packaging.cmake takes
# the same version for the Debian package and its changelog; a test in
# tests/package holds the manual page's .TH line to it.

set(KAVELOR_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kavelor_version.h.in
               ${KAVELOR_GENERATED_DIR}/kavelor_version.h @ONLY)
target_include_directories(kavelor_core PUBLIC ${KAVELOR_GENERATED_DIR})
