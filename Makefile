# The two commands of the README, and the benchmarks.
#   make run    build in Release, create demo data once, start the program on it
#   make test   build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   make bench  build the benchmarks in Release and run them
#   make bench-build  build them only (CI does, so that none rots)
#   make install / make uninstall   the program, its manual page, completions
#               and documentation under PREFIX (staged under DESTDIR if set)
#   make fuzz   build the fuzz targets with clang and run each FUZZ_SECONDS
#   make faults the long fault sweep: every point of every command and pass
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR ?= demo
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_SECONDS ?= 60

.PHONY: all build run test bench bench-build clean install uninstall fuzz faults

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRINMORE_TESTS=OFF
	cmake --build build -j $(JOBS)

run: build
	@if [ ! -e $(DEMO_DIR)/COMPANY.DAT ]; then ./build/brinmore --demo $(DEMO_DIR); fi
	cd $(DEMO_DIR) && ../build/brinmore

test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DBRINMORE_SANITIZE=ON -DBRINMORE_TESTS=ON -DBRINMORE_FAULT_POINTS=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && LC_ALL=C.UTF-8 ctest --output-on-failure -j $(JOBS) --timeout 300

bench-build:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBRINMORE_TESTS=OFF -DBRINMORE_BENCH=ON
	cmake --build build-bench -j $(JOBS)

bench: bench-build
	@for b in build-bench/bench/*/bench_*; do [ -x $$b ] && $$b; done

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

uninstall:
	cmake -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P cmake/uninstall.cmake

faults:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DBRINMORE_SANITIZE=ON -DBRINMORE_TESTS=ON -DBRINMORE_FAULT_POINTS=ON
	cmake --build build-test -j $(JOBS) --target faults_sweep
	sh tests/support/pg_server.sh start build-test/pg-faults.conninfo
	LC_ALL=C.UTF-8 build-test/tests/faults/faults_sweep --long --database-file build-test/pg-faults.conninfo; \
	  rc=$$?; sh tests/support/pg_server.sh stop build-test/pg-faults.conninfo; exit $$rc

fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
	  -DBRINMORE_SANITIZE=ON -DBRINMORE_TESTS=OFF -DBRINMORE_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	sh fuzz/run.sh build-fuzz/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-test build-bench build-fuzz
