import contextlib
import io
import os
import tempfile
import unittest

import check_frame
import compare_frames as cf


class CheckFrameTest(unittest.TestCase):
    """The demo frame against its reference: a few pixels off pass, more fail, as do odd files."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.reference = os.path.join(self.tmp.name, "reference.png")
        self.pixels = bytearray(b"\x40\x80\xc0\xff" * (20 * 10))
        cf.write_png(self.reference, 20, 10, bytes(self.pixels))

    def tearDown(self):
        self.tmp.cleanup()

    def frame(self, name, width, height, rgba):
        path = os.path.join(self.tmp.name, name)
        cf.write_png(path, width, height, bytes(rgba))
        return path

    def check(self, *args):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_frame.main(list(args))
        return code, out.getvalue()

    def test_cases(self):
        def changed(count, delta):
            rgba = bytearray(self.pixels)
            for p in range(count):
                rgba[p * 4] = (rgba[p * 4] + delta) & 0xFF
            return rgba

        cases = [
            # (name, width, height, pixels, extra arguments, exit code)
            ("same", 20, 10, self.pixels, [], 0),
            ("within the channel tolerance", 20, 10, changed(200, 10), [], 0),
            ("one pixel of 200 off, share 0.005", 20, 10, changed(1, 40), ["--max-share", "0.005"], 0),
            ("one pixel of 200 off, share 0.002", 20, 10, changed(1, 40), [], 1),
            ("other size", 10, 20, self.pixels, [], 1),
        ]
        for name, width, height, rgba, extra, code in cases:
            with self.subTest(name):
                path = self.frame(name.replace(" ", "_") + ".png", width, height, rgba)
                result, text = self.check(path, self.reference, *extra)
                self.assertEqual(result, code, text)
        self.assertTrue(os.path.exists(os.path.join(self.tmp.name, "one_pixel_of_200_off,_share_0.002.diff.png")))

    def test_unreadable_files_fail(self):
        missing = os.path.join(self.tmp.name, "missing.png")
        text_file = os.path.join(self.tmp.name, "text.png")
        with open(text_file, "w") as f:
            f.write("not a picture")
        for frame in (missing, text_file):
            with self.subTest(frame):
                code, text = self.check(frame, self.reference)
                self.assertEqual(code, 1, text)


if __name__ == "__main__":
    unittest.main()
