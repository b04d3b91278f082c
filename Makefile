# The two commands a new user types: `make run` and `make test`. Both install what is missing.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=

# Debian packages the build, the tools and the tests need.
PACKAGES := cmake g++ make pkg-config libsdl2-dev libpng-dev libcli11-dev libgtest-dev \
            libbenchmark-dev libfreetype-dev fonts-urw-base35 clang-format

.PHONY: all run test bench data deps build build-asan format check-format clean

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

run: build
	./$(BUILD)/starwake $(ARGS)

check-format: deps
	@files=$$(git ls-files '*.cpp' '*.h'); \
	clang-format --dry-run --Werror $$files && echo "clang-format: clean"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

test: build build-asan check-format
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	./$(BUILD)/starwake --headless --no-sound -once

bench: build
	@if [ -x bench/run.sh ]; then bench/run.sh $(BUILD); else echo "no benchmarks yet"; fi

data: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target data

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
