# Warnings and sanitizers, scoped to our own targets through one INTERFACE target.
add_library(korvane_options INTERFACE)
if(MSVC)
    target_compile_options(korvane_options INTERFACE /W4 /permissive- /utf-8)
else()
    target_compile_options(korvane_options INTERFACE -Wall -Wextra)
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
