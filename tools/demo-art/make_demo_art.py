#!/usr/bin/env python3
"""Writes the demo game's own art into res/demo/:

- sheet.png + sheet.plist: a sprite sheet (128 x 32 RGBA) with four frames of a turning wheel
  ("wheel_0.png" .. "wheel_3.png", 16 x 16), a star ("star.png", 24 x 24) and a ball
  ("ball.png", 16 x 16), listed in a format-2 frame list;
- pixel.fnt + pixel.png: a bitmap font (text control file and one 256 x 128 page) whose glyphs
  are 5 x 7 pixel drawings at three times their size with a dark drop shadow;
- tiles.png + ground.tmx: a tileset of four 16 x 16 tiles (grass top, earth, stone, flower) and
  a small orthogonal tile map over it (GIDs stored base64, uncompressed).

Every shape is computed here (coverage by 4 x 4 supersampling); nothing is taken from elsewhere.
Standard library only: run it with any Python 3 from the project folder.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "res" / "demo"

# ---------------------------------------------------------------------------------------------
# PNG


def frame_plist(image, size, frames):
    """A sprite sheet's property list: (name, x, y, w, h) frames on an image of size (w, h)."""
    entries = []
    for name, x, y, w, h in frames:
        entries.append(
            "        <key>%s</key>\n"
            "        <dict>\n"
            "            <key>frame</key>\n"
            "            <string>{{%d,%d},{%d,%d}}</string>\n"
            "            <key>offset</key>\n"
            "            <string>{0,0}</string>\n"
            "            <key>rotated</key>\n"
            "            <false/>\n"
            "            <key>sourceColorRect</key>\n"
            "            <string>{{0,0},{%d,%d}}</string>\n"
            "            <key>sourceSize</key>\n"
            "            <string>{%d,%d}</string>\n"
            "        </dict>\n" % (name, x, y, w, h, w, h, w, h))
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
        '<plist version="1.0">\n'
        "<dict>\n"
        "    <key>frames</key>\n"
        "    <dict>\n" + "".join(entries) + "    </dict>\n"
        "    <key>metadata</key>\n"
        "    <dict>\n"
        "        <key>format</key>\n"
        "        <integer>2</integer>\n"
        "        <key>size</key>\n"
        "        <string>{%d,%d}</string>\n"
        "        <key>textureFileName</key>\n"
        "        <string>%s</string>\n"
        "    </dict>\n"
        "</dict>\n"
        "</plist>\n" % (size[0], size[1], image))


def write_png(path, width, height, pixels):
    """pixels: bytearray of width * height RGBA8, rows top first."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += pixels[y * width * 4:(y + 1) * width * 4]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    path.write_bytes(png)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height * 4)

    def blend(self, x, y, color, coverage):
        """Source-over of a straight-alpha colour at the given coverage (0..1)."""
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        i = (y * self.width + x) * 4
        sa = color[3] / 255.0 * min(coverage, 1.0)
        da = self.pixels[i + 3] / 255.0
        oa = sa + da * (1 - sa)
        if oa <= 0:
            return
        for c in range(3):
            value = (color[c] * sa + self.pixels[i + c] * da * (1 - sa)) / oa
            self.pixels[i + c] = int(round(value))
        self.pixels[i + 3] = int(round(oa * 255))

    def fill(self, left, top, width, height, inside, color):
        """Paints the pixels of the box where inside(px, py) holds, px/py in box-local units."""
        n = 4
        for y in range(height):
            for x in range(width):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n):
                            hits += 1
                self.blend(left + x, top + y, color, hits / (n * n))


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def bar(cx, cy, angle, length, half_width):
    """A bar through the centre at the angle (degrees), length from end to end."""
    ux, uy = math.cos(math.radians(angle)), math.sin(math.radians(angle))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        along = dx * ux + dy * uy
        across = -dx * uy + dy * ux
        return abs(along) <= length / 2 and abs(across) <= half_width

    return inside


def star(cx, cy, outer, inner, points=5):
    corners = []
    for k in range(points * 2):
        r = outer if k % 2 == 0 else inner
        a = math.radians(-90 + k * 180.0 / points)
        corners.append((cx + r * math.cos(a), cy + r * math.sin(a)))

    def inside(x, y):
        # Even-odd rule over the polygon's edges.
        hit = False
        for i in range(len(corners)):
            x0, y0 = corners[i]
            x1, y1 = corners[(i + 1) % len(corners)]
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                hit = not hit
        return hit

    return inside


# ---------------------------------------------------------------------------------------------
# Sprite sheet

SHEET_W, SHEET_H = 128, 32
TIRE = (60, 52, 70, 255)
RIM = (250, 160, 40, 255)
SPOKE = (255, 236, 190, 255)


def draw_sheet():
    canvas = Canvas(SHEET_W, SHEET_H)
    frames = []
    # Four frames of a wheel with four spokes: a quarter turn in four steps.
    for i in range(4):
        left = i * 16
        canvas.fill(left, 0, 16, 16, disc(8, 8, 7.5), TIRE)
        canvas.fill(left, 0, 16, 16, ring(8, 8, 4.5, 6.2), RIM)
        for spoke in (0, 90):
            canvas.fill(left, 0, 16, 16, bar(8, 8, spoke + i * 22.5, 10, 0.9), SPOKE)
        canvas.fill(left, 0, 16, 16, disc(8, 8, 1.8), RIM)
        frames.append(("wheel_%d.png" % i, left, 0, 16, 16))
    canvas.fill(64, 0, 24, 24, star(12, 12.8, 11.5, 4.8), (120, 80, 0, 255))
    canvas.fill(64, 0, 24, 24, star(12, 12.8, 9.5, 3.9), (255, 220, 60, 255))
    frames.append(("star.png", 64, 0, 24, 24))
    canvas.fill(88, 0, 16, 16, disc(8, 8, 7.5), (30, 70, 170, 255))
    canvas.fill(88, 0, 16, 16, disc(8, 8, 6.2), (70, 140, 240, 255))
    canvas.fill(88, 0, 16, 16, disc(6, 5.5, 2.2), (220, 240, 255, 255))
    frames.append(("ball.png", 88, 0, 16, 16))
    write_png(OUT / "sheet.png", SHEET_W, SHEET_H, canvas.pixels)

    (OUT / "sheet.plist").write_text(frame_plist("sheet.png", (SHEET_W, SHEET_H), frames))


# ---------------------------------------------------------------------------------------------
# Bitmap font

GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    ":": [".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."],
    ".": [".....", ".....", ".....", ".....", ".....", "..#..", "..#.."],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    "-": [".....", ".....", ".....", ".###.", ".....", ".....", "....."],
    ">": [".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."],
    "<": ["...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."],
}

SCALE = 3
GLYPH_W, GLYPH_H = 5 * SCALE + 1, 7 * SCALE + 1  # with the one-pixel shadow
CELL_W, CELL_H = GLYPH_W + 2, GLYPH_H + 2
PAGE_W, PAGE_H = 256, 128
LINE_HEIGHT = 28
TOP = 3  # yoffset of every glyph
ADVANCE = GLYPH_W + 2
SPACE_ADVANCE = 12
SHADOW = (20, 10, 40, 200)
INK = (255, 255, 255, 255)


def draw_font():
    canvas = Canvas(PAGE_W, PAGE_H)
    columns = PAGE_W // CELL_W
    lines = [
        'info face="mica pixel" size=%d bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=1 '
        "padding=0,0,0,0 spacing=2,2" % (7 * SCALE),
        "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0" % (LINE_HEIGHT, TOP + 7 * SCALE, PAGE_W,
                                                                               PAGE_H),
        'page id=0 file="pixel.png"',
        "chars count=%d" % (len(GLYPHS) + 1),
        "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=%d page=0 chnl=15" % SPACE_ADVANCE,
    ]
    for index, (char, rows) in enumerate(GLYPHS.items()):
        left = (index % columns) * CELL_W + 1
        top = (index // columns) * CELL_H + 1
        for layer, (dx, color) in enumerate(((1, SHADOW), (0, INK))):
            for gy, row in enumerate(rows):
                for gx, bit in enumerate(row):
                    if bit != "#":
                        continue
                    for sy in range(SCALE):
                        for sx in range(SCALE):
                            canvas.blend(left + gx * SCALE + sx + dx, top + gy * SCALE + sy + dx, color, 1.0)
        lines.append("char id=%d x=%d y=%d width=%d height=%d xoffset=0 yoffset=%d xadvance=%d page=0 chnl=15"
                     % (ord(char), left, top, GLYPH_W, GLYPH_H, TOP, ADVANCE))
    write_png(OUT / "pixel.png", PAGE_W, PAGE_H, canvas.pixels)
    (OUT / "pixel.fnt").write_text("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# Tiles and a tile map

TILE = 16
GRASS = (70, 160, 60, 255)
EARTH = (120, 80, 50, 255)
PEBBLE = (150, 110, 80, 255)
STONE = (110, 110, 125, 255)
PETAL = (250, 220, 90, 255)

# Ground of the title scene: a grass edge over earth, with stones and flowers here and there.
MAP_COLUMNS, MAP_ROWS = 16, 2
MAP_GIDS = [1, 1, 4, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 4, 1, 1,
            2, 3, 2, 2, 2, 3, 2, 2, 2, 2, 3, 2, 2, 2, 2, 3]


def draw_tiles():
    canvas = Canvas(4 * TILE, TILE)
    square = lambda x, y: True
    # 1: earth with a grass top; 2: earth with pebbles; 3: a stone in earth; 4: grass top and flower.
    for t in range(4):
        canvas.fill(t * TILE, 0, TILE, TILE, square, EARTH)
    for t in (0, 3):
        canvas.fill(t * TILE, 0, TILE, 6, lambda x, y: y <= 4 + math.sin(x * 0.8) * 1.2, GRASS)
    canvas.fill(TILE, 0, TILE, TILE, disc(4, 5, 1.5), PEBBLE)
    canvas.fill(TILE, 0, TILE, TILE, disc(11, 11, 1.5), PEBBLE)
    canvas.fill(2 * TILE, 0, TILE, TILE, disc(8, 8, 5.5), STONE)
    canvas.fill(3 * TILE, 0, TILE, TILE, disc(8, 10, 3), PETAL)
    write_png(OUT / "tiles.png", 4 * TILE, TILE, canvas.pixels)

    import base64
    data = base64.b64encode(struct.pack("<%dI" % len(MAP_GIDS), *MAP_GIDS)).decode()
    (OUT / "ground.tmx").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<map version="1.0" orientation="orthogonal" width="%d" height="%d" tilewidth="%d" tileheight="%d">\n'
        ' <tileset firstgid="1" name="ground" tilewidth="%d" tileheight="%d">\n'
        '  <image source="tiles.png" width="%d" height="%d"/>\n'
        ' </tileset>\n'
        ' <layer name="ground" width="%d" height="%d">\n'
        '  <data encoding="base64">%s</data>\n'
        ' </layer>\n'
        '</map>\n' % (MAP_COLUMNS, MAP_ROWS, TILE, TILE, TILE, TILE, 4 * TILE, TILE, MAP_COLUMNS, MAP_ROWS, data))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    draw_sheet()
    draw_font()
    draw_tiles()
    print("wrote sheet.png, sheet.plist, pixel.png, pixel.fnt, tiles.png and ground.tmx to %s" % OUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
