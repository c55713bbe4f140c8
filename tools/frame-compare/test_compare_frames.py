import os
import struct
import tempfile
import unittest
import zlib

import compare_frames as cf


def filtered_png(width, height, rgba, kind):
    """A PNG whose every row uses filter `kind`, made the plain way round (the decoder undoes it)."""
    stride, bpp = width * 4, 4
    raw, previous = bytearray(), bytes(stride)
    for y in range(height):
        row = rgba[y * stride:(y + 1) * stride]
        out = bytearray(stride)
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 0:
                predictor = 0
            elif kind == 1:
                predictor = a
            elif kind == 2:
                predictor = b
            elif kind == 3:
                predictor = (a + b) >> 1
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else b if pb <= pc else c
            out[i] = (row[i] - predictor) & 0xFF
        raw += bytes([kind]) + out
        previous = row

    def chunk(name, body):
        return struct.pack(">I", len(body)) + name + body + struct.pack(">I", zlib.crc32(name + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def gradient(width, height, shift=0):
    return bytes((x * 37 + y * 11 + c * 53 + shift) & 0xFF for y in range(height) for x in range(width) for c in range(4))


class ReadPngTest(unittest.TestCase):
    def test_every_filter_decodes_to_the_pixels_it_was_made_from(self):
        pixels = gradient(7, 5)
        with tempfile.TemporaryDirectory() as folder:
            for kind in range(5):
                with self.subTest(filter=kind):
                    path = os.path.join(folder, f"f{kind}.png")
                    with open(path, "wb") as f:
                        f.write(filtered_png(7, 5, pixels, kind))
                    self.assertEqual(cf.read_png(path), (7, 5, pixels))

    def test_written_frames_read_back(self):
        pixels = gradient(3, 4, 9)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "w.png")
            cf.write_png(path, 3, 4, pixels)
            self.assertEqual(cf.read_png(path), (3, 4, pixels))

    def test_what_is_not_a_png_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.png")
            with open(path, "wb") as f:
                f.write(b"GIF89a")
            with self.assertRaises(ValueError):
                cf.read_png(path)


class CompareFoldersTest(unittest.TestCase):
    def test_lists_each_frame_that_differs_or_stands_on_one_side(self):
        base_pixels = gradient(8, 6)
        moved = bytearray(base_pixels)
        for x, y in ((2, 1), (5, 4), (3, 3)):
            moved[(y * 8 + x) * 4] ^= 0x80
        slightly = bytearray(base_pixels)
        slightly[0] = (slightly[0] + cf.TOLERANCE) & 0xFF
        frames = {  # name: (base frame, work frame)
            "same.png": ((8, 6, base_pixels), (8, 6, base_pixels)),
            "rows/moved.png": ((8, 6, base_pixels), (8, 6, bytes(moved))),
            "within-tolerance.png": ((8, 6, base_pixels), (8, 6, bytes(slightly))),
            "resized.png": ((8, 6, base_pixels), (4, 3, gradient(4, 3))),
            "gone.png": ((8, 6, base_pixels), None),
            "new.png": (None, (8, 6, base_pixels)),
        }
        with tempfile.TemporaryDirectory() as folder:
            base, work, diffs = (os.path.join(folder, n) for n in ("base", "work", "diffs"))
            for name, sides in frames.items():
                for side, frame in zip((base, work), sides):
                    if frame:
                        os.makedirs(os.path.dirname(os.path.join(side, name)), exist_ok=True)
                        cf.write_png(os.path.join(side, name), *frame)
            lines, differing = cf.compare_folders(base, work, diffs)
            self.assertEqual(lines, [
                "only in base: gone.png",
                "only in work: new.png",
                "differs: resized.png: size 8x6 -> 4x3",
                "differs: rows/moved.png: 3 of 48 px, largest 128, x 2..5 y 1..4 from the top",
                "2 frames alike, 4 differ or stand on one side only",
            ])
            self.assertEqual(differing, 4)
            width, height, image = cf.read_png(os.path.join(diffs, "rows", "moved.png"))
            self.assertEqual((width, height), (8, 6))
            self.assertEqual(image[(1 * 8 + 2) * 4:(1 * 8 + 2) * 4 + 4], b"\xff\x00\x00\xff")


if __name__ == "__main__":
    unittest.main()
