#!/usr/bin/env bash
# Runs one test process with a home of its own, so that no test touches the user's
# files and parallel tests share no settings file, token file or local socket.
set -eu
root=$(mktemp -d /tmp/kt.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/run" "$root/tmp"
chmod 0700 "$root/run"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp"
# No session bus: a test's notices never reach the desktop it runs on (a test that needs a bus
# starts its own).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/run/no-bus"
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$@"
