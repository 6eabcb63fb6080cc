#!/usr/bin/env bash
# Rebuilds the two small fonts that carry the symbols the pages show and Inter lacks, from Debian's Noto
# packages (SIL Open Font License 1.1, web/public/fonts/OFL.txt):
#   web/public/fonts/morvane-symbols.woff2  from Noto Sans Symbols 2 (monochrome outlines)
#   web/public/fonts/morvane-emoji.woff2    from Noto Color Emoji (colour bitmaps)
# The packages are only unpacked into a temporary folder, never installed: a system font would hide a glyph
# the pages are missing. Needs python3-fonttools and python3-brotli.
# The code points are those of the pages that Inter lacks (web/tests/pages/symbols.test.ts names any that
# no shipped font draws); a new one goes here and into the unicode-range of its face in
# web/src/shared/styles/theme.css, then this runs again.
set -euo pipefail
cd "$(dirname "$0")/.."

SYMBOLS="U+2715,U+25B4,U+25BE"   # ✕ ▴ ▾
EMOJI="U+23F1,U+1F3A4,U+1F50A"   # ⏱ 🎤 🔊

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt downloads as its own user
(cd "$work" && apt-get download fonts-noto-core fonts-noto-color-emoji >/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/x"; done
noto=$work/x/usr/share/fonts/truetype/noto

# Debian's python3 (a python of another installation may come first on PATH).
py=/usr/bin/python3
subset() {  # source, code points, family, output
  "$py" -m fontTools.subset "$1" --unicodes="$2" --flavor=woff2 --no-hinting --desubroutinize \
    --layout-features='' --name-IDs='*' --output-file="$work/out.woff2"
  # Our own family name on the subset: the original's name and trademark stay with the original.
  "$py" - "$work/out.woff2" "$3" "$4" <<'PY'
import sys
from fontTools.ttLib import TTFont
src, family, out = sys.argv[1:]
font = TTFont(src)
name = font["name"]
for rec in list(name.names):
    if rec.nameID == 7:
        name.removeNames(nameID=7)
ps = family.replace(" ", "") + "-Regular"
for nid, text in {1: family, 2: "Regular", 3: ps, 4: family + " Regular", 6: ps, 16: family, 17: "Regular"}.items():
    name.setName(text, nid, 3, 1, 0x409)
font.flavor = "woff2"
font.save(out)
PY
}
subset "$noto/NotoSansSymbols2-Regular.ttf" "$SYMBOLS" "Morvane Symbols" web/public/fonts/morvane-symbols.woff2
subset "$noto/NotoColorEmoji.ttf" "$EMOJI" "Morvane Emoji" web/public/fonts/morvane-emoji.woff2
ls -l web/public/fonts/*.woff2
