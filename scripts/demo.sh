#!/usr/bin/env bash
# Sets everything up and runs panofetch end to end against the bundled sample
# panorama service on loopback: every sample sub-scene is downloaded, checked
# (one face comes from the backup host) and joined into l1_sphere.jpg.
#
# With a terminal attached you answer the prompts yourself; otherwise the
# sample page's address and the choice 0 (all sub-scenes) are typed for you.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset demo >/dev/null
cmake --build --preset demo --target panofetch cube2sphere panofetch-sample-service

run=build/demo/run
rm -rf "$run"
cmake --install build/demo --prefix "$run" >/dev/null

port_file=$(mktemp)
build/demo/tools/sample-service/panofetch-sample-service --port-file "$port_file" &
service=$!
trap 'kill "$service" 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")

# The program reaches the sample hosts through the service, acting as a proxy.
export HTTP_PROXY="http://127.0.0.1:$port" NO_PROXY=
page=http://viewer.pano.example/view/sample.html

cd "$run"
if [ -t 0 ]; then
  echo "Paste this address at the prompt: $page"
  ./panofetch
else
  printf '%s\n0\n\n' "$page" | ./panofetch
fi

echo
echo "Sphere images:"
found=0
for sphere in output/*/l1_sphere.jpg; do
  [ -e "$sphere" ] || continue
  echo "  $PWD/$sphere"
  found=1
done
[ "$found" = 1 ] || { echo "  none were made"; exit 1; }
