# Runs as the last step of `cmake --install` and of cpack, over every file
# installed before it, so that each program and manual page gets the same
# treatment without a rule of its own:
# - manual pages and changelogs are compressed with gzip -9n, as Debian ships
#   them (man reads the .gz; -n leaves out the name and time stamp, so the
#   package is the same from build to build);
# - when the install strips (cpack, `cmake --install --strip`), ELF files also
#   lose the .comment and .note sections, which only name the compilers.
# Expects ZK_GZIP and ZK_STRIP to be set by the install step before it.

function(zk_is_elf file out)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(zk_wants_gzip file out)
  if(file MATCHES "/share/man/(.+/)?man[^/]+/[^/]+$" AND NOT file MATCHES "\\.gz$")
    set(${out} TRUE PARENT_SCOPE)
  elseif(file MATCHES "/share/doc/[^/]+/changelog$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(zk_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "'${command}' failed: ${status}")
  endif()
endfunction()

# The manifest names each file as the prefix sees it; under DESTDIR (as cpack
# installs) the file itself lies below that folder.
function(zk_staged_path file out)
  if(NOT "$ENV{DESTDIR}" STREQUAL "" AND EXISTS "$ENV{DESTDIR}${file}")
    set(${out} "$ENV{DESTDIR}${file}" PARENT_SCOPE)
  else()
    set(${out} "${file}" PARENT_SCOPE)
  endif()
endfunction()

set(zk_installed_files "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  zk_staged_path("${file}" staged)
  if(IS_SYMLINK "${staged}" OR NOT EXISTS "${staged}")
    list(APPEND zk_installed_files "${file}")
    continue()
  endif()
  zk_wants_gzip("${file}" compress)
  if(compress)
    message(STATUS "Compressing: ${staged}")
    zk_run("${ZK_GZIP}" -9nf "${staged}")
    list(APPEND zk_installed_files "${file}.gz")
    continue()
  endif()
  zk_is_elf("${staged}" elf)
  if(elf AND CMAKE_INSTALL_DO_STRIP)
    zk_run("${ZK_STRIP}" --remove-section=.comment --remove-section=.note "${staged}")
  endif()
  list(APPEND zk_installed_files "${file}")
endforeach()
# The install manifest names what is really there.
set(CMAKE_INSTALL_MANIFEST_FILES "${zk_installed_files}")
