# Desktop integration (menu entry, theme icons, AppStream data) and the Debian package.
# `cmake --install` places the files; `cpack -G DEB` turns the same install tree into a .deb.

include(GNUInstallDirs)

set(QUORVANE_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(QUORVANE_ICON_SIZES 16 24 32 48 64 128 256)

# The icon is drawn by code, so its theme PNGs are rendered during the build, never committed.
add_executable(quorvane-iconexport ${CMAKE_CURRENT_SOURCE_DIR}/tools/iconexport.cpp)
target_link_libraries(quorvane-iconexport PRIVATE quorvane_ui)
target_compile_options(quorvane-iconexport PRIVATE ${QUORVANE_WARNINGS})

set(QUORVANE_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(QUORVANE_ICON_FILES)
foreach(size IN LISTS QUORVANE_ICON_SIZES)
  list(APPEND QUORVANE_ICON_FILES ${QUORVANE_ICON_DIR}/${size}x${size}/apps/quorvane.png)
endforeach()
add_custom_command(
  OUTPUT ${QUORVANE_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:quorvane-iconexport> ${QUORVANE_ICON_DIR} ${QUORVANE_ICON_SIZES}
  DEPENDS quorvane-iconexport
  COMMENT "Rendering the application icon for the hicolor theme"
  VERBATIM)
add_custom_target(quorvane-icons ALL DEPENDS ${QUORVANE_ICON_FILES})

foreach(size IN LISTS QUORVANE_ICON_SIZES)
  install(FILES ${QUORVANE_ICON_DIR}/${size}x${size}/apps/quorvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${QUORVANE_PACKAGING_DIR}/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUORVANE_PACKAGING_DIR}/quorvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Software centres show the newest release listed there; keep it in step with the project.
file(READ ${QUORVANE_PACKAGING_DIR}/quorvane.metainfo.xml QUORVANE_METAINFO)
string(FIND "${QUORVANE_METAINFO}" "<release version=\"${PROJECT_VERSION}\"" QUORVANE_RELEASE_AT)
if(QUORVANE_RELEASE_AT EQUAL -1)
  message(WARNING "packaging/quorvane.metainfo.xml lists no release ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVANE_PACKAGING_DIR}/quorvane.metainfo.xml)

# Optional checks for packagers; the build itself never needs these tools.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(DESKTOP_FILE_VALIDATE OR APPSTREAMCLI)
  set(QUORVANE_VALIDATE_COMMANDS)
  if(DESKTOP_FILE_VALIDATE)
    list(APPEND QUORVANE_VALIDATE_COMMANDS
         COMMAND ${DESKTOP_FILE_VALIDATE} ${QUORVANE_PACKAGING_DIR}/quorvane.desktop)
  endif()
  if(APPSTREAMCLI)
    # The id stays "quorvane" to match the file names and the program's desktop file name, so
    # the reverse-DNS advice is taken as a hint, not a failure.
    list(APPEND QUORVANE_VALIDATE_COMMANDS
         COMMAND ${APPSTREAMCLI} validate --no-net --override=cid-desktopapp-is-not-rdns=info
                 ${QUORVANE_PACKAGING_DIR}/quorvane.metainfo.xml)
  endif()
  add_custom_target(validate-packaging ${QUORVANE_VALIDATE_COMMANDS} VERBATIM)
endif()

# Debian package.
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Combine strategy-tester reports into one portfolio")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane loads the HTML reports of a trading strategy tester, merges the deals of the chosen
reports into one time-ordered stream, replays them as one shared account under a limit of open
orders and a virtual deposit, and shows the combined deal table, the summary figures, a balance
chart and a chart of deals per period.")
set(CPACK_PACKAGE_CONTACT "Quorvane packaging <packaging@quorvane.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUORVANE_SHOWN_SITE})
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvane)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps; what it cannot see is listed by hand: the windows stand
# Liberation Sans and DejaVu Sans Condensed in for the narrow Windows fonts they are laid out
# for, Qt loads its platform plugins at run time, and its own dialogs speak Russian with
# qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-extra, qt6-qpa-plugins, qt6-translations-l10n")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
