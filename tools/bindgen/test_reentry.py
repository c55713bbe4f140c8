#!/usr/bin/python3
"""Checks of the re-entrancy test's list writer."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reentry  # noqa: E402

TABLE = """module mc opener=register_all_mica
class Ref base=- header=r.h group=g
  release()
class Node base=Ref header=n.h group=g
  static create() -> Node
  removeChild(Node, bool=)
  removeFromParent() @removeFromParent | (bool) @removeFromParentAndCleanup ; bind=a key=removeFromParent expect=0
  stopAllActions()
  stepper()
  endsWith(string)
  setTarget(Node)
  setTargetCallback(Node)
  setInnerActionType(int)
  cleanup()
  attachWithIME()
  attachment()
  stopLater() ; pending
class Later base=Node notbuilt
  removeSelf() ; pending
"""


class DisruptiveList(unittest.TestCase):
    def describe(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "t.bindings")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return reentry.describe([path])

    def test_names_that_remove_stop_release_or_retarget_with_their_lists(self):
        out = self.describe(TABLE)
        self.assertIn('{ type = "mc.Node", base = "mc.Ref", functions = {', out)
        self.assertIn('{ name = "release", static = false, lists = { {} } }', out)
        self.assertIn('{ name = "removeChild", static = false, lists = { {"obj:mc.Node"}, {"obj:mc.Node", "bool"} } }',
                      out)
        self.assertIn('{ name = "removeFromParent", static = false, lists = { {}, {"bool"} } }', out)
        for name in ("stopAllActions", "setTarget", "cleanup", "attachWithIME"):
            self.assertIn(f'name = "{name}"', out)

    def test_a_verb_must_end_the_word_and_a_setter_the_name(self):
        out = self.describe(TABLE)
        for name in ("create", "stepper", "endsWith", "setTargetCallback", "setInnerActionType", "attachment"):
            self.assertNotIn(f'name = "{name}"', out)

    def test_pending_functions_and_unbuilt_classes_are_left_out(self):
        out = self.describe(TABLE)
        self.assertNotIn("stopLater", out)
        self.assertNotIn("mc.Later", out)

    def test_the_driver_gets_the_same_verbs(self):
        out = self.describe(TABLE)
        self.assertIn('verbs = { "remove", "replace", "stop", "end", "release"', out)
        self.assertIn('setters = { "setTarget", "setOriginalTarget"', out)


if __name__ == "__main__":
    unittest.main()
