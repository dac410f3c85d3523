# Yarvo Viewer: `make run` builds and opens the viewer, `make test` builds and runs every test.
# Both install whatever is missing first (Debian packages, npm packages), idempotently.

BUILD      ?= build
JOBS       ?= $(shell nproc)
ARGS       ?=

DEB_PACKAGES := cmake g++ make pkg-config clang libclang-rt-14-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver \
  libvips-dev libvips-tools libmagickcore-6.q16-6-extra libexiv2-dev nlohmann-json3-dev \
  libbrotli-dev brotli libcurl4-openssl-dev libsodium-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libimage-exiftool-perl libheif-examples libjxl-tools imagemagick \
  xvfb xauth openbox xdotool wmctrl x11-utils xclip dbus dbus-bin poppler-utils fonts-dejavu-core openssl \
  nodejs npm

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deb-deps web-deps configure build run test test-unit test-web test-e2e fuzz bench bench-peers clean

all: build

deps: deb-deps web-deps

# Installs only the Debian packages that are not there yet (node and npm may come from elsewhere).
deb-deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  case $$p in nodejs|npm) command -v $${p%js} >/dev/null 2>&1 && continue ;; esac; \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# npm ci only when the lock file changed since the last install.
web-deps: web/node_modules/.yarvo-installed

web/node_modules/.yarvo-installed: web/package-lock.json
	cd web && npm ci --no-audit --no-fund
	touch $@

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."; \
	  echo "Start it from a desktop session, or under a virtual display: xvfb-run -a make run"; \
	  exit 1; \
	fi
	./$(BUILD)/yarvo-viewer $(ARGS)

test: build test-unit test-web test-e2e fuzz-smoke

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-web: web-deps
	ln -sfn ../web/node_modules e2e/node_modules  # the end-to-end tests import the page's packages
	cd web && npx vue-tsc --noEmit && npx vitest run

test-e2e: build
	YARVO_BIN=$(abspath $(BUILD))/yarvo-viewer ./e2e/run.sh

# The fuzz targets, built with clang in their own tree and run briefly over the seed corpus.
fuzz-smoke: deps
	@if [ -d tests/fuzz ] && ls tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then \
	  ./tests/fuzz/run.sh $(abspath $(BUILD))-fuzz 30; \
	fi

bench: build
	./bench/run.sh $(abspath $(BUILD))

# Side by side with eog and geeqie on screen (installs them and makes its photos; several minutes).
bench-peers: build
	./bench/peers $(abspath $(BUILD))

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz web/dist
