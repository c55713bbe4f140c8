#!/usr/bin/python3
"""Checks of the torture test's call list writer."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torture  # noqa: E402

TABLE = """module mc opener=register_all_mica
class Ref base=- header=r.h group=g
  release()
class Node base=Ref header=n.h group=g
  static create() -> Node
  addChild(Node!) | (Node!, int=) ; expect=1
  setName(string) ; pending
  draw(obj:mica::Renderer@mc.Renderer, Mat4)
  runAll(Vector<Node>, func)
class Later base=Node notbuilt
  f() ; pending
"""


class CallList(unittest.TestCase):
    def describe(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "t.bindings")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return torture.describe([path])

    def test_registered_functions_with_every_accepted_count(self):
        out = self.describe(TABLE)
        self.assertIn('{ type = "mc.Node", base = "mc.Ref", plain = false, functions = {', out)
        self.assertIn('{ name = "create", static = true, lists = { {} } }', out)
        # The defaulted parameter gives the list with and without it.
        self.assertIn('lists = { {"obj:mc.Node"}, {"obj:mc.Node"}, {"obj:mc.Node", "int"} }', out)
        self.assertIn('{"obj:mc.Renderer", "Mat4"}', out)
        self.assertIn('{"vector:mc.Node", "func"}', out)

    def test_pending_functions_and_unbuilt_classes_are_left_out(self):
        out = self.describe(TABLE)
        self.assertNotIn("setName", out)
        self.assertNotIn("mc.Later", out)

    def test_a_table_error_fails_the_run(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.bindings")
            with open(path, "w", encoding="utf-8") as f:
                f.write("class A\n")
            self.assertEqual(torture.main([os.path.join(folder, "out.lua"), path]), 1)


if __name__ == "__main__":
    unittest.main()
