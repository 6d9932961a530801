# Fails, naming each file and line, when a quoted include of src/ or server/ breaks the allowed
# directions between the layers (docs/architecture.md, "Layers"):
#   cmake -DROOT=<source folder> -P cmake/CheckLayers.cmake
# Includes name their layer from the include root ("core/util/Log.h"); a bare name is a header of
# the including file's own folder and always allowed.

cmake_minimum_required(VERSION 3.24)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: give the source folder as -DROOT=<folder>")
endif()

# "<folder of the including file>|<include prefixes it may use, comma-separated>": a file may use
# only the includes that every rule for its folder allows.
set(only_rules
  "src/core/|core/"
  "src/core/util/|core/util/"
  "src/ui/|core/,ui/"
  "server/|core/,server/")

# "<folder of the including file>|<include prefix it may not use>".
set(never_rules
  "src/core/storage/|core/sync/"
  "src/ui/panels/|ui/settings/"
  "src/ui/editors/|ui/shell/"
  "src/ui/editors/|ui/panels/"
  "src/ui/editors/|ui/settings/")
# The lower ui folders serve the views above them and never reach up into them.
foreach(lower widgets theme platform)
  foreach(upper panels editors settings shell)
    list(APPEND never_rules "src/ui/${lower}/|ui/${upper}/")
  endforeach()
endforeach()

# Why the include breaks a rule for the file; empty when it does not.
function(layer_problem file include out)
  set(problem "")
  if(include MATCHES "/")
    foreach(rule IN LISTS only_rules)
      string(REPLACE "|" ";" parts "${rule}")
      list(GET parts 0 from)
      list(GET parts 1 allowed)
      string(FIND "${file}" "${from}" at)
      if(at EQUAL 0)
        string(REPLACE "," ";" allowed "${allowed}")
        set(fits FALSE)
        foreach(prefix IN LISTS allowed)
          string(FIND "${include}" "${prefix}" where)
          if(where EQUAL 0)
            set(fits TRUE)
          endif()
        endforeach()
        if(NOT fits)
          string(REPLACE ";" ", " allowed "${allowed}")
          set(problem "${from} may include only ${allowed}")
        endif()
      endif()
    endforeach()
    foreach(rule IN LISTS never_rules)
      string(REPLACE "|" ";" parts "${rule}")
      list(GET parts 0 from)
      list(GET parts 1 forbidden)
      string(FIND "${file}" "${from}" at)
      string(FIND "${include}" "${forbidden}" where)
      if(at EQUAL 0 AND where EQUAL 0)
        set(problem "${from} may not include ${forbidden}")
      endif()
    endforeach()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# The line numbers of the include directives of the file that name the include.
function(include_lines file include out)
  file(READ "${ROOT}/${file}" content)
  # Brackets and semicolons would change how the text splits into a list of lines.
  string(REPLACE ";" "_" content "${content}")
  string(REPLACE "[" "_" content "${content}")
  string(REPLACE "]" "_" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(numbers "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"" AND CMAKE_MATCH_1 STREQUAL include)
      list(APPEND numbers ${number})
    endif()
  endforeach()
  set(${out} "${numbers}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/server/*.h"
     "${ROOT}/server/*.cpp")
list(SORT files)
set(breaks "")
foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" directives REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(seen "")
  foreach(directive IN LISTS directives)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" include "${directive}")
    if(include IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${include}")
    layer_problem("${file}" "${include}" problem)
    if(problem STREQUAL "")
      continue()
    endif()
    # Lines are counted only for a break, so a clean tree is read once.
    include_lines("${file}" "${include}" numbers)
    foreach(number IN LISTS numbers)
      list(APPEND breaks "${file}:${number}: includes \"${include}\": ${problem}")
    endforeach()
  endforeach()
endforeach()

if(breaks)
  # One line each, as written: FATAL_ERROR would rewrap them.
  foreach(break IN LISTS breaks)
    message(NOTICE "${break}")
  endforeach()
  list(LENGTH breaks count)
  message(FATAL_ERROR "CheckLayers: ${count} include(s) break the allowed directions between layers")
endif()
