# The two commands a new user types: `make run` and `make test`. Each target installs the Debian
# packages it needs first (as root; otherwise it prints the `sudo apt-get install` line).
#   make run      build the program and watch the demo
#   make check    while working: the main tree, its tests and the format check
#   make test     before a push, and what CI runs: every tree and every suite
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
ARM64_BUILD ?= build-arm64
WEB_BUILD ?= build-web
# The web build's own native folder, for the embedder and the bank files.
WEB_HOST_BUILD ?= build-web-host
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# ---------------------------------------------------------------------------------------------
# Debian packages, by what needs them.

# Building and running the program: the compiler, CMake and what the program is built from.
RUN_TOOLS := cmake g++ make pkg-config
RUN_HEADERS := libcli11-dev
# The libraries the program links (a test compares them with what build/starwake needs).
RUN_LIBS := libsdl2-dev libpng-dev libx11-dev
RUN_PACKAGES := $(RUN_TOOLS) $(RUN_HEADERS) $(RUN_LIBS)
# The whole main tree: the tests, the benchmarks, the data tools (the title pictures' fonts),
# the man page, and the compiler cache that every tree uses.
BUILD_PACKAGES := $(RUN_PACKAGES) libgtest-dev libbenchmark-dev libfreetype-dev fonts-urw-base35 \
                  help2man ccache
# The main tree's tests: the window under Xvfb with and without a window manager, the video
# through ffmpeg, the Debian package and its lint; and the format check.
CHECK_PACKAGES := $(BUILD_PACKAGES) clang-format cmake-format xvfb xdotool x11-utils \
                  imagemagick openbox ffmpeg dpkg-dev lintian
# The page: emscripten, which runs its tools with Node, and a native folder for the embedder.
WEB_PACKAGES := cmake g++ make libpng-dev libcli11-dev ccache emscripten nodejs
# The page's tests in headless Chromium, with its monospace font.
WEB_TEST_PACKAGES := $(WEB_PACKAGES) chromium fonts-dejavu-core
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev
# The fuzz targets need clang's libFuzzer; the arm64 tree the cross compiler and qemu.
FUZZ_PACKAGES := $(BUILD_PACKAGES) clang libclang-rt-14-dev
ARM64_PACKAGES := cmake make libcli11-dev ccache g++-aarch64-linux-gnu qemu-user
# Everything `make test` builds and runs.
TEST_PACKAGES := $(sort $(CHECK_PACKAGES) $(WEB_TEST_PACKAGES) $(FUZZ_PACKAGES) $(ARM64_PACKAGES))
# The arm64 libraries the arm64 build links statically: their packages are downloaded, not
# installed, and unpacked into that build's folder.
ARM64_LIBS := libpng-dev zlib1g-dev libgtest-dev

.PHONY: all run check test bench data deps build build-asan build-fuzz build-tsan build-arm64 \
        test-arm64 fuzz soak format check-format install package clean web web-run web-test \
        web-test-deps packages-run fresh-web-host configure-main test-main test-asan \
        test-once test-fuzz test-soak test-tsan

all: build

# deps-run, deps-check...: the packages of RUN_PACKAGES, CHECK_PACKAGES...
deps-%:
	@make/packages.sh $($(shell echo $* | tr a-z- A-Z_)_PACKAGES)
deps: deps-test

# What `make run` installs, for the test that checks it against what the program links.
packages-run:
	@echo "packages: $(RUN_PACKAGES)"
	@echo "libs: $(RUN_LIBS)"

# ---------------------------------------------------------------------------------------------
# The build trees. Each configure passes its options again, so that a tree made by one target
# is right for another (and finds packages installed since).

# The project's own builds treat warnings as errors; a plain cmake build does not. ccache, where
# it is installed, keeps what each tree compiled, for the next build of any clone: paths under
# the clone are handed to the compiler relative to the build folder, so they do not tell
# clones apart.
CHECK_FLAGS = -DSTARWAKE_WERROR=ON \
              $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# A build under `make -j` shares make's job slots; alone it takes JOBS of its own.
BUILD_JOBS = $(if $(findstring --jobserver,$(MAKEFLAGS)),,-j $(JOBS))
PHASE := make/phase.sh
export PHASE_TIMES := $(abspath $(BUILD))/phase-times.txt

# The main tree is what a packager builds, at -O3 (where g++ warns of things that -O2 does not
# look for), with line tables for backtraces: `make run`, the benchmarks and the package use
# it, and its tests run once.
MAIN_CONFIG = -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -g1" $(CHECK_FLAGS) \
              $(CMAKE_FLAGS)

configure-main: deps-build
	@$(PHASE) configure-main --log $(BUILD)/configure.log cmake -S . -B $(BUILD) $(MAIN_CONFIG)

build: configure-main
	+@$(PHASE) build-main --log $(BUILD)/build.log cmake --build $(BUILD) $(BUILD_JOBS)

# AddressSanitizer and UndefinedBehaviorSanitizer over every suite. The program at -O1: the same
# checks as at -O0, and its whole runs take a fifth of the time. The tests' own code at -O0,
# which halves its compile time (tests/CMakeLists.txt).
build-asan: deps-build
	@$(PHASE) configure-asan --log $(ASAN_BUILD)/configure.log \
	    cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" \
	    -DSTARWAKE_TEST_OPTIMIZE=-O0 -DSTARWAKE_SANITIZE=ON -DSTARWAKE_BENCH=OFF \
	    -DSTARWAKE_WITH_SDL=OFF $(CHECK_FLAGS) $(CMAKE_FLAGS)
	+@$(PHASE) build-asan --log $(ASAN_BUILD)/build.log cmake --build $(ASAN_BUILD) $(BUILD_JOBS)

# The sanitizers' own trees at -O1 with line tables, which their reports need, and no more
# debug information: a compile takes 40% less than at -O2 -g (host_options.cpp under TSan: 14 s
# against 25 s).
SANITIZER_CONFIG := -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"

# The fuzz targets need clang's libFuzzer, so they have a build of their own.
build-fuzz: deps-fuzz
	@CXX=clang++ $(PHASE) configure-fuzz --log $(FUZZ_BUILD)/configure.log \
	    cmake -S . -B $(FUZZ_BUILD) $(SANITIZER_CONFIG) -DSTARWAKE_FUZZ=ON \
	    -DSTARWAKE_SANITIZE=ON -DSTARWAKE_TESTS=OFF -DSTARWAKE_BENCH=OFF \
	    -DSTARWAKE_WITH_SDL=OFF $(CHECK_FLAGS) $(CMAKE_FLAGS)
	+@$(PHASE) build-fuzz --log $(FUZZ_BUILD)/build.log \
	    cmake --build $(FUZZ_BUILD) $(BUILD_JOBS) --target fuzz_all

# ThreadSanitizer: the program alone, with SDL for its audio thread.
build-tsan: deps-build
	@$(PHASE) configure-tsan --log $(TSAN_BUILD)/configure.log \
	    cmake -S . -B $(TSAN_BUILD) $(SANITIZER_CONFIG) -DSTARWAKE_TESTS=OFF \
	    -DSTARWAKE_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread $(CHECK_FLAGS) $(CMAKE_FLAGS)
	+@$(PHASE) build-tsan --log $(TSAN_BUILD)/build.log \
	    cmake --build $(TSAN_BUILD) $(BUILD_JOBS) --target starwake

# arm64, cross-built with Debian's g++-aarch64-linux-gnu; its tests run under qemu-user.
$(ARM64_BUILD)/arm64-libs/.unpacked: | deps-arm64
	@if ! dpkg --print-foreign-architectures | grep -qx arm64; then \
	    if [ "$$(id -u)" != 0 ]; then \
	        echo "The arm64 build needs Debian's arm64 package lists. Add them with:"; \
	        echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update"; \
	        exit 1; \
	    fi; \
	    dpkg --add-architecture arm64 && apt-get update -qq; \
	fi
	rm -rf $(ARM64_BUILD)/arm64-debs $(ARM64_BUILD)/arm64-libs
	mkdir -p $(ARM64_BUILD)/arm64-debs
	cd $(ARM64_BUILD)/arm64-debs && apt-get download -q $(ARM64_LIBS:=:arm64) || \
	    { [ "$$(id -u)" = 0 ] && apt-get update -qq && apt-get download -q $(ARM64_LIBS:=:arm64); }
	for deb in $(ARM64_BUILD)/arm64-debs/*.deb; do dpkg -x $$deb $(ARM64_BUILD)/arm64-libs; done
	touch $@

build-arm64: deps-arm64 $(ARM64_BUILD)/arm64-libs/.unpacked
	@$(PHASE) configure-arm64 --log $(ARM64_BUILD)/configure.log \
	    cmake -S . -B $(ARM64_BUILD) --toolchain cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DSTARWAKE_ARM64_LIBS=$(abspath $(ARM64_BUILD))/arm64-libs \
	    -DSTARWAKE_WITH_SDL=OFF -DSTARWAKE_BENCH=OFF $(CHECK_FLAGS) $(CMAKE_FLAGS)
	+@$(PHASE) build-arm64 --log $(ARM64_BUILD)/build.log \
	    cmake --build $(ARM64_BUILD) $(BUILD_JOBS)

# ---------------------------------------------------------------------------------------------
# Running and installing.

# Quiet: the build's log goes to a file and is shown only when the build fails, so what the
# user sees is the demo's own messages. Only the program and its banks are built.
run: deps-run
	@echo "Building starwake (log in $(BUILD)/build.log)..."
	@PHASE_TIMES=/dev/null $(PHASE) configure --log $(BUILD)/configure.log \
	    cmake -S . -B $(BUILD) $(MAIN_CONFIG) >/dev/null
	@PHASE_TIMES=/dev/null $(PHASE) build --log $(BUILD)/build.log \
	    cmake --build $(BUILD) -j $(JOBS) --target starwake banks >/dev/null
	@./$(BUILD)/starwake $(ARGS)

# The program, its bank files and its man page under PREFIX (bin/, share/starwake/, share/man/).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/starwake_VERSION_ARCH.deb: the same files as `make install`
# with /usr as the prefix, and the libraries the program links as its dependencies.
package: deps-package build
	cd $(BUILD) && cpack

data: configure-main
	cmake --build $(BUILD) -j $(JOBS) --target data

# Each fuzz target for FUZZ_SECONDS, starting from its checked-in corpus.
fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long runs: 20 looping passes with music under ASan and UBSan, and a minute of a
# real-time run with music under TSan.
soak: build build-asan build-tsan
	tests/soak/soak.sh $(ASAN_BUILD) 20
	tests/soak/tsan.sh $(TSAN_BUILD) 60 $(BUILD)

bench: deps-check deps-web-test build web web-test-deps
	bench/run.sh $(BUILD) $(WEB_BUILD)/site

# ---------------------------------------------------------------------------------------------
# The page: build-web/site/ holds everything a static host serves. The core and the web back
# end go through Debian's emscripten, which runs its JavaScript tools with the `node` on PATH
# and finds its Node modules only in Debian's folder when that node is not Debian's own. Its
# system libraries come built with the package. The embedder and the bank files come from a
# native folder of the web build's own, built first, so that `make web` needs no other tree.
WEB_PORT ?= 8000
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

# make test makes the host folder anew, as a fresh clone has none: `make web` must need nothing
# that another target made.
fresh-web-host:
	@rm -rf $(WEB_HOST_BUILD)

web: deps-web $(if $(FRESH_WEB_HOST),fresh-web-host)
	@$(PHASE) configure-web-host --log $(WEB_HOST_BUILD)/configure.log \
	    cmake -S . -B $(WEB_HOST_BUILD) $(MAIN_CONFIG) -DSTARWAKE_WITH_SDL=OFF \
	    -DSTARWAKE_TESTS=OFF -DSTARWAKE_BENCH=OFF
	+@$(PHASE) build-web-host --log $(WEB_HOST_BUILD)/build.log \
	    cmake --build $(WEB_HOST_BUILD) $(BUILD_JOBS) --target embed banks stills
	@$(EMSCRIPTEN_ENV) $(PHASE) configure-web --log $(WEB_BUILD)/configure.log \
	    emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DSTARWAKE_HOST_BUILD=$(abspath $(WEB_HOST_BUILD)) $(CMAKE_FLAGS)
	+@$(EMSCRIPTEN_ENV) $(PHASE) build-web --log $(WEB_BUILD)/build.log \
	    cmake --build $(WEB_BUILD) $(BUILD_JOBS)
	@tests/web/page-size.sh $(WEB_BUILD)/site

web-run: web
	node web/serve.mjs $(WEB_BUILD)/site $(WEB_PORT)

# The browser tests' driver, from the checked-in lock.
tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json
	@$(MAKE) --no-print-directory deps-web-test
	@command -v npm >/dev/null || { echo "npm is missing (it comes with Node.js)"; exit 1; }
	cd tests/web && npm ci --no-audit --no-fund

web-test-deps: tests/web/node_modules/.package-lock.json

# The page in headless Chromium against the native program's frames and sound.
web-test: deps-web-test web build web-test-deps
	@STARWAKE_BUILD=$(BUILD) STARWAKE_SITE=$(WEB_BUILD)/site $(PHASE) web-test \
	    node --test tests/web/

# ---------------------------------------------------------------------------------------------
# The checks.

# The C++ files by .clang-format, the CMake files by .cmake-format.py.
CMAKE_FILES = git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake'

check-format: deps-check
	@files=$$(git ls-files '*.cpp' '*.h'); \
	clang-format --dry-run --Werror $$files && echo "clang-format: clean"
	@cmake-format --check $$($(CMAKE_FILES)) && echo "cmake-format: clean"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
	cmake-format -i $$($(CMAKE_FILES))

# The main tree's suites: unit tests, whole-program runs, the window, the package. Twice as many
# at once as there are cores: its longest tests mostly wait (on Xvfb, on the window's real-time
# pacing, on ffmpeg): with one test per core the suite took nearly twice its processor time.
test-main: deps-check build
	@$(PHASE) test-main sh -c 'cd $(BUILD) && ctest --output-on-failure -j $$((2 * $(JOBS)))'

# While working: the main tree built, its suites and the format check, side by side.
check: deps-check
	@rm -f $(PHASE_TIMES)
	@$(MAKE) --no-print-directory -j $(JOBS) -Otarget test-main check-format

# The program as the README first shows it, headless for a whole pass.
test-once: build
	@$(PHASE) test-once ./$(BUILD)/starwake --headless --no-sound -once

test-asan: build-asan
	@$(PHASE) test-asan sh -c 'cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)'

test-arm64: build-arm64
	@$(PHASE) test-arm64 sh -c 'cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS)'

test-fuzz: build-fuzz
	@$(PHASE) test-fuzz fuzz/run.sh $(FUZZ_BUILD) corpus

test-soak: build-asan
	@$(PHASE) test-soak tests/soak/soak.sh $(ASAN_BUILD) 3

test-tsan: build build-tsan
	@$(PHASE) test-tsan tests/soak/tsan.sh $(TSAN_BUILD) 15 $(BUILD)

# `make test` runs these phases side by side under one `make -j`: each starts as soon as what
# it needs is built, and the output of each comes in one piece when it ends (a build's goes to
# its log, shown when it fails). The slowest chains come first. A tree with a make file of its
# own (make/NAME.mk, for instance the Windows build's build-windows and test-windows) adds its
# test phase to TEST_PHASES there.
TEST_PHASES := test-asan test-soak test-main test-once test-arm64 web-test test-fuzz test-tsan \
               check-format

include $(wildcard make/*.mk)
.PHONY: $(TEST_PHASES)

test: deps-test
	@rm -f $(PHASE_TIMES)
	@$(MAKE) --no-print-directory -j $(JOBS) -Otarget FRESH_WEB_HOST=1 $(TEST_PHASES)
	@$(PHASE) --table

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(ARM64_BUILD) $(WEB_BUILD) \
	    $(WEB_HOST_BUILD)
