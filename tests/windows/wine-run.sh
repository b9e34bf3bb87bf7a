#!/usr/bin/env bash
# Runs one Windows program under Wine, headless, in a Wine prefix of its own (a copy of a
# prefix made once), so that tests side by side share no user folders, settings, token files
# or local endpoints. The cross build's test emulator; scripts/windows-check sets the two
# variables:
#   KORVEL_WINE_TEMPLATE   a prefix that wineboot has made
#   KORVEL_WINE_PATH       Windows' PATH for the DLLs (Qt, libcurl, the compiler's runtime)
# and a test may set KORVEL_WINEDEBUG (Wine's debug channels, none by default).
#   wine-run.sh PROGRAM.exe [ARGS...]
set -eu
work=$(mktemp -d "${TMPDIR:-/tmp}/kw.XXXXXX")
cleanup() {
  WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Linked, not copied (the prefix's system folder holds some 600 MB that Wine only reads); the
# registry files, which Wine writes, are copied.
cp -al "$KORVEL_WINE_TEMPLATE" "$work/prefix"
for hive in "$KORVEL_WINE_TEMPLATE"/*.reg; do
  cp --remove-destination "$hive" "$work/prefix/"
done
unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY \
  no_proxy NO_PROXY
export WINEPREFIX="$work/prefix" WINEDEBUG="${KORVEL_WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEPATH="$KORVEL_WINE_PATH" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Without a console window Qt sends its messages and Qt Test its results to the debugger's
# output; this sends them to the terminal, where ctest reads them.
export QT_FORCE_STDERR_LOGGING=1
# Wine keeps this machine's QT_ variables from Windows programs and hands them WINEQT_ ones
# under the plain name.
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')
# A Qt Test program that has printed all its results but has not ended LINGER_S seconds later
# fails here at once, instead of holding the run until its bound (once a thread-local object's
# destructor at a thread's end left winpthreads' thread-key lock held, and the program's end
# waited for it).
LINGER_S=30
output="$work/output"
: >"$output"
/usr/lib/wine/wine64 "$@" > >(tee -a "$output") 2>&1 &
program=$!
finished_at=""
while kill -0 "$program" 2>/dev/null; do
  if [ -z "$finished_at" ] && grep -q '^\*\*\*\*\*\*\*\*\* Finished testing of' "$output"; then
    finished_at=$SECONDS
  fi
  if [ -n "$finished_at" ] && [ $((SECONDS - finished_at)) -ge "$LINGER_S" ]; then
    echo "wine-run: $(basename "$1") printed all its results but had not ended ${LINGER_S} s later: a fault" >&2
    kill "$program" 2>/dev/null || true
    exit 1
  fi
  sleep 1
done
status=0
wait "$program" || status=$?
exit "$status"
