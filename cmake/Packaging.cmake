# What an installation holds, and the Debian package made from it. A package comes from a build of
# its own:
#
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DBRIVEL_TESTS=OFF -DBRIVEL_BENCH=OFF \
#         -DBRIVEL_PACKAGE_KIND=deb
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
include(GNUInstallDirs)

set(BRIVEL_PACKAGE_NAME brivel)
set(BRIVEL_HOMEPAGE "https://github.com/tolvarenco/brivel-desktop")
# The day this version was released: moves with the version in project(), in both forms.
set(BRIVEL_RELEASE_DATE 2026-12-13)
set(BRIVEL_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 00:00:00 +0000")
set(BRIVEL_PACKAGE_MAINTAINER "Tolvarenco <tolvarenco@users.noreply.github.com>"
    CACHE STRING "Maintainer of the packages, as \"Name <address>\"")
# The name the desktop entry, the metainfo and the icons share. The entry's own file name stays
# "Brivel.desktop": the launcher count addresses the program by it.
set(BRIVEL_DESKTOP_ID com.tolvarenco.brivel)

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${BRIVEL_PACKAGE_NAME})
# The same modes whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS Brivel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/Brivel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(${packaging_dir}/${BRIVEL_DESKTOP_ID}.metainfo.xml.in
               ${packaging_out}/${BRIVEL_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${BRIVEL_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(icon IN ITEMS "32x32.png|32x32" "128x128.png|128x128" "128x128@2x.png|256x256")
  string(REPLACE "|" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${BRIVEL_DESKTOP_ID}.png)
endforeach()

# A native Debian package carries its changelog compressed, without a time stamp in the gzip header.
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${packaging_out}/changelog.gz
  COMMAND gzip -9 -n -c ${packaging_out}/changelog > ${packaging_out}/changelog.gz.part
  COMMAND ${CMAKE_COMMAND} -E rename ${packaging_out}/changelog.gz.part ${packaging_out}/changelog.gz
  DEPENDS ${packaging_out}/changelog
  VERBATIM)
add_custom_target(brivel_package_docs ALL DEPENDS ${packaging_out}/changelog.gz)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_PACKAGE_NAME ${BRIVEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Tolvarenco)
set(CPACK_PACKAGE_CONTACT "${BRIVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray, shortcuts and settings for a self-hosted chat and voice service")
# Debian shows the long description as it is written: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Brivel is the desktop side of a self-hosted chat and voice service. This build\n"
    "is its settings screen and the desktop services around it: a tray icon with an\n"
    "unread count, desktop notifications, global shortcuts, an always-on-top\n"
    "overlay, starting with the session and signed updates.\n"
    "It has no sign-in, no chat, no calls and no screen sharing: it does not\n"
    "connect to a server.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${BRIVEL_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update client loads libcurl when it first needs it (shell/update/http.cpp), so dpkg-shlibdeps,
# which reads the program's links, cannot see it: the package holding it is named here.
find_library(BRIVEL_CURL_RUNTIME NAMES libcurl.so.4)
set(BRIVEL_CURL_PACKAGE libcurl4)
if(BRIVEL_CURL_RUNTIME)
  get_filename_component(curl_runtime "${BRIVEL_CURL_RUNTIME}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${curl_runtime}" OUTPUT_VARIABLE curl_owner
                  RESULT_VARIABLE curl_owner_failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT curl_owner_failed AND curl_owner MATCHES "^([^:, ]+)")
    set(BRIVEL_CURL_PACKAGE ${CMAKE_MATCH_1})
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${BRIVEL_CURL_PACKAGE})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Checked by CPackProject.cmake when cpack runs.
set(CPACK_BRIVEL_PACKAGE_KIND ${BRIVEL_PACKAGE_KIND})
set(CPACK_BRIVEL_TEST_HOOKS ${BRIVEL_TEST_HOOKS})
set(CPACK_PROJECT_CONFIG_FILE ${packaging_dir}/CPackProject.cmake)
include(CPack)
