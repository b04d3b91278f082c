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
            xvfb xdotool x11-utils imagemagick openbox libx11-dev ffmpeg

.PHONY: all run test bench data deps build build-asan build-fuzz build-tsan fuzz soak format \
        check-format install clean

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
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	./$(BUILD)/starwake --headless --no-sound -once
	fuzz/run.sh $(FUZZ_BUILD) corpus
	tests/soak/soak.sh $(ASAN_BUILD) 3
	tests/soak/tsan.sh $(TSAN_BUILD) 15 $(BUILD)

bench: build
	@if [ -x bench/run.sh ]; then bench/run.sh $(BUILD); else echo "no benchmarks yet"; fi

data: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target data

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
