# Cross-build for Windows x64 on Debian 12: MinGW-w64 GCC 12 (posix threads, as the Qt build
# uses) and the Qt 6.4.2 for MinGW unpacked by scripts/windows/build.sh. Give that Qt's folder
# as KORVANE_QT_MINGW_DIR; moc, rcc and uic come from the host's Qt (QT_HOST_PATH, /usr).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_korvane_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_korvane_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_korvane_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_korvane_triple}-windres)
# The gcc- wrappers: the plain ar cannot read the objects of a link-time optimised build.
set(CMAKE_AR /usr/bin/${_korvane_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_korvane_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile() runs the toolchain file again in a project of its own: pass the folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANE_QT_MINGW_DIR)
if(NOT KORVANE_QT_MINGW_DIR AND DEFINED ENV{KORVANE_QT_MINGW_DIR})
    set(KORVANE_QT_MINGW_DIR $ENV{KORVANE_QT_MINGW_DIR})
endif()
if(NOT KORVANE_QT_MINGW_DIR OR NOT EXISTS ${KORVANE_QT_MINGW_DIR}/lib/cmake/Qt6)
    message(FATAL_ERROR "KORVANE_QT_MINGW_DIR must name the unpacked Qt for MinGW "
                        "(scripts/windows/build.sh unpacks it into the build folder)")
endif()
set(KORVANE_QT_MINGW_DIR ${KORVANE_QT_MINGW_DIR} CACHE PATH "The Qt 6 built for MinGW-w64")
set(ENV{KORVANE_QT_MINGW_DIR} ${KORVANE_QT_MINGW_DIR})
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose tools the cross-build runs")
endif()

# Libraries, headers and CMake packages only from the target's roots, programs from the host's.
# Qt's packages are looked for under <root>/lib/cmake with the root itself as the search root
# (CMake would otherwise join the two paths into one that does not exist).
list(PREPEND CMAKE_FIND_ROOT_PATH ${KORVANE_QT_MINGW_DIR} /usr/${_korvane_triple})
list(PREPEND CMAKE_PREFIX_PATH ${KORVANE_QT_MINGW_DIR}/lib/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs each test program through Wine, in a prefix of the build folder's own that the
# wrapper sets up on first use.
get_filename_component(_korvane_wine_run ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine_run.sh
    ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_korvane_wine_run} --prefix ${CMAKE_BINARY_DIR}/wineprefix)
