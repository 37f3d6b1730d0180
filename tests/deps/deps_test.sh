#!/usr/bin/env bash
# tools/deps.sh against stand-ins for dpkg-query, apt-get, sudo and id on a PATH of their own:
# what it runs and what it says, for each kind of machine. Nothing is installed.
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# Stand-ins: each logs its call to $work/log. dpkg-query knows the packages in $INSTALLED;
# sudo answers -v as $SUDO says and runs the rest; id -u prints $AS_UID.
mkdir -p "$work/full" "$work/nosudo" "$work/noapt"
cat >"$work/full/dpkg-query" <<'STUB'
#!/bin/bash
echo "dpkg-query $*" >>"$LOG"
for p in $INSTALLED; do [ "$p" = "${!#}" ] && { printf 'ii '; exit 0; }; done
exit 1
STUB
cat >"$work/full/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$LOG"
STUB
cat >"$work/full/sudo" <<'STUB'
#!/bin/bash
echo "sudo $*" >>"$LOG"
if [ "$1" = -v ]; then [ "$SUDO" = yes ]; exit; fi
exec "$@"
STUB
cat >"$work/full/id" <<'STUB'
#!/bin/bash
echo "$AS_UID"
STUB
chmod +x "$work/full/"*
ln -s /usr/bin/env "$work/full/env"
for f in dpkg-query apt-get id env; do ln -s "$work/full/$f" "$work/nosudo/$f"; done
for f in id env; do ln -s "$work/full/$f" "$work/noapt/$f"; done

# check NAME DIR UID SUDO INSTALLED TTY CI EXPECTED_STATUS EXPECTED_LOG EXPECTED_STDERR_PART
check() {
  local name="$1" dir="$2" uid="$3" sudo="$4" installed="$5" tty="$6" ci="$7"
  local want_status="$8" want_log="$9" want_err="${10}"
  : >"$work/log"
  local cmd="PATH='$work/$dir' LOG='$work/log' AS_UID=$uid SUDO=$sudo INSTALLED='$installed' CI='$ci' /bin/bash '$script' run"
  local status
  if [ "$tty" = yes ]; then
    script -qec "$cmd 2>'$work/err'" /dev/null >"$work/out" </dev/null
    status=$?
  else
    bash -c "$cmd" >"$work/out" 2>"$work/err" </dev/null
    status=$?
  fi
  local log
  log="$(grep -v '^dpkg-query' "$work/log")"
  local said
  said="$(cat "$work/out" "$work/err")"
  local heard=yes
  if [ -z "$want_err" ]; then
    [ -z "$said" ] || heard=no
  else
    case "$said" in *"$want_err"*) ;; *) heard=no ;; esac
  fi
  if [ "$status" != "$want_status" ] || [ "$log" != "$want_log" ] || [ "$heard" = no ]; then
    echo "FAIL: $name: status $status (want $want_status)"
    echo "  ran:  $log"
    echo "  want: $want_log"
    echo "  said: $said"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

all="cmake ninja-build g++ libasound2-dev"
some="cmake g++"
y="apt-get install -y --no-install-recommends ninja-build libasound2-dev"
check "all installed: nothing runs" full 0 yes "$all" no "" 0 "" ""
check "root without a terminal: -y" full 0 yes "$some" no "" 0 \
  "apt-get update
$y" "deps: installing ninja-build libasound2-dev"
check "root at a terminal: asks" full 0 yes "$some" yes "" 0 \
  "apt-get update
apt-get install --no-install-recommends ninja-build libasound2-dev" "installing ninja-build"
check "CI at a terminal: -y" full 0 yes "$some" yes true 0 \
  "apt-get update
$y" "installing ninja-build"
check "a user: through sudo" full 1000 yes "$some" no "" 0 \
  "sudo -v
sudo env DEBIAN_FRONTEND=noninteractive apt-get update
apt-get update
sudo env DEBIAN_FRONTEND=noninteractive $y
$y" "installing ninja-build"
check "a user, sudo refuses: the command, and stop" full 1000 no "$some" no "" 1 \
  "sudo -v" "  apt-get update && $y"
check "a user without sudo: the command, and stop" nosudo 1000 yes "$some" no "" 1 \
  "" "  apt-get update && $y"
check "no apt: the packages named, and stop" noapt 0 yes "" no "" 1 \
  "" "cmake ninja-build g++ libasound2-dev"
if PATH="$work/full" LOG="$work/log" AS_UID=0 /bin/bash "$script" run nothing 2>"$work/err"; then
  echo "FAIL: an unknown set is taken"
  failures=$((failures + 1))
else
  echo "ok: an unknown set is refused"
fi
exit $((failures > 0))
