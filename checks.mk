# Sanitizer builds, fuzzing and the naming check, included by the Makefile.
# `make test` runs tidy, test-asan and fuzz-ci after the plain tests; `make
# tsan`, `make fuzz` and `make tidy-fix` are run by hand. One build folder
# serves both the sanitized tests and the fuzz targets (cmake/asan.cmake);
# ThreadSanitizer has a folder of its own.
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_SECONDS ?= 60
FUZZ_CI_SECONDS ?= 5
FUZZ_TARGETS ?=

# The GoogleTest binary runs sanitized, and its end-to-end tests run the
# sanitized program; the page and install tests are left to the plain build.
# A finding ends the process with a failure (undefined behaviour is compiled
# not to recover); the end-to-end tests pass these options on to the program.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The code that runs threads: the sizer and its worker pool, and the server.
TSAN_TESTS = test_scan $(if $(wildcard src/server/*_test.cc),test_server)

.PHONY: test-asan tsan fuzz fuzz-ci fuzz-build tidy tidy-fix

$(ASAN_DIR)/CMakeCache.txt:
	cmake -S . -B $(ASAN_DIR) -C cmake/asan.cmake

test-asan: setup-test $(ASAN_DIR)/CMakeCache.txt
	cmake --build $(ASAN_DIR) -j $(JOBS) --target pellarund pellarund_tests
	cd $(ASAN_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L gtest

$(TSAN_DIR)/CMakeCache.txt:
	cmake -S . -B $(TSAN_DIR) -C cmake/tsan.cmake

tsan: setup-test $(TSAN_DIR)/CMakeCache.txt
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	for t in $(TSAN_TESTS); do TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_DIR)/$$t || exit 1; done

fuzz-build: setup-test $(ASAN_DIR)/CMakeCache.txt
	cmake --build $(ASAN_DIR) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	fuzz/run $(ASAN_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

fuzz-ci: fuzz-build
	fuzz/run $(ASAN_DIR) $(FUZZ_CI_SECONDS)

# The naming rule of CODING.md (.clang-tidy), over the sanitizer build's
# commands and, for the files only MinGW compiles, the Windows build's given
# to clang; nothing is built. A file that passed is checked again only when
# it, a project header it includes, its command or .clang-tidy changes.
tidy: setup-test setup-windows $(ASAN_DIR)/CMakeCache.txt $(WIN_DIR)/CMakeCache.txt
	scripts/tidy $(ASAN_DIR) --windows $(WIN_DIR) --jobs $(JOBS)

# Applies clang-tidy's renames in place, then formats the files they
# changed: review, build all three builds and commit the result.
tidy-fix: setup-test setup-windows $(ASAN_DIR)/CMakeCache.txt $(WIN_DIR)/CMakeCache.txt
	scripts/tidy $(ASAN_DIR) --windows $(WIN_DIR) --jobs $(JOBS) --fix $(ASAN_DIR)/tidy-fixes
	git diff --name-only -- src tests bench fuzz | grep -E '\.(cc|h)$$' | xargs -r clang-format -i
