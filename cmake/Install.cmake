# `make install` (cmake --install): the two programs in bin, the video viewer's library; the emoji pictures under
# share/nimbrel; the desktop entry, the icon in sizes and the AppStream metainfo where desktops
# look for them; the server's systemd unit (not enabled) and the documentation.
include(GNUInstallDirs)

set(NIMBREL_APP_ID org.nimbrel.Nimbrel)
set(NIMBREL_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS nimbrel nimbrel-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The video viewer, opened on first use from <bin>/../lib/nimbrel as in the build tree.
install(TARGETS nimbrel_video LIBRARY DESTINATION lib/nimbrel)

# The build tree's share/ mirrors the installed one, so the app finds its data from its own
# folder in both: <bin>/../share/nimbrel.
# Without the pictures (scripts/setup not run; configuring warned) the emoji show as placeholders.
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/nimbrel/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nimbrel OPTIONAL
        PATTERN "*.stamp" EXCLUDE)

install(FILES ${NIMBREL_PACKAGING}/${NIMBREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${NIMBREL_PACKAGING}/${NIMBREL_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/packaging/${NIMBREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${NIMBREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the SVG as it is, and PNGs drawn from it at build time by Qt's own SVG renderer.
set(NIMBREL_ICON_SVG ${PROJECT_SOURCE_DIR}/assets/app/nimbrel.svg)
set(NIMBREL_ICON_SIZES 16 24 32 48 64 128 256 512)
set(NIMBREL_ICON_DIR ${CMAKE_BINARY_DIR}/packaging/icons)
add_executable(nimbrel-render-icon ${NIMBREL_PACKAGING}/render-icon.cpp)
target_link_libraries(nimbrel-render-icon PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(nimbrel-render-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
set(icon_pngs)
foreach(size ${NIMBREL_ICON_SIZES})
  list(APPEND icon_pngs ${NIMBREL_ICON_DIR}/${size}x${size}/apps/${NIMBREL_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_pngs}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:nimbrel-render-icon> ${NIMBREL_ICON_SVG} ${NIMBREL_ICON_DIR} ${NIMBREL_APP_ID} ${NIMBREL_ICON_SIZES}
  DEPENDS nimbrel-render-icon ${NIMBREL_ICON_SVG}
  COMMENT "Drawing the application icon as PNG"
  VERBATIM)
add_custom_target(nimbrel_icons ALL DEPENDS ${icon_pngs})
install(DIRECTORY ${NIMBREL_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${NIMBREL_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${NIMBREL_APP_ID}.svg)

# The server's unit names the installed program: the prefix is the one configured.
set(NIMBREL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${NIMBREL_PACKAGING}/nimbrel-server.service.in ${CMAKE_BINARY_DIR}/packaging/nimbrel-server.service
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/nimbrel-server.service DESTINATION lib/systemd/system)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/server.md
        ${NIMBREL_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nimbrel)
