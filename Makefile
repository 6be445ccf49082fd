# Tarnwick 3D Screensaver: Windows programs cross-built on Debian and run under Wine.
#   make run   - install what is missing, build, start the player under Wine
#   make test  - install what is missing, build, run every test under Wine (in Xvfb without a display)

BUILD_DIR   ?= build
DEPS_PREFIX ?= $(HOME)/.cache/tarnwick/deps
JOBS        ?= $(shell nproc)
XVFB        := xvfb-run -a -s "-screen 0 1280x1024x24"
PLAYER      := $(BUILD_DIR)/bin/Tarnwick 3D Screensaver.exe

.PHONY: all deps configure build run test clean

all: build

deps:
	@if [ "$$(id -u)" = 0 ]; then bash tools/install-packages.sh; else sudo bash tools/install-packages.sh; fi
	bash tools/build-deps.sh "$(DEPS_PREFIX)"

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	    -DTARNWICK_DEPS_PREFIX="$(DEPS_PREFIX)"

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The player runs in the user's own Wine prefix (settings persist there), from its own folder.
run: build
	cd "$(BUILD_DIR)/bin" && "$(CURDIR)/tools/wine-run.sh" "./$(notdir $(PLAYER))"

# Tests get a prefix of their own in the build tree, so they never touch the user's registry.
test: build
	cd $(BUILD_DIR) && export TARNWICK_WINEPREFIX=$(abspath $(BUILD_DIR))/wineprefix TARNWICK_WINE_UNMANAGED=1 && \
	    if [ -n "$$DISPLAY" ]; then ctest -j $(JOBS) --output-on-failure; \
	    else $(XVFB) ctest -j $(JOBS) --output-on-failure; fi

clean:
	rm -rf $(BUILD_DIR)
