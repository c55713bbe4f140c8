import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")


class CheckIncludesTest(unittest.TestCase):
    """A small tree whose batch hides a missing include, and a header that leans on its includer."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.top = os.path.realpath(self.tmp.name)
        self.files = {
            "engine/a/Good.h": "#pragma once\n#include <string>\ninline std::string good() { return \"g\"; }\n",
            "engine/a/Bad.h": "#pragma once\ninline std::string bad() { return \"b\"; }\n",
            "engine/a/First.cpp": "#include <vector>\n#include \"a/Good.h\"\nint first() { return (int)good().size(); }\n",
            "engine/a/Leans.cpp": "int leans() { std::vector<int> v{1}; return v[0]; }\n",
            "engine/a/Alone.cpp": "#include \"a/Good.h\"\n#include <map>\nint alone() { std::map<int, int> m; return (int)m.size(); }\n",
        }
        for name, text in self.files.items():
            path = os.path.join(self.top, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self.build = os.path.join(self.top, "build", "t")
        unity = os.path.join(self.build, "CMakeFiles", "a.dir", "Unity", "unity_0_cxx.cxx")
        os.makedirs(os.path.dirname(unity))
        with open(unity, "w") as f:
            for name in ("First.cpp", "Leans.cpp"):
                f.write(f'#include "{self.top}/engine/a/{name}"\n')
        flags = f"c++ -std=c++17 -I{self.top}/engine"
        commands = [
            {"directory": self.build, "file": unity, "command": f"{flags} -o a.o -c {unity}"},
            {"directory": self.build, "file": f"{self.top}/engine/a/Alone.cpp",
             "command": f"{flags} -o b.o -c {self.top}/engine/a/Alone.cpp"},
        ]
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump(commands, f)

    def tearDown(self):
        self.tmp.cleanup()

    def run_tool(self, *args):
        env = dict(os.environ, MICA_INCLUDE_CHECK_TOP=self.top)
        return subprocess.run([sys.executable, "-B", TOOL, "--build", self.build, "--jobs", "2", *args],
                              capture_output=True, text=True, env=env)

    def test_names_each_file_that_does_not_compile_alone(self):
        result = self.run_tool()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        failing = sorted(l.split()[1] for l in result.stdout.splitlines() if l.startswith("--- "))
        self.assertEqual(failing, ["engine/a/Bad.h", "engine/a/Leans.cpp"])
        # Good.h is the first include of Alone.cpp, which compiles alone: not checked again.
        self.assertIn("3 sources and 1 headers checked, 2 do not compile alone", result.stdout)

    def test_selection(self):
        cases = [
            # (arguments, exit code, sources checked, headers checked)
            (["--skip-built-alone", "--no-headers"], 1, 2, 0),
            (["--no-sources"], 1, 0, 1),
            ([f"{self.top}/engine/a/Good.h", f"{self.top}/engine/a/First.cpp"], 0, 1, 1),
            ([f"{self.top}/engine/a/Missing.cpp"], 1, 0, 0),
        ]
        for args, code, sources, headers in cases:
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(f"{sources} sources and {headers} headers checked", result.stdout)


    def test_only_changed_sources(self):
        self.assertIn("git cannot tell", self.run_tool("--sources-changed-since", "HEAD", "--no-headers").stdout)
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-C", self.top]
        subprocess.run(git + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "engine"], check=True)
        subprocess.run(git + ["commit", "-qm", "tree"], check=True)
        with open(os.path.join(self.top, "engine/a/Leans.cpp"), "a") as f:
            f.write("// touched\n")
        result = self.run_tool("--sources-changed-since", "HEAD", "--no-headers")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("1 sources and 0 headers checked, 1 do not compile alone", result.stdout)

    def test_changed_includes(self):
        # A file whose own text is as it was at the base is checked again when a header of the tree
        # it includes changed; the others are not.
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-C", self.top]
        subprocess.run(git + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "engine"], check=True)
        subprocess.run(git + ["commit", "-qm", "tree"], check=True)
        cases = [
            # (file touched, exit code, sources checked, headers checked)
            (None, 0, 0, 0),
            ("engine/a/Good.h", 0, 2, 0),  # First.cpp and Alone.cpp include it
            ("engine/a/Bad.h", 1, 2, 1),
        ]
        for name, code, sources, headers in cases:
            with self.subTest(touched=name):
                if name:
                    with open(os.path.join(self.top, name), "a") as f:
                        f.write("// touched\n")
                result = self.run_tool("--sources-changed-since", "HEAD")
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(f"{sources} sources and {headers} headers checked", result.stdout)

    def test_recorded_base(self):
        # Two branches landed by two merges: the sources of both changed since the recorded base,
        # not only those of the last merge.
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-C", self.top]

        def commit(message, *paths):
            subprocess.run(git + ["add", *paths], check=True)
            subprocess.run(git + ["commit", "-qm", message], check=True)

        def recorded():
            with open(base_file) as f:
                return f.read()

        def head():
            return subprocess.run(git + ["rev-parse", "HEAD"], check=True, capture_output=True,
                                  text=True).stdout.strip()

        base_file = os.path.join(self.top, "tools", "include-check", "checked-base")
        os.makedirs(os.path.dirname(base_file))
        subprocess.run(git + ["init", "-q", "-b", "main"], check=True)
        commit("tree", "engine")
        with open(base_file, "w") as f:
            f.write(head() + "\n")
        commit("base", "tools")
        for branch, name in (("one", "Leans.cpp"), ("two", "Alone.cpp")):
            subprocess.run(git + ["checkout", "-qb", branch, "main"], check=True)
            with open(os.path.join(self.top, "engine/a", name), "a") as f:
                f.write("// touched\n")
            commit(branch, "engine")
        subprocess.run(git + ["checkout", "-q", "main"], check=True)
        for branch in ("one", "two"):
            subprocess.run(git + ["merge", "-q", "--no-ff", "-m", branch, branch], check=True)
        before = recorded()

        result = self.run_tool("--sources-changed-since", "checked", "--no-headers", "--record-base")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("2 sources and 0 headers checked, 1 do not compile alone", result.stdout)
        self.assertEqual(recorded(), before, "a failing run keeps the base")

        with open(os.path.join(self.top, "engine/a/Leans.cpp"), "w") as f:
            f.write("#include <vector>\n" + self.files["engine/a/Leans.cpp"])
        commit("mend", "engine")
        result = self.run_tool("--sources-changed-since", "checked", "--no-headers", "--record-base")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("2 sources and 0 headers checked, 0 do not compile alone", result.stdout)
        self.assertEqual(recorded().strip(), head(), "a passing run records HEAD")
        result = self.run_tool("--sources-changed-since", "checked", "--no-headers")
        self.assertIn("0 sources and 0 headers checked", result.stdout)

        with open(base_file, "w") as f:
            f.write("0123456789abcdef0123456789abcdef01234567\n")
        result = self.run_tool("--sources-changed-since", "checked", "--no-headers")
        self.assertIn("no ancestor of HEAD", result.stdout)
        self.assertIn("3 sources and 0 headers checked", result.stdout)


if __name__ == "__main__":
    unittest.main()
