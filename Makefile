# Thin front over CMake. `make test` and `make run` work on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_FLAGS ?=
# The build's own make runs as a sub-make: without this, every step of it
# would print "Entering directory" and "Leaving directory".
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build test run demo bench clean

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
	@cp -R resources out/
	./$(BUILD)/catwatch -o out -b examples/boards.txt -n examples/ngword.txt $(ARGS)

# catwatch against the demo board service, all on 127.0.0.1 (scripts/demo);
# pages go to out/demo/ and are served on PORT (default: a free port), with
# the pages' libraries from tests/browser's npm packages. PORT is checked
# before anything is installed or built; the build's lines show only when it
# fails.
PORT ?= 0
demo_port = '$(subst ','\'',$(PORT))'
demo:
	@bash scripts/demo --check --port $(demo_port)
	@$(MAKE) configure
	@echo "demo: building catwatch and the demo service in $(BUILD)/"
	@cmake --build $(BUILD) -j $(JOBS) --target catwatch demo_service >$(BUILD)/demo-build.log 2>&1 || \
	  { cat $(BUILD)/demo-build.log; exit 1; }
	@bash scripts/demo --build $(BUILD) --port $(demo_port) || [ $$? -eq 130 ]

# Benchmarks of a visit without the network, in a Release build of their own.
# BENCH_ARGS go to the benchmark program (e.g. BENCH_ARGS=--benchmark_filter=visit);
# by default each benchmark runs five times and the summary takes the least.
BENCH_BUILD ?= build-bench
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_display_aggregates_only=true
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCATWATCH_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target catwatch_bench
	./$(BENCH_BUILD)/bench/catwatch_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)
