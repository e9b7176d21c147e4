#!/usr/bin/env bash
# Installs the built program into a scratch DESTDIR and builds the Debian package, and checks
# what each holds. Run by CTest from the build folder.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr/local >/dev/null
(cd "$scratch/root" && find . -type f | sort) >"$scratch/files"

expected=(./usr/local/bin/spindrel ./usr/local/lib/spindrel/libspindrel-studio.so
          ./usr/local/share/applications/spindrel.desktop
          ./usr/local/share/icons/hicolor/scalable/apps/spindrel.svg)
for side in 16 22 24 32 48 64 128 256 512; do
  expected+=(./usr/local/share/icons/hicolor/${side}x${side}/apps/spindrel.png)
done
printf '%s\n' "${expected[@]}" | sort >"$scratch/want"
diff -u "$scratch/want" "$scratch/files"

desktop-file-validate "$scratch/root/usr/local/share/applications/spindrel.desktop"
file "$scratch/root/usr/local/share/icons/hicolor/512x512/apps/spindrel.png" | grep -q '512 x 512'
"$scratch/root/usr/local/bin/spindrel" -h | grep -qx 'SpindrelGUI.exe input.csv output.pdf'

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/spindrel_*.deb)
info=$(dpkg-deb -I "$deb")
for field in 'Package: spindrel' 'Version: ' 'Architecture: amd64' 'Maintainer: ' 'Description: '; do
  grep -q "^ $field" <<<"$info" || { echo "missing control field: $field"; echo "$info"; exit 1; }
done
depends=$(grep '^ Depends:' <<<"$info")
for needed in libqt6widgets6 libc6 fonts-wqy-microhei; do
  grep -q "$needed" <<<"$depends" || { echo "Depends lacks $needed: $depends"; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/spindrel ./usr/lib/spindrel/libspindrel-studio.so \
            ./usr/share/applications/spindrel.desktop \
            ./usr/share/icons/hicolor/256x256/apps/spindrel.png \
            ./usr/share/icons/hicolor/scalable/apps/spindrel.svg; do
  grep -q " $path\$" <<<"$contents" || { echo "package lacks $path"; exit 1; }
done
echo "install and package contents as expected"
