# The Windows build: starwake.exe cross-built with Debian's mingw-w64 against SDL2 and libpng
# built here from Debian's source packages (zlib is Debian's libz-mingw-w64-dev), tested under
# wine. Included from the Makefile; its test phase is one of `make test`'s.
WINDOWS_BUILD ?= build-windows
WINDOWS_DEPS := $(WINDOWS_BUILD)/deps
WINDOWS_PREFIX := $(abspath $(WINDOWS_DEPS))/prefix
WINDOWS_TOOLCHAIN := $(abspath cmake/x86_64-w64-mingw32.cmake)
WINDOWS_SOURCES := libsdl2 libpng1.6 googletest
# The source packages come from Debian 12's own archive, through package lists kept in the
# build folder: the system's package sources are left as they are.
WINDOWS_MIRROR ?= $(shell awk '/^URIs:/ && $$2 ~ /debian$$/ {print $$2; exit}' \
                      /etc/apt/sources.list.d/debian.sources 2>/dev/null)
WINDOWS_APT = apt-get -q -o Dir::Etc::SourceList=$(abspath $(WINDOWS_DEPS))/apt/sources.list \
              -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$(abspath $(WINDOWS_DEPS))/apt/lists \
              -o Dir::Cache=$(abspath $(WINDOWS_DEPS))/apt/cache
VERSION := $(shell awk '/^project.starwake VERSION/ {print $$3}' CMakeLists.txt)
WINDOWS_ZIP := $(BUILD)/starwake-$(VERSION)-windows-x86_64.zip
# wine quiet and alone: its own prefix in the build folder, no prompts for its browser or .NET
# parts, and an ALSA device that takes the sound and plays nothing.
WINE_ENV = WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine-prefix WINEDEBUG=-all \
           WINEDLLOVERRIDES="mscoree,mshtml=" HOME=$(abspath $(WINDOWS_BUILD))/wine-home \
           ALSA_CONFIG_PATH=$(abspath tests/windows/alsa-null.conf)

# The cross compiler, its zlib, wine to test the program (with the main tree's test tools for
# the window), zip to package it and dpkg-dev to unpack the source packages.
WINDOWS_PACKAGES := $(CHECK_PACKAGES) g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 \
                    zip dpkg-dev
TEST_PACKAGES += $(filter-out $(TEST_PACKAGES),$(WINDOWS_PACKAGES))
TEST_PHASES += test-windows

.PHONY: build-windows package-windows test-windows clean-windows

# Unpacked with Debian's patches applied, each into a folder named after its package.
$(WINDOWS_DEPS)/src/.fetched: | deps-windows
	rm -rf $(WINDOWS_DEPS)/apt $(WINDOWS_DEPS)/src
	mkdir -p $(WINDOWS_DEPS)/apt/lists/partial $(WINDOWS_DEPS)/apt/cache $(WINDOWS_DEPS)/src
	echo "deb-src $(or $(WINDOWS_MIRROR),http://deb.debian.org/debian) bookworm main" \
	    >$(WINDOWS_DEPS)/apt/sources.list
	$(WINDOWS_APT) update
	cd $(WINDOWS_DEPS)/src && $(WINDOWS_APT) source --download-only $(WINDOWS_SOURCES)
	cd $(WINDOWS_DEPS)/src && for dsc in *.dsc; do \
	    dpkg-source --no-check -x $$dsc "$${dsc%%_*}" >/dev/null || exit 1; done
	touch $@

# SDL2, libpng and GoogleTest as static libraries; SDL2 without the parts the program does not
# use (joysticks, haptics, sensors, Vulkan, OpenGL ES, power, locale, paths), which halves its
# build. CLI11 is the host's headers, seen from the prefix.
$(WINDOWS_PREFIX)/.built: $(WINDOWS_DEPS)/src/.fetched
	cmake -S $(WINDOWS_DEPS)/src/libsdl2 -B $(WINDOWS_DEPS)/sdl2 --toolchain $(WINDOWS_TOOLCHAIN) \
	    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(WINDOWS_PREFIX) -DSDL_SHARED=OFF \
	    -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF \
	    -DSDL_SENSOR=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF \
	    -DSDL_FILESYSTEM=OFF -DSDL_MISC=OFF >$(WINDOWS_DEPS)/sdl2.log
	cmake --build $(WINDOWS_DEPS)/sdl2 -j $(JOBS) >>$(WINDOWS_DEPS)/sdl2.log
	cmake --install $(WINDOWS_DEPS)/sdl2 >>$(WINDOWS_DEPS)/sdl2.log
	cmake -S $(WINDOWS_DEPS)/src/libpng1.6 -B $(WINDOWS_DEPS)/libpng \
	    --toolchain $(WINDOWS_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_INSTALL_PREFIX=$(WINDOWS_PREFIX) -DPNG_SHARED=OFF -DPNG_STATIC=ON \
	    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >$(WINDOWS_DEPS)/libpng.log
	cmake --build $(WINDOWS_DEPS)/libpng -j $(JOBS) >>$(WINDOWS_DEPS)/libpng.log
	cmake --install $(WINDOWS_DEPS)/libpng >>$(WINDOWS_DEPS)/libpng.log
	cmake -S $(WINDOWS_DEPS)/src/googletest -B $(WINDOWS_DEPS)/googletest \
	    --toolchain $(WINDOWS_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_INSTALL_PREFIX=$(WINDOWS_PREFIX) -DBUILD_GMOCK=OFF >$(WINDOWS_DEPS)/googletest.log
	cmake --build $(WINDOWS_DEPS)/googletest -j $(JOBS) >>$(WINDOWS_DEPS)/googletest.log
	cmake --install $(WINDOWS_DEPS)/googletest >>$(WINDOWS_DEPS)/googletest.log
	mkdir -p $(WINDOWS_PREFIX)/share/cmake $(WINDOWS_PREFIX)/include
	ln -sfn /usr/share/cmake/CLI11 $(WINDOWS_PREFIX)/share/cmake/CLI11
	ln -sfn /usr/include/CLI $(WINDOWS_PREFIX)/include/CLI
	touch $@

# The Windows build takes the embedder and the banks from the main tree, built first (its
# program is what the tests compare the Windows one with).
build-windows: deps-windows $(WINDOWS_PREFIX)/.built build
	@$(PHASE) configure-windows --log $(WINDOWS_BUILD)/configure.log \
	    cmake -S . -B $(WINDOWS_BUILD) --toolchain $(WINDOWS_TOOLCHAIN) \
	    -DCMAKE_BUILD_TYPE=Release -DSTARWAKE_WINDOWS_LIBS=$(WINDOWS_PREFIX) \
	    -DSTARWAKE_HOST_BUILD=$(abspath $(BUILD)) -DSTARWAKE_WINE=wine -DSTARWAKE_BENCH=OFF \
	    $(CHECK_FLAGS) $(CMAKE_FLAGS)
	+@$(PHASE) build-windows --log $(WINDOWS_BUILD)/build.log \
	    cmake --build $(WINDOWS_BUILD) $(BUILD_JOBS)

# The program (without its symbols), the banks, the README for Windows users and the licences
# of what the program holds.
package-windows: build-windows
	rm -rf $(WINDOWS_BUILD)/package && mkdir -p $(WINDOWS_BUILD)/package/starwake/licences
	x86_64-w64-mingw32-strip -o $(WINDOWS_BUILD)/package/starwake/starwake.exe \
	    $(WINDOWS_BUILD)/starwake.exe
	cp $(WINDOWS_BUILD)/bank0.gus $(WINDOWS_BUILD)/bank1.gus $(WINDOWS_BUILD)/bank2.gus \
	    $(WINDOWS_BUILD)/package/starwake/
	sed 's/$$/\r/' docs/windows/README.txt >$(WINDOWS_BUILD)/package/starwake/README.txt
	cd $(WINDOWS_BUILD)/package/starwake/licences && \
	    sed 's/$$/\r/' $(CURDIR)/docs/copyright >starwake.txt && \
	    sed 's/$$/\r/' $(abspath $(WINDOWS_DEPS))/src/libsdl2/LICENSE.txt >SDL2.txt && \
	    sed 's/$$/\r/' $(abspath $(WINDOWS_DEPS))/src/libpng1.6/LICENSE >libpng.txt && \
	    sed 's/$$/\r/' /usr/share/doc/libz-mingw-w64/copyright >zlib.txt && \
	    sed 's/$$/\r/' /usr/share/doc/gcc-mingw-w64-base/copyright >gcc-runtime.txt && \
	    sed 's/$$/\r/' /usr/share/doc/mingw-w64-x86-64-dev/copyright >mingw-w64-runtime.txt
	mkdir -p $(BUILD) && rm -f $(WINDOWS_ZIP)
	cd $(WINDOWS_BUILD)/package && zip -q -9 -r -X $(abspath $(WINDOWS_ZIP)) starwake
	@echo "$(WINDOWS_ZIP): $$(stat -c %s $(WINDOWS_ZIP)) bytes"

# The tests under wine: the suites built for Windows, then the Windows program against the
# native one. wine's server and the prefix's services are started first with no console of
# ours (they would keep the tests' output open), and the server is ended at the end, however
# the tests went.
test-windows: build-windows
	@mkdir -p $(WINDOWS_BUILD)/wine-home $(WINDOWS_BUILD)/wine-prefix
	@$(PHASE) test-windows sh -c '$(WINE_ENV) wineserver -k >/dev/null 2>&1; \
	    $(WINE_ENV) wineserver -p </dev/null >/dev/null 2>&1 && \
	    $(WINE_ENV) wineboot -i </dev/null >/dev/null 2>&1 && \
	    (cd $(WINDOWS_BUILD) && $(WINE_ENV) ctest --output-on-failure -j $(JOBS)); status=$$?; \
	    $(WINE_ENV) tests/windows/run.sh $(BUILD) $(WINDOWS_BUILD) || status=1; \
	    $(WINE_ENV) wineserver -k; exit $$status'

clean: clean-windows
clean-windows:
	rm -rf $(WINDOWS_BUILD)
