#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine, as root:
#  - compiler, CMake, GoogleTest and the header libraries from the system's own archive;
#  - the Stan 2.32 / Stan Math 4.7 headers, taken from Debian trixie's r-cran-stanheaders
#    package through a private apt configuration (the system's sources are left alone)
#    and unpacked into third_party/stanheaders of this checkout.
# A second run only checks what is there.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STAN_DIR="$ROOT/third_party/stanheaders"
STAN_INC="$STAN_DIR/usr/lib/R/site-library/StanHeaders/include"
PACKAGES=(g++ cmake make libeigen3-dev libboost-dev libtbb-dev rapidjson-dev libgtest-dev)

log() { printf 'install-deps: %s\n' "$*"; }
die() { printf 'install-deps: error: %s\n' "$*" >&2; exit 1; }

# Runs a command with its output kept aside, shown only if the command fails:
# a successful install's unpacking messages are of no use on the console.
run_quietly() {  # run_quietly WHAT COMMAND...
  local what=$1 output status=0
  shift
  output=$(mktemp)
  "$@" >"$output" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$output" >&2
    rm -f "$output"
    die "$what failed with exit status $status"
  fi
  rm -f "$output"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    die "need root to run: $*"; fi
}

install_system_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    log "system packages present"
    return
  fi
  log "installing ${missing[*]}"
  as_root apt-get update -qq
  run_quietly "apt-get install" \
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The mirror the machine already uses, so no address is fixed here.
debian_mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || die "cannot find the Debian mirror in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"
  printf '%s\n' "$uri"
}

define_value() {  # define_value FILE NAME
  awk -v n="$2" '$1=="#define" && $2==n {print $3; exit}' "$1"
}

check_stan_version() {
  local sv="$STAN_INC/src/stan/version.hpp" mv="$STAN_INC/stan/math/version.hpp"
  [ -f "$sv" ] && [ -f "$mv" ] || return 1
  local s_major s_minor s_patch m_major m_minor m_patch
  s_major=$(define_value "$sv" STAN_MAJOR); s_minor=$(define_value "$sv" STAN_MINOR); s_patch=$(define_value "$sv" STAN_PATCH)
  m_major=$(define_value "$mv" STAN_MATH_MAJOR); m_minor=$(define_value "$mv" STAN_MATH_MINOR); m_patch=$(define_value "$mv" STAN_MATH_PATCH)
  if [ "$s_major.$s_minor" != "2.32" ] || [ "$m_major.$m_minor" != "4.7" ]; then
    die "unpacked headers are Stan $s_major.$s_minor.$s_patch / Stan Math $m_major.$m_minor.$m_patch; need Stan 2.32.x and Stan Math 4.7.x"
  fi
  log "Stan $s_major.$s_minor.$s_patch, Stan Math $m_major.$m_minor.$m_patch in $STAN_INC"
}

fetch_stan_headers() {
  local scratch mirror deb
  scratch=$(mktemp -d)
  chmod 755 "$scratch"
  # As root, apt downloads as the user _apt, which must be able to write here.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$scratch"
  fi
  trap 'rm -rf "$scratch"' RETURN
  mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial"
  mirror=$(debian_mirror)
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" >"$scratch/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$scratch/sources.list" -o "Dir::Etc::sourceparts=-"
              -o "Dir::State::Lists=$scratch/lists" -o "Dir::Cache=$scratch/cache")
  log "fetching r-cran-stanheaders from trixie"
  apt-get "${opts[@]}" update -qq
  (cd "$scratch" && apt-get "${opts[@]}" download -qq r-cran-stanheaders/trixie)
  deb=$(ls "$scratch"/r-cran-stanheaders_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || die "download of r-cran-stanheaders produced no package"
  case "$(basename "$deb")" in
    r-cran-stanheaders_2.32.*) ;;
    *) die "trixie offers $(basename "$deb"); need a 2.32.x package" ;;
  esac
  rm -rf "$STAN_DIR.tmp"
  mkdir -p "$STAN_DIR.tmp"
  dpkg -x "$deb" "$STAN_DIR.tmp"
  rm -rf "$STAN_DIR"
  mv "$STAN_DIR.tmp" "$STAN_DIR"
}

install_system_packages
if ! check_stan_version 2>/dev/null; then
  fetch_stan_headers
  check_stan_version || die "Stan headers missing after unpacking into $STAN_DIR"
fi
log "done"
