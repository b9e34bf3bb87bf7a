#!/usr/bin/env bash
# Runs a test with its configuration folder on a small file system of its own (a tmpfs in a
# private mount namespace, gone when the test ends), so that it can fill the disk. Needs root
# or user namespaces; without them the test runs without KORVEL_SMALL_DISK and skips.
set -eu
folder="${TMPDIR:-/tmp}/small-disk"
mkdir -p "$folder"
mount_and_run='mount -t tmpfs -o size=256k,mode=0700 tmpfs "$0" && export XDG_CONFIG_HOME="$0" KORVEL_SMALL_DISK="$0" && exec "$@"'
for flags in "--mount" "--mount --map-root-user"; do
  # shellcheck disable=SC2086
  if unshare $flags true 2>/dev/null; then
    exec unshare $flags --propagation private sh -c "$mount_and_run" "$folder" "$@"
  fi
done
echo "small_disk.sh: no mount namespace (needs root or user namespaces)" >&2
exec "$@"
