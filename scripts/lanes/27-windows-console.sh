#!/usr/bin/env bash
# Windows console lane: the http ZIP (built by scripts/lib/windows_e2e.sh
# when the tree has changed since), unpacked into a folder whose path holds a
# space and a Chinese character, at a console under Wine, as a person sees
# it (tmux), against the sample service: the banner and prompts on screen,
# typed answers, the status line while faces come in, Ctrl+Z at the address
# prompt and Ctrl+C at both prompts and amid a face; the ends without the
# closing pause (an empty address, a refused page) in a console of the
# program's own, which wait for Enter and end with their status on Enter or
# Ctrl+C, and in cmd.exe's console, where they end at once. (The wait after
# a line typed ahead is the proxy lane's: it takes a proxy script that never
# answers.)
# Once the packages are built, the lane runs in a network namespace of its
# own, where there is nothing but loopback.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
source scripts/lib/windows_e2e.sh
e2e_start "windows console lane" console "$@"

use_prefix "$work/wineprefix"
start_service
console_folder=$(unpack "$zips/http.zip" http)

echo "--- at a console"
console typed
wait_for typed "请输入全景图地址："
for line in "viewer.pano.example全景图下载工具--e2e" \
  "==============请粘贴需要下载的全景图网站地址===============" \
  "例如：http://viewer.pano.example/view/sample.html"; do
  screen typed | grep -qxF -- "$line" || fail "\"$line\" is not on the console"
done
tmux_ send-keys -t typed "http://viewer.pano.example/view/sample.html" Enter
wait_for typed "请输入导出方式："
tmux_ send-keys -t typed 0 Enter
status_seen=no
for _ in $(seq 1200); do
  shot=$(screen typed)
  grep -qE '^  l1_[bdflru]_1_1\.jpg  .* B/s' <<<"$shot" && status_seen=yes
  grep -qF "请到如下地址进行全景图预览：" <<<"$shot" && break
  sleep 0.05
done
[ "$status_seen" = yes ] || fail "no status line showed while the faces came in"
screen typed | grep -qE 'B/s' && fail "a status line was left on the console"
tmux_ send-keys -t typed Enter
[ "$(exit_of typed)" = 0 ] || fail "exit status $(exit_of typed) at the console"
screen typed | grep -qxF "请输入全景图地址：http://viewer.pano.example/view/sample.html" ||
  fail "the typed address is not on its prompt's line"
for scene in 大厅 花园 "Roof terrace"; do check_scene "$console_folder" "$scene"; done
echo "ok: banner and prompts on the console, typed answers, the status line seen and gone"

# An empty address, and Ctrl+Z, the end of a console's input, at the
# address prompt: in a console of its own the program then waits for Enter.
for keys in Enter "C-z Enter"; do
  session=empty_${keys// /_}
  console "$session"
  wait_for "$session" "请输入全景图地址："
  tmux_ send-keys -t "$session" $keys
  waits_for_enter "$session" "地址有误！"
  tmux_ send-keys -t "$session" Enter
  [ "$(exit_of "$session")" = 0 ] || fail "exit status $(exit_of "$session") after an empty address ($keys)"
done
echo "ok: an empty address, and Ctrl+Z, at the address prompt: the hint, then Enter ends the program with 0"

# The ends without the closing pause keep the console of the program's own
# open until Enter (or Ctrl+C) ends them with their status; in cmd.exe's
# console they end at once, as ever.
refused="https://self-signed.localhost:$port/view/sample.html"
refusal="Get \"$refused\": A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider"
for key in Enter C-c; do
  console "refused_$key"
  wait_for "refused_$key" "请输入全景图地址："
  tmux_ send-keys -t "refused_$key" "$refused" Enter
  waits_for_enter "refused_$key" "$refusal"
  tmux_ send-keys -t "refused_$key" "$key"
  [ "$(exit_of "refused_$key")" = 2 ] || fail "exit status $(exit_of "refused_$key") after $key at the last wait"
done
echo "ok: a refused page in a console of its own: the error, then the hint; Enter and Ctrl+C end it with exit status 2"

console shared "$proxy" "wine cmd /c panofetch.exe"
wait_for shared "请输入全景图地址："
tmux_ send-keys -t shared Enter
[ "$(exit_of shared)" = 0 ] || fail "exit status $(exit_of shared) for an empty address in cmd.exe's console"
[ "$(last_words shared | tail -n 1)" = "地址有误！" ] ||
  fail "in cmd.exe's console the program said last: $(last_words shared)"
screen shared | grep -qF "请按回车键退出。" && fail "in cmd.exe's console the program asked for Enter"
echo "ok: in cmd.exe's console an empty address ends the program at once, without the hint"

# Ctrl+C ends the program as the console's own handler ends it, with
# STATUS_CONTROL_C_EXIT (0xC000013A, of which Wine passes on the low byte):
# at the choice prompt nothing is exported, and while a face comes in its
# status line goes from the screen first.
console ctrlc_address
wait_for ctrlc_address "请输入全景图地址："
tmux_ send-keys -t ctrlc_address C-c
[ "$(exit_of ctrlc_address)" = 58 ] || fail "exit status $(exit_of ctrlc_address) after Ctrl+C at the address prompt"
screen ctrlc_address | grep -qF "地址有误！" && fail "Ctrl+C at the address prompt was taken for the end of input"
echo "ok: Ctrl+C at the address prompt ends the program"

rm -rf "$console_folder/output/"*
console ctrlc_choice
wait_for ctrlc_choice "请输入全景图地址："
tmux_ send-keys -t ctrlc_choice "http://viewer.pano.example/view/sample.html" Enter
wait_for ctrlc_choice "请输入导出方式："
tmux_ send-keys -t ctrlc_choice C-c
[ "$(exit_of ctrlc_choice)" = 58 ] || fail "exit status $(exit_of ctrlc_choice) after Ctrl+C at the choice prompt"
screen ctrlc_choice | grep -qF -- "-------------------->下载" && fail "Ctrl+C at the choice prompt started an export"
[ -z "$(ls -A "$console_folder/output")" ] || fail "Ctrl+C at the choice prompt made a folder"
echo "ok: Ctrl+C at the choice prompt ends the program, nothing exported"

console ctrlc_status
wait_for ctrlc_status "请输入全景图地址："
tmux_ send-keys -t ctrlc_status "http://viewer.pano.example/view/sample.html" Enter
wait_for ctrlc_status "请输入导出方式："
tmux_ send-keys -t ctrlc_status 1 Enter
for _ in $(seq 600); do
  screen ctrlc_status | grep -qE '^  l1_[bdflru]_1_1\.jpg  .* B/s' && break
  sleep 0.02
done
screen ctrlc_status | grep -qE '^  l1_[bdflru]_1_1\.jpg  .* B/s' || fail "no status line to interrupt"
tmux_ send-keys -t ctrlc_status C-c
[ "$(exit_of ctrlc_status)" = 58 ] || fail "exit status $(exit_of ctrlc_status) after Ctrl+C amid a face"
screen ctrlc_status | grep -qE 'B/s' && fail "the status line stayed on the console after Ctrl+C"
echo "ok: Ctrl+C amid a face erases its status line and ends the program"

echo "windows console lane: $((EPOCHSECONDS - started)) s"
