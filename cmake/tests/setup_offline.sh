#!/usr/bin/env bash
# scripts/setup on a machine where everything is installed must neither call apt nor sudo:
# both are replaced by stand-ins that fail loudly, and setup must still succeed.
# setup_offline.sh <source dir> <scratch dir>
set -euo pipefail
src=$1 stubs=$2
rm -rf "$stubs" && mkdir -p "$stubs"
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "setup called %s $*: it needs root or network" >&2\nexit 97\n' "$tool" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
PATH="$stubs:$PATH" "$src/scripts/setup"
rm -rf "$stubs"
echo "setup: nothing to install, no root or network needed"
