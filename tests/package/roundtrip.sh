#!/usr/bin/env bash
# The Debian package's round trip on this machine (as root, as CI runs it): build the package
# from the build tree, check it with lintian (no error), desktop-file-validate, appstreamcli
# and systemd-analyze, install it with apt-get, run `sonavel --headless --import ...` as an
# unprivileged user with a one-item day (sound to a fakesink), check the play log row and that
# the data lives in the user's ~/.local/share/sonavel/, end it with SIGTERM, purge the package
# and check that nothing of it is left under /usr while the user's data stays.
#
#   tests/package/roundtrip.sh [build-dir]
#
# Every step is bounded by a timeout. Nothing is fetched but the package's dependencies that
# apt may lack; the program reaches no server (its database names none), writes no autostart
# entry and powers nothing off (its shutdown schedule is empty).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
user=sonavel-ci
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

step() { echo "== package: $*"; }
fail() {
  echo "package round trip FAILED: $*" >&2
  exit 1
}

work="$(mktemp -d /tmp/sonavel-package.XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' sonavel 2>/dev/null | grep -q 'ok installed'; then
    timeout 300 apt-get purge -y -qq sonavel >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "build"
deb="$(timeout 900 "$root/tools/build-deb.sh" "$build" | tail -n1)"
[ -f "$deb" ] || fail "no package was built"
echo "$deb"

step "lintian"
timeout 600 lintian --fail-on error "$deb" ||
  fail "lintian reports errors"

step "install"
DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq "$deb" >/dev/null ||
  fail "apt-get install"
for f in /usr/bin/sonavel /usr/lib/sonavel/Sonavel /usr/lib/sonavel/Update \
  /usr/lib/sonavel/SonavelOffice /usr/bin/sonavel-office \
  /usr/lib/sonavel/update.pub /usr/lib/sonavel/sqldrivers/libqsqlite.so \
  /usr/share/sonavel/schema.sql /usr/share/sonavel/sound.wav /usr/share/sonavel/none.bmp \
  /usr/share/applications/sonavel.desktop /usr/share/icons/hicolor/scalable/apps/sonavel.svg \
  /usr/share/metainfo/io.github.sonavel.sonavel.metainfo.xml /usr/share/man/man1/sonavel.1.gz \
  /usr/lib/systemd/user/sonavel.service /usr/share/polkit-1/rules.d/50-sonavel.rules \
  /usr/share/doc/sonavel/copyright; do
  [ -e "$f" ] || fail "$f is not installed"
done
getent group sonavel >/dev/null || fail "the group sonavel was not made"
timeout 60 desktop-file-validate /usr/share/applications/sonavel.desktop || fail "desktop entry"
timeout 120 appstreamcli validate --no-net --pedantic \
  /usr/share/metainfo/io.github.sonavel.sonavel.metainfo.xml || fail "AppStream metainfo"
if command -v systemd-analyze >/dev/null; then
  mkdir -p -m 700 "$work/verify-runtime"
  XDG_RUNTIME_DIR="$work/verify-runtime" timeout 60 systemd-analyze verify --user \
    /usr/lib/systemd/user/sonavel.service ||
    fail "systemd-analyze verify sonavel.service"
else
  echo "systemd-analyze is not installed: the user unit is not verified"
fi
timeout 30 sonavel --version | grep -q "Sonavel $(sed -n 's/^project(Sonavel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ||
  fail "sonavel --version"

step "a day as an unprivileged user"
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
home="$work/home"
runtime="$work/runtime"
portable="$work/portable"
mkdir -p "$home" "$runtime" "$portable/Data"
chmod 755 "$work"
chmod 700 "$runtime"
# A portable copy's database with a one-item day, to be brought in with --import.
"$build/tools/sonavel_mkdb" "$root/data/schema.sql" "$portable/Data/Data.db"
timeout 60 sox -n -r 44100 -c 1 "$portable/tone.wav" synth 0.5 sine 440
# Started right before midnight, the day would change under the test: wait for the new day.
for _ in $(seq 80); do
  [ "$(date +%H%M)" != "2359" ] && break
  sleep 1
done
start="$(date -d '+10 seconds' +%H:%M:%S)"
end="$(date -d '+15 seconds' +%H:%M:%S)"
sqlite3 "$portable/Data/Data.db" <<SQL
insert into _Group (uniqid, GroupName) values (1, 'package');
update _Parameter set ParaValue='0' where NM=1;
update _PlanWeeks set ugroup=1;
insert into _List (ugroup, name, stime, etime, ntype, playmode, value, Isetime)
  values (1, 'bell', '$start', '$end', 0, 1, '$portable/tone.wav', 0);
SQL
chown -R "$user": "$home" "$runtime" "$portable"
before="$(sha256sum <"$portable/Data/Data.db")"
log="$work/headless.log"
# setpriv starts the program in its own process (no fork), so that timeout's SIGTERM reaches it.
timeout 120 setpriv --reuid="$user" --regid="$user" --init-groups -- env -i HOME="$home" PATH=/usr/bin:/bin \
  XDG_RUNTIME_DIR="$runtime" SONAVEL_AUDIOSINK="fakesink sync=true" \
  sonavel --headless --import "$portable/Data/Data.db" 2>"$log" &
pid=$!
ended=0
for _ in $(seq 120); do
  if grep -q '日志: 结束 \[bell\]' "$log"; then
    ended=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
cat "$log"
[ "$ended" = 1 ] || fail "the item did not play to its end"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || fail "sonavel --headless ended with $rc"
grep -q '已退出.' "$log" || fail "no clean end"
db="$home/.local/share/sonavel/Data.db"
[ -f "$db" ] || fail "no database in ~/.local/share/sonavel"
[ "$(stat -c %U "$db")" = "$user" ] || fail "the database is not the user's"
[ "$(sqlite3 "$db" "select count(*) from _PlayLog where Kind=0 and ItemName='bell'")" = 1 ] ||
  fail "no play log row of the item"
[ "$(sha256sum <"$portable/Data/Data.db")" = "$before" ] || fail "--import changed its source"

step "purge"
files="$(dpkg-query -L sonavel)"
DEBIAN_FRONTEND=noninteractive timeout 300 apt-get purge -y -qq sonavel >/dev/null ||
  fail "apt-get purge"
left="$(find /usr /etc -iname '*sonavel*' 2>/dev/null || true)"
[ -z "$left" ] || fail "left after purge: $left"
while IFS= read -r f; do
  [ -n "$f" ] && [ ! -d "$f" ] && [ -e "$f" ] && fail "left after purge: $f"
done <<<"$files"
[ -f "$db" ] || fail "the purge removed the user's data"
step "passed"
