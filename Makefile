# Thin wrapper around CMake; every target installs what it needs first.
# `make` builds; `make test`, `make play FILE="my anim.fli"`, `make install
# PREFIX=/opt/zoetrel`, `make deb`, `make fuzz SECONDS=60`, `make bench`, `make web`.
BUILD   ?= build
TYPE    ?= RelWithDebInfo
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
CMAKE_ARGS ?=
SECONDS ?= 30
# The generated makefiles are recursive: their directory lines are noise here.
MAKEFLAGS += --no-print-directory
export MAKEFLAGS

.PHONY: build deps deps-play play test fuzz bench install deb web clean

build: deps
	@cmake -S . -B $(BUILD) -Wno-dev -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/deps.sh

deps-play:
	@scripts/deps.sh play

# Only the command and what it links: the tests and benchmarks wait for `make test`.
play: deps-play
	@cmake -S . -B $(BUILD) -Wno-dev -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zoetrel
	@$(BUILD)/bin/zoetrel play $(if $(FILE),"$(FILE)") $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure --progress -j $(JOBS) $(CTEST_ARGS)

install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: deps
	@scripts/deb.sh $(BUILD)/deb

bench: build
	@$(BUILD)/bench/zoetrel_bench $(ARGS)
	@ZOETREL=$(BUILD)/bin/zoetrel FLOOR=$(BUILD)/bench/zoetrel_wakeup_floor bench/playback.sh
	@if [ -x $(BUILD)/bench/zoetrel_qt_bench ]; then $(BUILD)/bench/zoetrel_qt_bench --benchmark_filter=ReadAgainstDecode; fi

fuzz: deps
	@ZOETREL_FUZZ_DEPS=1 scripts/deps.sh
	@scripts/fuzz.sh $(SECONDS)

web:
	@ZOETREL_WEB_DEPS=1 scripts/deps.sh play
	@JOBS=$(JOBS) web/build.sh $(BUILD)/web
	@echo "web/ is the npm package (npm install ./web); the demo page is web/demo/index.html"

clean:
	rm -rf $(BUILD)
