# Tarnwick 3D Screensaver: Windows programs cross-built on Debian and run under Wine.
#   make run   - install what is missing, build, start the player under Wine
#   make test  - install what is missing, build, run every test under Wine (in Xvfb without a display)
#   make bench - install what is missing, build, print the valley benchmark (the engine's frame against a replay of
#                its own device calls), the player's start-up phases and memory account
#
# Two build trees from the same sources: build/i686 holds the 32-bit programs we ship (and
# generates the content), build/x86_64 the 64-bit build that every machine can test under
# Wine's 64-bit loader; it embeds the content of build/i686.

BUILD_DIR   ?= build
DEPS_CACHE  ?= $(HOME)/.cache/tarnwick/deps
JOBS        ?= $(shell nproc)
XVFB        := xvfb-run -a -s "-screen 0 1280x1024x24"
# The benchmark's player window of 1280x1024 needs room for its frame too.
XVFB_BENCH_SCREEN := -screen 0 1600x1200x24
BUILD32     := $(BUILD_DIR)/i686
BUILD64     := $(BUILD_DIR)/x86_64
PLAYER_NAME := Tarnwick 3D Screensaver.exe
# Whether this machine executes 32-bit code decides which builds can run here.
CAN_RUN_32  := $(shell bash tools/can-run-32bit.sh && echo yes || echo no)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@if [ "$$(id -u)" = 0 ]; then bash tools/install-packages.sh; else sudo bash tools/install-packages.sh; fi
	bash tools/build-deps.sh "$(DEPS_CACHE)/i686-w64-mingw32" i686-w64-mingw32
	bash tools/build-deps.sh "$(DEPS_CACHE)/x86_64-w64-mingw32" x86_64-w64-mingw32

configure: deps
	cmake -S . -B $(BUILD32) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	    -DTARNWICK_DEPS_PREFIX="$(DEPS_CACHE)/i686-w64-mingw32"
	cmake -S . -B $(BUILD64) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
	    -DTARNWICK_DEPS_PREFIX="$(DEPS_CACHE)/x86_64-w64-mingw32" \
	    -DTARNWICK_CONTENT_FROM="$(abspath $(BUILD32))/resources/content"

# The 32-bit tree first: it generates the content the 64-bit tree embeds.
build: configure
	cmake --build $(BUILD32) -j $(JOBS)
	cmake --build $(BUILD64) -j $(JOBS)

# The player runs in the user's own Wine prefix (settings persist there), from its own folder:
# the 32-bit program we ship where this machine runs 32-bit code, the 64-bit build where not.
run: build
	@if [ "$(CAN_RUN_32)" = yes ]; then dir="$(BUILD32)/bin"; \
	    echo "Starting the 32-bit player ($$dir)"; \
	else dir="$(BUILD64)/bin"; \
	    echo "This machine cannot run 32-bit code: starting the 64-bit player ($$dir)"; fi; \
	cd "$$dir" && "$(CURDIR)/tools/wine-run.sh" "./$(PLAYER_NAME)"

# The valley benchmarks: Scene::Render against the replay of the device calls it made (and the bare path of the same
# mesh draws), from every tour position; then the whole player at 1024x768 (start-up phases, frame per tour view
# against its replay with and without the grass, memory account, 3,000 frames of the tour for growth) and again at
# 1280x1024 without the growth run. The 32-bit build where this machine runs 32-bit code, the 64-bit build where not;
# in Xvfb without a display.
bench: build
	@if [ "$(CAN_RUN_32)" = yes ]; then dir="$(BUILD32)/bin"; \
	    echo "Benchmarking the 32-bit build ($$dir)"; \
	else dir="$(BUILD64)/bin"; \
	    echo "This machine cannot run 32-bit code: benchmarking the 64-bit build ($$dir)"; fi; \
	echo "Load average: $$(cut -d' ' -f1-3 /proc/loadavg)"; \
	run() { if [ -n "$$DISPLAY" ]; then "$(CURDIR)/tools/wine-run.sh" "$$@"; \
	    else xvfb-run -a -s "$(XVFB_BENCH_SCREEN)" "$(CURDIR)/tools/wine-run.sh" "$$@"; fi; }; \
	cd "$$dir" && run ./TarnwickBench.exe && run ./TarnwickPlayerBench.exe /MODE=1024x768 && \
	    run ./TarnwickPlayerBench.exe /MODE=1280x1024 /FRAMES=0; \
	status=$$?; echo "Load average: $$(cut -d' ' -f1-3 /proc/loadavg)"; exit $$status

# Tests get a prefix of their own in the build tree, so they never touch the user's registry.
# Every machine tests the 64-bit build; machines that run 32-bit code test the 32-bit one too.
TEST_BUILDS := $(BUILD64) $(if $(filter yes,$(CAN_RUN_32)),$(BUILD32))
test: build
	@export TARNWICK_WINEPREFIX=$(abspath $(BUILD_DIR))/wineprefix TARNWICK_WINE_UNMANAGED=1; \
	status=0; \
	for dir in $(TEST_BUILDS); do \
	    echo "Testing $$dir"; \
	    if [ -n "$$DISPLAY" ]; then (cd $$dir && ctest -j $(JOBS) --output-on-failure) || status=1; \
	    else (cd $$dir && $(XVFB) ctest -j $(JOBS) --output-on-failure) || status=1; fi; \
	done; \
	if [ "$(CAN_RUN_32)" = no ]; then echo "This machine cannot run 32-bit code: the 32-bit build was built, not tested"; fi; \
	exit $$status

clean:
	rm -rf $(BUILD_DIR)
