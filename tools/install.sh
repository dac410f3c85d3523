#!/usr/bin/env bash
# Puts the viewer where desktops look for programs, or takes it away again:
#
#   tools/install.sh install   PREFIX BUILT-EXECUTABLE
#   tools/install.sh uninstall PREFIX
#
# Installed: PREFIX/bin/yarvo-viewer, PREFIX/share/applications/com.yarvo.viewer.desktop (the
# image types it opens, so that it appears in the file manager's "Open With" list) and the icon
# in the hicolor theme at the usual sizes, made from the program's logo. The folders an install
# makes and the desktop's MIME cache, when the install made it, are listed in
# PREFIX/lib/yarvo-viewer/install-record; uninstall takes the files away, refreshes the desktop's
# caches, and then takes away that MIME cache and those folders that are left empty. DESTDIR, when set,
# is put before every path written (for packaging); the desktop entry still names PREFIX then,
# no record is written and the desktop's caches are left alone.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
app_id=com.yarvo.viewer
icon_sizes=(16 24 32 48 64 128 256 512)

usage() {
  echo "usage: $0 install PREFIX BUILT-EXECUTABLE | uninstall PREFIX" >&2
  exit 2
}

[ $# -ge 2 ] || usage
action=$1
prefix=$2
case $prefix in
  /*) ;;
  *) echo "$0: PREFIX must be an absolute path (got \"$prefix\")" >&2; exit 2 ;;
esac
# GLib looks for the Exec key's program before it undoes "%%", so a "%" in the path would hide
# the entry from every GLib-based desktop.
case $prefix in
  *$'\n'* | *%*) echo "$0: PREFIX must contain neither a line break nor \"%\"" >&2; exit 2 ;;
esac
prefix=${prefix%/}  # "/" becomes "", so that paths below never start with "//"
root=${DESTDIR:-}

bin_path=$prefix/bin/yarvo-viewer
desktop_path=$prefix/share/applications/$app_id.desktop
icon_path() { echo "$prefix/share/icons/hicolor/$1x$1/apps/$app_id.png"; }
record_path=$prefix/lib/yarvo-viewer/install-record
mime_cache=$prefix/share/applications/mimeinfo.cache

installed_files() {
  echo "$bin_path"
  echo "$desktop_path"
  for s in "${icon_sizes[@]}"; do icon_path "$s"; done
}

# The executable's path as one argument of a desktop entry's Exec key: quoted, with the
# characters that are special inside quotes escaped, and then every backslash doubled once more
# because the key's value is itself an escaped string.
exec_argument() {
  local v=$1
  v=${v//\\/\\\\}
  v=${v//\"/\\\"}
  v=${v//\`/\\\`}
  v=${v//\$/\\\$}
  v=${v//\\/\\\\}
  printf '"%s"' "$v"
}

# A plain string value of a desktop entry: only backslashes are escaped.
string_value() {
  printf '%s' "${1//\\/\\\\}"
}

write_desktop_entry() {
  local out=$1 exec tryexec line
  exec=$(exec_argument "$bin_path")
  tryexec=$(string_value "$bin_path")
  while IFS= read -r line; do
    line=${line//@EXEC@/"$exec"}
    line=${line//@TRYEXEC@/"$tryexec"}
    printf '%s\n' "$line"
  done < "$here/data/$app_id.desktop.in" > "$out"
}

# The logo made square (transparent margins) and scaled to each icon size, from its full-size
# picture (the page's own copy is only as large as the empty screen draws it).
make_icons() {
  local dir=$1 logo=$here/data/logo.png w h side
  w=$(vipsheader -f width "$logo")
  h=$(vipsheader -f height "$logo")
  side=$(( w > h ? w : h ))
  vips gravity "$logo" "$dir/square.v" centre "$side" "$side" \
    --extend background --background "0 0 0 0"
  for s in "${icon_sizes[@]}"; do
    vips thumbnail "$dir/square.v" "$dir/$s.png" "$s" --height "$s"
  done
}

# Lets the desktop see the change at once: the MIME-type index of the applications folder, and
# the icon cache if the theme folder already has one (a stale cache would hide the new icon).
refresh_desktop() {
  [ -z "$root" ] || return 0
  local apps=$prefix/share/applications hicolor=$prefix/share/icons/hicolor
  if [ -d "$apps" ] && command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
  fi
  if [ -f "$hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t -f "$hicolor" || true
  fi
}

# The folders that writing the installed files and the record would make, each once.
missing_folders() {
  local f dir
  { installed_files; echo "$record_path"; } | while IFS= read -r f; do
    dir=$(dirname "$f")
    while [ -n "$dir" ] && [ "$dir" != / ] && [ ! -d "$dir" ]; do
      echo "folder $dir"
      dir=$(dirname "$dir")
    done
  done | sort -u
}

# Takes away what a copy of the record lists: the MIME cache (the folder was read without it
# before), then the folders that are left empty, the deepest first.
remove_recorded() {
  local record=$1 path
  if grep -qxF "cache $mime_cache" "$record" && [ -f "$mime_cache" ]; then
    rm -f "$mime_cache" && echo "Removed $mime_cache"
  fi
  sed -n 's/^folder //p' "$record" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- |
    while IFS= read -r path; do
      rmdir "$path" 2>/dev/null && echo "Removed $path/" || true
    done
}

# Says so when the desktop would not look in PREFIX/share by itself.
hint_data_dirs() {
  local share=$prefix/share dir
  local IFS=:
  for dir in ${XDG_DATA_HOME:-$HOME/.local/share} ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}; do
    [ "${dir%/}" = "$share" ] && return 0
  done
  echo "Note: $share is not among the folders the desktop searches;"
  echo "      add it to XDG_DATA_DIRS in your session for the menu entry and \"Open With\"."
}

case $action in
  install)
    [ $# -eq 3 ] || usage
    binary=$3
    [ -x "$binary" ] || { echo "$0: no built executable at $binary" >&2; exit 1; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    write_desktop_entry "$work/$app_id.desktop"
    make_icons "$work"
    if [ -z "$root" ]; then
      # Kept from an earlier install into the same prefix: what it made is still ours.
      { [ ! -f "$record_path" ] || cat "$record_path"
        missing_folders
        [ -e "$mime_cache" ] || echo "cache $mime_cache"
      } | sort -u > "$work/record"
    fi
    install -D -m 0755 "$binary" "$root$bin_path"
    install -D -m 0644 "$work/$app_id.desktop" "$root$desktop_path"
    for s in "${icon_sizes[@]}"; do
      install -D -m 0644 "$work/$s.png" "$root$(icon_path "$s")"
    done
    [ -n "$root" ] || install -D -m 0644 "$work/record" "$record_path"
    refresh_desktop
    installed_files | while IFS= read -r f; do echo "Installed $root$f"; done
    [ -n "$root" ] || hint_data_dirs
    ;;
  uninstall)
    [ $# -eq 2 ] || usage
    while IFS= read -r f; do
      if [ -e "$root$f" ] || [ -L "$root$f" ]; then
        rm -f "$root$f"
        echo "Removed $root$f"
      fi
    done < <(installed_files)
    refresh_desktop
    if [ -z "$root" ] && [ -f "$record_path" ]; then
      work=$(mktemp -d)
      trap 'rm -rf "$work"' EXIT
      cp "$record_path" "$work/record"
      rm -f "$record_path"
      remove_recorded "$work/record"
    fi
    ;;
  *) usage ;;
esac
