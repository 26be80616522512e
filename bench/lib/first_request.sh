# Sourced by the benchmarks that time panofetch.exe under Wine up to its first
# request, which reaches the page server of bench/lib/page_server.py.
#
#   first_request FOLDER   seconds from the start of FOLDER's panofetch.exe to
#                          its request of $page, as $work/arrivals notes it
#   median                 the median of the numbers on standard input

first_request() {
  local before started
  before=$(wc -l <"$work/arrivals")
  started=$EPOCHREALTIME
  (cd "$1" && printf '%s\n\n' "$page" |
    without_proxy_variables wine panofetch.exe >/dev/null 2>&1) || true
  awk -v a="$started" -v skip="$before" 'NR == skip + 1 { printf "%.3f\n", $1 - a }' "$work/arrivals"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
