# Yarvo Viewer: `make run` builds and opens the viewer, `make test` builds and runs every test.
# Both install whatever is missing first (Debian packages, npm packages), idempotently.

BUILD      ?= build
JOBS       ?= $(shell nproc)
ARGS       ?=
PREFIX     ?= $(HOME)/.local

# The file to open reaches the program as one argument, exactly as written (spaces, quotes and
# "$" included): it travels in the environment, never through the recipe's shell line.
export YARVO_RUN_ARG = $(value ARGS)

DEB_PACKAGES := cmake g++ make pkg-config clang libclang-rt-14-dev \
  libgtk-3-dev libfontconfig-dev libwebkit2gtk-4.1-dev webkit2gtk-driver \
  libvips-dev libvips-tools libjpeg62-turbo-dev libheif-dev libde265-dev libmagickcore-6.q16-6-extra libexiv2-dev nlohmann-json3-dev \
  libbrotli-dev brotli libcurl4-openssl-dev libsodium-dev libssl-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libimage-exiftool-perl libheif-examples libjxl-tools imagemagick \
  xvfb xauth openbox xdotool wmctrl x11-utils xclip dbus dbus-bin poppler-utils fonts-dejavu-core openssl \
  desktop-file-utils shared-mime-info libglib2.0-bin \
  nodejs npm

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deb-deps web-deps node-version configure build run install uninstall test test-unit \
  test-web test-web-node18 test-e2e fuzz-smoke bench bench-peers clean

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

# npm ci only when the lock file changed since the last install. The page's tools run on Node 18
# (Debian 12's own) and newer.
web-deps: node-version web/node_modules/.yarvo-installed

node-version:
	@major=$$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0); \
	if [ "$$major" -lt 18 ]; then \
	  echo "The page's build tools need Node 18 or newer; found: $$(node --version 2>/dev/null || echo no node)."; \
	  echo "On Debian 12: sudo apt-get install nodejs npm"; \
	  exit 1; \
	fi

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
	@if [ -n "$$YARVO_RUN_ARG" ]; then set -- "$$YARVO_RUN_ARG"; fi; \
	exec "$(abspath $(BUILD))/yarvo-viewer" "$$@"

# The executable, its desktop entry (so that file managers offer it under "Open With") and its
# icons, under PREFIX (~/.local unless given); uninstall removes exactly those files, the folders
# and the desktop MIME cache that install made (listed in PREFIX/lib/yarvo-viewer/install-record).
install: build
	./tools/install.sh install "$(PREFIX)" "$(abspath $(BUILD))/yarvo-viewer"

uninstall:
	./tools/install.sh uninstall "$(PREFIX)"

test: build test-unit test-web test-web-node18 test-e2e fuzz-smoke

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-web: web-deps
	ln -sfn ../web/node_modules e2e/node_modules  # the end-to-end tests import the page's packages
	cd web && npx vue-tsc --noEmit && npx vitest run

# The page's build, type check, unit tests and one end-to-end file (the driver's packages) once
# more on Debian 12's own Node 18, fetched from its packages (not installed), when the machine's
# Node is another one: both must work.
test-web-node18: build web-deps
	@if node --version | grep -q '^v18\.'; then echo "Node 18 is this machine's own: test-web and test-e2e cover it."; exit 0; fi; \
	ln -sfn ../web/node_modules e2e/node_modules; \
	./tools/debian-node.sh "$(abspath $(BUILD))/debian-node" sh -c '\
	  echo "Page tools on Node $$(node --version)" && \
	  (cd web && node_modules/.bin/vite build --outDir "$$1" --emptyOutDir --logLevel warn && \
	   node_modules/.bin/vue-tsc --noEmit && \
	   node_modules/.bin/vitest run) && \
	  YARVO_BIN="$$2" ./e2e/run.sh ../e2e/bridge.e2e.ts' sh "$(abspath $(BUILD))/web-dist-node18" "$(abspath $(BUILD))/driven/yarvo-viewer"

# The end-to-end tests drive the test program: the program with its page's test driver, built
# beside it in $(BUILD)/driven/ (never installed).
test-e2e: build
	YARVO_BIN=$(abspath $(BUILD))/driven/yarvo-viewer ./e2e/run.sh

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
