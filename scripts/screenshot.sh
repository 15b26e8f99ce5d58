#!/usr/bin/env bash
# Starts the program on a virtual X display with a throw-away home folder, loads a sample statement
# through the open dialog it shows at start, and saves a picture of the window to docs/screenshot.png
# (or to the path given as the first argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/screenshot.png}

# The virtual display, a small window manager for the title bar, key input and the grabber.
tools=(xvfb xauth twm xdotool imagemagick)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" release morvane

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Downloads"
cp "$root/tests/fixtures/app/first.ofx" "$home/Downloads/checking.ofx"
cat >"$home/.twmrc" <<'EOF'
RandomPlacement
UsePPosition "on"
NoGrabServer
DecorateTransients
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
EOF

# Runs inside the virtual display.
cat >"$home/session.sh" <<'EOF'
set -euo pipefail
twm -f "$HOME/.twmrc" >/dev/null 2>&1 &
wm=$!
"$PROGRAM" >"$HOME/program.log" 2>&1 &
program=$!
finish() { kill "$program" 2>/dev/null || true; kill "$wm" 2>/dev/null || true; }
trap finish EXIT
# The program opens its open dialog by itself once the window is up.
dialog=$(timeout 30 xdotool search --sync --name "Please select a bank file to convert" | head -n1)
xdotool mousemove --window "$dialog" 40 40 windowfocus --sync "$dialog"
sleep 1
xdotool type --delay 20 "$HOME/Downloads/checking.ofx"
xdotool key Return
sleep 2
window=$(xdotool search --name "^Morvane \(" | head -n1)
xdotool mousemove --window "$window" 20 20
sleep 1
# The window with the title bar the window manager put around it.
import -frame -window "$window" "$OUTPUT"
EOF

HOME="$home" XDG_CONFIG_HOME="$home/.config" PROGRAM="$root/build/release/app/morvane" OUTPUT="$out" \
  xvfb-run -a -s "-screen 0 1280x900x24" bash "$home/session.sh"
echo "Saved $out"
