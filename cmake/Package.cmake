# The Debian package, built with `cpack -G DEB` in the build folder.

set(ZK_PACKAGE_MAINTAINER "zk_comp developers <zk-comp@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
# Debian package names allow no underscore.
set(CPACK_PACKAGE_NAME zk-comp)
set(CPACK_PACKAGE_VENDOR "zk_comp developers")
set(CPACK_PACKAGE_CONTACT "${ZK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the offsets at which a series of dumps meets your conditions")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zk_comp compares a numbered series of up to 18 binary dumps (memory images,
save states, firmware snapshots) byte by byte and writes one report line for
every offset at which the conditions of zk_comp.ini hold, for instance a value
that fell by one from each dump to the next. The conditions are written in a
small expression language over the dumps' bytes.")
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

include(CPack)
