# Thin wrapper around CMake; every target installs what it needs first.
BUILD   ?= build
TYPE    ?= RelWithDebInfo
JOBS    ?= $(shell nproc)
CMAKE_ARGS ?=
SECONDS ?= 30

.PHONY: deps build play test fuzz bench install clean

deps:
	@scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	$(BUILD)/bin/zoetrel play $(FILE) $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	$(BUILD)/bench/zoetrel_bench $(ARGS)

fuzz: deps
	@scripts/fuzz.sh $(SECONDS)

clean:
	rm -rf $(BUILD)
