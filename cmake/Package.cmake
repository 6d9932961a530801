# `make package`: a Debian package of what `make install` lays out, its dependencies read from
# the binaries by dpkg-shlibdeps. The server's account is made on install; its unit stays disabled.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Nimbrel maintainers <maintainers@nimbrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop workspace for files and notes, with a sync server")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Nimbrel organises files and notes in workspaces: Markdown drawn as you type, plain text,\n"
       "note streams saved as YAML, image and video viewers. Workspaces can be kept in step with\n"
       "the reference sync server nimbrel-server, shipped in this package with a systemd unit\n"
       "that is installed disabled.")
# The debugging symbols stay in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Videos play through GStreamer, whose plugins no binary links; useradd makes the server's account.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
