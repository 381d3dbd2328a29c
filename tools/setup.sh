# setup.sh - Shared by run.sh and test.sh: installs missing Debian packages and builds.

VEK_PACKAGES="cmake g++ ninja-build libgtest-dev libbenchmark-dev ccache libcurl4-openssl-dev libmimalloc-dev openssl python3"

vek_install_deps() {
  local missing=()
  for p in $VEK_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# vek_build DIR TYPE [cmake options...]
vek_build() {
  local dir=$1 type=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
