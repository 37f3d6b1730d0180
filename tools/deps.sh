#!/usr/bin/env bash
# tools/deps.sh SET...: installs the packages of the named sets of tools/packages that are not
# installed yet. It says which packages it will install, then runs apt-get update and apt-get
# install, through sudo when it is not root; -y only in CI (CI=true) or without a terminal.
# Without apt, or when sudo is missing or refuses, it names what to install and stops.
set -euo pipefail
case "${BASH_SOURCE[0]}" in
  */*) list="${BASH_SOURCE[0]%/*}/packages" ;;
  *) list=packages ;;
esac

wanted=()
for set in "$@"; do
  found=no
  while read -r name rest; do
    if [ "$name" = "$set:" ]; then
      read -r -a packages <<<"$rest"
      wanted+=("${packages[@]}")
      found=yes
    fi
  done <"$list"
  if [ "$found" = no ]; then
    echo "deps: no package set '$set' in $list" >&2
    exit 2
  fi
done

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "deps: this system has no apt (dpkg-query and apt-get); install these packages, or what" >&2
  echo "deps: your system calls them, then start again: ${wanted[*]}" >&2
  exit 1
fi

missing=()
for p in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)"
  case "$status" in
    ii*) ;;
    *) missing+=("$p") ;;
  esac
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
yes=()
if [ "${CI:-}" = true ] || ! [ -t 0 ]; then
  yes=(-y)
fi
as=()
if [ "$(id -u)" != 0 ]; then
  as=(sudo)
fi
# Unattended, apt's configuration questions take their defaults too.
if [ "${#yes[@]}" -gt 0 ]; then
  as+=(env DEBIAN_FRONTEND=noninteractive)
fi
install=(apt-get install "${yes[@]}" --no-install-recommends "${missing[@]}")
stop() {
  echo "deps: $1; run this as root, then start again:" >&2
  echo "  apt-get update && ${install[*]}" >&2
  exit 1
}
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null 2>&1 || stop "not root, and there is no sudo"
  sudo -v || stop "sudo refused"
fi
"${as[@]}" apt-get update || stop "apt-get update failed"
"${as[@]}" "${install[@]}" || stop "apt-get install failed"
