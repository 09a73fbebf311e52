# Two set-up commands: `make demo` and `make test`. Both install what is
# missing, configure and build first.
PY := /usr/bin/python3
JOBS := $(shell nproc)

.PHONY: demo demo-cpp test setup build build-san test-cpp test-san test-python

demo: setup build
	bash scripts/demo.sh python

# The C++ example against the same server.
demo-cpp: setup build
	bash scripts/demo.sh cpp

test: setup build build-san test-cpp test-san test-python

setup:
	bash scripts/setup.sh

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_PYTHON=$(PY) >/dev/null
	cmake --build build -j $(JOBS)

build-san:
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_PYTHON=$(PY) >/dev/null
	cmake --build build-san -j $(JOBS)

test-cpp:
	cd build && ctest --output-on-failure -j $(JOBS)

test-san:
	cd build-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

test-python:
	ZQ_BUILD_DIR=$(CURDIR)/build $(PY) -m pytest -q tests/python
