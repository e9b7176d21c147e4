#!/usr/bin/env bash
# Installs the built program into a scratch DESTDIR, checks what it holds and that uninstalling
# removes it all, from the record kept with the installed files; checks the man page in the C
# and a UTF-8 locale; then builds the Debian package and checks it with lintian. Run by CTest
# from the build folder.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
id=org.example.spindrel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

# ---- install and uninstall ---------------------------------------------------------------
# Installs under $root as `make install` does; its output goes to $scratch/said.
install() { DESTDIR=$root bash "$source/scripts/install-files" "$build" "$1" >"$scratch/said"; }
# Uninstalls through make from a checkout without a build folder, as after `make clean`.
uninstall() {
  make -s -C "$source" uninstall BUILD="$scratch/no-build" PREFIX="$1" DESTDIR="${2-$root}" \
    >"$scratch/said" 2>&1
}
files() { (cd "$root" && find . -type f | sort); }

root=$scratch/root
install /usr/local
record=./usr/local/share/spindrel/installed-files
grep -qxF "Installed Spindrel under $root/usr/local (20 files; the record is $root/${record#./})." \
  "$scratch/said" || fail "install said: $(cat "$scratch/said")"
grep -qxF "To remove it: make uninstall PREFIX=/usr/local DESTDIR=$root" "$scratch/said" ||
  fail "install said: $(cat "$scratch/said")"
files >"$scratch/files"

share=./usr/local/share
expected=(./usr/local/bin/spindrel ./usr/local/bin/spindrel-render
          ./usr/local/lib/spindrel/modules/libspindrel-studio.so
          $share/applications/$id.desktop $share/metainfo/$id.metainfo.xml
          $share/man/man1/spindrel.1.gz $share/man/man1/spindrel-render.1.gz
          $share/doc/spindrel/copyright
          $share/doc/spindrel/changelog.gz $share/doc/spindrel/examples/sample.csv
          $share/icons/hicolor/scalable/apps/spindrel.svg $record)
for side in 16 22 24 32 48 64 128 256 512; do
  expected+=($share/icons/hicolor/${side}x${side}/apps/spindrel.png)
done
printf '%s\n' "${expected[@]}" | sort >"$scratch/want"
diff -u "$scratch/want" "$scratch/files"

desktop-file-validate "$root/usr/local/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/local/share/metainfo/$id.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net --pedantic "$root/usr/local/share/metainfo/$id.metainfo.xml"
grep -q '<project_license>MIT</project_license>' "$root/usr/local/share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream data does not name the MIT licence"
cmp "$source/examples/sample.csv" "$root/$share/doc/spindrel/examples/sample.csv"
file "$root/usr/local/share/icons/hicolor/512x512/apps/spindrel.png" | grep -q '512 x 512'
"$root/usr/local/bin/spindrel" -h | grep -qx 'SpindrelGUI.exe input.csv output.pdf'
# The installed companion draws a raster figure without a display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/local/bin/spindrel-render" \
  "$source/examples/sample.csv" -o "$scratch/installed.png" || fail "installed spindrel-render failed"
file "$scratch/installed.png" | grep -q '2400 x 2400' || fail "installed spindrel-render: $(file "$scratch/installed.png")"
# The installed program finds its studio module: without a display it gets as far as the
# display check, not "无法载入桌面界面".
studio=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/local/bin/spindrel" 2>&1) &&
  fail "the studio started without a display"
grep -q '^无法打开桌面窗口' <<<"$studio" || fail "installed studio: $studio"

# A second place keeps its own record; reinstalling the first adds to its record, so that
# the folders the first install made still go.
install /opt/spindrel
install /usr/local
[ -f "$root/opt/spindrel/share/spindrel/installed-files" ] || fail "no record under /opt/spindrel"
files | grep -v '^./opt/' | diff -u "$scratch/files" -

# Under another DESTDIR or PREFIX there is nothing to uninstall, it says where it looked and
# how to name the place (PREFIX after sudo), and it touches nothing.
files >"$scratch/both"
for place in "/usr/local $scratch/elsewhere" "/usr $root"; do
  read -r prefix destdir <<<"$place"
  if uninstall "$prefix" "$destdir"; then fail "uninstall of $prefix under $destdir did not refuse"; fi
  grep -qF "Nothing to uninstall under $destdir$prefix: no install is recorded in" "$scratch/said" &&
    grep -qF 'sudo make uninstall PREFIX=' "$scratch/said" || fail "refusal: $(cat "$scratch/said")"
  files | diff -u "$scratch/both" -
done

# From a checkout without a build, each uninstall says where it removes from and takes all
# it made, <DESTDIR>/usr and /opt included.
uninstall /usr/local || fail "uninstall failed: $(cat "$scratch/said")"
head -n 1 "$scratch/said" | grep -qxF \
  "Removing the Spindrel install under $root/usr/local, as recorded in $root/${record#./}:" ||
  fail "uninstall said: $(cat "$scratch/said")"
grep -qF "  removed $root/usr/local/bin/spindrel" "$scratch/said" || fail "uninstall said: $(cat "$scratch/said")"
[ -z "$(cd "$root" && find . -mindepth 1 ! -path './opt*')" ] ||
  fail "left behind after uninstall: $(cd "$root" && find . -mindepth 1 ! -path './opt*')"
uninstall /opt/spindrel/ || fail "uninstall failed: $(cat "$scratch/said")"
[ -z "$(ls -A "$root")" ] || fail "left behind after uninstall: $(cd "$root" && find .)"

# ---- the man pages ------------------------------------------------------------------------
for page in spindrel spindrel-render; do
  # As lintian renders it: any warning of groff or man fails.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$source/packaging/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page man page warnings: $warnings"
  # Without a UTF-8 locale it renders in plain ASCII, with no warnings.
  plain=$(LC_ALL=C MANWIDTH=80 man -l "$source/packaging/$page.1" 2>&1)
  ! grep -q warning <<<"$plain" || fail "$page man page in the C locale: $(grep warning <<<"$plain")"
  ! LC_ALL=C grep -q '[^ -~]' <<<"$plain" || fail "non-ASCII in the C locale: $(LC_ALL=C grep '[^ -~]' <<<"$plain")"
done
# With a UTF-8 locale, the pages show the program's own Chinese messages.
plain=$(LC_ALL=C MANWIDTH=80 man -l "$source/packaging/spindrel.1" 2>&1)
tr -s '[:space:]' ' ' <<<"$plain" | grep -q 'the Chinese for "Generated."' || fail "the C-locale page lost the success line"
utf8=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$source/packaging/spindrel.1" 2>&1)
for message in '"已生成。"' 'CSV 表头下需要至少一行数据。' '行名过长，8 英寸画布没有足够空间绘制聚类树。'; do
  grep -qF "$message" <<<"$utf8" || fail "the UTF-8 page lacks $message"
done
utf8=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$source/packaging/spindrel-render.1" 2>&1)
grep -qF 'data.csv: CSV 表头下需要至少一行数据。' <<<"$utf8" || fail "the UTF-8 spindrel-render page lacks its example error"
# Every option the command offers is in its page.
for option in $("$build/spindrel-render" --help | grep -oE '^  (-o,)?--[a-z-]+' | sed 's/^ *-o,//'); do
  grep -qF -- "$option" <<<"$utf8" || fail "the spindrel-render page lacks $option"
done

# ---- the Debian package ------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/spindrel_*.deb)
info=$(dpkg-deb -I "$deb")
for field in 'Package: spindrel' 'Version: ' 'Architecture: amd64' 'Maintainer: ' 'Description: ' \
             'Homepage: '; do
  grep -q "^ $field" <<<"$info" || fail "missing control field: $field"$'\n'"$info"
done
depends=$(grep '^ Depends:' <<<"$info")
for needed in libqt6widgets6 libc6 fonts-wqy-microhei qt6-translations-l10n; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# The studio module is private: no maintainer scripts, no ldconfig.
! grep -Eq 'postinst|postrm|triggers' <<<"$info" || fail "maintainer scripts in the package: $info"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/spindrel ./usr/bin/spindrel-render \
            ./usr/lib/spindrel/modules/libspindrel-studio.so \
            ./usr/share/man/man1/spindrel-render.1.gz ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
            ./usr/share/man/man1/spindrel.1.gz ./usr/share/doc/spindrel/copyright \
            ./usr/share/doc/spindrel/changelog.gz ./usr/share/doc/spindrel/examples/sample.csv \
            ./usr/share/icons/hicolor/256x256/apps/spindrel.png \
            ./usr/share/icons/hicolor/scalable/apps/spindrel.svg; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done

# Hardening, read from the packaged binaries: PIE, RELRO bound at start-up, stack protector
# and fortified libc calls.
dpkg-deb -x "$deb" "$scratch/unpacked"
# The MIT licence of the root LICENSE file, under the name Debian gives it.
copyright=$scratch/unpacked/usr/share/doc/spindrel/copyright
awk '/^Files: \*$/ { f = 1 } f && /^License:/ { print; exit }' "$copyright" | grep -qx 'License: Expat' ||
  fail "the package's copyright does not give Spindrel's files the Expat (MIT) licence"
head -n 1 "$source/LICENSE" | grep -qx 'MIT License' || fail "LICENSE is not the MIT licence"
for binary in usr/bin/spindrel usr/bin/spindrel-render usr/lib/spindrel/modules/libspindrel-studio.so; do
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
