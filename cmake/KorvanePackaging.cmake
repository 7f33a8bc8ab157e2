# What the application installs, and the packages CPack makes of it: a Debian package on Linux
# (scripts/package.sh), an NSIS installer on Windows. Everything goes into the component
# "photo"; the packages hold that component only, so the simulator and the capture service,
# which have install rules of their own, stay out of them.
include(GNUInstallDirs)

set(KORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KORVANE_FONTS_DIR ${PROJECT_SOURCE_DIR}/src/assets/fonts)

install(TARGETS korvane-photo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT photo)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/KorvanePackagingWindows.cmake)
elseif(UNIX AND NOT APPLE)
    install(FILES ${KORVANE_PACKAGING_DIR}/linux/korvane-photo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT photo)
    foreach(size 48 128)
        install(FILES ${KORVANE_PACKAGING_DIR}/linux/icons/korvane-photo-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME korvane-photo.png COMPONENT photo)
    endforeach()
    # QSettings' system scope reads /etc/xdg whatever the installation prefix.
    install(FILES ${KORVANE_PACKAGING_DIR}/korvane-photo.ini.example
        DESTINATION /etc/xdg/Korvane COMPONENT photo)
    install(FILES ${KORVANE_FONTS_DIR}/Roboto.copyright ${KORVANE_FONTS_DIR}/MaterialIcons.copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane-photo/fonts COMPONENT photo)
endif()

set(CPACK_PACKAGE_NAME korvane-photo)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvane Photo Station, product photography for the warehouse")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "An operator signs in, fetches the next product scanned in the companion app,"
    "photographs it through the local camera capture service and uploads the photos to"
    "the storage service. The service addresses are set in"
    "/etc/xdg/Korvane/korvane-photo.ini; korvane-photo.ini.example beside it documents"
    "every key.")
set(KORVANE_PACKAGE_CONTACT "Korvane IT <it@korvane.example>" CACHE STRING
    "The packages' maintainer, as \"Name <e-mail>\"")
set(CPACK_PACKAGE_CONTACT ${KORVANE_PACKAGE_CONTACT})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Korvane Photo Station")
set(CPACK_PACKAGE_EXECUTABLES korvane-photo "Korvane Photo Station")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL photo)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

# Linux: korvane-photo_<version>_amd64.deb, its dependencies read from the binary's libraries by
# dpkg-shlibdeps (dpkg-dev). The fonts are built in, and Debian's libqt6gui6 and libqt6network6
# bring the xcb platform, the JPEG reader and the TLS backend.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_NAME korvane-photo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# An edited template survives upgrades.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles "/etc/xdg/Korvane/korvane-photo.ini.example\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles)

# Windows: korvane-photo-<version>-win64.exe, an NSIS installer with our licence page, a start
# menu entry and an uninstaller, into C:\Program Files\Korvane Photo Station.
set(CPACK_NSIS_DISPLAY_NAME "Korvane Photo Station")
set(CPACK_NSIS_PACKAGE_NAME "Korvane Photo Station")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${KORVANE_PACKAGING_DIR}/windows/korvane-photo.ico)
set(CPACK_NSIS_MUI_UNIICON ${KORVANE_PACKAGING_DIR}/windows/korvane-photo.ico)
if(WIN32)
    set(CPACK_PACKAGE_FILE_NAME korvane-photo-${PROJECT_VERSION}-win64)
    set(CPACK_RESOURCE_FILE_LICENSE ${KORVANE_PACKAGING_DIR}/windows/LICENSE.txt)
endif()
# The INI template goes to C:\ProgramData\Korvane\, the folder of the installation INI. Only
# administrators may write there: the INI names the services and holds the storage API key,
# and ProgramData would otherwise let any user add files. The uninstaller takes the template
# and leaves a station's own korvane-photo.ini, and so the folder.
# (A backslash is written four times: CPack's configuration file reads the value once more.)
string(JOIN "\n" CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "ReadEnvStr $0 PROGRAMDATA"
    "CreateDirectory '$0\\\\Korvane'"
    "nsExec::ExecToLog '\"$SYSDIR\\\\icacls.exe\" \"$0\\\\Korvane\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'"
    "Pop $1"
    "CopyFiles /SILENT '$INSTDIR\\\\korvane-photo.ini.example' '$0\\\\Korvane\\\\korvane-photo.ini.example'")
string(JOIN "\n" CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "ReadEnvStr $0 PROGRAMDATA"
    "Delete '$0\\\\Korvane\\\\korvane-photo.ini.example'"
    "RMDir '$0\\\\Korvane'")
# The one component, shown on the installer's component page as not to be deselected.
set(CPACK_COMPONENT_PHOTO_DISPLAY_NAME "Korvane Photo Station")
set(CPACK_COMPONENT_PHOTO_REQUIRED ON)
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\korvane-photo.exe")

if(WIN32)
    set(CPACK_GENERATOR NSIS)
else()
    set(CPACK_GENERATOR DEB)
endif()
include(CPack)
