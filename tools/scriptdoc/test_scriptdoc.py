"""Checks of the script page's writer: enumerations read as C++ counts them, and a hand-written
function without a signature line (or a line without a function) refused."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scriptdoc  # noqa: E402


class EnumTest(unittest.TestCase):
    def test_values_follow_cpp(self):
        header = """
        enum class Other { X = 5 };
        class Widget {
            // a comment, with = and , inside
            enum class Kind : int {
                A,            /* 0 */
                B = 4,
                C,
                D = B,
                E = 0x10,
                F = 1 << 5,
                G = E | 1 << 1,
            };
        };
        """
        with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as f:
            f.write(header)
        try:
            self.assertEqual(scriptdoc.parse_enum(f.name, "Kind"), [("A", 0), ("B", 4), ("C", 5), ("D", 4), ("E", 16), ("F", 32), ("G", 18)])
            with self.assertRaises(SystemExit):
                scriptdoc.parse_enum(f.name, "Missing")
        finally:
            os.unlink(f.name)


class FunctionsTest(unittest.TestCase):
    def test_every_function_needs_exactly_its_line(self):
        signatures = {("mc.Node", "a"): (":a(x)", "does a"), ("mc.Node", "b"): (":b()", "does b")}
        table = scriptdoc.functions_section({("mc.Node", "a"), ("mc.Node", "b")}, signatures)
        self.assertIn("| `:a(x)` | does a |", table)
        for functions in ({("mc.Node", "a")}, {("mc.Node", "a"), ("mc.Node", "b"), ("mc.Node", "c")}):
            with self.assertRaises(SystemExit):
                scriptdoc.functions_section(functions, signatures)


if __name__ == "__main__":
    unittest.main()
