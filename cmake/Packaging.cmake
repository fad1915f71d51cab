# The manual page, the package documents and the Debian package.
#
#   cmake --install <build> --prefix <dir>   installs bin/kavelor, the page
#                                            and share/doc/kavelor
#   cpack -G DEB -B <dir>                    (in the build tree) builds the .deb
#
# The version is PROJECT_VERSION, from project() in the top CMakeLists.txt.
# What Debian's policy asks of the package, and lintian checks: the page
# compressed with gzip -9n (no name, no time stamp, so the same page gives
# the same bytes), share/doc/kavelor/copyright in the machine-readable form,
# and share/doc/kavelor/changelog.gz, the name for a native package (its
# version has no Debian revision).

# The usual hardening of a Debian binary, in the optimised builds that are
# packaged (fortified functions need optimisation; the sanitizer and fuzz
# builds have their own instrumentation): fortified libc calls, a stack
# protector, a position-independent executable, and the relocations bound
# at start and then made read-only.
if(NOT KAVELOR_SANITIZE AND NOT KAVELOR_FUZZ)
  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE kavelor_pie_output LANGUAGES CXX)
  set(kavelor_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  foreach(target kavelor_core kavelor)
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE -fstack-protector-strong
                           "$<${kavelor_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endforeach()
  target_link_options(kavelor PRIVATE -Wl,-z,relro -Wl,-z,now)
endif()

set(KAVELOR_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/package)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kavelor maintainers <kavelor@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# The changelog: one entry, for this version. Its date is that of the
# sources (SOURCE_DATE_EPOCH, else the last commit), so that building the
# same sources again gives the same file; the time of configuring only
# outside a git checkout.
set(kavelor_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT kavelor_source_date_epoch)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE kavelor_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE kavelor_git_result ERROR_QUIET)
    if(kavelor_git_result EQUAL 0 AND kavelor_commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${kavelor_commit_time})
    endif()
  endif()
endif()
string(TIMESTAMP KAVELOR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${kavelor_source_date_epoch}")
file(CONFIGURE OUTPUT ${KAVELOR_PACKAGE_DIR}/changelog @ONLY CONTENT
"kavelor (@PROJECT_VERSION@) unstable; urgency=medium

  * Release @PROJECT_VERSION@, packaged by CPack from the kavelor sources.

 -- @CPACK_DEBIAN_PACKAGE_MAINTAINER@  @KAVELOR_CHANGELOG_DATE@
")

# Compressed at build time, into the build tree; man/kavelor.1 stays as it
# is, so that `man -l man/kavelor.1` reads it from the sources.
find_program(KAVELOR_GZIP gzip)
mark_as_advanced(KAVELOR_GZIP)
if(KAVELOR_GZIP)
  set(kavelor_compressed)
  foreach(source ${CMAKE_CURRENT_SOURCE_DIR}/man/kavelor.1 ${KAVELOR_PACKAGE_DIR}/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${KAVELOR_PACKAGE_DIR}/${name}.gz
      COMMAND ${KAVELOR_GZIP} -9n -c ${source} > ${KAVELOR_PACKAGE_DIR}/${name}.gz
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND kavelor_compressed ${KAVELOR_PACKAGE_DIR}/${name}.gz)
  endforeach()
  add_custom_target(kavelor_package_documents ALL DEPENDS ${kavelor_compressed})
  # A build of the program alone (scripts/demo builds --target kavelor)
  # can be installed too.
  add_dependencies(kavelor kavelor_package_documents)
  install(FILES ${KAVELOR_PACKAGE_DIR}/kavelor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KAVELOR_PACKAGE_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  message(WARNING "gzip not found: the manual page and the changelog are installed "
                  "uncompressed, which a Debian package must not do")
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/kavelor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KAVELOR_PACKAGE_DIR}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A stripped binary still holds the compilers' .comment notes, which a
# Debian package leaves out; a strip for the package removes them too.
if(CMAKE_OBJCOPY)
  install(CODE "
    set(kavelor_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kavelor\")
    if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"\${kavelor_installed}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\${kavelor_installed}\")
    endif()")
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kavelor")
set(CPACK_PACKAGE_VENDOR "kavelor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rescue recipes from a captured text log into export files")
set(CPACK_PACKAGE_DESCRIPTION
    "kavelor reads one captured text log (an old message area or download log)
once, top to bottom, recognises the recipes that the Meal-Master, Compu-Chef
and Vittles recipe programs wrote into it, and recipes already in the common
export form, by their marker lines, and appends each one, converted where
needed, to an export file for its format in the current directory
(log-mm.exp, free-log.exp, Compu-QB.exp, vit-log.exp). It echoes what it
reads onto an 80-column text screen, or as a plain transcript when standard
output is not a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The program needs only the C and C++ runtimes. dpkg-shlibdeps works out
# their versions from the binary; without it, name the ones it was built on.
find_program(KAVELOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KAVELOR_DPKG_SHLIBDEPS)
if(KAVELOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12)")
endif()

include(CPack)
