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
        self.assertIn('{ type = "mc.Node", base = "mc.Ref", plain = false, overrides = {  }, functions = {', out)
        self.assertIn('{ name = "create", static = true, lists = { {} } }', out)
        # The defaulted parameter gives the list with and without it.
        self.assertIn('lists = { {"obj:mc.Node"}, {"obj:mc.Node"}, {"obj:mc.Node", "int"} }', out)
        self.assertIn('{"obj:mc.Renderer", "Mat4"}', out)
        self.assertIn('{"vector:mc.Node", "func"}', out)

    def test_pending_functions_and_unbuilt_classes_are_left_out(self):
        out = self.describe(TABLE)
        self.assertNotIn("setName", out)
        self.assertNotIn("mc.Later", out)

    def test_methods_the_header_declares_as_overrides(self):
        header = """namespace mica {
class Other : public Node {
    void visit() override;
};
class Node : public Ref {
public:
    ~Node() override;
    void addChild(Node* child, int z = 0) override;
    const Vec2& getPosition() const override { return m_position; }
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) final;
    void update(float dt);
    void setName(const std::string& name);
};
}
"""
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "n.h"), "w", encoding="utf-8") as f:
                f.write(header)
            path = os.path.join(folder, "t.bindings")
            with open(path, "w", encoding="utf-8") as f:
                f.write(TABLE)
            out = torture.describe([path], engine_root=folder)
        # The destructor, the plain methods and another class's overrides are not listed.
        self.assertIn('overrides = { "addChild", "draw", "getPosition" }, functions', out)

    def test_a_class_whose_header_is_missing_lists_no_overrides(self):
        self.assertIn('{ type = "mc.Ref", base = "", plain = false, overrides = {  }, functions = {',
                      self.describe(TABLE))

    def test_a_table_error_fails_the_run(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.bindings")
            with open(path, "w", encoding="utf-8") as f:
                f.write("class A\n")
            self.assertEqual(torture.main([os.path.join(folder, "out.lua"), path]), 1)


if __name__ == "__main__":
    unittest.main()
