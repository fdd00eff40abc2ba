# Initial cache of the fuzzing build (make fuzz): cmake -S . -B build-fuzz -C fuzz/fuzz.cmake
# libFuzzer comes with clang, so this build uses Debian's clang 19 (the first
# whose concepts support lets libstdc++ 12 offer std::expected) where the
# program is otherwise built with g++. Every library gets coverage hooks and
# the sanitizers of the ASan build; any finding stops the fuzzer.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/asan.cmake)
set(CMAKE_CXX_COMPILER clang++-19 CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=fuzzer-no-link ${PEL_SANITIZER_FLAGS}" CACHE STRING "" FORCE)
set(PEL_FUZZ ON CACHE BOOL "")
