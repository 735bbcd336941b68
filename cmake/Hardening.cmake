# The hardening flags Debian builds its packages with, for every target of the
# project: fortified libc calls, a stack protector, position-independent
# executables and a read-only relocation table bound at start-up.
# ZK_HARDENING=OFF builds without them (to compare, or for a compiler that lacks
# them). Windows builds take none of this: the flags are for GNU/Linux and ELF.

option(ZK_HARDENING "Build with Debian's hardening flags (fortify, stack protector, PIE, relro/now)" ON)

# Whether every flag below is in: the package test holds such a build to
# lintian's hardening checks.
set(ZK_FULLY_HARDENED OFF)
if(WIN32 OR NOT ZK_HARDENING)
  return()
endif()

# Position-independent executables. Every object of the project ends up in
# an executable, static libraries included, so all are built with -fPIE:
# -fPIC would make each global function replaceable at load time and keep the
# compiler from inlining it.
add_compile_options(-fPIE -fstack-protector-strong)
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")

# Fortified calls need the optimiser, so a Debug build goes without them; the
# sanitizers check those calls themselves, and the fortified wrappers would
# hide the faults from them. The flags a packager passes may define the level
# already; ours replaces it rather than clashing with it.
if(NOT ZK_SANITIZE AND NOT ZK_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(ZK_FULLY_HARDENED ON)
  endif()
endif()

add_link_options(-Wl,-z,relro,-z,now)
