# The checking builds: each lives in a build folder of its own, the ordinary build has neither.
#   PEBBO_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer (g++), for `scripts/test --sanitize`
#   PEBBO_FUZZ      the same sanitizers plus libFuzzer's coverage (clang), for scripts/fuzz
option(PEBBO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PEBBO_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(PEBBO_SANITIZE OR PEBBO_FUZZ)
    # Undefined behaviour stops the program, so a test or a fuzzer sees it as a failure.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()

if(PEBBO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "PEBBO_FUZZ needs clang (scripts/fuzz configures it)")
    endif()
    # Coroutine code does not build with the function sanitizer ("Cannot represent a difference across
    # sections").
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()
