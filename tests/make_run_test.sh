#!/usr/bin/env bash
# make run hands ARGS to the program as one argument, exactly as written, and no argument at all
# when ARGS is empty. A stand-in program records what it receives; the build step is skipped.
#
#   tests/make_run_test.sh SOURCE-DIR
. "$(dirname "$0")/support/shell_test.sh"

run() { # make run with the given ARGS (none when called without an argument)
  rm -f "$tmp/count" "$tmp/args"
  DISPLAY=:99 make -s -C "$src" -o build run BUILD="$tmp/build" ${1+"ARGS=$1"} > "$tmp/make.log" 2>&1 ||
    { fail "make run ${1+ARGS=$1}"; cat "$tmp/make.log"; }
}

for path in \
  "/photos/with spaces/photo.jpg" \
  "/photos/  two  spaces  /x.jpg" \
  "/photos/it's \"quoted\".jpg" \
  "/photos/\$HOME \$(id) \`id\` %s.jpg" \
  "/photos/back\\slash;&|*?.jpg" \
  "/photos/été ñ.jpg"; do
  run "$path"
  [ "$(received_count)" = 1 ] || fail "[$path] reached the program as $(received_count) arguments"
  [ "$(received_args)" = "$path" ] || fail "[$path] reached the program as [$(received_args)]"
done

run
[ "$(received_count)" = 0 ] || fail "make run without ARGS passed $(received_count) arguments"
run ""
[ "$(received_count)" = 0 ] || fail "make run ARGS= passed $(received_count) arguments"

finish "make run"
