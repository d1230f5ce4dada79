#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
          libmxml-dev libplist-dev libsndfile1-dev libxml2-utils python3 python3-numpy python3-mido midicsv
          libcairo2-dev libpango1.0-dev libsdl2-dev fonts-dejavu-core fonts-dejavu-extra
          libcurl4-openssl-dev sox liblitehtml-dev libgumbo-dev libpoppler-glib-dev libgdk-pixbuf-2.0-dev
          libfluidsynth-dev timgm6mb-soundfont)
# The fuzz targets (KIVO_FUZZ_SECONDS=N ./test.sh) are built with clang and its libFuzzer runtime.
if [ -n "${KIVO_FUZZ_SECONDS:-}" ]; then
  packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
