# Installation into the places a Linux desktop looks (program, menu entry,
# software-centre entry, icons) and the Debian package made from it:
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)
include(GNUInstallDirs)

set(VADARU_APP_ID de.raderuz.vadaru)
set(VADARU_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS vadaru RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VADARU_PACKAGING_DIR}/${VADARU_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VADARU_PACKAGING_DIR}/${VADARU_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VADARU_PACKAGING_DIR}/${VADARU_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VADARU_PACKAGING_DIR}/${VADARU_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vadaru)
set(CPACK_PACKAGE_VENDOR Raderuz)
set(CPACK_PACKAGE_CONTACT "Raderuz <vadaru@raderuz.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Epidemie-Simulator mit steigender Impfquote")
set(CPACK_PACKAGE_DESCRIPTION
    "Simuliert Woche für Woche, wie sich eine Infektion unter 82 Millionen Personen\n\
auf einem Gitter ausbreitet, während die Impfungen zunehmen. Ergebnistabelle,\n\
Diagramm, Export als PNG, HTML und CSV; auch ohne Fenster (vadaru --headless).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Library dependencies come from dpkg-shlibdeps; the fonts the chart and the
# windows ask for are not libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
if(TARGET vadaru_python)
  # The Python module comes along; it is made for one Python version and
  # hands out pandas and numpy objects. The program runs without them.
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS
    ", python3 (>= ${VADARU_PYTHON_VERSION}), python3 (<< ${VADARU_PYTHON_VERSION}.99)"
    ", python3-numpy, python3-pandas")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(VADARU_BUILD_TESTS)
  # The menu entry and the software-centre entry as the desktop's own tools
  # check them; skipped where the tools are not installed.
  add_test(NAME packaging_files_validate
    COMMAND sh -c "command -v desktop-file-validate >/dev/null && command -v appstreamcli >/dev/null || exit 77
                   desktop-file-validate '${VADARU_PACKAGING_DIR}/${VADARU_APP_ID}.desktop' &&
                   appstreamcli validate --no-net '${VADARU_PACKAGING_DIR}/${VADARU_APP_ID}.metainfo.xml'")
  set_tests_properties(packaging_files_validate PROPERTIES SKIP_RETURN_CODE 77)
endif()
