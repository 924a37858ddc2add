# `cmake --build DIR --target package`: parlora_<version>_<arch>.deb with
# everything `cmake --install` puts under /usr, the programs stripped and
# the library dependencies read from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parlora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "Parlora")
set(CPACK_PACKAGE_CONTACT "Parlora developers <parlora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LAN chat without server or account")
set(CPACK_PACKAGE_DESCRIPTION
    "Every running copy announces itself on the local network and finds the others by itself:\n"
    "a public square, private chats, groups, photos, files, voice messages and calls.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no binary names them: picture formats, Chinese
# glyphs, the camera and sound plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, fonts-noto-color-emoji, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
include(CPack)
