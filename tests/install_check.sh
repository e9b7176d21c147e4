#!/usr/bin/env bash
# Installs the built program into a scratch DESTDIR, checks what it holds and that uninstalling
# removes it all, then builds the Debian package and checks it with lintian. Run by CTest from
# the build folder.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
id=org.example.spindrel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

# ---- install and uninstall ---------------------------------------------------------------
root=$scratch/root
list=$scratch/installed-files.txt
DESTDIR=$root bash "$source/scripts/install-files" "$build" /usr/local "$list" >/dev/null
(cd "$root" && find . -type f | sort) >"$scratch/files"

share=./usr/local/share
expected=(./usr/local/bin/spindrel ./usr/local/lib/spindrel/modules/libspindrel-studio.so
          $share/applications/$id.desktop $share/metainfo/$id.metainfo.xml
          $share/man/man1/spindrel.1.gz $share/doc/spindrel/copyright
          $share/doc/spindrel/changelog.gz $share/icons/hicolor/scalable/apps/spindrel.svg)
for side in 16 22 24 32 48 64 128 256 512; do
  expected+=($share/icons/hicolor/${side}x${side}/apps/spindrel.png)
done
printf '%s\n' "${expected[@]}" | sort >"$scratch/want"
diff -u "$scratch/want" "$scratch/files"

desktop-file-validate "$root/usr/local/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/local/share/metainfo/$id.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net --pedantic "$root/usr/local/share/metainfo/$id.metainfo.xml"
# As lintian renders a man page: any warning of groff or man fails.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
           man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/local/share/man/man1/spindrel.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
file "$root/usr/local/share/icons/hicolor/512x512/apps/spindrel.png" | grep -q '512 x 512'
"$root/usr/local/bin/spindrel" -h | grep -qx 'SpindrelGUI.exe input.csv output.pdf'
# The installed program finds its studio module: without a display it gets as far as the
# display check, not "无法载入桌面界面".
studio=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/local/bin/spindrel" 2>&1) &&
  fail "the studio started without a display"
grep -q '^无法打开桌面窗口' <<<"$studio" || fail "installed studio: $studio"

# Uninstalling under another DESTDIR, or none, is refused and touches nothing.
for other in "$scratch/elsewhere" ""; do
  if DESTDIR=$other bash "$source/scripts/uninstall-files" "$list" 2>"$scratch/refusal"; then
    fail "uninstall with DESTDIR='$other' did not refuse"
  fi
  grep -q "DESTDIR=$root make uninstall" "$scratch/refusal" || fail "refusal: $(cat "$scratch/refusal")"
  [ -f "$list" ] || fail "a refused uninstall deleted its list"
  (cd "$root" && find . -type f | sort) | diff -u "$scratch/files" -
done
DESTDIR=$root bash "$source/scripts/uninstall-files" "$list" >/dev/null
left=$(cd "$root" && find . -mindepth 1 ! -path ./usr)
[ -z "$left" ] || fail "left behind after uninstall: $left"
[ ! -e "$list" ] || fail "the list of installed files outlived the uninstall"

# ---- the Debian package ------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/spindrel_*.deb)
info=$(dpkg-deb -I "$deb")
for field in 'Package: spindrel' 'Version: ' 'Architecture: amd64' 'Maintainer: ' 'Description: ' \
             'Homepage: '; do
  grep -q "^ $field" <<<"$info" || fail "missing control field: $field"$'\n'"$info"
done
depends=$(grep '^ Depends:' <<<"$info")
for needed in libqt6widgets6 libc6 fonts-wqy-microhei; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# The studio module is private: no maintainer scripts, no ldconfig.
! grep -Eq 'postinst|postrm|triggers' <<<"$info" || fail "maintainer scripts in the package: $info"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/spindrel ./usr/lib/spindrel/modules/libspindrel-studio.so \
            ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
            ./usr/share/man/man1/spindrel.1.gz ./usr/share/doc/spindrel/copyright \
            ./usr/share/doc/spindrel/changelog.gz \
            ./usr/share/icons/hicolor/256x256/apps/spindrel.png \
            ./usr/share/icons/hicolor/scalable/apps/spindrel.svg; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done

# Hardening, read from the packaged binaries: PIE, RELRO bound at start-up, stack protector
# and fortified libc calls.
dpkg-deb -x "$deb" "$scratch/unpacked"
for binary in usr/bin/spindrel usr/lib/spindrel/modules/libspindrel-studio.so; do
  elf=$scratch/unpacked/$binary
  readelf -h "$elf" | grep -q 'Type: *DYN' || fail "$binary is not position-independent"
  readelf -lW "$elf" | grep -q GNU_RELRO || fail "$binary has no RELRO segment"
  readelf -dW "$elf" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "$binary is not bound at start-up"
  readelf -SW "$elf" | grep -q ' \.symtab ' && fail "$binary is not stripped"
  symbols=$(readelf --dyn-syms -W "$elf")
  grep -q __stack_chk_fail <<<"$symbols" || fail "$binary has no stack protector"
  grep -Eq '__[a-z_]+_chk' <<<"$symbols" || fail "$binary calls no fortified functions"
done

# lintian passes nothing at warning level or above; as root it says so on standard error.
set +e
report=$(lintian --fail-on error,warning "$deb" 2>&1)
status=$?
set -e
report=$(grep -v '^running with root privileges' <<<"$report" || true)
[ $status -eq 0 ] && [ -z "$report" ] || fail "lintian (status $status): $report"
echo "install, uninstall and package as expected; lintian clean"
