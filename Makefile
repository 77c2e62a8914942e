# make run   - install what is missing, build, start the program
# make test  - install what is missing, build, start the print services, run the tests
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build pdfium services run test bench clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

pdfium: build
	bash scripts/PDFium_holen_Linux64.sh $(BUILD)

services: build
	bash scripts/start-test-services.sh $(BUILD)

run: build
	-bash scripts/PDFium_holen_Linux64.sh $(BUILD)
	./$(BUILD)/velmora

test: build pdfium services
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build pdfium services
	set -e; for b in $(BUILD)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b"; fi; done

clean:
	rm -rf $(BUILD)
