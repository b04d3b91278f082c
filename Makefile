# The two commands a new user types: `make run` and `make test`. Both install what is missing.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# Debian packages the build, the tools and the tests need.
PACKAGES := cmake g++ make pkg-config libsdl2-dev libpng-dev libcli11-dev libgtest-dev \
            libbenchmark-dev libfreetype-dev fonts-urw-base35 clang-format clang \
            libclang-rt-14-dev help2man cmake-format \
            xvfb xdotool x11-utils imagemagick openbox libx11-dev
# The page and its browser tests: the compiler, the browser, Node for both and the page's
# monospace font.
PACKAGES += emscripten chromium nodejs fonts-dejavu-core

.PHONY: all run test bench data deps build build-asan build-fuzz build-tsan fuzz soak format \
        check-format install clean web web-run web-test web-test-deps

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
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/Makefile: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTARWAKE_SANITIZE=ON \
	    -DSTARWAKE_BENCH=OFF -DSTARWAKE_WITH_SDL=OFF $(CMAKE_FLAGS)

build-asan: deps $(ASAN_BUILD)/Makefile
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The fuzz targets need clang's libFuzzer, so they have a build of their own.
$(FUZZ_BUILD)/Makefile: | deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARWAKE_FUZZ=ON \
	    -DSTARWAKE_SANITIZE=ON -DSTARWAKE_TESTS=OFF -DSTARWAKE_BENCH=OFF \
	    -DSTARWAKE_WITH_SDL=OFF $(CMAKE_FLAGS)

build-fuzz: deps $(FUZZ_BUILD)/Makefile
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

# ThreadSanitizer: the program alone, with SDL for its audio thread.
$(TSAN_BUILD)/Makefile: | deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARWAKE_TESTS=OFF \
	    -DSTARWAKE_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread $(CMAKE_FLAGS)

build-tsan: deps $(TSAN_BUILD)/Makefile
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target starwake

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

# Quiet: the build's log goes to a file and is shown only when the build fails, so what the
# user sees is the demo's own messages.
run: deps
	@echo "Building starwake (log in $(BUILD)/build.log)..."
	@{ [ -f $(BUILD)/Makefile ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    $(CMAKE_FLAGS); } >$(BUILD).log 2>&1 && mkdir -p $(BUILD) && mv $(BUILD).log $(BUILD)/build.log && \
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

test: build build-asan build-fuzz build-tsan check-format
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) web-test
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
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
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WEB_BUILD)
