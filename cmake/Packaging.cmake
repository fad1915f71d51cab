# The manual page and the Debian package.
#
#   cmake --install <build> --prefix <dir>   installs bin/kavelor and the page
#   cpack -G DEB -B <dir>                    (in the build tree) builds the .deb

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/kavelor.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kavelor maintainers <kavelor@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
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
