# Set-up, build and test in one command each. Missing Debian packages are
# installed first (apt-get, as root, without recommends).
SHELL := /bin/bash
.DEFAULT_GOAL := test

# The Debian packages of each goal, so that a goal installs only what it uses:
# make install only the native compiler, CMake and msgfmt, the Linux build
# GoogleTest's sources too, make
# run what the Windows programs need to be built and shown, make web
# emscripten and Node. Any other goal (test, bench, fuzz...) installs them all.
INSTALL_PACKAGES := cmake make g++ gettext libidn2-dev
NATIVE_PACKAGES := $(INSTALL_PACKAGES) googletest
WINDOWS_PACKAGES := $(NATIVE_PACKAGES) g++-mingw-w64-x86-64-posix python3
RUN_PACKAGES := $(WINDOWS_PACKAGES) wine64 wine xvfb xdotool imagemagick \
	fonts-wqy-microhei fonts-wqy-zenhei fonts-wine
# Debian's nodejs and npm are installed only where no npm is found (this
# image brings its own Node.js), with the certificates npm needs to reach its
# registry (a recommendation of theirs, which --no-install-recommends skips).
WEB_MODULE_PACKAGES := $(NATIVE_PACKAGES) emscripten $(if $(shell command -v npm),,nodejs npm ca-certificates)
WEB_PACKAGES := $(WEB_MODULE_PACKAGES) chromium
DIST_PACKAGES := $(WINDOWS_PACKAGES) $(WEB_MODULE_PACKAGES) git zip dpkg-dev
PACKAGES := $(RUN_PACKAGES) $(WEB_PACKAGES) $(DIST_PACKAGES) \
	libbenchmark-dev libssl-dev clang libclang-rt-14-dev valgrind locales xclip
# The manual page and bash completion tests, the release tests.
PACKAGES += man-db groff-base bash-completion unzip lintian faketime
# Word lists and charset detectors for the test of how decoded text is shown.
PACKAGES += python3-jieba uchardet python3-charset-normalizer hunspell-fr hunspell-de-de hunspell-es \
	hunspell-it hunspell-cs hunspell-hu hunspell-tr hunspell-ru hunspell-el
PACKAGES_build-linux := $(NATIVE_PACKAGES)
PACKAGES_build-sanitize := $(NATIVE_PACKAGES)
PACKAGES_install := $(INSTALL_PACKAGES)
PACKAGES_build-windows := $(WINDOWS_PACKAGES)
PACKAGES_run := $(RUN_PACKAGES)
PACKAGES_web := $(WEB_PACKAGES)
PACKAGES_dist := $(DIST_PACKAGES)
PACKAGES_extension := $(WEB_MODULE_PACKAGES) python3
PACKAGES_quick := $(NATIVE_PACKAGES)
# The READMEs' pictures: the window under Wine, the extension in Chromium on a
# virtual display, each made small by pngquant and optipng.
SCREENSHOT_PACKAGES := $(RUN_PACKAGES) $(WEB_PACKAGES) python3 xauth pngquant optipng
PACKAGES_screenshots := $(SCREENSHOT_PACKAGES)
PACKAGES += pngquant optipng
# The extension's tests: both browsers, a real aria2, the desktop's handler
# lookup, the virtual display (xvfb-run needs xauth) and its keyboard and
# clipboard.
PACKAGES += firefox-esr firefox-esr-l10n-zh-cn aria2 xdg-utils xvfb xauth xdotool xclip
# The desktop's handlers of URL schemes (tests/desktop), the check of the
# .desktop file and its cache; notify-send, which linkconv --open uses.
PACKAGES += libglib2.0-bin desktop-file-utils libnotify-bin
# The FTP server of the download tests (tests/downloads).
PACKAGES += python3-pyftpdlib
DEPS_PACKAGES := $(sort $(foreach goal,$(or $(MAKECMDGOALS),$(.DEFAULT_GOAL)),$(or $(PACKAGES_$(goal)),$(PACKAGES))))
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
WINE := tests/windows/with-wine.sh build/windows
# Tests and benchmarks: a prefix of their own, where web pages open in a recorder.
WINE_TEST := tests/windows/with-wine.sh --test-prefix build/windows
WEB := build/web
EXTENSION := build/extension
EXTENSION_BUILT := $(EXTENSION)/chromium/manifest.json $(EXTENSION)/firefox/manifest.json

.PHONY: dist test-dist test-reproducible install uninstall deps build build-linux build-sanitize build-windows test test-lane-wine test-lane-native test-linux test-sanitize test-windows test-fuzz test-valgrind streaming run bench fuzz clean

deps:
	@missing=; for p in $(DEPS_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi

# The Linux build folder is also configured for the web module's version
# header; the lock keeps two of them from configuring it at once.
LINUX_LOCK := mkdir -p build && flock build/.linux.lock
build-linux: deps
	$(LINUX_LOCK) sh -c 'cmake --preset linux >/dev/null && cmake --build --preset linux -j2'

build-sanitize: deps
	cmake --preset linux-sanitize >/dev/null && cmake --build --preset linux-sanitize -j2

build-windows: deps
	cmake --preset windows >/dev/null && cmake --build --preset windows -j2

build: build-linux build-sanitize build-windows

test-linux: build-linux
	ctest --preset linux -j2

# The contributors' quick lane: linkconv and the core built natively and their
# unit tests, leaving out the install, desktop, release and word-list tests
# and everything that needs Wine, a browser or the web module.
QUICK_LEFT_OUT := ^(dist|desktop)\.|^text_reading_accuracy$$|^code_page_tables_made_from_windows$$
.PHONY: quick
quick: build-linux
	ctest --preset linux -j2 -E '$(QUICK_LEFT_OUT)'

test-sanitize: build-sanitize
	ctest --preset linux-sanitize -j2

test-windows: build-windows
	$(WINE_TEST) ctest --preset windows --repeat until-pass:2
	@! grep -qs url_recorder build/windows/wineprefix/system.reg || \
	  { echo "the prefix of make run was changed by a test"; exit 1; }

test-fuzz: deps
	bash tests/fuzz/run.sh build/fuzz regress

test-valgrind: build-linux
	bash tests/valgrind.sh build/linux

# make test runs its checks in two lanes side by side, each line marked with
# its lane. The steps that drive Wine, the longest chain, run one after
# another in the tests' prefix; the others run beside them at a lower
# priority. A step both lanes need (the Linux build) is made under a lock.
# The web package, which both lanes test, is made before them. The
# extension's tests run last, alone: they answer the browsers' own questions
# with key presses once the questions show, which a busy machine delays.
test: deps
	@$(MAKE) --no-print-directory web $(WEB_CONSUMER)
	@$(MAKE) --no-print-directory -j2 test-lane-wine test-lane-native
	@$(MAKE) --no-print-directory test-extension

test-lane-wine:
	@set -o pipefail; $(MAKE) --no-print-directory -j1 test-windows test-dist test-web-node test-readme 2>&1 | sed -u 's/^/[wine]   /'

test-lane-native:
	@set -o pipefail; nice -n 10 $(MAKE) --no-print-directory -j1 test-linux test-sanitize test-fuzz test-valgrind \
	  test-reproducible test-web-browser test-downloads 2>&1 | sed -u 's/^/[native] /'

# The READMEs and the manual in doc/ against the build: linkconv's help
# blocks, the figures of the window program and the page, the examples that
# can be worked out, the console blocks run; their links and anchors, and the
# same sections in both languages.
.PHONY: test-readme
test-readme: build-linux build-windows $(WEB)/site/index.html
	python3 tests/dist/readme_test.py build/linux/bin/linkconv build/windows/bin/LinkConverter.exe \
	  $(WEB)/site/index.html README.md README.zh-CN.md $(sort $(wildcard doc/*.md doc/zh-CN/*.md))

# linkconv's links handed to a real aria2, fetched from local servers that
# each keep their file names one way (tests/downloads).
.PHONY: test-downloads
test-downloads: build-linux
	/usr/bin/python3 tests/downloads/servers_test.py
	/usr/bin/python3 tests/downloads/aria2_cli_test.py build/linux/bin/linkconv

# The full-size streaming and hostile-input check of linkconv (1 GB; slow).
streaming: build-linux
	python3 tests/cli/streaming_check.py build/linux/bin/linkconv

# Each fuzz target for ten minutes, with statistics.
fuzz: deps
	bash tests/fuzz/run.sh build/fuzz long 600

bench: deps build-windows
	cmake --preset bench >/dev/null && cmake --build --preset bench -j2
	bash bench/run.sh build/bench
	$(WINE_TEST) wine build/windows/bin/window_startup.exe 15
	@echo "LinkConverter.exe: $$(stat -c %s build/windows/bin/LinkConverter.exe) bytes"

# Opens the window; with no display, shows it on a virtual one, converts a
# sample address through it, prints the four rows and keeps a screenshot.
SHOT := build/windows/artifacts/window
run: build-windows
	@if [ -n "$${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then \
	  $(WINE) wine build/windows/bin/LinkConverter.exe; \
	else \
	  mkdir -p $(dir $(SHOT)) && \
	  $(WINE) wine build/windows/bin/window_demo.exe 'Z:$(CURDIR)/$(SHOT).bmp' | iconv -f gbk -t utf-8 && \
	  convert $(SHOT).bmp $(SHOT).png && echo "Screenshot: $(CURDIR)/$(SHOT).png"; \
	fi

# The READMEs' pictures, made from the programs themselves into doc/images:
# the window converting a sample under Wine, the extension's popup and its
# list of a page's links in Chinese and English, each quantised to a small
# palette and recompressed.
IMAGES := doc/images
.PHONY: screenshots
screenshots: build-windows $(EXTENSION_BUILT) node_modules/.package-lock.json
	mkdir -p $(IMAGES) build/screenshots
	$(WINE) wine build/windows/bin/window_demo.exe 'Z:$(CURDIR)/build/screenshots/window.bmp' >/dev/null
	convert build/screenshots/window.bmp build/screenshots/window.png
	xvfb-run -a -s "-screen 0 1280x900x24" node extension/screenshot.mjs $(EXTENSION)/chromium build/screenshots
	for shot in build/screenshots/*.png; do \
	  pngquant --force --strip --speed 1 --output $(IMAGES)/$$(basename $$shot) 64 $$shot && \
	  optipng -quiet -o5 -strip all $(IMAGES)/$$(basename $$shot) || exit 1; \
	done
	@ls -l $(IMAGES)

# The release files in build/dist: the Windows zip, the Debian package, the
# web module's npm package when it is built, and SHA256SUMS.
dist: deps $(WEB)/package/linkconv.js $(EXTENSION_BUILT)
	bash packaging/dist.sh build/dist

# The release files as a user gets them, the zip's window program under Wine.
test-dist: dist build-windows
	$(WINE_TEST) bash tests/dist/dist_test.sh build/dist build/windows

# The release made twice from two clones of the last commit: the same bytes.
test-reproducible: deps
	bash tests/dist/reproducible_test.sh

# linkconv, its manual page and its bash completion, into PREFIX (and DESTDIR),
# from a build of the program alone, without the tests. A record under PREFIX
# lists what install wrote, for uninstall under that PREFIX to remove.
PREFIX ?= /usr/local
INSTALL_BUILD ?= build/install
install: deps
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
	  -DLINKCONV_TESTS=OFF >/dev/null
	cmake --build $(INSTALL_BUILD) --target linkconv -j2
	DESTDIR='$(DESTDIR)' bash packaging/install.sh install $(INSTALL_BUILD) '$(PREFIX)'

uninstall:
	DESTDIR='$(DESTDIR)' bash packaging/install.sh uninstall '$(PREFIX)'

clean:
	rm -rf build

# ---- The web part: the core in WebAssembly, the npm package, the page ----
# emscripten's own tools find their Node modules (acorn) only through
# NODE_PATH when Node.js is not Debian's.
# The core as the native programs have it, but for what the platform gives:
# the system code page of Unix, and the mapping of hosts by JavaScript's own
# URL parser (web/host_names.cpp) instead of libidn2.
WEB_CORE := $(filter-out conversion/make_code_page_tables.py,$(wildcard conversion/*.cpp)) conversion/unix/system_code_page.cpp \
	web/host_names.cpp
# Native WebAssembly exceptions, so that the core's try/catch works; SIMD and
# bulk memory (one instruction for memcpy and memmove), which every browser
# of the last years runs; link-time optimisation, which inlines the core's
# small character functions across its files; 1 GiB of memory at most; no
# JavaScript glue: web/linkconv.js loads the module and gives it the
# functions that web/imports.js names.
WEB_WASM_FLAGS := -std=c++20 -O3 -flto -fwasm-exceptions -msimd128 -mbulk-memory $(shell sed -n 's/^set(LINKCONV_WARNINGS \(.*\))$$/\1/p' CMakeLists.txt) \
	-Iconversion --js-library web/imports.js -sSTANDALONE_WASM --no-entry -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=1073741824 \
	-sEXPORTED_FUNCTIONS=_lc_alloc,_lc_free,_lc_bound,_lc_convert,_lc_convert_text,_lc_text_result,_lc_convert_lines,_lc_lines_result,_lc_release_text,_lc_transcode,_lc_is_text_code_page,_lc_download,_lc_visible_text
WEB_NLS := /usr/share/wine/nls

.PHONY: web test-web test-web-node test-web-browser bench-web

$(WEB)/obj/linkconv.wasm: web/linkconv_wasm.cpp web/imports.js $(WEB_CORE) $(wildcard conversion/*.h) | deps
	mkdir -p $(@D) && NODE_PATH=/usr/share/nodejs em++ $(WEB_WASM_FLAGS) web/linkconv_wasm.cpp $(WEB_CORE) -o $@

build/linux/generated/version.h: CMakeLists.txt cmake/version.h.in | deps
	$(LINUX_LOCK) cmake --preset linux >/dev/null

$(WEB)/package/linkconv.js $(WEB)/package/linkconv.cjs $(WEB)/site/index.html &: web/build.mjs web/bundle.mjs web/linkconv.js web/linkconv.d.ts web/package/README.md \
		web/page/index.html web/page/page.css web/page/page.js web/page/start.js LICENSE \
		$(WEB)/obj/linkconv.wasm build/linux/generated/version.h
	node web/build.mjs $(WEB)/obj/linkconv.wasm build/linux/generated/version.h $(WEB)

node_modules/.package-lock.json: package.json package-lock.json | deps
	PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund

WEB_BUILT := $(WEB)/package/linkconv.js $(WEB)/site/index.html node_modules/.package-lock.json

# Builds the package and the page and prints the page's path; with no
# display it also converts a sample through the page and keeps a screenshot.
web: $(WEB_BUILT)
	@echo "Page: $(CURDIR)/$(WEB)/site/index.html"
	@if [ -z "$${DISPLAY:-}" ]; then \
	  node web/screenshot.mjs $(WEB)/site/index.html $(WEB)/artifacts/page.png && \
	  echo "Screenshot: $(CURDIR)/$(WEB)/artifacts/page.png"; \
	fi

# What Windows' MultiByteToWideChar (under Wine) makes of every code of each
# code page that the package carries, for the check of its tables.
$(WEB)/wine/dumped: tests/web/code_page_dump.cpp conversion/make_code_page_tables.py | deps
	mkdir -p $(@D) && x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -static \
	  -o $(@D)/code_page_dump.exe tests/web/code_page_dump.cpp
	$(WINE_TEST) bash -c 'for cp in $$(python3 conversion/make_code_page_tables.py --code-pages); do \
	  tests/windows/wine_step.sh --output $(@D)/cp-$$cp.txt wine $(@D)/code_page_dump.exe $$cp || exit 1; done'
	touch $@

# The package as `npm pack` makes it, unpacked where a program in
# build/web/consumer finds it by name, as an installed one.
WEB_CONSUMER := $(WEB)/consumer/node_modules/linkconv/package.json
$(WEB_CONSUMER): $(WEB)/package/linkconv.js $(WEB)/package/linkconv.cjs
	rm -rf $(WEB)/consumer $(WEB)/pack && mkdir -p $(WEB)/pack $(@D)
	npm pack --silent --pack-destination $(WEB)/pack ./$(WEB)/package >/dev/null
	tar -xzf $(WEB)/pack/linkconv-*.tgz -C $(@D) --strip-components=1

# The package's tests in Node (with the native linkconv and Windows' own
# tables as references), under Jest in a jsdom window, then the page's and
# the bundled package's in Debian's Chromium.
test-web: test-web-node test-web-browser

test-web-node: $(WEB_BUILT) build-linux build-windows $(WEB)/wine/dumped $(WEB_CONSUMER)
	node --test tests/web/module.test.mjs tests/web/download.test.mjs tests/web/entries.test.mjs tests/web/differential.test.mjs tests/web/code_pages.test.mjs \
	  tests/web/three_programs.test.mjs tests/extension/referer.test.mjs
	/usr/bin/python3 tests/text/reading_accuracy.py --no-detectors --module $(WEB)/package/linkconv.js

test-web-browser: $(WEB_BUILT) $(WEB_CONSUMER)
	node_modules/.bin/jest -c tests/web/jest/jest.config.cjs
	node_modules/.bin/playwright test -c tests/web/playwright.config.mjs


# ---- The browser extension, unpacked, for Chromium and Firefox ----
EXTENSION_SOURCES := $(wildcard extension/*.* extension/_locales/*/messages.json) web/bundle.mjs \
	web/page/index.html web/page/page.css web/page/page.js web/page/start.js ui/icon/make_icon.py ui/icon/world_tile.txt LICENSE

.PHONY: extension test-extension

$(EXTENSION_BUILT) &: $(EXTENSION_SOURCES) $(WEB)/package/linkconv.js
	node extension/build.mjs $(WEB)/package $(EXTENSION)

extension: $(EXTENSION_BUILT)
	@echo "Extension: $(CURDIR)/$(EXTENSION)/chromium $(CURDIR)/$(EXTENSION)/firefox"

# Firefox's own linter on its build, then the extension in Chromium and
# Firefox, headed on a virtual display, where real key presses answer the
# browsers' own questions.
test-extension: $(EXTENSION_BUILT) node_modules/.package-lock.json
	node_modules/.bin/web-ext lint -s $(EXTENSION)/firefox --warnings-as-errors --output text
	xvfb-run -a -s "-screen 0 1280x900x24" node --test --test-concurrency=1 tests/extension/*.test.mjs

bench-web: web
	node bench/web/node_bench.mjs $(WEB)/package/linkconv.js
	node bench/web/page_bench.mjs $(WEB)/site/index.html

bench: bench-web

# The extension's list of a page's 10,000 links (headed Chromium on a virtual
# display, for the keyboard shortcut that lets it read the tab) and how soon
# its popup converts, each against a plain reference of the same run.
.PHONY: bench-extension
bench-extension: deps $(EXTENSION_BUILT) $(WEB_BUILT)
	xvfb-run -a -s "-screen 0 1280x900x24" node bench/extension/list_bench.mjs $(EXTENSION)/chromium $(WEB)/package/linkconv.js
	node bench/extension/popup_bench.mjs $(EXTENSION)/chromium $(WEB)/site/index.html $(WEB)/package/linkconv.js

bench: bench-extension
