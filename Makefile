# The README's commands: `make run` builds and starts the program, `make test`
# builds and runs every test (what CI runs), `make bench` runs the benchmarks.
.PHONY: all setup build run test test-dev test-page test-bench test-asan test-tsan fuzz bench clean

# Where setup puts a Node.js of its own (a machine whose Node.js is too old for the
# page's build): first on PATH for every recipe, unused when absent.
export PATH := $(CURDIR)/build/node/bin:$(PATH)

FUZZ_SECONDS ?= 10

all: build

setup:
	@scripts/setup

build: setup
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev

# Without a display the program runs under Xvfb: the window is not seen, but the
# program (and the remote-control servers of later steps) runs as usual.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset): starting under Xvfb"; \
	  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/dev/desktop/velantrix_tavori; \
	else \
	  exec build/dev/desktop/velantrix_tavori; \
	fi

# Each stage in turn, stopping at the first that fails; their times are printed at the end.
TEST_STAGES = test-dev test-page test-bench test-asan test-tsan fuzz

test:
	@MAKE="$(MAKE)" scripts/timed-stages $(TEST_STAGES)

test-dev: build
	@ctest --preset dev

# The page: its type check (the TypeScript sources and tests), its module tests
# (vitest), then its build in Debian's Chromium.
test-page: setup
	@npm run --silent check
	@npm run --silent build -- --logLevel warn
	@npm run --silent test
	@scripts/loopback-only npm run --silent test:browser

# Every benchmark built and run once in its smoke round (one short round, no target
# judged, each program must end with 0), the page's benchmarks included; under
# CI=true a missing Node.js or Chromium fails the stage instead of skipping them.
test-bench: build
	@cmake --build --preset dev --target benchmarks
	@TAVORI_BENCH_SMOKE=1 scripts/run-benchmarks build/dev/bench

# The asan preset leaves out UBSan's vptr check: WebKit's JavaScriptCore calls
# our instrumented copies of libstdc++'s inline functions on objects whose type
# information it keeps hidden, which that check reports as invalid.
test-asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

# ThreadSanitizer runs the tests of the threaded code (ctest label "threads").
TSAN_TARGETS = players_test library_test ws_api_test udp_test ws_api_console_test \
  sonos_commands_test task_runtime_test loopback_server_test maintenance_commands_test \
  shell_parts_test mutex_protected_test thread_test

test-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan --target $(TSAN_TARGETS)
	@ctest --preset tsan -L threads

# The fuzz preset builds its fuzz targets only (and what they link).
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target fuzzers
	@scripts/run-fuzzers build/fuzz/fuzz $(FUZZ_SECONDS)

# The benchmarks are built by this and by `make test`'s stage test-bench, not by
# `make build`; only this runs them in full.
bench: build
	@cmake --build --preset dev --target benchmarks
	@scripts/run-benchmarks build/dev/bench

clean:
	rm -rf build
