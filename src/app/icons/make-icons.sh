#!/bin/sh
# Draws the program's icon set once; the results are committed. Needs
# ImageMagick's convert and python3. Run from this folder.
set -eu

# 256 px master: a teal rounded square with a white envelope.
convert -size 256x256 xc:none \
  -fill '#0f766e' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill '#14b8a6' -draw 'roundrectangle 8,8 247,150 48,48' \
  -fill '#0f766e' -draw 'rectangle 8,110 247,160' \
  -fill white -draw 'roundrectangle 48,76 207,180 12,12' \
  -stroke '#0f766e' -strokewidth 10 -fill none -draw 'polyline 56,86 128,140 199,86' \
  -depth 8 -strip PNG32:master.png

convert master.png -resize 32x32 -depth 8 -strip PNG32:32x32.png
convert master.png -resize 128x128 -depth 8 -strip PNG32:128x128.png
cp master.png 128x128@2x.png
convert master.png -depth 8 -define icon:auto-resize=256,48,32,16 icon.ico

# ICNS: a big-endian container of PNG entries (16, 32, 128, 256 px).
convert master.png -resize 16x16 -depth 8 -strip PNG32:icns16.png
python3 - <<'PY'
import struct
entries = [(b'icp4', 'icns16.png'), (b'icp5', '32x32.png'), (b'ic07', '128x128.png'), (b'ic08', '128x128@2x.png')]
body = b''
for kind, name in entries:
    data = open(name, 'rb').read()
    body += kind + struct.pack('>I', len(data) + 8) + data
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(body) + 8) + body)
PY
rm -f master.png icns16.png
