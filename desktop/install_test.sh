#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses what landed there, from
# outside the build tree: the programs run, the desktop entry names what was
# installed, and the manual page covers every command and option of the help.
#     install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
for file in bin/nimbrell bin/nimbrell-cli; do
  [ -f "$file" ] && [ -x "$file" ] || fail "$file is not an installed program"
done
for file in share/applications/nimbrell.desktop share/man/man1/nimbrell-cli.1; do
  [ -s "$file" ] || fail "$file was not installed"
done
for size in 256 128; do
  icon=share/icons/hicolor/${size}x${size}/apps/nimbrell.png
  [ -f "$icon" ] || fail "$icon was not installed"
  # The PNG's header chunk holds the width and height as 32-bit big-endian numbers.
  header=$(od -An -tx1 -j12 -N12 "$icon" | tr -d ' \n')
  expected=49484452$(printf '%08x%08x' "$size" "$size")
  [ "$header" = "$expected" ] || fail "$icon is not a ${size}×${size} PNG ($header)"
done

# The programs, found on the PATH as a user would find them, reach nothing in
# the build tree.
export PATH="$prefix/bin:$PATH"
[ "$(command -v nimbrell-cli)" = "$prefix/bin/nimbrell-cli" ] || fail "nimbrell-cli is not on the PATH"
got=$(nimbrell-cli --version)
[ "$got" = "nimbrell-cli $version" ] || fail "--version printed \"$got\""
listed=$(nimbrell-cli presets)
[ "$(printf '%s\n' "$listed" | wc -l)" -eq 30 ] || fail "presets listed $(printf '%s\n' "$listed" | wc -l) lines"
printf '%s\n' "$listed" | grep -q $'^archipelago.kesp\tArchipelago\tlandscape$' || fail "presets lacks Archipelago"
[ "$(nimbrell-cli presets calibration | head -n 1)" = "kesp 1" ] || fail "presets calibration is not a preset"
for program in bin/nimbrell bin/nimbrell-cli; do
  if readelf -d "$program" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$program still looks for libraries in $build"
  fi
done

entry=share/applications/nimbrell.desktop
grep -qx 'Exec=nimbrell %f' "$entry" || fail "$entry does not start the installed nimbrell"
grep -qx 'Icon=nimbrell' "$entry" || fail "$entry does not name the installed icon"
grep -qx 'Type=Application' "$entry" || fail "$entry is not an application's entry"

# Every command and option that --help names is on the manual page, which reads
# without a warning where groff is at hand.
page=share/man/man1/nimbrell-cli.1
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
grep -q "\"Nimbrell $version\"" <<<"$text" || fail "$page is not the page of version $version"
help=$(nimbrell-cli --help)
words=$(grep -oE '(^|[ [|])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
words+=$'\n'$(sed -n 's/^  \([a-z]\+\) .*/\1/p' <<<"$help")
for word in $words; do
  grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$text" || fail "$page does not mention $word, which --help names (add it to desktop/nimbrell-cli.1.in)"
done
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
fi
echo "installed into a temporary prefix: $(find . -type f | wc -l) files, all in place"
