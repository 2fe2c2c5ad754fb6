#!/bin/sh
# Draws the application icons in desktop/icons from the page's logo: the "classic" icon, the brand
# mark on a dark rounded tile. Run by hand after the logo changes, and commit what it writes.
# Needs rsvg-convert (Debian: librsvg2-bin), ImageMagick's convert (imagemagick) for the .ico and
# png2icns (icnsutils) for the .icns.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
logo="$root/app/page/logo.svg"
out="$root/desktop/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in rsvg-convert convert png2icns; do
    command -v "$tool" >/dev/null || { echo "make-icons: $tool is missing" >&2; exit 1; }
done

# The logo keeps its gradient and its mark on lines of their own; the icon reuses both unchanged so
# that the two pictures cannot drift apart.
gradient=$(sed -n '/<linearGradient/,/<\/linearGradient>/p' "$logo")
mark=$(grep '<path id="brivel-mark"' "$logo")
[ -n "$gradient" ] && [ -n "$mark" ] || { echo "make-icons: no gradient or mark in $logo" >&2; exit 1; }

cat > "$work/icon.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="512" y2="512" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#1f2040"/>
      <stop offset="0.5" stop-color="#1a1b34"/>
      <stop offset="1" stop-color="#13142b"/>
    </linearGradient>
$gradient
  </defs>
  <rect width="512" height="512" rx="116" fill="url(#tile)"/>
  <g transform="translate(256 256) scale(1.3) translate(-350.5 -487.5)">
$mark
  </g>
</svg>
SVG

for size in 16 24 32 48 64 128 256 512; do
    rsvg-convert -w "$size" -h "$size" "$work/icon.svg" -o "$work/$size.png"
done

mkdir -p "$out"
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" \
    "$out/icon.ico"
png2icns "$out/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" "$work/256.png" \
    "$work/512.png" >/dev/null
echo "make-icons: wrote $(ls "$out" | tr '\n' ' ')"
