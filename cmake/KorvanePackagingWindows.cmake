# Windows: the executable's icon and version information, and what the installer puts into the
# installation folder besides korvane-photo.exe: Qt's DLLs and plugins, the compiler's runtime,
# the INI template and the licences. The installer itself is set up in KorvanePackaging.cmake.

set(KORVANE_WINDOWS_DIR ${KORVANE_PACKAGING_DIR}/windows)
enable_language(RC)
set(KORVANE_WINDOWS_ICON ${KORVANE_WINDOWS_DIR}/korvane-photo.ico)
configure_file(${KORVANE_WINDOWS_DIR}/korvane-photo.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/korvane-photo.rc @ONLY)
target_sources(korvane-photo PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/packaging/korvane-photo.rc)

# Qt's DLLs and the plugins the application loads (what windeployqt would copy).
if(MSVC)
    # A native build has windeployqt beside its Qt; the MSVC runtime comes from
    # InstallRequiredSystemLibraries.
    find_program(KORVANE_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/bin")
    if(NOT KORVANE_WINDEPLOYQT)
        message(FATAL_ERROR "windeployqt not found: add Qt's folder to CMAKE_PREFIX_PATH")
    endif()
    install(CODE "
        execute_process(
            COMMAND \"${KORVANE_WINDEPLOYQT}\" --no-translations --no-compiler-runtime
                \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvane-photo.exe\"
            COMMAND_ERROR_IS_FATAL ANY)
        " COMPONENT photo)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT photo)
    include(InstallRequiredSystemLibraries)
else()
    # MinGW (the cross-build): the Qt modules the application links, by name, and the plugins
    # it needs: the platform, the JPEG reader, the TLS backends and the native style.
    foreach(module Core Gui Widgets Network Concurrent)
        install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT photo)
    endforeach()
    set(_korvane_qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
    foreach(plugin platforms/qwindows imageformats/qjpeg imageformats/qico tls/qschannelbackend
            tls/qcertonlybackend styles/qwindowsvistastyle)
        get_filename_component(folder ${plugin} DIRECTORY)
        install(FILES ${_korvane_qt_plugins}/${plugin}.dll
            DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder} COMPONENT photo)
    endforeach()
    # The compiler's runtime DLLs, where the compiler finds them.
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
            message(FATAL_ERROR "${dll} not found by ${CMAKE_CXX_COMPILER}")
        endif()
        file(REAL_PATH "${found}" found)
        install(FILES ${found} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT photo)
    endforeach()
endif()

# The installation INI is per machine in C:\ProgramData\Korvane\: the installer copies the
# template there (KorvanePackaging.cmake), from the installation folder.
install(FILES ${KORVANE_PACKAGING_DIR}/korvane-photo.ini.example DESTINATION . COMPONENT photo)

# The licences: ours (also the installer's licence page) and those of the components we ship.
install(FILES ${KORVANE_WINDOWS_DIR}/LICENSE.txt DESTINATION . COMPONENT photo)
install(FILES ${KORVANE_FONTS_DIR}/Roboto.copyright ${KORVANE_FONTS_DIR}/MaterialIcons.copyright
    ${KORVANE_FONTS_DIR}/LICENSE-Apache-2.0.txt
    DESTINATION licenses/fonts COMPONENT photo)
install(FILES ${KORVANE_WINDOWS_DIR}/licenses/BSL-1.0.txt DESTINATION licenses COMPONENT photo)
# On a Debian build host, the texts of the Qt, GCC runtime and MinGW-w64 packages it came from.
foreach(text
        /usr/share/common-licenses/LGPL-3:LGPL-3.txt /usr/share/common-licenses/GPL-3:GPL-3.txt
        /usr/share/doc/libqt6core6/copyright:Qt.txt
        /usr/share/doc/gcc-mingw-w64-base/copyright:GCC-runtime.txt
        /usr/share/doc/mingw-w64-common/copyright:MinGW-w64.txt)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 source)
    list(GET text 1 name)
    if(NOT MSVC AND EXISTS ${source})
        install(FILES ${source} DESTINATION licenses RENAME ${name} COMPONENT photo)
    endif()
endforeach()

# The installer's script template: ours, for a 64-bit installer (packaging/windows/nsis).
list(PREPEND CMAKE_MODULE_PATH ${KORVANE_WINDOWS_DIR}/nsis)
