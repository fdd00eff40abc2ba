# The two commands of the README. Both install what is missing first.
BUILD_DIR ?= build
ARGS ?= scan
JOBS ?= $(shell nproc)
# make install PREFIX=... DESTDIR=...
PREFIX ?= /usr/local

.PHONY: all setup setup-deb setup-test setup-windows page-packages configure build run test bench clean \
        install uninstall deb windows windows-zip test-windows

all: build

# Each purpose installs only the packages it needs (scripts/setup --list).
setup:
	@scripts/setup run
setup-deb:
	@scripts/setup deb
setup-test:
	@scripts/setup test
setup-windows:
	@scripts/setup windows

# The page tests' npm packages, as the lock file pins them; installed again
# only when it changes. npm's cache stays in the build folder, not the home.
NPM_STAMP = node_modules/.installed-lock.json
page-packages: setup-test
	@cmp -s package-lock.json $(NPM_STAMP) || { \
	  echo "npm ci (cache in $(abspath $(BUILD_DIR))/npm-cache)" >&2 && \
	  npm_config_update_notifier=false npm ci --no-audit --no-fund --loglevel=error \
	    --cache "$(abspath $(BUILD_DIR))/npm-cache" && \
	  cp package-lock.json $(NPM_STAMP); }

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: setup $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund pellarund_man

run: build
	$(BUILD_DIR)/pellarund $(ARGS)

# The plain build runs the tests of the program as it ships (the page's
# browser tests, the install tests, the module graph); then clang-tidy holds
# the naming rule, the unit and end-to-end tests run once, in the sanitizer
# build, and every fuzz target briefly after them (checks.mk). The plain build registers the unit tests
# only once their binary is built, hence the placeholder left out.
test: setup-test page-packages configure
	cmake -S . -B $(BUILD_DIR) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund pellarund_man
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE gtest -E '_NOT_BUILT$$'
	$(MAKE) --no-print-directory tidy test-asan fuzz-ci test-windows

# The Windows program, cross-built with MinGW-w64 into $(WIN_DIR), and its
# tests run under wine (cmake/wine-run keeps a wine prefix of its own).
WIN_DIR ?= build-win

$(WIN_DIR)/CMakeCache.txt:
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

windows: setup-windows $(WIN_DIR)/CMakeCache.txt
	cmake --build $(WIN_DIR) -j $(JOBS) --target pellarund

# The Windows download: $(WIN_DIR)/pellarund-<version>-windows-x64.zip.
windows-zip: windows
	cmake -DWIN_DIR="$(abspath $(WIN_DIR))" -P cmake/windows_zip.cmake

test-windows: setup-windows $(WIN_DIR)/CMakeCache.txt
	cmake --build $(WIN_DIR) -j $(JOBS) --target pellarund pellarund_tests
	cd $(WIN_DIR) && ctest --output-on-failure -j $(JOBS); status=$$?; $(CURDIR)/cmake/wine-run --stop; exit $$status

bench: configure
	scripts/setup bench
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund benchmarks
	BUILD_DIR=$(BUILD_DIR) bench/run

# Installs the program, its manual page, shell completions and desktop entry;
# uninstall, given the same DESTDIR and PREFIX, removes exactly what the
# installs to that destination wrote (each destination keeps its record).
INSTALL_RECORDS = -DRECORDS="$(abspath $(BUILD_DIR))/install-records" -DPREFIX="$(PREFIX)"
install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund pellarund_man
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD_DIR)/install_manifest.txt $(INSTALL_RECORDS) -P cmake/install_record.cmake

uninstall:
	DESTDIR="$(DESTDIR)" cmake $(INSTALL_RECORDS) -P cmake/uninstall.cmake

# The Debian package of what install installs, under /usr:
# $(BUILD_DIR)/pellarund_<version>_<arch>.deb (cmake/package.cmake).
deb: setup-deb configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pellarund pellarund_man
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(WIN_DIR) $(ASAN_DIR) $(TSAN_DIR)

include checks.mk
