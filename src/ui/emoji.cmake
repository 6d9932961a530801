# The OpenMoji pictures (CC BY-SA 4.0) ship as data beside the binaries:
# <build>/share/nimbrel/openmoji/<code points>.svg, found at run time relative to bin/.
# scripts/setup installs the npm package; the copy runs again only when the package changes.
set(NIMBREL_OPENMOJI_PACKAGE ${PROJECT_SOURCE_DIR}/third_party/openmoji/node_modules/openmoji)
set(NIMBREL_OPENMOJI_SOURCE ${NIMBREL_OPENMOJI_PACKAGE}/color/svg)
set(NIMBREL_OPENMOJI_DEST ${CMAKE_BINARY_DIR}/share/nimbrel/openmoji)

if(EXISTS ${NIMBREL_OPENMOJI_SOURCE}/2705.svg)
  set(stamp ${CMAKE_BINARY_DIR}/share/nimbrel/openmoji.stamp)
  add_custom_command(
    OUTPUT ${stamp} ${NIMBREL_OPENMOJI_DEST}/2705.svg
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${NIMBREL_OPENMOJI_DEST}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${NIMBREL_OPENMOJI_SOURCE} ${NIMBREL_OPENMOJI_DEST}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${NIMBREL_OPENMOJI_PACKAGE}/package.json ${NIMBREL_OPENMOJI_SOURCE}
    COMMENT "Copying the OpenMoji pictures to share/nimbrel/openmoji"
    VERBATIM)
  add_custom_target(nimbrel_openmoji DEPENDS ${stamp})
  add_dependencies(nimbrel_ui nimbrel_openmoji)
else()
  message(WARNING "OpenMoji pictures not found in ${NIMBREL_OPENMOJI_SOURCE}: run scripts/setup. "
                  "Emoji will be drawn as placeholders.")
endif()
