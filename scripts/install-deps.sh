#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need, then the web packages.
# Idempotent: skips what is installed; uses sudo when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  # native libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libsqlite3-dev libbrotli-dev
  libpng-dev zlib1g-dev libdeflate-dev libturbojpeg0-dev libgif-dev libpulse-dev
  libx11-dev libx11-xcb-dev libxext-dev libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xfixes0-dev
  libxcb-keysyms1-dev libxcb-xkb-dev libdbusmenu-glib-dev
  libxcb-shape0-dev libxtst-dev
  # updates and the usage event: HTTPS, the signature check; OpenSSL for the tests' loopback HTTPS server
  libcurl4-openssl-dev libsodium-dev libssl-dev
  # recorded frames converted to I420 for the encoder
  libyuv-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # web build and page tests
  nodejs npm chromium
  # the OCR page's trained data (the web build copies it in), the OCR bench's peer: the native engine's command
  tesseract-ocr tesseract-ocr-ces tesseract-ocr-deu tesseract-ocr-eng tesseract-ocr-fra tesseract-ocr-hun
  tesseract-ocr-ita tesseract-ocr-nld tesseract-ocr-pol tesseract-ocr-por tesseract-ocr-ron tesseract-ocr-rus
  tesseract-ocr-slk tesseract-ocr-spa tesseract-ocr-ukr
  # the OCR core bench's web view (bench/ocr_core/webview.py)
  python3-gi gir1.2-webkit2-4.1
  # run-time helpers and test-only system packages
  ffmpeg xvfb xdotool wmctrl x11-utils x11-xserver-utils openbox xcompmgr dbus dbus-x11 libglib2.0-bin at-spi2-core
  # several monitors that come and go (Xorg's dummy driver), and an XSETTINGS manager for the HiDPI tests
  xserver-xorg-core xserver-xorg-video-dummy xsettingsd
  pulseaudio pulseaudio-utils sox sqlite3 imagemagick xclip
  fonts-dejavu-core
  # a real panel whose tray hosts the item (tests/e2e/tray_hotkeys_test.sh), and the window managers of the
  # desktops with a panel (tests/e2e/panel_test.sh)
  xfce4-panel xfconf xfwm4 metacity
  # a wallpaper a compositing manager draws the root from (tests/e2e/lib.sh show_on_root)
  hsetroot
  # the scrolling captures' real documents and programs: manuals shipped as HTML, and a terminal
  bash-doc git-doc sphinx-doc nodejs-doc xterm
  # the router fuzzer: clang's libFuzzer and sanitizers
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  # the Debian package: its library dependencies, and the checks of its desktop entry and metainfo
  dpkg-dev desktop-file-utils appstream
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node and npm may come from outside Debian on this machine; only ask apt when the commands are absent.
filtered=()
for p in "${missing[@]}"; do
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 || filtered+=("$p") ;;
    npm) command -v npm >/dev/null 2>&1 || filtered+=("$p") ;;
    # A Node.js from outside Debian brings the same pages (and conflicts with the package).
    nodejs-doc) [ -f /usr/share/doc/nodejs/api/fs.html ] || filtered+=("$p") ;;
    *) filtered+=("$p") ;;
  esac
done

if [ "${#filtered[@]}" -gt 0 ]; then
  echo "[install] installing: ${filtered[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi

if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.install-stamp
  if [ ! -f "$stamp" ] || [ web/package-lock.json -nt "$stamp" ]; then
    (cd web && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi
