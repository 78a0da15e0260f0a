#!/bin/bash
# Regenerates the committed PNGs from their SVG sources; the build itself never renders.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

render() { # svg size out
    rsvg-convert --width "$2" --height "$2" --format png "$1" --output "$3"
}

# Scaled down, the badge digits blur at 16 px, so that size has its own pixel-aligned drawing.
render charcount-16.svg 16 charcount-16.png
for size in 22 24 32 48 64 128 256; do
    render charcount.svg "$size" "charcount-$size.png"
done
render window-16.svg 16 window-16.png
render window.svg 32 window-32.png
