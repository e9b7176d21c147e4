#!/usr/bin/env bash
# Checks which packages scripts/install-deps asks for at each level, with dpkg-query, id and
# npm replaced by stand-ins: a user who only builds the program is never sent the test tools.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
fail() { echo "$*" >&2; exit 1; }

# dpkg-query -W -f=... NAMES: every name is installed except those in $MISSING.
cat >"$fakes/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
shift 2
for p in "$@"; do
  case " $MISSING " in
    *" $p "*) printf '%s not-installed\n' "$p" ;;
    *) printf '%s installed\n' "$p" ;;
  esac
done
FAKE
printf '#!/bin/sh\necho 1000\n' >"$fakes/id"
printf '#!/bin/sh\nexit 0\n' >"$fakes/npm"
chmod +x "$fakes"/*

# Runs install-deps as a user, not root; prints its status and the sudo line it suggests.
# The line for root, without sudo, must come first and name the same packages: a bare Debian
# may have no sudo.
ask() {
  local level=$1 missing=$2 status=0
  PATH="$fakes:$PATH" MISSING=$missing bash "$source/scripts/install-deps" "$level" \
    2>"$fakes/err" >/dev/null || status=$?
  local with_sudo as_root
  with_sudo=$(grep '^  sudo ' "$fakes/err" || true)
  as_root=$(grep -m1 '^  apt-get ' "$fakes/err" || true)
  [ "${with_sudo//sudo /}" = "$as_root" ] || fail "as root: '$as_root'; with sudo: '$with_sudo'"
  [ -z "$as_root" ] || grep -q '^Missing packages. As root, run:$' "$fakes/err" ||
    fail "no 'as root': $(cat "$fakes/err")"
  echo "$status $with_sudo"
}
line='  sudo apt-get update && sudo apt-get install -y --no-install-recommends'

for level in build package test; do
  [ "$(ask $level '')" = "0 " ] || fail "$level with nothing missing: $(ask $level '')"
done
# What only the tests need is not asked for by the lower levels.
test_only='clang-16 libgtest-dev lintian xvfb appstream'
[ "$(ask build "$test_only dpkg-dev")" = "0 " ] || fail "build asks for test tools"
[ "$(ask package "$test_only")" = "0 " ] || fail "package asks for test tools"
[ "$(ask package 'dpkg-dev')" = "1 $line dpkg-dev" ] || fail "package: $(ask package dpkg-dev)"
[ "$(ask test "$test_only")" = "1 $line libgtest-dev clang-16 xvfb appstream lintian" ] ||
  fail "test: $(ask test "$test_only")"
# What the program needs is asked for at every level, in one line.
for level in build package test; do
  [ "$(ask $level 'qt6-base-dev g++')" = "1 $line g++ qt6-base-dev" ] ||
    fail "$level: $(ask $level 'qt6-base-dev g++')"
done
echo "install-deps asks for each level's packages"
