# Runs the layering check over a small tree that breaks each rule once or more, and compares
# what it reports, line by line, with the breaks the tree holds:
#   cmake -DCHECK=<CheckLayers.cmake> -DTREE=<tree> -P CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.24)

set(expected
  [[src/core/notes/Note.cpp:3: includes "ui/widgets/Button.h": src/core/ may include only core/]]
  [[src/core/storage/Store.cpp:3: includes "core/sync/Client.h": src/core/storage/ may not include core/sync/]]
  [[src/core/util/Helper.cpp:2: includes "core/storage/Store.h": src/core/util/ may include only core/util/]]
  [[src/ui/editors/Editor.cpp:1: includes "ui/shell/Nimbrel.h": src/ui/editors/ may not include ui/shell/]]
  [[src/ui/editors/Editor.cpp:6: includes "ui/shell/Nimbrel.h": src/ui/editors/ may not include ui/shell/]]
  [[src/ui/editors/Editor.cpp:5: includes "ui/panels/Tree.h": src/ui/editors/ may not include ui/panels/]]
  [[src/ui/panels/SideRail.cpp:1: includes "ui/settings/SettingsView.h": src/ui/panels/ may not include ui/settings/]]
  [[src/ui/panels/Tree.cpp:2: includes "ui/settings/Page.h": src/ui/panels/ may not include ui/settings/]]
  [[src/ui/shell/Nimbrel.cpp:4: includes "server/src/Repository.h": src/ui/ may include only core/, ui/]]
  [[src/ui/widgets/Button.h:2: includes "ui/panels/Tree.h": src/ui/widgets/ may not include ui/panels/]]
  [[server/src/Repository.cpp:3: includes "ui/theme/Colours.h": server/ may include only core/, server/]])

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -P ${CHECK} RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree that breaks the rules:\n${output}")
endif()
string(REPLACE "\n" ";" lines "${output}")
set(reported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[a-z/]+/[A-Za-z]+\\.(h|cpp):[0-9]+: ")
    list(APPEND reported "${line}")
  endif()
endforeach()
foreach(line IN LISTS expected)
  if(NOT line IN_LIST reported)
    message(SEND_ERROR "Not reported: ${line}")
  endif()
endforeach()
foreach(line IN LISTS reported)
  if(NOT line IN_LIST expected)
    message(SEND_ERROR "Reported, but allowed: ${line}")
  endif()
endforeach()
if(NOT output MATCHES "CheckLayers: 11 include\\(s\\) break")
  message(SEND_ERROR "Wrong count of breaks:\n${output}")
endif()
