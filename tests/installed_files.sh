#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks what the desktop needs: the program's
# icon in the hicolor theme (SVG and every PNG size, each of its own size) and a valid desktop
# entry that names it.
#   installed_files.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "installed_files: FAILED: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
icons=$prefix/share/icons/hicolor
[ -f "$icons/scalable/apps/korvel-gui.svg" ] || fail "no scalable icon"
grep -q '<svg' "$icons/scalable/apps/korvel-gui.svg" || fail "the scalable icon is no SVG"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/korvel-gui.png
  [ -f "$png" ] || fail "no icon of $size px"
  kind=$(file -b "$png")
  case "$kind" in
    "PNG image data, $size x $size,"*) ;;
    *) fail "$png: $kind" ;;
  esac
done

entry=$prefix/share/applications/korvel-gui.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx 'Icon=korvel-gui' "$entry" || fail "the desktop entry does not name the icon korvel-gui"
echo "installed_files: ok"
