# Initial cache of the AddressSanitizer + UndefinedBehaviorSanitizer build
# (make test-asan): cmake -S . -B build-asan -C cmake/asan.cmake
# Any finding ends the process: undefined behaviour is never recovered from,
# and libstdc++'s own bounds checks are on as well.
set(PEL_SANITIZER_FLAGS
    "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1" CACHE STRING "")
# GCC's may-be-uninitialized warnings are false alarms under the sanitizers.
set(CMAKE_CXX_FLAGS "${PEL_SANITIZER_FLAGS} -Wno-maybe-uninitialized" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
