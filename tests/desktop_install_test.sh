#!/usr/bin/env bash
# make install / make uninstall and the desktop entry they put in place, checked in a temporary
# HOME and prefix (never the user's folders): the entry validates, names every image type the
# viewer lists, makes GIO offer the program for JPEG files, starts the installed executable with
# a file name as one argument; the icons have their sizes; uninstall takes away exactly what
# install put there: its files, the desktop's MIME cache it made and the folders it made, so that
# the prefix is as it was before.
#
#   tests/desktop_install_test.sh SOURCE-DIR
. "$(dirname "$0")/support/shell_test.sh"

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export XDG_DATA_HOME=$tmp/home/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

# The entry is named after the program's identifier, so that desktops match its windows to it.
app_id=$(sed -n 's/.*"programIdentifier": *"\([^"]*\)".*/\1/p' "$src/tests/data/shared_rules.json")
[ -n "$app_id" ] || { echo "FAIL: no programIdentifier in tests/data/shared_rules.json"; exit 1; }
sizes=(16 24 32 48 64 128 256 512)
ours() { # the files an install into $1 owns
  echo "$1/bin/yarvo-viewer"
  echo "$1/share/applications/$app_id.desktop"
  for s in "${sizes[@]}"; do echo "$1/share/icons/hicolor/${s}x$s/apps/$app_id.png"; done
}
gio_lists_us() { # $1: data folders searched, $2: MIME type
  local listed
  listed=$(XDG_DATA_DIRS="$1" gio mime "$2" 2>/dev/null)
  grep -qx "[[:space:]]*$app_id.desktop" <<< "$listed"
}

# A prefix with characters that need quoting in a desktop entry, holding files of other programs.
prefix="$tmp/my prefix \$HOME \"q\" back\\slash"
mkdir -p "$prefix/bin" "$prefix/share/applications" "$prefix/share/icons/hicolor/48x48/apps"
echo other > "$prefix/bin/other-tool"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other-tool\nMimeType=image/png;\n' \
  > "$prefix/share/applications/other.desktop"
echo other > "$prefix/share/icons/hicolor/48x48/apps/other.png"
others=$(cd "$prefix" && find . -type f | sort)
before=$(cd "$prefix" && find . | sort)

if ! "$src/tools/install.sh" install "$prefix" "$tmp/build/yarvo-viewer" > "$tmp/install.log" 2>&1; then
  fail "install into a prefix with spaces, quotes, \$ and a backslash"; cat "$tmp/install.log"
fi
while IFS= read -r f; do [ -f "$f" ] || fail "not installed: $f"; done < <(ours "$prefix")
cmp -s "$tmp/build/yarvo-viewer" "$prefix/bin/yarvo-viewer" || fail "installed executable differs"
[ -x "$prefix/bin/yarvo-viewer" ] || fail "installed executable cannot be run"

desktop=$prefix/share/applications/$app_id.desktop
desktop-file-validate "$desktop" > "$tmp/validate.log" 2>&1 && ! [ -s "$tmp/validate.log" ] ||
  { fail "desktop-file-validate"; cat "$tmp/validate.log"; }

# Every image extension the viewer lists, with the type the desktop knows it by; where the
# system's MIME database has the extension, it must agree.
mime_types=$(sed -n 's/^MimeType=//p' "$desktop")
while read -r ext type; do
  case ";$mime_types" in *";$type;"*) ;; *) fail ".$ext: $type missing from MimeType" ;; esac
  known=$(grep -i ":\*\.$ext\$" /usr/share/mime/globs2 2>/dev/null | cut -d: -f2 | head -1)
  [ -z "$known" ] || [ "$known" = "$type" ] || fail ".$ext: the MIME database says $known, not $type"
done <<'EOF'
jpg image/jpeg
jpeg image/jpeg
png image/png
gif image/gif
webp image/webp
bmp image/bmp
svg image/svg+xml
avif image/avif
ico image/vnd.microsoft.icon
heic image/heif
heif image/heif
tif image/tiff
tiff image/tiff
cr2 image/x-canon-cr2
nef image/x-nikon-nef
dng image/x-adobe-dng
arw image/x-sony-arw
orf image/x-olympus-orf
raf image/x-fuji-raf
rw2 image/x-panasonic-rw2
pef image/x-pentax-pef
srw image/x-samsung-srw
EOF

for type in image/jpeg image/tiff image/x-nikon-nef; do
  gio_lists_us "$prefix/share:/usr/share" "$type" || fail "gio mime $type does not list $app_id.desktop"
done

# Opening a file from the desktop starts the installed executable with the path as one argument.
photo="$tmp/holiday photos/a \"b\" \$c.jpg"
mkdir -p "$(dirname "$photo")" && : > "$photo"
XDG_DATA_DIRS="$prefix/share:/usr/share" gio launch "$desktop" "$photo" > "$tmp/launch.log" 2>&1 ||
  { fail "gio launch"; cat "$tmp/launch.log"; }
for _ in $(seq 1 200); do [ -e "$tmp/count" ] && break; sleep 0.05; done
[ "$(received_count)" = 1 ] && [ "$(received_args)" = "$photo" ] ||
  fail "launched with [$(received_args)], expected [$photo]"

for s in "${sizes[@]}"; do
  icon=$prefix/share/icons/hicolor/${s}x$s/apps/$app_id.png
  [ "$(vipsheader -f width "$icon" 2>/dev/null)x$(vipsheader -f height "$icon" 2>/dev/null)" = "${s}x$s" ] ||
    fail "icon $s x $s has another size"
  [ "$(vipsheader -f bands "$icon" 2>/dev/null)" = 4 ] || fail "icon $s x $s has no transparency"
done

"$src/tools/install.sh" uninstall "$prefix" > "$tmp/uninstall.log" 2>&1 || fail "uninstall"
while IFS= read -r f; do [ ! -e "$f" ] || fail "left after uninstall: $f"; done < <(ours "$prefix")
left=$(cd "$prefix" && find . -type f | sort)
[ "$left" = "$others" ] || fail "uninstall left or touched files: [$left] vs [$others]"
after=$(cd "$prefix" && find . | sort)
[ "$after" = "$before" ] || fail "uninstall left folders: [$after] vs [$before]"
gio_lists_us "$prefix/share:/usr/share" image/jpeg && fail "gio mime image/jpeg still lists $app_id.desktop"

# Refused prefixes write nothing.
for bad in "relative/prefix" "$tmp/100%"; do
  if "$src/tools/install.sh" install "$bad" "$tmp/build/yarvo-viewer" > /dev/null 2>&1; then
    fail "install into \"$bad\" was accepted"
  fi
done
[ ! -e "$tmp/100%" ] || fail "a refused prefix was written to"

# The Makefile's targets: PREFIX defaults to ~/.local, which the desktop searches by itself.
home_before=$(find "$HOME/.local" | sort)
make -s -C "$src" -o build install BUILD="$tmp/build" > "$tmp/make.log" 2>&1 ||
  { fail "make install"; cat "$tmp/make.log"; }
while IFS= read -r f; do [ -f "$f" ] || fail "make install: missing $f"; done < <(ours "$HOME/.local")
gio_lists_us /usr/share image/png ||
  fail "after make install, gio mime image/png does not list $app_id.desktop"
make -s -C "$src" uninstall > "$tmp/make.log" 2>&1 || { fail "make uninstall"; cat "$tmp/make.log"; }
home_after=$(find "$HOME/.local" | sort)
[ "$home_after" = "$home_before" ] || fail "make uninstall left [$(comm -13 <(echo "$home_before") <(echo "$home_after"))]"
# Installing twice into the same prefix and uninstalling once still leaves it as it was.
for _ in 1 2; do
  "$src/tools/install.sh" install "$prefix" "$tmp/build/yarvo-viewer" > "$tmp/install.log" 2>&1 || fail "install again"
done
"$src/tools/install.sh" uninstall "$prefix" > "$tmp/uninstall.log" 2>&1 || fail "uninstall again"
[ "$(cd "$prefix" && find . | sort)" = "$before" ] || fail "install twice, uninstall once: prefix not as before"

# A staging install for packaging: every file under DESTDIR, the entry naming the final place.
make -s -C "$src" -o build install BUILD="$tmp/build" PREFIX=/usr DESTDIR="$tmp/stage" \
  > "$tmp/make.log" 2>&1 || { fail "make install DESTDIR="; cat "$tmp/make.log"; }
while IFS= read -r f; do [ -f "$tmp/stage$f" ] || fail "DESTDIR install: missing $tmp/stage$f"; done < <(ours /usr)
[ "$(find "$tmp/stage" -type f | wc -l)" = "$(ours /usr | wc -l)" ] || fail "DESTDIR install wrote other files"
grep -qx 'Exec="/usr/bin/yarvo-viewer" %F' "$tmp/stage/usr/share/applications/$app_id.desktop" ||
  fail "DESTDIR install: Exec does not name /usr/bin/yarvo-viewer"

finish "desktop install"
