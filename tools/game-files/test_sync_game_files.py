"""The copy of a game's files beside the host: what differs is copied once, what is gone goes."""

import os
import tempfile
import unittest
from unittest import mock

import sync_game_files


def write(path, text, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def replace(path, text, mtime):
    """Puts a new file in place of path, as an unzipped archive or a restored backup does."""
    write(path + ".new", text, mtime)
    os.replace(path + ".new", path)


def read(path):
    with open(path) as f:
        return f.read()


class SyncTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.src = os.path.join(root, "src")
        self.res = os.path.join(root, "res")
        self.config = os.path.join(root, "config.json")
        self.dest = os.path.join(root, "out")
        write(os.path.join(self.src, "main.lua"), "print(1)", 1_000_000)
        write(os.path.join(self.res, "art", "hero.png"), "new hero", 2_000_000)
        write(os.path.join(self.res, "tick.wav"), "tick", 2_000_000)
        write(self.config, "{}", 3_000_000)

    def tearDown(self):
        self.tmp.cleanup()

    def sync(self):
        copied = []
        real = sync_game_files.shutil.copyfile

        def counting(src, dst):
            copied.append(os.path.relpath(src, self.tmp.name))
            return real(src, dst)

        with mock.patch.object(sync_game_files.shutil, "copyfile", side_effect=counting), \
                mock.patch("builtins.print"):
            sync_game_files.main([self.dest, "--dir", f"src={self.src}", "--dir", f"res={self.res}",
                                  "--file", f"config.json={self.config}"])
        return sorted(copied)

    def out(self, *parts):
        return os.path.join(self.dest, *parts)

    def test_first_run_copies_everything_and_a_second_nothing(self):
        self.assertEqual(self.sync(), ["config.json", "res/art/hero.png", "res/tick.wav", "src/main.lua"])
        self.assertEqual(read(self.out("res", "art", "hero.png")), "new hero")
        self.assertEqual(os.stat(self.out("src", "main.lua")).st_mtime, 1_000_000)
        self.assertEqual(self.sync(), [])

    def test_each_kind_of_change_copies_that_file_alone(self):
        hero = os.path.join(self.res, "art", "hero.png")
        cases = [
            # name, change to the sources, files copied
            ("edited, newer", lambda: write(hero, "edited!!", 2_500_000), ["res/art/hero.png"]),
            ("restored backup, older", lambda: write(hero, "old hero", 1_500_000), ["res/art/hero.png"]),
            ("same time, other size", lambda: write(hero, "longer hero", 2_000_000), ["res/art/hero.png"]),
            # An archive of fixed dates: the same size and time, other content.
            ("same size and time, replaced", lambda: replace(hero, "LONGER HERO", 2_000_000), ["res/art/hero.png"]),
            ("new file", lambda: write(os.path.join(self.src, "menu.lua"), "m", 5), ["src/menu.lua"]),
            ("nothing", lambda: None, []),
        ]
        self.sync()
        for name, change, expected in cases:
            with self.subTest(name):
                change()
                self.assertEqual(self.sync(), expected)
        self.assertEqual(read(self.out("res", "art", "hero.png")), "LONGER HERO")

    def test_the_copy_itself_changed_is_put_back(self):
        self.sync()
        write(self.out("src", "main.lua"), "tampered", 9_000_000)
        self.assertEqual(self.sync(), ["src/main.lua"])
        self.assertEqual(read(self.out("src", "main.lua")), "print(1)")

    def test_what_is_gone_from_the_sources_is_deleted(self):
        self.sync()
        os.remove(os.path.join(self.res, "tick.wav"))
        os.remove(os.path.join(self.res, "art", "hero.png"))
        os.rmdir(os.path.join(self.res, "art"))
        os.remove(self.config)
        write(self.out("stray.txt"), "x")
        self.assertEqual(self.sync(), [])
        self.assertEqual(sorted(os.listdir(self.dest)), [sync_game_files.STATE_NAME, "res", "src"])
        self.assertEqual(os.listdir(self.out("res")), [])

    def test_a_file_replaced_by_a_folder_and_back(self):
        self.sync()
        os.remove(os.path.join(self.res, "tick.wav"))
        write(os.path.join(self.res, "tick.wav", "inner.txt"), "in", 7)
        self.assertEqual(self.sync(), ["res/tick.wav/inner.txt"])
        self.assertEqual(read(self.out("res", "tick.wav", "inner.txt")), "in")
        os.remove(os.path.join(self.res, "tick.wav", "inner.txt"))
        os.rmdir(os.path.join(self.res, "tick.wav"))
        write(os.path.join(self.res, "tick.wav"), "tock", 8)
        self.assertEqual(self.sync(), ["res/tick.wav"])
        self.assertEqual(read(self.out("res", "tick.wav")), "tock")

    def test_a_link_back_into_a_copied_folder_is_not_followed(self):
        os.symlink("..", os.path.join(self.src, "up"))
        os.symlink(self.tmp.name, os.path.join(self.res, "root"))
        shared = os.path.join(self.tmp.name, "shared")
        write(os.path.join(shared, "tile.png"), "tile", 4)
        os.symlink(shared, os.path.join(self.res, "shared"))
        with mock.patch("sys.stderr"):
            copied = self.sync()
        self.assertEqual(copied, ["config.json", "res/art/hero.png", "res/shared/tile.png", "res/tick.wav",
                                  "src/main.lua"])
        self.assertFalse(os.path.lexists(self.out("src", "up")))
        self.assertFalse(os.path.lexists(self.out("res", "root")))
        self.assertEqual(read(self.out("res", "shared", "tile.png")), "tile")


if __name__ == "__main__":
    unittest.main()
