# Shared by ./run and ./test: package installation and CMake configuration.

# Debian packages the build needs.
BUILD_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  zlib1g-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev nlohmann-json3-dev libcrypt-dev qt6-base-dev
  libcurl4-openssl-dev libssl-dev libexpat1-dev libsystemd-dev dpkg-dev file
)

# What the end-to-end tests run in front of the gateway, and what checks the
# packages (./test only).
TEST_PACKAGES=(nginx-light chromium clang-format curl lintian wrk python3-prometheus-client)

step() { printf '\n== %s\n' "$*"; }

# Installs the packages that are not installed yet; runs apt-get update once, only when needed.
install_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "Installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure DIR [cmake options...]: configures DIR with Ninja unless it already is.
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
