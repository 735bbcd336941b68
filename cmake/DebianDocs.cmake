# The two files every Debian package carries in /usr/share/doc/PACKAGE, made
# from the project's own NEWS and LICENSE so that each fact has one home:
# changelog in Debian's changelog format, copyright in Debian's
# machine-readable copyright format.

# The day of the week of a date, as Debian's changelog dates name it
# (Sakamoto's method: the year is counted from March so that a leap day
# falls at its end).
function(zk_day_of_week year month day out)
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET month_offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(zk_month_name month out)
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET names ${index} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The sign-off line that ends a release's entry.
function(zk_changelog_trailer maintainer year month day out)
  zk_day_of_week(${year} ${month} ${day} weekday)
  zk_month_name(${month} month_name)
  set(${out} " -- ${maintainer}  ${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000\n" PARENT_SCOPE)
endfunction()

# Writes NEWS as a Debian changelog. NEWS holds one entry per release, newest
# first: a heading line "PROGRAM VERSION (YYYY-MM-DD)", then the changes as
# lines indented by two blanks ("  * ...").
function(zk_write_debian_changelog news package maintainer out)
  file(STRINGS "${news}" lines)
  set(text "")
  set(trailer "")
  set(latest_version "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[^ ]+ ([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(month ${CMAKE_MATCH_3})
      set(day ${CMAKE_MATCH_4})
      if(latest_version STREQUAL "")
        set(latest_version ${version})
      endif()
      # Leading zeros would make math() read octal-looking numbers as they
      # are; strip them.
      string(REGEX REPLACE "^0" "" month "${month}")
      string(REGEX REPLACE "^0" "" day "${day}")
      string(APPEND text "${trailer}")
      if(NOT trailer STREQUAL "")
        string(APPEND text "\n")
      endif()
      string(APPEND text "${package} (${version}) unstable; urgency=medium\n\n")
      zk_changelog_trailer("${maintainer}" ${year} ${month} ${day} trailer)
    elseif(line MATCHES "^  [^ ]" OR line MATCHES "^    [^ ]")
      string(APPEND text "${line}\n")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "${news}: neither a release heading nor an indented change: '${line}'")
    endif()
  endforeach()
  if(trailer STREQUAL "")
    message(FATAL_ERROR "${news} names no release")
  endif()
  if(NOT latest_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${news}: the latest entry is ${latest_version}, the project is ${PROJECT_VERSION}")
  endif()
  string(APPEND text "\n${trailer}")
  file(WRITE "${out}" "${text}")
endfunction()

# Writes LICENSE, an MIT licence whose first lines name the licence and its
# "Copyright (c) YEAR HOLDER", as a machine-readable Debian copyright file.
# Debian calls this licence Expat.
function(zk_write_debian_copyright license upstream_name out)
  file(READ "${license}" text)
  if(NOT text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "${license} does not begin with 'MIT License' and a 'Copyright (c) ...' line")
  endif()
  set(copyright "${CMAKE_MATCH_1}")
  # The licence text as a field's continuation lines: each indented by a
  # blank, an empty line written as " .".
  string(REGEX REPLACE "\n\n" "\n.\n" body "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "\n" "\n " body " ${body}")
  file(WRITE "${out}"
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${upstream_name}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${copyright}\n"
       "License: Expat\n"
       "${body}\n")
endfunction()
