# The two commands a new user types: `make run` and `make test`. Both install what is missing.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
ARM64_BUILD ?= build-arm64
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
# The project's own builds treat warnings as errors; a plain cmake build does not.
CHECK_FLAGS := -DSTARWAKE_WERROR=ON
PREFIX ?= /usr/local

# Debian packages the build, the tools and the tests need.
PACKAGES := cmake g++ make pkg-config libsdl2-dev libpng-dev libcli11-dev libgtest-dev \
            libbenchmark-dev libfreetype-dev fonts-urw-base35 clang-format clang \
            libclang-rt-14-dev help2man cmake-format \
            xvfb xdotool x11-utils imagemagick openbox libx11-dev \
            dpkg-dev lintian g++-aarch64-linux-gnu qemu-user ffmpeg
# The page and its browser tests: the compiler, the browser, Node for both and the page's
# monospace font.
PACKAGES += emscripten chromium nodejs fonts-dejavu-core
# The Windows program: the cross compiler, its zlib, wine to test it and zip to package it.
PACKAGES += g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip
# The arm64 libraries the arm64 build links statically: their packages are downloaded, not
# installed, and unpacked into that build's folder.
ARM64_LIBS := libpng-dev zlib1g-dev libgtest-dev

.PHONY: all run test bench data deps build build-release build-asan build-fuzz build-tsan \
        build-arm64 test-arm64 fuzz soak format check-format install package clean web web-run \
        web-test web-test-deps

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	        missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    if [ "$$(id -u)" = 0 ]; then \
	        echo "Installing:$$missing"; \
	        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	    else \
	        echo "Missing packages. Install them with:"; \
	        echo "  sudo apt-get install$$missing"; \
	        exit 1; \
	    fi; \
	fi

$(BUILD)/Makefile: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECK_FLAGS) $(CMAKE_FLAGS)

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

# What a packager builds, at -O3: g++ warns there of things that -O2 does not look for.
$(RELEASE_BUILD)/Makefile: | deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DSTARWAKE_BENCH=OFF \
	    $(CHECK_FLAGS) $(CMAKE_FLAGS)

build-release: deps $(RELEASE_BUILD)/Makefile
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

$(ASAN_BUILD)/Makefile: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTARWAKE_SANITIZE=ON \
	    -DSTARWAKE_BENCH=OFF -DSTARWAKE_WITH_SDL=OFF $(CHECK_FLAGS) $(CMAKE_FLAGS)

build-asan: deps $(ASAN_BUILD)/Makefile
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The fuzz targets need clang's libFuzzer, so they have a build of their own.
$(FUZZ_BUILD)/Makefile: | deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARWAKE_FUZZ=ON \
	    -DSTARWAKE_SANITIZE=ON -DSTARWAKE_TESTS=OFF -DSTARWAKE_BENCH=OFF \
	    -DSTARWAKE_WITH_SDL=OFF $(CHECK_FLAGS) $(CMAKE_FLAGS)

build-fuzz: deps $(FUZZ_BUILD)/Makefile
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

# ThreadSanitizer: the program alone, with SDL for its audio thread.
$(TSAN_BUILD)/Makefile: | deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARWAKE_TESTS=OFF \
	    -DSTARWAKE_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread $(CHECK_FLAGS) $(CMAKE_FLAGS)

build-tsan: deps $(TSAN_BUILD)/Makefile
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target starwake

# arm64, cross-built with Debian's g++-aarch64-linux-gnu; its tests run under qemu-user.
$(ARM64_BUILD)/arm64-libs/.unpacked: | deps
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

$(ARM64_BUILD)/Makefile: | deps $(ARM64_BUILD)/arm64-libs/.unpacked
	cmake -S . -B $(ARM64_BUILD) --toolchain cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DSTARWAKE_ARM64_LIBS=$(abspath $(ARM64_BUILD))/arm64-libs \
	    -DSTARWAKE_WITH_SDL=OFF -DSTARWAKE_BENCH=OFF $(CHECK_FLAGS) $(CMAKE_FLAGS)

build-arm64: deps $(ARM64_BUILD)/Makefile
	cmake --build $(ARM64_BUILD) -j $(JOBS)

test-arm64: build-arm64
	cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, starting from its checked-in corpus.
fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long runs: 20 looping passes with music under ASan and UBSan, and a minute of a
# real-time run with music under TSan.
soak: build build-asan build-tsan
	tests/soak/soak.sh $(ASAN_BUILD) 20
	tests/soak/tsan.sh $(TSAN_BUILD) 60 $(BUILD)

# The program, its bank files and its man page under PREFIX (bin/, share/starwake/, share/man/).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/starwake_VERSION_ARCH.deb: the same files as `make install`
# with /usr as the prefix, and the libraries the program links as its dependencies.
package: build
	cd $(BUILD) && cpack

# Quiet: the build's log goes to a file and is shown only when the build fails, so what the
# user sees is the demo's own messages.
run: deps
	@echo "Building starwake (log in $(BUILD)/build.log)..."
	@{ [ -f $(BUILD)/Makefile ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    $(CHECK_FLAGS) $(CMAKE_FLAGS); } >$(BUILD).log 2>&1 && mkdir -p $(BUILD) && \
	    mv $(BUILD).log $(BUILD)/build.log && \
	    cmake --build $(BUILD) -j $(JOBS) >>$(BUILD)/build.log 2>&1 || \
	    { cat $(BUILD).log $(BUILD)/build.log 2>/dev/null; echo "The build failed."; exit 1; }
	@./$(BUILD)/starwake $(ARGS)

# The C++ files by .clang-format, the CMake files by .cmake-format.py.
CMAKE_FILES = git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake'

check-format: deps
	@files=$$(git ls-files '*.cpp' '*.h'); \
	clang-format --dry-run --Werror $$files && echo "clang-format: clean"
	@cmake-format --check $$($(CMAKE_FILES)) && echo "cmake-format: clean"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
	cmake-format -i $$($(CMAKE_FILES))

test: build build-release build-asan build-fuzz build-tsan build-arm64 build-windows check-format
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-windows
	cd $(RELEASE_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) web-test
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS)
	./$(BUILD)/starwake --headless --no-sound -once
	fuzz/run.sh $(FUZZ_BUILD) corpus
	tests/soak/soak.sh $(ASAN_BUILD) 3
	tests/soak/tsan.sh $(TSAN_BUILD) 15 $(BUILD)

# The page: build-web/site/ holds everything a static host serves. The core and the web back
# end go through Debian's emscripten, which runs its JavaScript tools with the `node` on PATH
# and finds its Node modules only in Debian's folder when that node is not Debian's own. Its
# system libraries come built with the package. The embedder and the bank files are the
# native build's.
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

$(WEB_BUILD)/Makefile: | deps
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DSTARWAKE_HOST_BUILD=$(abspath $(BUILD)) $(CMAKE_FLAGS)

web: deps $(BUILD)/Makefile $(WEB_BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target embed banks
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@tests/web/page-size.sh $(WEB_BUILD)/site

web-run: web
	node web/serve.mjs $(WEB_BUILD)/site $(WEB_PORT)

# The browser tests' driver, from the checked-in lock.
tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json | deps
	@command -v npm >/dev/null || { echo "npm is missing (it comes with Node.js)"; exit 1; }
	cd tests/web && npm ci --no-audit --no-fund

web-test-deps: tests/web/node_modules/.package-lock.json

# The page in headless Chromium against the native program's frames and sound.
web-test: web build web-test-deps
	STARWAKE_BUILD=$(BUILD) STARWAKE_SITE=$(WEB_BUILD)/site node --test tests/web/

bench: build web web-test-deps
	bench/run.sh $(BUILD) $(WEB_BUILD)/site

data: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target data

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(ARM64_BUILD) \
	    $(WEB_BUILD) $(WINDOWS_BUILD)

include windows.mk
