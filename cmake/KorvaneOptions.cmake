# Warnings and sanitizers, scoped to our own targets through one INTERFACE target.
add_library(korvane_options INTERFACE)
if(MSVC)
    target_compile_options(korvane_options INTERFACE /W4 /permissive- /utf-8)
else()
    target_compile_options(korvane_options INTERFACE -Wall -Wextra)
endif()
# Warnings fail the build with the compiler the project is checked with (GCC 12, Debian 12);
# other compilers may warn about new things and only warn.
set(_korvane_werror_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(_korvane_werror_default ON)
endif()
option(KORVANE_WERROR "Treat warnings in our own code as errors" ${_korvane_werror_default})
if(KORVANE_WERROR)
    target_compile_options(korvane_options INTERFACE $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()
target_compile_definitions(korvane_options INTERFACE
    $<$<CONFIG:Debug>:KORVANE_DEBUG_LOGGING>)

if(KORVANE_SANITIZE)
    if(MSVC)
        target_compile_options(korvane_options INTERFACE /fsanitize=address)
    else()
        target_compile_options(korvane_options INTERFACE
            -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
    endif()
endif()

# Coverage for libFuzzer on every target of ours, with the same sanitizers; fuzz/ links the
# fuzzer's own main into its targets.
if(KORVANE_FUZZ)
    target_compile_options(korvane_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
endif()

# Builds made once (the run command's, the package's, the benchmark's) compile the application's
# and the simulator's sources in batches: a fresh build of both then takes less than half the
# time. Debug builds, recompiled file by file while working, keep one unit per source file.
set(_korvane_unity_default ON)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR KORVANE_FUZZ)
    set(_korvane_unity_default OFF)
endif()
option(KORVANE_UNITY_BUILD "Compile the application's and the simulator's sources in batches"
    ${_korvane_unity_default})
function(korvane_unity_build)
    if(KORVANE_UNITY_BUILD)
        set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON)
    endif()
endfunction()

# mold links the test programs several times faster than GNU ld; it is used where installed
# (scripts/packages.txt installs it) and GNU ld stays the fallback. MinGW and MSVC keep theirs.
find_program(KORVANE_MOLD mold)
set(_korvane_mold_default OFF)
if(KORVANE_MOLD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
    set(_korvane_mold_default ON)
endif()
option(KORVANE_USE_MOLD "Link with mold" ${_korvane_mold_default})
if(KORVANE_USE_MOLD)
    target_link_options(korvane_options INTERFACE -fuse-ld=mold)
endif()
