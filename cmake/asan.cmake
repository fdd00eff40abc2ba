# Initial cache of the sanitizer build (make test-asan, make fuzz):
# cmake -S . -B build-asan -C cmake/asan.cmake
# AddressSanitizer and UndefinedBehaviorSanitizer, built by Debian's clang 19
# (the first whose concepts support lets libstdc++ 12 offer std::expected)
# because libFuzzer comes with clang: the same objects, with coverage hooks,
# make the sanitized tests and the fuzz targets, so the libraries are
# compiled once for both. Any finding ends the process: undefined behaviour
# is never recovered from, and libstdc++'s own bounds checks are on as well.
set(CMAKE_CXX_COMPILER clang++-19 CACHE STRING "")
set(PEL_SANITIZER_FLAGS
    "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# -O1 and line tables only: quicker to compile than -O2 -g, and the
# sanitizers' reports still name file and line.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1" CACHE STRING "")
# clang flags libstdc++ 12's own use of std::get_temporary_buffer, deprecated
# in C++20, inside every std::stable_sort.
set(CMAKE_CXX_FLAGS "-fsanitize=fuzzer-no-link ${PEL_SANITIZER_FLAGS} -Wno-deprecated-declarations" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
# The tests' own files (not the code they test) unoptimized: see CMakeLists.txt.
set(PEL_TEST_COMPILE_OPTIONS -O0 CACHE STRING "")
set(PEL_FUZZ ON CACHE BOOL "")
