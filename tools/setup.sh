# setup.sh - Shared by run.sh, test.sh and bench/run.sh: installs missing Debian packages and builds.

# What the build, the tests and the benchmark scripts use (`time` is bench/lang/run's
# /usr/bin/time, python3 the HTTP stand-in of the tests and the benchmarks' other side).
VEK_PACKAGES="cmake g++ ninja-build libgtest-dev libbenchmark-dev ccache libcurl4-openssl-dev libmimalloc-dev openssl python3 time"
# The graphics, input and audio layer (gfx/): GLFW, libepoxy, EGL and Mesa's software renderer
# for headless drawing in tests, stb, zlib, DejaVu fonts, SDL2 audio and mpg123; Xvfb and xauth
# for the window test.
VEK_PACKAGES="$VEK_PACKAGES pkg-config libglfw3-dev libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libstb-dev"
VEK_PACKAGES="$VEK_PACKAGES zlib1g-dev libsodium-dev python3-cryptography fonts-dejavu-core libsdl2-dev libmpg123-dev xvfb xauth"
# localedef and its sources make a decimal-comma locale for the world writer's locale test.
VEK_PACKAGES="$VEK_PACKAGES locales"
# Models: glTF's JSON (OBJ files are read by our own reader).
VEK_PACKAGES="$VEK_PACKAGES nlohmann-json3-dev"
# Secure WebSockets: TLS through OpenSSL.
VEK_PACKAGES="$VEK_PACKAGES libssl-dev"
# The font cache's DejaVu faces beyond the core set (Oblique, Condensed and others).
VEK_PACKAGES="$VEK_PACKAGES fonts-dejavu-extra"
# Android packages are checked by the outside tools, on templates the tests build with aapt.
VEK_PACKAGES="$VEK_PACKAGES aapt android-framework-res apksigner zipalign"
# Windows exports: the stub Windows player is cross-built with mingw-w64 and run under wine64;
# python3-pefile and icoutils check the executables and their icons.
VEK_PACKAGES="$VEK_PACKAGES mingw-w64 wine64 python3-pefile icoutils"

# vek_install_packages PACKAGE... - Installs those of the Debian packages that are missing: as
# root with apt-get, otherwise through sudo when there is one. Without either it says what to
# run as root and ends the calling script.
vek_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local run=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them as root, then start $0 again:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    run=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${run[@]}" apt-get update -qq
  "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# vek_install_deps - Installs what building, testing and benchmarking need.
vek_install_deps() {
  # Word splitting of the list is intended.
  # shellcheck disable=SC2086
  vek_install_packages $VEK_PACKAGES
}

# vek_install_fuzz_deps - Installs clang and the libFuzzer runtime that matches its version
# (libclang-rt-N-dev for clang N), for test.sh's fuzz pass only.
vek_install_fuzz_deps() {
  vek_install_packages clang
  local major
  major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -z "$major" ]; then
    echo "Cannot tell the version of clang from 'clang --version'" >&2
    exit 1
  fi
  vek_install_packages "libclang-rt-$major-dev"
}

# vek_install_npm_tools - Installs the npm packages the tests run: the glTF validator, which
# checks every model file the modeler writes. They go into VEK_NPM_DIR (default
# ~/.cache/vek/npm), where the tests look for them.
vek_install_npm_tools() {
  command -v npm >/dev/null || vek_install_packages nodejs npm
  local dir=${VEK_NPM_DIR:-$HOME/.cache/vek/npm}
  [ -d "$dir/node_modules/gltf-validator" ] && return 0
  mkdir -p "$dir"
  npm install --no-audit --no-fund --prefix "$dir" gltf-validator >/dev/null
}

# vek_build DIR TYPE [cmake options...]
vek_build() {
  local dir=$1 type=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "${VEK_JOBS:-$(nproc)}"
}
