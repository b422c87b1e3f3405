#!/usr/bin/env bash
# Tries the program as a user would, with real applications and compositors:
#   x11     under a private Xvfb with openbox: rich text copied out of Firefox
#           ESR and LibreOffice Writer is captured; taken back (undo) it is
#           served byte for byte (xclip -o before and after); pasted into
#           Writer, mousepad and FeatherPad its text arrives whole.
#   sway    headless sway: the back end chosen, a wl-copy captured, Take read
#           back with wl-paste, the picker opens, a paste into foot; the
#           page copied out of Firefox on Wayland and taken back; a copy
#           out of FeatherPad on Wayland kept when it ends.
#   kwin    kwin_wayland --virtual: the same, Firefox on XWayland.
#   mutter  mutter --headless (no data-control): the program says so and
#           falls back to XWayland (or exits with its message), never hangs.
# Usage: scripts/try_apps.sh [--program PATH] [x11|sway|kwin|mutter ...]
# (all four by default). Applications not installed are skipped with a
# message; none of them is needed by the build or by CI. Not for CI: the
# trials take minutes and the applications are heavy.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/vellichorandium
if [[ ${1:-} == --program ]]; then
  program=$(realpath "$2")
  shift 2
fi
[[ -x $program ]] || { echo "no program at $program: build it first (scripts/build.sh)" >&2; exit 2; }
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(x11 sway kwin mutter)

fail=0
ok() { echo "ok: $*"; }
failed() { echo "FAIL: $*"; fail=1; }
skip() { echo "skip: $*"; }
have() { command -v "$1" >/dev/null 2>&1; }

# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  local n=$(($1 * 10))
  shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

status() { "$program" status 2>/dev/null; }
history_is() { [[ $(status) == *", $1 history item"* ]]; }

# A trial page: bold, a link, a table, non-ASCII text.
write_page() {
  cat >"$1" <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Trial page</title></head>
<body>
<p>Plain start <b>bold word</b> and <a href="https://example.org/x?a=1&amp;b=2">a link</a>; non-ASCII: Grüße, naïve café, Ελληνικά, 日本語, emoji 😀.</p>
<table border="1"><tr><th>Name</th><th>Wert</th></tr><tr><td>Ä</td><td>1 &lt; 2</td></tr><tr><td>ß</td><td>€ 3</td></tr></table>
<p>Last line.</p>
</body></html>
EOF
}

# ---------------------------------------------------------------- X11 ----

# save_x11 DIR: the clipboard's targets and its text, HTML and RTF as bytes.
save_x11() {
  mkdir -p "$1"
  xclip -o -selection clipboard -t TARGETS >"$1/targets" 2>/dev/null
  local t
  for t in UTF8_STRING text/html text/rtf; do
    rm -f "$1/$t"
    grep -qx "$t" "$1/targets" && xclip -o -selection clipboard -t "$t" >"$1/${t//\//_}" 2>/dev/null
  done
}

# window NAME-REGEX [--class]: the id of the first visible window so named.
window() { xdotool search --onlyvisible ${2:---name} "$1" 2>/dev/null | head -n1; }
wait_window() { # NAME-REGEX [--class]; 60 s at most
  local w=
  for _ in $(seq 1 300); do w=$(window "$@"); [[ -n $w ]] && break; sleep 0.2; done
  echo "$w"
}

# keys WINDOW KEY...: focus the window and press the keys in turn.
keys() {
  local w=$1
  shift
  xdotool windowactivate --sync "$w" >/dev/null 2>&1 || xdotool windowfocus --sync "$w"
  sleep 0.5
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.4
  done
}

items() { status | sed -n 's/.*, \([0-9]*\) history item.*/\1/p'; }
more_items_than() { [[ $(items) -gt $1 ]]; }

# copy_from_app NAME WINDOW: Ctrl+A Ctrl+C in the window; a new item comes.
copy_from_app() {
  local n
  n=$(items)
  keys "$2" ctrl+a ctrl+c
  if wait_for 20 more_items_than "$n"; then ok "$1: the copy is captured ($(status))"; else failed "$1: the copy was not captured: $(status)"; return 1; fi
}

# take_back NAME DIR [pin]: another program copies, then undo takes the item
# before it back (or take-pin 1 the item pinned last); DIR gets what is then
# served.
takes=0
take_back() {
  local n
  n=$(items)
  takes=$((takes + 1))
  (cd / && printf 'something else %s %d' "$1" $takes | xclip -selection clipboard -i)
  wait_for 20 more_items_than "$n" || failed "$1: the next copy was not captured"
  if [[ ${3:-} == pin ]]; then
    "$program" take-pin 1 || failed "$1: take-pin 1 failed"
  else
    "$program" undo || failed "$1: undo failed"
  fi
  wait_for 10 bash -c '[[ $(xclip -o -selection clipboard -t TARGETS 2>/dev/null) == *text/html* ]]'
  sleep 0.5
  save_x11 "$2"
}

# compare_taken NAME BEFORE AFTER: Take served what the application offered.
compare_taken() {
  local name=$1 b=$2 a=$3 t
  for t in UTF8_STRING text_html text_rtf; do
    [[ -e $b/$t ]] || continue
    if [[ ! -e $a/$t ]]; then
      failed "$name: $t was offered by the application, not after Take"
      continue
    fi
    # A page ending in a zero byte (Writer) is stored and served without it.
    # Writer adds an "a:visited" rule to its HTML once its RTF has been read
    # (the program reads the HTML first, xclip here after the RTF): that line
    # is left out of both.
    if cmp -s <(perl -0777 -pe 's/\x00.*\z//s; s/^\t\ta:visited \{[^\n]*\n//m' "$b/$t") \
      <(perl -0777 -pe 's/^\t\ta:visited \{[^\n]*\n//m' "$a/$t"); then
      ok "$name: $t after Take is byte for byte what the application offered ($(wc -c <"$a/$t") bytes)"
    else
      failed "$name: $t after Take differs from what the application offered"
      cmp "$b/$t" "$a/$t" | head -n2
    fi
  done
}

# paste_into NAME WINDOW EXPECTED-FILE [--words]: Ctrl+V into an empty
# document, then Ctrl+A Ctrl+C there: the text that arrived is the expected
# text (or, with --words, holds each of its words: Writer lays out tables).
paste_into() {
  local name=$1 w=$2 want=$3 mode=${4:-}
  local n
  n=$(items)
  keys "$w" ctrl+v
  sleep 1
  keys "$w" ctrl+a ctrl+c
  wait_for 10 more_items_than "$n"
  local got
  got=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)
  if [[ $mode == --words ]]; then
    local missing=() word
    for word in $(tr -s ' \n\t;,.<' '\n' <"$want" | sort -u); do [[ $got == *"$word"* ]] || missing+=("$word"); done
    if [[ ${#missing[@]} == 0 ]]; then ok "$name: every word of the text arrived"; else failed "$name: the pasted text lacks: ${missing[*]}"; fi
  elif [[ $got == "$(cat "$want")" ]]; then
    ok "$name: the pasted text arrived whole"
  else
    failed "$name: the pasted text differs: $(diff <(echo "$got") "$want" | head -n4)"
  fi
  # The document is emptied for the next paste (the text is still selected).
  keys "$w" Delete
}

x11_trial() {
  local work
  work=$(mktemp -d)
  local pids=()
  export XDG_RUNTIME_DIR=$work/run HOME=$work/home
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  write_page "$work/page.html"
  (cd / && exec "$program" --dir "$work/data" 2>"$work/program.log") &
  pids+=($!)
  if ! wait_for 30 status; then
    failed "x11: the program did not start"
    cat "$work/program.log"
    kill "${pids[@]}"
    return
  fi
  ok "x11: started; $("$program" --version | tail -n1)"

  # The editors the items are pasted into, started first.
  local editors=() e w
  for e in mousepad featherpad; do
    if have $e; then
      $e >"$work/$e.log" 2>&1 &
      pids+=($!)
      w=$(wait_window $e --class)
      if [[ -n $w ]]; then editors+=("$e:$w"); else failed "$e: no window"; fi
    else
      skip "$e is not installed"
    fi
  done

  local ff_w="" lo_w=""
  if have firefox-esr; then
    mkdir -p "$work/ff"
    cat >"$work/ff/user.js" <<'EOF'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.tabs.warnOnClose", false);
EOF
    MOZ_ENABLE_WAYLAND=0 firefox-esr --no-remote --new-instance --profile "$work/ff" "file://$work/page.html" >"$work/ff.log" 2>&1 &
    pids+=($!)
    ff_w=$(wait_window 'Trial page')
    [[ -n $ff_w ]] || failed "firefox: no window within 60 s"
  else
    skip "firefox-esr is not installed"
  fi
  if have soffice; then
    soffice --headless -env:UserInstallation="file://$work/lo" --convert-to odt --outdir "$work" "$work/page.html" >/dev/null 2>&1
    soffice --norestore --nologo -env:UserInstallation="file://$work/lo" "$work/page.odt" >"$work/lo.log" 2>&1 &
    pids+=($!)
    lo_w=$(wait_window 'page.odt')
    [[ -n $lo_w ]] || failed "writer: no window within 60 s"
  else
    skip "LibreOffice Writer (soffice) is not installed"
  fi
  sleep 3

  local app win t
  for app in firefox writer; do
    [[ $app == firefox ]] && win=$ff_w || win=$lo_w
    [[ -n $win ]] || continue
    copy_from_app "$app" "$win" || continue
    save_x11 "$work/$app.before"
    "$program" pin
    for t in text/html text/rtf; do
      grep -qx "$t" "$work/$app.before/targets" && echo "$app: offers $t"
    done
    take_back "$app" "$work/$app.after"
    compare_taken "$app" "$work/$app.before" "$work/$app.after"
    [[ -n ${VELL_TRY_KEEP:-} ]] && cp -r "$work/$app.before" "$work/$app.after" "$VELL_TRY_KEEP/"
    # The taken item pasted into each editor (and Firefox's into Writer); the
    # paste checks copy, so the item is taken again before each.
    for e in "${editors[@]}"; do
      paste_into "$app -> ${e%%:*}" "${e#*:}" "$work/$app.before/UTF8_STRING"
      take_back "$app" "$work/$app.again" pin
    done
    if [[ $app == firefox && -n $lo_w ]]; then
      soffice -env:UserInstallation="file://$work/lo" --writer >/dev/null 2>&1 &
      w=$(wait_window 'Untitled 1 - LibreOffice Writer')
      if [[ -n $w ]]; then
        sleep 2
        paste_into "firefox -> writer" "$w" "$work/$app.before/UTF8_STRING" --words
        take_back "$app" "$work/$app.again" pin
      fi
    fi
  done
  echo "x11: $(status)"
  grep -i -E 'warn|error|critical' "$work/program.log" | head -n5
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  sleep 2
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  pkill -f -- "-env:UserInstallation=file://$work/lo" 2>/dev/null
  rm -rf "$work"
}

# ------------------------------------------------------------ Wayland ----

# wayland_trial NAME: next to a running compositor (WAYLAND_DISPLAY set, and
# DISPLAY when it runs XWayland): the back end, wl-copy captured, Take read
# back with wl-paste, the picker, a paste into foot.
wayland_trial() {
  local name=$1 work
  work=$(mktemp -d)
  chmod 0755 "$work"
  local pids=()
  mkdir -p "$work/data"
  # The notice about hotkeys was seen: it would only cover the windows.
  printf '[Settings]\nHotkey_Notice=0\n' >"$work/data/Vellichorandium.ini"
  local version
  version=$(timeout 20 "$program" --version 2>&1 | tail -n1)
  echo "$name: $version"
  local t0=$SECONDS
  (cd / && exec timeout 300 "$program" --dir "$work/data" >"$work/program.out" 2>"$work/program.log") &
  local prog=$!
  pids+=("$prog")
  running_or_gone() { status || ! kill -0 "$prog"; }
  wait_for 30 running_or_gone
  if ! status >/dev/null; then
    if kill -0 "$prog" 2>/dev/null; then
      failed "$name: the program runs but does not answer after 30 s"
    else
      wait "$prog"
      echo "$name: the program exited ($?) after $((SECONDS - t0)) s: $(head -c 400 "$work/program.log")"
      [[ -s $work/program.log ]] && ok "$name: the program says why it cannot run" || failed "$name: the program exited without a word"
    fi
    kill "${pids[@]}" 2>/dev/null
    rm -rf "$work"
    return
  fi
  ok "$name: started in $((SECONDS - t0)) s"
  grep -i -E 'clipboard|data-control|wayland' "$work/program.log" | head -n3
  # wl-copy and wl-paste need a seat with a keyboard; a headless Mutter has
  # none, so there the X11 side (XWayland) copies and reads instead.
  local via=wl-copy
  if ! printf 'probe' | wl-copy 2>"$work/wl-copy.err" || grep -q 'no keyboard' "$work/wl-copy.err"; then
    if [[ -n ${DISPLAY:-} ]] && have xclip; then
      via=xclip
      echo "$name: wl-copy cannot copy here ($(head -n1 "$work/wl-copy.err")): xclip on XWayland instead"
    else
      skip "$name: wl-copy cannot copy here: $(head -n1 "$work/wl-copy.err")"
      kill "${pids[@]}" 2>/dev/null
      rm -rf "$work"
      return
    fi
  fi
  [[ $via == wl-copy ]] && wait_for 10 more_items_than 0
  local base
  base=$(items)
  put() { # TEXT [TYPE]
    if [[ $via == wl-copy ]]; then
      printf '%s' "$1" | wl-copy ${2:+--type "$2"}
    else
      (cd / && printf '%s' "$1" | xclip -selection clipboard ${2:+-t "$2"} -i)
    fi
  }
  get() { # [TYPE]
    if [[ $via == wl-copy ]]; then
      wl-paste --no-newline ${1:+--type "$1"} 2>/dev/null
    else
      xclip -o -selection clipboard ${1:+-t "$1"} 2>/dev/null
    fi
  }
  put 'wayland trial: Grüße 日本語'
  if wait_for 20 history_is $((base + 1)); then ok "$name: a copy ($via) is captured"; else failed "$name: a copy ($via) was not captured: $(status)"; fi
  put '<b>bold</b> Grüße' text/html
  if wait_for 20 history_is $((base + 2)); then ok "$name: an HTML copy is captured"; else failed "$name: the HTML copy was not captured: $(status)"; fi
  put 'third'
  wait_for 20 history_is $((base + 3)) || failed "$name: the third copy was not captured"
  "$program" undo
  got_is() { [[ $(get "$1") == "$2" ]]; }
  if wait_for 10 got_is text/html '<b>bold</b> Grüße'; then
    ok "$name: Take (undo) put the HTML item back; it reads byte for byte"
  else
    failed "$name: after Take the HTML reads '$(get text/html | head -c 100)'"
  fi
  "$program" undo
  if wait_for 10 got_is '' 'wayland trial: Grüße 日本語'; then
    ok "$name: Take of the plain item; it reads back"
  else
    failed "$name: after Take the text reads '$(get | head -c 100)'"
  fi
  if have foot && have wtype; then
    # The virtual keyboard is plugged in before foot's window comes up and
    # kept while it types (sway gives a keyboard plugged in later no focus).
    wtype -s 4000 -M ctrl -M shift -k v -m shift -m ctrl -k Return 2>"$work/wtype.err" &
    local keyboard=$!
    sleep 0.5
    if kill -0 "$keyboard" 2>/dev/null; then
      foot --override=shell=/bin/sh -e sh -c "cat > '$work/foot.txt'" >"$work/foot.log" 2>&1 &
      pids+=($!)
    fi
    if ! wait "$keyboard"; then
      skip "$name: no key can be sent to foot: $(head -c 200 "$work/wtype.err")"
    elif wait_for 5 grep -q 'Grüße 日本語' "$work/foot.txt"; then
      ok "$name: the taken item pasted into foot"
    else
      failed "$name: foot received '$(cat "$work/foot.txt")'"
    fi
  else
    skip "$name: foot or wtype is not installed"
  fi
  # A Qt editor on Wayland (sway: keys from wtype): typed text copied out of
  # it is captured, and kept on the clipboard when the editor ends.
  if [[ $name == sway ]] && have featherpad && have wtype; then
    if compgen -G '/usr/lib/*/qt5/plugins/platforms/libqwayland-generic.so' >/dev/null; then
      local n ed
      n=$(items)
      wtype -s 6000 "typed in featherpad" -M ctrl -k a -m ctrl -s 300 -M ctrl -k c -m ctrl 2>"$work/wtype.err" &
      keyboard=$!
      sleep 0.5
      HOME=$work QT_QPA_PLATFORM=wayland featherpad >"$work/featherpad.log" 2>&1 &
      ed=$!
      pids+=("$ed")
      wait "$keyboard"
      if wait_for 10 more_items_than "$n" && [[ $(get) == 'typed in featherpad' ]]; then
        ok "$name: a copy out of FeatherPad (Wayland) is captured"
        kill "$ed"
        if wait_for 5 got_is '' 'typed in featherpad'; then
          ok "$name: FeatherPad ended; its copy is still on the clipboard"
        else
          failed "$name: FeatherPad ended and the clipboard reads '$(get | head -c 100)'"
        fi
      else
        failed "$name: FeatherPad's copy was not captured: $(status), clipboard '$(get | head -c 100)'"
      fi
    else
      skip "$name: FeatherPad on Wayland needs Qt 5's Wayland plugin (qtwayland5)"
    fi
  fi
  # Firefox: on sway a Wayland window, the keys from wtype; on KWin an X11
  # window on XWayland (KWin offers no virtual keyboard), the keys from
  # xdotool, the copy crossing KWin's bridge. The page is copied whole, then
  # taken back: wl-paste reads the HTML byte for byte.
  local ff_mode=
  [[ $name == sway ]] && have wtype && ff_mode=wayland
  [[ $name == kwin && -n ${DISPLAY:-} ]] && have xdotool && ff_mode=x11
  if [[ -n $ff_mode ]] && have firefox-esr; then
    write_page "$work/page.html"
    mkdir -p "$work/ff"
    printf 'user_pref("browser.shell.checkDefaultBrowser", false);\nuser_pref("browser.aboutwelcome.enabled", false);\nuser_pref("browser.startup.homepage_override.mstone", "ignore");\nuser_pref("datareporting.policy.dataSubmissionEnabled", false);\n' >"$work/ff/user.js"
    local n copied=yes
    n=$(items)
    if [[ $ff_mode == wayland ]]; then
      # The keyboard is plugged in before Firefox's window and waits 40 s
      # for it to load the page.
      wtype -s 40000 -M ctrl -k a -m ctrl -s 500 -M ctrl -k c -m ctrl 2>"$work/wtype.err" &
      keyboard=$!
      sleep 0.5
      HOME=$work MOZ_ENABLE_WAYLAND=1 firefox-esr --no-remote --new-instance --profile "$work/ff" "file://$work/page.html" >"$work/ff.log" 2>&1 &
      pids+=($!)
      wait "$keyboard"
    else
      HOME=$work MOZ_ENABLE_WAYLAND=0 firefox-esr --no-remote --new-instance --profile "$work/ff" "file://$work/page.html" >"$work/ff.log" 2>&1 &
      pids+=($!)
      local w
      w=$(wait_window 'Trial page')
      if [[ -n $w ]]; then
        sleep 3
        keys "$w" ctrl+a ctrl+c
      else
        copied=
        failed "$name: no Firefox window within 60 s"
      fi
    fi
    if [[ -z $copied ]]; then
      :
    elif wait_for 20 more_items_than "$n"; then
      ok "$name: Firefox ($ff_mode) copy captured"
      wl-paste --type text/html >"$work/ff.before" 2>/dev/null
      put 'after firefox'
      wait_for 20 more_items_than $((n + 1))
      "$program" undo
      sleep 1
      wl-paste --type text/html >"$work/ff.after" 2>/dev/null
      if [[ -s $work/ff.before ]] && cmp -s "$work/ff.before" "$work/ff.after"; then
        ok "$name: Firefox's HTML after Take is byte for byte what it offered ($(wc -c <"$work/ff.after") bytes)"
      else
        failed "$name: Firefox's HTML after Take differs ($(wc -c <"$work/ff.before") and $(wc -c <"$work/ff.after") bytes)"
      fi
    else
      failed "$name: Firefox's copy was not captured (or the page was not loaded in time): $(status)"
    fi
  fi
  # The picker is seen as a new visible window of the program where its
  # windows are on X (XWayland).
  local ppid_ before=0 after=0
  ppid_=$(pgrep -f -- "--dir $work/data" | tail -n1)
  shown() { xdotool search --onlyvisible --pid "$ppid_" 2>/dev/null | wc -l; }
  [[ -n ${DISPLAY:-} ]] && have xdotool && before=$(shown)
  local t1=$SECONDS
  if timeout 10 "$program" pick; then ok "$name: pick answered in $((SECONDS - t1)) s"; else failed "$name: pick failed"; fi
  sleep 1
  if [[ -n ${DISPLAY:-} ]] && have xdotool; then
    after=$(shown)
    if [[ $after -gt $before ]]; then ok "$name: the picker is shown ($before -> $after windows on X)"; else failed "$name: no picker window on X ($before -> $after)"; fi
  fi
  kill -0 "$prog" 2>/dev/null && ok "$name: still running after the picker" || failed "$name: the program ended after pick"
  local cpu
  cpu=$(ps -o times= -p "$(pgrep -f -- "--dir $work/data" | tail -n1)" 2>/dev/null | tr -d ' ')
  echo "$name: $(status); CPU seconds used: ${cpu:-?}"
  grep -i -E 'warn|error|critical' "$work/program.log" | head -n5
  kill "${pids[@]}" 2>/dev/null
  sleep 1
  kill -9 "${pids[@]}" 2>/dev/null
  rm -rf "$work"
}

case ${VELL_TRY_INSIDE:-} in
  x11) x11_trial; exit $fail ;;
  wayland) wayland_trial "$VELL_TRY_NAME"; exit $fail ;;
esac

# run_compositor NAME: the trial run by the compositor's own session command.
inside() { env VELL_TRY_INSIDE=wayland VELL_TRY_NAME="$1" "$0" --program "$program"; }

for part in "${parts[@]}"; do
  echo "== $part"
  case $part in
    x11)
      if have Xvfb && have xdotool && have xclip && have openbox; then
        VELL_TRY_INSIDE=x11 "$root/scripts/with-xvfb.sh" --wm "$0" --program "$program" || fail=1
      else
        skip "x11: needs Xvfb, openbox, xdotool and xclip"
      fi
      ;;
    sway)
      if have sway && have wl-copy; then
        "$root/scripts/with-sway.sh" env VELL_TRY_INSIDE=wayland VELL_TRY_NAME=sway "$0" --program "$program" || fail=1
      else
        skip "sway: needs sway and wl-clipboard"
      fi
      ;;
    kwin)
      if have kwin_wayland && have wl-copy; then
        rt=$(mktemp -d)
        chmod 0700 "$rt"
        # The package gives kwin_wayland a file capability; where the
        # container's bounding set lacks it the binary cannot be run, a copy
        # without it can.
        kwin=kwin_wayland
        if ! kwin_wayland --version >/dev/null 2>&1; then
          cp "$(command -v kwin_wayland)" "$rt/kwin_wayland"
          kwin=$rt/kwin_wayland
        fi
        echo "kwin: $("$kwin" --version 2>/dev/null)"
        printf '#!/bin/sh\nexec env VELL_TRY_INSIDE=wayland VELL_TRY_NAME=kwin "%s" --program "%s" >"%s/out" 2>&1\n' "$0" "$program" "$rt" >"$rt/session"
        chmod +x "$rt/session"
        XDG_RUNTIME_DIR=$rt timeout 600 "$kwin" --virtual --no-lockscreen --no-global-shortcuts --xwayland \
          --socket try-kwin --width 1280 --height 1024 --exit-with-session "$rt/session" >"$rt/kwin.log" 2>&1
        cat "$rt/out" 2>/dev/null || { echo "kwin did not run the trial:"; tail -n 20 "$rt/kwin.log"; fail=1; }
        grep -q "^FAIL" "$rt/out" 2>/dev/null && fail=1
        rm -rf "$rt"
      else
        skip "kwin: needs kwin_wayland (kwin-wayland) and wl-clipboard"
      fi
      ;;
    mutter)
      if have mutter && have wl-copy && have dbus-run-session; then
        echo "mutter: $(mutter --version | head -n1)"
        for x in x11 no-x11; do
          rt=$(mktemp -d)
          chmod 0700 "$rt"
          args=(--headless --wayland --virtual-monitor 1280x1024 --wayland-display try-mutter)
          [[ $x == no-x11 ]] && args+=(--no-x11)
          echo "-- mutter ${args[*]}"
          XDG_RUNTIME_DIR=$rt timeout 600 dbus-run-session -- mutter "${args[@]}" -- \
            sh -c 'exec "$@" >"$0" 2>&1' "$rt/out" env VELL_TRY_INSIDE=wayland VELL_TRY_NAME="mutter-$x" "$0" --program "$program" >"$rt/mutter.log" 2>&1
          cat "$rt/out" 2>/dev/null || { echo "mutter did not run the trial:"; tail -n 20 "$rt/mutter.log"; fail=1; }
          grep -q "^FAIL" "$rt/out" 2>/dev/null && fail=1
          rm -rf "$rt"
        done
      else
        skip "mutter: needs mutter, dbus-run-session and wl-clipboard"
      fi
      ;;
    *) echo "unknown part: $part" >&2; exit 2 ;;
  esac
done
echo "try_apps: $([[ $fail == 0 ]] && echo passed || echo FAILED) (what was skipped says so above)"
exit $fail
