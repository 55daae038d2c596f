# Thin front over CMake. `make test` and `make run` work on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_FLAGS ?=

.PHONY: deps configure build test run bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@mkdir -p out
	./$(BUILD)/catwatch -o out -b examples/boards.txt -n examples/ngword.txt $(ARGS)

clean:
	rm -rf $(BUILD)
