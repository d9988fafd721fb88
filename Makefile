# Set-up entry points: `make run` and `make test` work on a fresh Debian 12 machine as root.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Every Debian package the build, the program and the tests need, in one place.
DEB_PACKAGES := \
	build-essential cmake ninja-build pkg-config git \
	libgtest-dev libgmock-dev googletest libbenchmark-dev \
	libsqlite3-dev libpqxx-dev libpq-dev libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev \
	libsodium-dev libargon2-dev libbrotli-dev brotli libicu-dev \
	libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri libsecret-1-dev libcups2-dev \
	poppler-utils chromium xvfb xauth xdotool dbus dbus-x11 gnome-keyring libsecret-tools at-spi2-core \
	cups cups-client cups-bsd postgresql python3 openssl \
	sqlite3 clang-16 libclang-rt-16-dev

.PHONY: deps build test run bench fuzz clean

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
		echo "installing:$$missing"; \
		apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

CONFIGURE := cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTARVEL_BUILD_BENCH=ON

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

# Demonstration data for `make run`, seeded into DEMO_DIR on the first run (development data only; the
# program has no built-in users or passwords). Remove DEMO_DIR to seed it again.
DEMO_DIR ?= $(CURDIR)/demo-data
DEMO_BUSINESS ?= Tienda Demo
DEMO_ADMIN ?= admin
DEMO_ADMIN_NAME ?= Administrador Demo
DEMO_ADMIN_PASSWORD ?= demo-admin-2468
DEMO_CASHIER ?= cajero
DEMO_CASHIER_NAME ?= Cajero Demo
DEMO_CASHIER_PASSWORD ?= demo-caja-1357

# The window when a display is available, otherwise browser mode, which prints the address to open.
# Builds only the program and the seeding tool; the tests and benchmarks are built by `make test`.
run: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tarvel-nova tarvel-seed
	@if [ ! -e '$(DEMO_DIR)/com.kelmorat.tarvel/pos.db' ]; then \
		$(BUILD_DIR)/tarvel-seed --data-dir '$(DEMO_DIR)/com.kelmorat.tarvel' --business '$(DEMO_BUSINESS)' \
			--user '$(DEMO_ADMIN):admin:$(DEMO_ADMIN_PASSWORD):$(DEMO_ADMIN_NAME)' \
			--user '$(DEMO_CASHIER):cashier:$(DEMO_CASHIER_PASSWORD):$(DEMO_CASHIER_NAME)' || exit 1; \
		echo "demo data seeded in $(DEMO_DIR) for the business \"$(DEMO_BUSINESS)\":"; \
		echo "  administrator: user $(DEMO_ADMIN), password $(DEMO_ADMIN_PASSWORD)"; \
		echo "  cashier:       user $(DEMO_CASHIER), password $(DEMO_CASHIER_PASSWORD)"; \
	else \
		echo "using the demo data in $(DEMO_DIR) (remove the folder to seed it again)"; \
	fi
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
		XDG_DATA_HOME='$(DEMO_DIR)' $(BUILD_DIR)/tarvel-nova; \
	else \
		echo "no display: starting browser mode (open the TARVEL_URL address below)" >&2; \
		XDG_DATA_HOME='$(DEMO_DIR)' $(BUILD_DIR)/tarvel-nova --serve --port $${PORT:-0}; \
	fi

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_BUILD_BENCH=ON -DTARVEL_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	for program in $(BUILD_DIR)-bench/bench/*_bench; do echo "== $$program"; "$$program" || exit 1; done
	@echo "== window cold start against a bare WebKitGTK page"
	tests/support/with-secret-service.sh xvfb-run -a -s "-screen 0 1366x768x24" python3 bench/window_start.py \
		$(BUILD_DIR)-bench/tarvel-nova $(BUILD_DIR)-bench/bench/bare_window $(BUILD_DIR)-bench/ui-work/build

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS, built with clang-16, ASan and UBSan in its own build
# folder. New inputs go to $(FUZZ_DIR)/corpus and crashes to $(FUZZ_DIR)/crashes; the stored corpus in
# fuzz/corpus is read, never written (copy a finding there by hand to keep it in the test build's replay).
FUZZ_SECONDS ?= 60
FUZZ_DIR ?= $(BUILD_DIR)-fuzz

fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
		-DCMAKE_CXX_COMPILER=clang++-16 -DTARVEL_FUZZ=ON -DTARVEL_BUILD_TESTS=OFF
	cmake --build $(FUZZ_DIR) --target tarvel_fuzz_targets -j $(JOBS)
	@for source in fuzz/*_fuzz.cpp; do \
		name=$$(basename $$source .cpp); \
		mkdir -p $(FUZZ_DIR)/corpus/$$name $(FUZZ_DIR)/crashes; \
		dict=""; [ -f fuzz/$$name.dict ] && dict="-dict=fuzz/$$name.dict"; \
		echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
		$(FUZZ_DIR)/fuzz/$$name -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$dict \
			-artifact_prefix=$(FUZZ_DIR)/crashes/$$name- $(FUZZ_DIR)/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(FUZZ_DIR)
