# Sourced by run.sh, test.sh, bench/run.sh and fuzz/run.sh: installs what is missing and
# sets up the compiler cache.

# fonts-liberation gives the faces the windows are laid out for (Arial, Arial Narrow, Times New
# Roman by their metrics); without it a name sized for them is cut or drawn in another width.
KYT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-multimedia-dev
  libsqlite3-dev libssl-dev zlib1g-dev libcurl4-openssl-dev libjpeg62-turbo-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libbcg729-dev sip-tester baresip lighttpd lighttpd-mod-webdav
  xvfb xdotool libx11-6 libxss1 dbus-daemon qt6-translations-l10n
  fonts-liberation
)

kyt_install_deps() {
  local want=("${KYT_PACKAGES[@]}" "$@") missing=()
  local p
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The compiler cache lives outside the clone so that fresh clones reuse it.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
# Paths under the clone's root enter the cache's keys relative to it (with the build's
# -fmacro-prefix-map and the directory left out of the hash), so a clone in another folder
# finds what this one compiled. The root is the clone this file belongs to, whoever sources it.
export CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_NOHASHDIR=1

# The sanitized build with its compiler cache takes about 12 GB; say so before a full disk
# fails a compiler halfway.
kyt_check_space() {
  local dir="$1" need_kb=$((12 * 1024 * 1024)) free_kb
  mkdir -p "$dir"
  free_kb=$(df -Pk "$dir" | awk 'NR==2 {print $4}')
  if [ -n "$free_kb" ] && [ "$free_kb" -lt "$need_kb" ]; then
    echo "warning: $((free_kb / 1024)) MB free under $dir; the build may need up to 12 GB" >&2
  fi
  return 0
}

kyt_jobs() {
  echo "${KYT_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# Tests run half as many again as the cores: most of them wait on sockets, timers and child
# processes (a test uses about a third of a core on average), so one test per core leaves the
# cores idle much of the time.
kyt_test_jobs() {
  local jobs
  jobs=$(kyt_jobs)
  echo "${KYT_TEST_JOBS:-$((jobs + jobs / 2))}"
}
