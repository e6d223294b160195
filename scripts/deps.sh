#!/usr/bin/env bash
# Installs the Debian packages WUX needs to build, test and run.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
      libnewmat10-dev libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-dev rtklib xvfb xauth fonts-dejavu-core)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ] || [ "${CI:-}" = "true" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${pkgs[@]}"
fi
