# The README's contract: `make run` and `make test` set up what is missing, build and go.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build build-all run test bench server format clean fuzz install package sanitize

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

# The programs and what installs with them; `make test` and `make bench` build the rest.
APP_TARGETS = nimbrel nimbrel-server nimbrel_icons
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(APP_TARGETS)

build-all: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Installs under PREFIX (default /usr/local), below DESTDIR when given (staged installs).
PREFIX ?= /usr/local
install: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(APP_TARGETS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR)

# A Debian package of the same layout under /usr: $(BUILD_DIR)/nimbrel_<version>_<arch>.deb.
package: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(APP_TARGETS)
	cd $(BUILD_DIR) && cpack -G DEB

run: build
	$(BUILD_DIR)/bin/nimbrel

# TEST_JOBS runs that many tests at once (default JOBS), e.g. under load: make test TEST_JOBS=30.
TEST_JOBS ?= $(JOBS)
test: build-all
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS)

bench: build-all
	@for b in bench/*/run; do echo "== $$b"; $$b $(BUILD_DIR) || exit 1; done

server: build
	@mkdir -p $(BUILD_DIR)/server-data
	$(BUILD_DIR)/bin/nimbrel-server serve --data-dir $(BUILD_DIR)/server-data --listen 127.0.0.1:8080

# libFuzzer programs of the readers, built with clang in their own folder, each run FUZZ_SECONDS.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/setup clang libclang-rt-14-dev
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DNIMBREL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets
	@scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own folder. The
# first fault stops its program with a stack; leaks inside system libraries are suppressed.
SANITIZE_DIR ?= build-sanitize
SANITIZE_ENV = QT_QPA_PLATFORM=offscreen \
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0
sanitize: setup
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DNIMBREL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

format:
	@find src server tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
