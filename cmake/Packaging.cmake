# `cmake --build DIR --target package`: parlora_<version>-1_<arch>.deb with
# everything `cmake --install` puts under /usr, the programs stripped and
# the library dependencies read from the binaries by dpkg-shlibdeps.

# Runs first, since this file is included before the programs' folders.
install(CODE "set(PARLORA_BUILD_DIR \"${CMAKE_BINARY_DIR}\")")
install(SCRIPT cmake/InstallFolders.cmake)

# Who the package names as its maintainer: set it when building a package to
# hand on (-DPARLORA_MAINTAINER="Name <mail>"); by default the DEBFULLNAME and
# DEBEMAIL a Debian packager has set, else the developers at an address that
# plainly goes nowhere.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  string(STRIP "${maintainer_default}" maintainer_default)
else()
  set(maintainer_default "Parlora developers <parlora@parlora.invalid>")
endif()
set(PARLORA_MAINTAINER "${maintainer_default}" CACHE STRING "The package's maintainer: Name <mail>")
set(PARLORA_HOMEPAGE "https://parlora.invalid/" CACHE STRING
    "The project's web page (ending with /), holding screenshot.png for software centres")
set(PARLORA_DEB_RELEASE 1 CACHE STRING "The Debian revision of the package")

# The release this tree is, for the changelog, the manual pages and AppStream.
set(PARLORA_RELEASE_DATE 2026-12-21)
set(PARLORA_RELEASE_DATE_RFC2822 "Mon, 21 Dec 2026 22:00:00 +0000")
set(PARLORA_DEB_VERSION ${PROJECT_VERSION}-${PARLORA_DEB_RELEASE})

# Files compressed as Debian expects (gzip -9, no name or time stamp, so the
# package is reproducible); a template's @VARIABLES@ are filled in first.
set(packaged_dir ${CMAKE_BINARY_DIR}/packaged)
set(packaged_files)
function(parlora_install_gzipped source name destination)
  if(source MATCHES "\\.in$")
    configure_file(${CMAKE_SOURCE_DIR}/${source} ${packaged_dir}/${name} @ONLY)
  else()
    configure_file(${CMAKE_SOURCE_DIR}/${source} ${packaged_dir}/${name} COPYONLY)
  endif()
  add_custom_command(OUTPUT ${packaged_dir}/${name}.gz
    COMMAND gzip -9nfk ${name}
    WORKING_DIRECTORY ${packaged_dir}
    DEPENDS ${packaged_dir}/${name} VERBATIM)
  install(FILES ${packaged_dir}/${name}.gz DESTINATION ${destination})
  set(packaged_files ${packaged_files} ${packaged_dir}/${name}.gz PARENT_SCOPE)
endfunction()

set(doc_dir share/doc/parlora)
parlora_install_gzipped(assets/debian/changelog.in changelog.Debian ${doc_dir})
parlora_install_gzipped(assets/man/parlora-peer.1.in parlora-peer.1 share/man/man1)
parlora_install_gzipped(docs/NODE.md NODE.md ${doc_dir})
parlora_install_gzipped(docs/PROTOCOL.md PROTOCOL.md ${doc_dir})
install(FILES assets/debian/copyright DESTINATION ${doc_dir})
if(PARLORA_GUI)
  parlora_install_gzipped(assets/man/parlora.1.in parlora.1 share/man/man1)
  configure_file(assets/org.parlora.Parlora.metainfo.xml.in
                 ${packaged_dir}/org.parlora.Parlora.metainfo.xml @ONLY)
  install(FILES ${packaged_dir}/org.parlora.Parlora.metainfo.xml DESTINATION share/metainfo)
endif()
add_custom_target(parlora-packaged-docs ALL DEPENDS ${packaged_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parlora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "Parlora")
set(CPACK_PACKAGE_CONTACT "${PARLORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PARLORA_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chat on the local network without server or account")
# One string: a CMake list would join its parts with ";".
set(CPACK_PACKAGE_DESCRIPTION
    "Parlora is a chat program for one local network. Every running copy
announces itself on the LAN, finds the others by itself and talks to them
directly, with no server to set up and no account to register: a public
square, private chats and groups, text, photos, files of any size, voice
messages, voice and video calls.
.
The package holds the desktop program (its window speaks Chinese) and
parlora-peer, the same program without a display, driven by JSON lines.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no binary names them: picture formats, Chinese
# glyphs, the camera and sound plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, fonts-noto-color-emoji, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
include(CPack)
