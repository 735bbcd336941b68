# The Debian package, built with `cpack -G DEB` in the build folder. Windows
# builds have no package.

if(WIN32)
  return()
endif()

# The maintainer a packager names with -DZK_PACKAGE_MAINTAINER="Name <address>".
set(ZK_PACKAGE_MAINTAINER "The zk_comp developers <developers@zk-comp.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

set(CPACK_GENERATOR DEB)
# Debian package names allow no underscore.
set(CPACK_PACKAGE_NAME zk-comp)
set(CPACK_PACKAGE_VENDOR "The zk_comp developers")
set(CPACK_PACKAGE_CONTACT "${ZK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the offsets at which a series of dumps meets your conditions")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zk_comp compares a numbered series of up to 18 binary dumps (memory images,
save states, firmware snapshots) byte by byte and writes one report line for
every offset at which the conditions of zk_comp.ini hold, for instance a value
that fell by one from each dump to the next. The conditions are written in a
small expression language over the dumps' bytes.
.
zk_snap writes the writable memory of a running process into a dump and its
map, and zk_addr puts the address and the region in front of zk_comp's report
lines.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The libraries the binary needs, with their versions, come from
# dpkg-shlibdeps where it is installed (package dpkg-dev); without it the
# C library of the build machine's Debian release is named (the C++ runtime
# is linked into the binary).
find_program(ZK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()

# The changelog and copyright files, made from NEWS and LICENSE.
include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/LICENSE)
zk_write_debian_changelog(${PROJECT_SOURCE_DIR}/NEWS ${CPACK_PACKAGE_NAME} "${ZK_PACKAGE_MAINTAINER}"
                          ${PROJECT_BINARY_DIR}/debian/changelog)
zk_write_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_NAME} ${PROJECT_BINARY_DIR}/debian/copyright)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})

# After every other install rule of the project, wherever it was declared:
# compress the manual pages and the changelog, strip what Debian strips.
find_program(ZK_GZIP gzip REQUIRED)
function(zk_install_finish)
  install(CODE "set(ZK_GZIP \"${ZK_GZIP}\")\nset(ZK_STRIP \"${CMAKE_STRIP}\")")
  install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FinishInstall.cmake)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zk_install_finish)

include(CPack)
