# The table of formats for the Python tests: kavelor_formats.py in the
# build tree's generated folder (beside the version header), written at
# build time by a small program that reads src/base/formats.h, the one
# place the table is written. tests/harness.py imports it from there.

add_executable(kavelor_formats_module ${CMAKE_CURRENT_LIST_DIR}/formats_module.cpp)
target_include_directories(kavelor_formats_module PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kavelor_formats_module PRIVATE kavelor_warnings)
add_custom_command(
  OUTPUT ${KAVELOR_GENERATED_DIR}/kavelor_formats.py
  COMMAND kavelor_formats_module ${KAVELOR_GENERATED_DIR}/kavelor_formats.py
  DEPENDS kavelor_formats_module
  COMMENT "Writing the table of formats for the Python tests")
add_custom_target(kavelor_formats_py ALL DEPENDS ${KAVELOR_GENERATED_DIR}/kavelor_formats.py)
