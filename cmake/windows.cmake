# The outside libraries of the Windows build, under the target names the
# Linux build gets from find_package. {fmt}, nlohmann-json and Boost (Beast,
# Asio) are used header-only; yaml-cpp and GoogleTest are built from
# Debian's sources (scripts/setup fetches yaml-cpp's).
# Everything here builds once in CI, where light optimisation costs least
# (the program is bound by the file system, not the processor).
set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG")

set(PEL_WIN_DEPS /usr/local/src/pellarund-win CACHE PATH "Debian sources of yaml-cpp")
set(PEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")

# Only these headers of the build machine's /usr/include are seen, through
# a folder of links: the rest of it is the Linux C library's.
set(include_links ${CMAKE_BINARY_DIR}/win-include)
file(MAKE_DIRECTORY ${include_links})
file(CREATE_LINK /usr/include/fmt ${include_links}/fmt SYMBOLIC)
file(CREATE_LINK /usr/include/nlohmann ${include_links}/nlohmann SYMBOLIC)
file(CREATE_LINK /usr/include/boost ${include_links}/boost SYMBOLIC)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${include_links})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${include_links})
# Boost's headers are the same for every platform; Asio's sockets need
# Winsock and its extensions.
add_library(pel_boost_headers INTERFACE IMPORTED)
target_include_directories(pel_boost_headers SYSTEM INTERFACE ${include_links})
set(PEL_BOOST_HEADERS pel_boost_headers)
set(PEL_SOCKET_LIBS ws2_32 mswsock)

set(YAML_CPP_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(YAML_CPP_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(YAML_CPP_BUILD_CONTRIB OFF CACHE BOOL "" FORCE)
set(YAML_CPP_INSTALL OFF CACHE BOOL "" FORCE)
set(YAML_BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory(${PEL_WIN_DEPS}/yaml-cpp ${CMAKE_BINARY_DIR}/yaml-cpp EXCLUDE_FROM_ALL SYSTEM)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# No test uses gMock: its target stays empty, and its sources unbuilt.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${PEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# It names its target GTest::gtest itself.
add_library(GTest::gmock INTERFACE IMPORTED)

# SHA-256 and random bytes come from BCrypt.
set(PEL_CRYPTO_LIBS bcrypt)

# One .exe that runs alone: the C++ and thread run-times linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# Unicode Win32 calls, and no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
set(PEL_NTDLL ntdll)

# The test sources of the Windows build: all but the files that build their
# fixtures or check their results with what only POSIX has, each named with
# its reason. What they cover on Windows is in the *_win32_test.cc files;
# the cases of the other files that only POSIX can build are in their
# *_posix_test.cc siblings, which the Windows build leaves out by name.
set(PEL_WINDOWS_SKIPPED_TESTS
    # fork and signals: each crash point is cut by killing a forked child.
    src/quarantine/crash_test.cc
    # symlink, mkfifo, chown and lstat's st_blocks build the fixtures.
    src/platform/durable_test.cc
    src/platform/listing_test.cc
    # items found by a walk compared with fixture paths joined by "/".
    src/scan/exclude_keep_test.cc
    src/envs/tools_test.cc
    src/window/profile_test.cc
    # a home folder made by the build machine's npm, python3 and cargo, in
    # the Linux catalogue's folders; cli_win32_test.cc runs the same flow
    # on Windows folders.
    tests/flow_e2e_test.cc
    # the GTK window under Xvfb, and the desktop's programs (gdbus,
    # xdg-open) stood in for by shell scripts.
    tests/window_e2e_test.cc
    src/platform/desktop_test.cc
    # app-mode browsers found on PATH and started as shell-script stand-ins;
    # app_window_win32_test.cc covers the Windows candidates.
    src/platform/browsers_test.cc
    src/window/app_window_test.cc
    # the program run with HOME and XDG_DATA_HOME, and POSIX paths in its
    # answers.
    tests/names_e2e_test.cc
    # Debian's tools (go, mvn, ccache, ...) fill their folders in a home of
    # the test's own.
    tests/catalog_tools_e2e_test.cc
    tests/catalog_e2e_test.cc
    # the user's catalogue folder under XDG_CONFIG_HOME, with "/" paths.
    src/server/catalog_state_test.cc
    # helpers of the POSIX tests (fork, exec, mounts, setpriv).
    tests/testutil.cc
    tests/desktop_util.cc)

function(pel_windows_tests var)
  set(kept ${CMAKE_SOURCE_DIR}/tests/testutil_win32.cc)
  foreach(f IN LISTS ${var})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    if(NOT rel IN_LIST PEL_WINDOWS_SKIPPED_TESTS)
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
  # The tests run under wine, which sees the build machine's / as Z:.
  set(PEL_TEST_BINARY "Z:$<TARGET_FILE:pellarund>" PARENT_SCOPE)
  set(PEL_TEST_SOURCE_DIR "Z:${CMAKE_SOURCE_DIR}" PARENT_SCOPE)
endfunction()

# Tests of the files above that assume POSIX in their fixtures, left out by
# name, each with its reason.
set(PEL_WINDOWS_SKIPPED_CASES
    # The UI server's fixture gives the program HOME and XDG_DATA_HOME and
    # expects "/" among the drives; the guard and the other routes run.
    HandlersTest.*
    ScanApiTest.*
    StateTest.*
    HttpTest.BodyCap
    HttpTest.JsonAnswersAndStateBeforeAnyScan
    # History scopes written as POSIX paths (/home/ann).
    GrowthTest.*
    ScopeTest.*
    RecordTest.AppendsAfterALineCutOff
    # Definition files named "b.yaml" and "B.yaml" side by side: wine's file
    # system folds letter case.
    LoadTest.FilesAndIds
    # Expects the catalogue's linux paths joined with "/".
    ResolvedPathsTest.UsesThisSystem
    # Manifests and roots files written by hand with POSIX absolute paths
    # (/a, /z, /mnt/a), which are relative on Windows.
    StoreTest.ManifestEscapesMarkupCharactersAndRoundTrips
    StoreTest.PurgeByAgeAndEverything
    StoreTest.RootsFileToleratesLineEndsBlanksAndSpaces
    # Ends on a dangling symbolic link, which wine cannot make.
    StoreTest.RestoreNeverOverwritesARecreatedOriginal
    # Names that differ only in letter case: wine's file system folds them,
    # so an id or a dependency file in other letters names the same file.
    StoreTest.UnknownAndMalformedIdsAreNotInQuarantine
    InspectTest.VenvDependencyFilesByFixedNameAndTheRequirementsGlob
    # Hard links counted once: the Windows listing gives no link counts yet,
    # so what a move frees stays unknown there.
    RunTest.StoreLinkedIntoProjectsFreesItsFilesOnce
    CliTest.SharedFilesShowWhatAMoveFrees)

# The test binary runs in a few shards under wine (starting a Windows
# process costs more there than discovering each test would save).
set(PEL_WINDOWS_TEST_SHARDS 4)
function(pel_windows_test_runs)
  target_compile_options(pellarund_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/compat_win32.h)
  # The browser the app-mode tests start.
  add_executable(browser_standin ${CMAKE_SOURCE_DIR}/tests/standin_win32.cc)
  target_link_libraries(browser_standin PRIVATE pel_platform)
  add_dependencies(pellarund_tests browser_standin)
  target_compile_definitions(pellarund_tests PRIVATE PELLARUND_STANDIN="Z:$<TARGET_FILE:browser_standin>")
  # The console companion, run by its tests under wine's cmd.
  add_dependencies(pellarund_tests pellarund_com)
  target_compile_definitions(pellarund_tests PRIVATE PELLARUND_COMPANION="Z:$<TARGET_FILE:pellarund_com>")
  math(EXPR last "${PEL_WINDOWS_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    list(JOIN PEL_WINDOWS_SKIPPED_CASES ":" skipped)
    add_test(NAME windows_tests_${shard} COMMAND pellarund_tests --gtest_brief=1 --gtest_filter=-${skipped})
    set_tests_properties(windows_tests_${shard} PROPERTIES
      TIMEOUT 900
      LABELS windows
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${PEL_WINDOWS_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
  # The download (`make windows-zip`): its files, and the packed program runs.
  add_test(NAME windows_zip COMMAND ${CMAKE_SOURCE_DIR}/tests/install_zip_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(windows_zip PROPERTIES LABELS windows)
endfunction()

# The program: a windowed one (it attaches to its caller's console itself),
# with the app's mark as icon group 1 and the manifest (src/win/) as
# resource 1 of type 24; and beside it its console companion pellarund.com,
# with the same icon and manifest, built with it.
function(pel_windows_program target)
  set(sizes 16 24 32 48 64 256)
  set(images "")
  foreach(size IN LISTS sizes)
    list(APPEND images ${CMAKE_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/pellarund.png)
  endforeach()
  set(ico ${CMAKE_BINARY_DIR}/generated/pellarund.ico)
  set(rc ${CMAKE_BINARY_DIR}/generated/pellarund.rc)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${ico}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/make_ico.py ${ico} ${images}
    DEPENDS ${images} ${CMAKE_SOURCE_DIR}/cmake/make_ico.py
    VERBATIM)
  set(manifest ${CMAKE_SOURCE_DIR}/src/win/pellarund.manifest)
  file(CONFIGURE OUTPUT ${rc} CONTENT "1 ICON \"${ico}\"\n1 24 \"${manifest}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ico};${manifest}")
  target_sources(${target} PRIVATE ${rc})
  target_link_options(${target} PRIVATE -mwindows)

  add_executable(pellarund_com ${CMAKE_SOURCE_DIR}/src/win/companion.cc ${rc})
  target_link_libraries(pellarund_com PRIVATE pel_platform)
  set_target_properties(pellarund_com PROPERTIES OUTPUT_NAME pellarund SUFFIX .com)
  add_dependencies(${target} pellarund_com)
endfunction()
