# What the application installs, and the packages CPack makes of it: Debian packages on Linux
# (scripts/package.sh), an NSIS installer on Windows. The application goes into the component
# "photo"; on Linux the capture service (tools/korvane-capture) goes into "capture", a package
# of its own. The simulator, which has install rules of its own, stays out of every package.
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

    # Each package's copyright file, and the changelog both share: a native package (we are
    # upstream), so it is changelog.gz. gzip -n leaves out the name and time, so the same
    # changelog gives the same bytes.
    set(changelog ${KORVANE_PACKAGING_DIR}/linux/changelog)
    set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
    execute_process(COMMAND gzip -9n INPUT_FILE ${changelog} OUTPUT_FILE ${changelog_gz}
        COMMAND_ERROR_IS_FATAL ANY)
    set(korvane_deb_components photo)
    if(TARGET korvane-capture)
        list(APPEND korvane_deb_components capture)
        # The user unit: it runs in the operator's session, next to the application.
        install(FILES ${KORVANE_PACKAGING_DIR}/linux/korvane-capture.service
            DESTINATION lib/systemd/user COMPONENT capture)
    endif()
    foreach(component ${korvane_deb_components})
        set(package korvane-${component})
        install(FILES ${KORVANE_PACKAGING_DIR}/linux/${package}.copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} RENAME copyright
            COMPONENT ${component})
        install(FILES ${changelog_gz}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    endforeach()
endif()

set(CPACK_PACKAGE_NAME korvane-photo)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KORVANE_PACKAGE_CONTACT "Korvane IT <it@korvane.example>" CACHE STRING
    "The packages' maintainer, as \"Name <e-mail>\"")
set(CPACK_PACKAGE_CONTACT ${KORVANE_PACKAGE_CONTACT})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Korvane Photo Station")
set(CPACK_PACKAGE_EXECUTABLES korvane-photo "Korvane Photo Station")
set(CPACK_STRIP_FILES ON)
# Folders the packages create are 0755 whatever the umask of the machine that builds them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
        "Korvane Photo Station, product photography for the warehouse")
    set(CPACK_COMPONENTS_ALL photo)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
else()
    # One package per component. No CPACK_PACKAGE_DESCRIPTION_SUMMARY here: CPack would put
    # that one synopsis in front of both packages' descriptions.
    set(CPACK_COMPONENTS_ALL ${korvane_deb_components})
    set(CPACK_COMPONENTS_GROUPING IGNORE)
endif()

# Linux: korvane-photo_<version>_amd64.deb and korvane-capture_<version>_amd64.deb, their
# dependencies read from the binaries' libraries by dpkg-shlibdeps (dpkg-dev). The fonts are
# built in, and Debian's libqt6gui6 and libqt6network6 bring the xcb platform, the JPEG reader
# and the TLS backend. A description's first line is its synopsis.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE korvane-photo)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PHOTO_PACKAGE_NAME korvane-photo)
set(CPACK_DEBIAN_PHOTO_PACKAGE_SECTION graphics)
string(JOIN "\n" CPACK_DEBIAN_PHOTO_DESCRIPTION
    "Korvane Photo Station, product photography for the warehouse"
    "An operator signs in, fetches the next product scanned in the companion app,"
    "photographs it through the local camera capture service and uploads the"
    "photos to the storage service. The service addresses are set in"
    "/etc/xdg/Korvane/korvane-photo.ini; korvane-photo.ini.example beside it"
    "documents every key.")
# An edited template survives upgrades.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles "/etc/xdg/Korvane/korvane-photo.ini.example\n")
set(CPACK_DEBIAN_PHOTO_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_CAPTURE_PACKAGE_NAME korvane-capture)
set(CPACK_DEBIAN_CAPTURE_PACKAGE_SECTION graphics)
string(JOIN "\n" CPACK_DEBIAN_CAPTURE_DESCRIPTION
    "camera capture service for the Korvane Photo Station"
    "Takes photos with a GigE Vision or USB3 Vision camera through Aravis and hands"
    "them as JPEG to the station's application, on 127.0.0.1 only (port 5000 by"
    "default). Its settings are read from /etc/xdg/Korvane/korvane-capture.ini. A"
    "systemd user unit is included: systemctl --user enable --now korvane-capture.")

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
