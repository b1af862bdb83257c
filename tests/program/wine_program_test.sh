#!/usr/bin/env bash
# Baulotse.exe end to end under Wine, as a user on a Windows machine without the app-window
# runtime meets it: in a fresh prefix (no runtime registered, no Edge), with a stand-in
# browser registered as the handler of http links and a stand-in user who reads and
# confirms the message boxes (tests/program/standin).
#
#   wine_program_test.sh BAULOTSE_EXE DESKTOP_STANDIN_EXE WORK_DIR
#
# 1. The program shows the notice about the missing runtime, then hands the start address
#    to the browser; through it the page, the ping, the tool check and the project list
#    answer with the token, and not without it.
# 2. With no handler for http links, the program ends with exit code 1 after the start-up
#    failure box, which shows the system's error but not the address with its token.
set -uo pipefail

if (($# != 3)); then
  echo "usage: $0 BAULOTSE_EXE DESKTOP_STANDIN_EXE WORK_DIR" >&2
  exit 2
fi
exe=$1
standin=$2
work=$3

source "$(dirname "${BASH_SOURCE[0]}")/wine_prefix.sh"
record=$work/address.txt

rm -rf "$work"
mkdir -p "$work"
trap stop_wine EXIT
fresh_prefix "$work" "$standin" "$record" || exit 1
log=$appdata/Baulotse/baulotse.log

# ---- 1. browser mode through the registered handler ---------------------------------------
"$wine" "$standin" boxes "$work/boxes-1.txt" 1 </dev/null >"$work/boxes-1.out" 2>&1 &
boxes=$!
"$wine" "$exe" </dev/null >"$work/program-1.out" 2>&1 &
program=$!

for ((i = 0; i < 1800; i++)); do
  [[ ! -s $record ]] || break
  sleep 0.1
done
url=$(head -n 1 "$record" 2>/dev/null | tr -d '\r')
if [[ $url =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]]; then
  port=${BASH_REMATCH[1]}
  token=${BASH_REMATCH[2]}
  pass "the stand-in browser got the start address"
else
  fail "the stand-in browser got no start address (record: '$url')"
  port=0
  token=none
fi

wait "$boxes" && pass "one message box" || fail "the stand-in user saw no message box"
expected="Die Windows-Komponente „Microsoft Edge WebView2“ fehlt.

Der Baulotse öffnet sich deshalb im Browser. Das Browserfenster bitte geöffnet lassen, solange du den Baulotsen nutzt.
----"
if [[ $(cat "$work/boxes-1.txt" 2>/dev/null) == "$expected" ]]; then
  pass "the notice about the missing runtime"
else
  fail "notice: $(cat "$work/boxes-1.txt" 2>/dev/null)"
fi

# get PATH [TOKEN]: status line and body of a GET, as the page asks.
get() {
  local headers=()
  [[ -z ${2:-} ]] || headers=(-H "X-Baulotse-Token: $2")
  curl -s --max-time 120 -o "$work/body" -w '%{http_code}' "${headers[@]}" \
    "http://127.0.0.1:$port$1"
}
expect() {
  local name=$1 status=$2 pattern=$3 got
  shift 3
  got=$(get "$@")
  if [[ $got == "$status" ]] && grep -qE "$pattern" "$work/body"; then
    pass "$name"
  else
    fail "$name: status $got, body $(head -c 300 "$work/body")"
  fi
}
if ((port != 0)); then
  expect "the page" 200 '<title>Baulotse</title>' /
  expect "the page's script" 200 'X-Baulotse-Token' /app.js
  expect "ping with the token" 200 '^\{"data":"ok"\}$' /api/ping "$token"
  expect "ping without the token" 403 'Nicht erlaubt' /api/ping
  expect "the tool check" 200 '^\{"data":\{' /api/tools "$token"
  # The built-in template server cannot be reached from here: the error carries WinHTTP's
  # text for its code, not only the number.
  got=$(get /api/template "$token")
  if grep -qE 'WinHttp[A-Za-z]+: [A-Z][a-z]+ [^(]*[a-z.] \([0-9]+\)' "$work/body"; then
    pass "the template error names WinHTTP's failure in words: $(grep -oE 'WinHttp[^)]*\)' "$work/body")"
  else
    fail "template: status $got, body $(head -c 300 "$work/body")"
  fi
  expect "the project list" 200 '^\{"data":\{.*"projects":\[' /api/projects "$token"
fi
if kill -0 "$program" 2>/dev/null; then
  pass "the program keeps running for the page"
else
  fail "the program ended early: $(cat "$work/program-1.out")"
fi
grep -q ' starting Baulotse 1.0.0$' "$log" 2>/dev/null && pass "the log" ||
  fail "no start line in $log"
if grep -q 'fatal' "$log" 2>/dev/null; then fail "fatal in the log: $(cat "$log")"; fi

# The watchdog would end it after three idle minutes; the test does not wait for that.
stop_wine
wait "$program" 2>/dev/null

# ---- 2. no handler for http links ---------------------------------------------------------
start_wine
wine_reg delete 'HKCR\http' /f || fail "could not remove the http handler"
: >"$log"
"$wine" "$standin" boxes "$work/boxes-2.txt" 2 </dev/null >"$work/boxes-2.out" 2>&1 &
boxes=$!
"$wine" "$exe" </dev/null >"$work/program-2.out" 2>&1
status=$?
wait "$boxes" && pass "two message boxes" || fail "the stand-in user did not see two boxes"
[[ $status == 1 ]] && pass "exit code 1" || fail "exit code $status, not 1"
box=$(sed -n '/^----$/,$p' "$work/boxes-2.txt" 2>/dev/null | sed '1d;$d')
if [[ $box == "Der Baulotse konnte nicht gestartet werden:

Browser konnte nicht geöffnet werden: ShellExecuteW: "?* ]]; then
  pass "the failure box names the system's error"
else
  fail "failure box: $box"
fi
if grep -q 'token\|127\.0\.0\.1' "$work/boxes-2.txt" "$log"; then
  fail "the start address reached the box or the log: $(cat "$work/boxes-2.txt" "$log")"
else
  pass "no start address in the box or the log"
fi
grep -q ' fatal: Browser konnte nicht geöffnet werden: ShellExecuteW: ' "$log" &&
  pass "the failure in the log" || fail "log: $(cat "$log")"

if ((failures > 0)); then
  echo "$failures check(s) failed; the prefix and records are in $work" >&2
  exit 1
fi
stop_wine
trap - EXIT
rm -rf "$work"
echo "all checks passed"
