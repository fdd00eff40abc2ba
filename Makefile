# The two commands of the README. Both install what is missing first.
BUILD_DIR ?= build
ARGS ?= scan
JOBS ?= $(shell nproc)
# make install PREFIX=... DESTDIR=...
PREFIX ?= /usr/local

.PHONY: all setup configure build run test bench clean install uninstall windows test-windows

all: build

setup:
	@scripts/setup

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: setup $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund pellarund_man

run: build
	$(BUILD_DIR)/pellarund $(ARGS)

# The plain build runs the tests of the program as it ships (the page's
# browser tests, the install tests, the module graph); the unit and
# end-to-end tests run once, in the sanitizer build, and every fuzz target
# briefly after them (checks.mk). The plain build registers the unit tests
# only once their binary is built, hence the placeholder left out.
test: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund pellarund_man
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE gtest -E '_NOT_BUILT$$'
	$(MAKE) --no-print-directory test-asan fuzz-ci test-windows

# The Windows program, cross-built with MinGW-w64 into $(WIN_DIR), and its
# tests run under wine (cmake/wine-run keeps a wine prefix of its own).
WIN_DIR ?= build-win

$(WIN_DIR)/CMakeCache.txt:
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

windows: setup $(WIN_DIR)/CMakeCache.txt
	cmake --build $(WIN_DIR) -j $(JOBS) --target pellarund

test-windows: setup $(WIN_DIR)/CMakeCache.txt
	cmake --build $(WIN_DIR) -j $(JOBS) --target pellarund pellarund_tests
	cd $(WIN_DIR) && ctest --output-on-failure -j $(JOBS); status=$$?; $(CURDIR)/cmake/wine-run --stop; exit $$status

bench: configure
	PELLARUND_SETUP_BENCH=1 scripts/setup
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund benchmarks
	BUILD_DIR=$(BUILD_DIR) bench/run

# Installs the program, its manual page, shell completions and desktop entry;
# uninstall (given the same DESTDIR) removes exactly what the last install wrote.
install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund pellarund_man
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD_DIR)/install_manifest.txt -P cmake/uninstall.cmake

clean:
	rm -rf $(BUILD_DIR) $(WIN_DIR) $(ASAN_DIR) $(TSAN_DIR)

include checks.mk
