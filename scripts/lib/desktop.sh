# shellcheck shell=bash
# Sourced by the scripts that start the real program on a virtual X server
# (smoke-installed, screenshots). Every program run gets fresh user folders, so that it
# never touches the real user's settings, token or single-instance endpoint, and two runs
# share nothing. Everything started here is ended by desktop_end (set as the EXIT trap).

desktop_dir=$(mktemp -d /tmp/kdesk.XXXXXX)
desktop_pids=()

desktop_end() {
  local pid
  for pid in "${desktop_pids[@]}"; do
    desktop_stop "$pid"
  done
  rm -rf "$desktop_dir"
}
trap desktop_end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Ends one process started here: TERM, then KILL when it is still there after 5 s.
desktop_stop() {
  local pid=$1 waited=0
  kill -TERM "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Fresh HOME, XDG folders (runtime folder 0700) and a short TMPDIR, named NAME under this
# script's folder; proxies and the desktop session's variables are cleared.
desktop_fresh_user() {
  local user_dir="$desktop_dir/$1"
  mkdir -p "$user_dir/home/.config" "$user_dir/home/.local/share" "$user_dir/home/.cache" \
    "$user_dir/home/.local/state" "$user_dir/run" "$user_dir/tmp"
  chmod 0700 "$user_dir/run"
  export HOME="$user_dir/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
  export XDG_RUNTIME_DIR="$user_dir/run" TMPDIR="$user_dir/tmp"
  unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME
  export QT_QPA_PLATFORM=xcb
}

# Starts Xvfb on a display that it picks itself and exports DISPLAY.
desktop_start_x() {
  local display_file="$desktop_dir/display" waited=0
  command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing (scripts/setup installs it)" >&2; return 1; }
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$display_file" 2>"$desktop_dir/xvfb.log" &
  desktop_pids+=("$!")
  while [ ! -s "$display_file" ]; do
    if [ "$waited" -ge 100 ]; then
      echo "$0: Xvfb did not start within 10 s:" >&2
      cat "$desktop_dir/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  DISPLAY=":$(head -n 1 "$display_file")"
  export DISPLAY
}

# desktop_wait_window PID PATTERN SECONDS: prints the id of a shown window whose name matches
# the extended regular expression PATTERN. Fails when process PID ends first or time runs out.
desktop_wait_window() {
  local pid=$1 pattern=$2 deadline=$((SECONDS + $3)) ids
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ids=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null) && [ -n "$ids" ]; then
      head -n 1 <<<"$ids"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$0: the program ended before a window \"$pattern\" appeared" >&2
      return 1
    fi
    sleep 0.2
  done
  echo "$0: no window \"$pattern\" within $3 s" >&2
  return 1
}
