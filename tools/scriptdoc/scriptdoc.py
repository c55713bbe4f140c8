#!/usr/bin/python3
"""Writes or checks docs/scripting.md, the page for script authors.

The page is the template page.md.in with its generated parts filled in:
  @HANDLER_KINDS@, @WIDGET_EVENTS@  enumerations read from the engine's headers (handler kinds, key
                                    codes and control events; the widgets' event numbers and types);
  @VALUE_TABLES@                    the forms of the value tables, as argument errors name them;
  @FUNCTIONS@                       every function the scripts see that no .bindings table lists
                                    (the hand-written ones), read from the running host, each with
                                    its arguments from signatures.txt.

    scriptdoc.py --host build/release/app/mica-game --write    # rewrites docs/scripting.md
    scriptdoc.py --host build/asan/app/mica-game --check       # fails when the page is not current
    scriptdoc.py --host ... --run-examples                     # runs every example of the page

A hand-written function missing from signatures.txt, or a line there naming a function the
scripts do not see, fails both --write and --check.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "tools", "bindgen"))
import bindgen  # noqa: E402

PAGE = os.path.join(ROOT, "docs", "scripting.md")
TEMPLATE = os.path.join(HERE, "page.md.in")
SIGNATURES = os.path.join(HERE, "signatures.txt")
BINDING_TABLES = [os.path.join(ROOT, "engine", "scripting", "lua-bindings", "generated"),
                  os.path.join(ROOT, "app", "bridge")]

# (heading, header, enumeration, what takes the numbers)
HANDLER_ENUMS = [
    ("Every kind", "engine/scripting/lua-bindings/manual/ScriptHandlerMgr.h", "HandlerType",
     "the second argument of a listener's `registerScriptHandler(fn, kind)` and of "
     "`ScriptHandlerMgr:getInstance():registerScriptHandler(object, fn, kind)`"),
    ("Key codes the engine names", "engine/core/event/EventKeyboard.h", "KeyCode",
     "`keyCode` of a key handler and of `mc.EventKeyboard:new(keyCode, pressed)`; any other number passes "
     "through unchanged"),
]
WIDGET_ENUMS = [
    ("Widget touch events", "engine/widgets/Widget.h", "TouchEventType",
     "`event` of `addTouchEventListener(function(sender, event) ... end)`"),
    ("Slider events", "engine/widgets/Slider.h", "EventType", "`event` of a slider's `addEventListener`"),
    ("Check box events", "engine/widgets/CheckBox.h", "EventType", "`event` of a check box's `addEventListener`"),
    ("List view events", "engine/widgets/ListView.h", "EventType", "`event` of a list view's `addEventListener`"),
    ("Scroll view events", "engine/widgets/ScrollView.h", "EventType", "`event` of a scroll view's `addEventListener`"),
    ("Text field events", "engine/widgets/TextField.h", "EventType", "`event` of a text field's `addEventListener`"),
    ("Layout types", "engine/widgets/Layout.h", "Type", "`layout:setLayoutType(type)`"),
    ("Linear gravity", "engine/widgets/LayoutParameter.h", "LinearGravity",
     "`mcui.LinearLayoutParameter`'s `setGravity(gravity)`"),
    ("Scroll directions", "engine/widgets/ScrollView.h", "Direction",
     "`setDirection(direction)` of scroll and list views"),
    ("List view gravity", "engine/widgets/ListView.h", "Gravity", "a list view's `setGravity(gravity)`"),
    ("Widget size and position types", "engine/widgets/Widget.h", "SizeType",
     "`setSizeType(type)`; `setPositionType(type)` takes the same numbers"),
    ("Texture kinds", "engine/widgets/Widget.h", "TextureResType",
     "the last argument of the widgets' texture loaders: a file, or a frame of a sprite sheet"),
]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def enum_value(expr, known):
    """An enumerator's value: a number, an earlier enumerator, or shifts and ors of them."""
    def word(m):
        token = m.group(0)
        if token in known:
            return str(known[token])
        return str(int(token, 0))
    text = re.sub(r"\b(?:0[xX][0-9a-fA-F]+|[A-Za-z_]\w*|\d+)\b", word, expr)
    if not re.fullmatch(r"[\d\s()<|+]+", text):
        raise SystemExit(f"scriptdoc: cannot read the enumerator value {expr!r}")
    return int(eval(text, {"__builtins__": {}}))  # digits and operators only, checked above


def parse_enum(header, name):
    """The (name, value) pairs of `enum class name` in the header, values counted as C++ does."""
    text = re.sub(r"//[^\n]*|/\*.*?\*/", "", read(os.path.join(ROOT, header)), flags=re.S)
    m = re.search(r"enum\s+class\s+" + re.escape(name) + r"\b[^{;]*\{(.*?)\}", text, re.S)
    if not m:
        raise SystemExit(f"scriptdoc: no enum class {name} in {header}")
    values, next_value = [], 0
    for item in m.group(1).split(","):
        item = item.strip()
        if not item:
            continue
        if "=" in item:
            key, expr = (s.strip() for s in item.split("=", 1))
            next_value = enum_value(expr, dict(values))
        else:
            key = item
        values.append((key, next_value))
        next_value += 1
    return values


# The events of the extension controls: bit i of an event mask, handler kind CONTROL_TOUCH_DOWN + i.
CONTROL_EVENTS = ("engine/controls/Control.h", "EventType")


def control_events():
    """(event, mask bit, handler kind) of each control event."""
    first = dict(parse_enum(HANDLER_ENUMS[0][1], HANDLER_ENUMS[0][2]))["CONTROL_TOUCH_DOWN"]
    return [(key, value, first + value.bit_length() - 1) for key, value in parse_enum(*CONTROL_EVENTS)]


def handler_kinds_table():
    """The handler kinds, with each control event's kind in its place."""
    heading, header, name, used = HANDLER_ENUMS[0]
    rows = dict((value, key) for key, value in parse_enum(header, name))
    for event, _, kind in control_events():
        rows.setdefault(kind, f"(control event {event})")
    out = [f"### {heading}\n\nFor {used} (`{header}`). Kinds {min(k for _, _, k in control_events())} to "
           f"{max(k for _, _, k in control_events())} are the [control events](#control-events).\n",
           "| name | value |\n|---|---|"]
    out.extend(f"| {key} | {value} |" for value, key in sorted(rows.items()))
    out.append("")
    return "\n".join(out)


def control_events_table():
    out = [f"### Control events\n\nFor the event mask of a control's `registerControlEventHandler(fn, events)` and "
           f"`unregisterControlEventHandler(events)` (`{CONTROL_EVENTS[0]}`): add the bits of several events to "
           "handle them with one function, which gets (control, events).\n",
           "| event | bit in the mask | handler kind |\n|---|---|---|"]
    out.extend(f"| {event} | {bit} | {kind} |" for event, bit, kind in control_events())
    return "\n".join(out) + "\n"


# The value tables bindings read, with the form an argument error names (bindgen's words).
VALUE_TABLES = [
    ("a point or an offset", "Vec2", "{x = 10, y = 20}"),
    ("a size", "Size", "{width = 100, height = 50}"),
    ("a rectangle", "Rect", "{x = 0, y = 0, width = 32, height = 32}"),
    ("a colour, each 0 to 255", "Color3B", "{r = 255, g = 128, b = 0}"),
    ("a colour with alpha, each 0 to 255", "Color4B", "{r = 255, g = 0, b = 0, a = 255}"),
    ("a colour with alpha, each 0 to 1 (drawing functions)", "Color4F", "{r = 1, g = 0.5, b = 0, a = 1}"),
    ("a 3D point or vector", "Vec3", "{x = 0, y = 1, z = 0}"),
]


def value_tables():
    out = ["| value | form | example |", "|---|---|---|"]
    out.extend(f"| {what} | {bindgen.EXPECTED[word]} | `{example}` |" for what, word, example in VALUE_TABLES)
    return "\n".join(out) + "\n"


def enum_tables(enums):
    out = []
    for heading, header, name, used in enums:
        out.append(f"### {heading}\n\nFor {used} (`{header}`).\n")
        out.append("| name | value |\n|---|---|")
        out.extend(f"| {key} | {value} |" for key, value in parse_enum(header, name))
        out.append("")
    return "\n".join(out).rstrip() + "\n"


def bound_functions():
    """(Lua class, function) of every function a .bindings table lists."""
    bound = set()
    for folder in BINDING_TABLES:
        for name in sorted(os.listdir(folder)):
            if name.endswith(".bindings"):
                path = os.path.join(folder, name)
                module = bindgen.parse(path, read(path))
                for cls in module.classes:
                    for fn in cls.functions:
                        bound.add((bindgen.lua_type(module, cls), fn.lua_name))
    return bound


INTROSPECT = r"""
local out = {}
for class, members in pairs(debug.getregistry()) do
    if type(class) == "string" and type(members) == "table" and class:match("^[%w_]+%.[%w_]+$") then
        for name, value in pairs(members) do
            if type(name) == "string" and type(value) == "function" and not name:find("^[_.]") then
                out[#out + 1] = class .. " " .. name
            end
        end
    end
end
-- Plain tables of functions inside the engine's namespaces (mc.utils, mc.DrawPrimitives): no class
-- of the registry names them.
for _, space in ipairs({"mc", "mcui", "mcs", "sk", "mcexp", "qz"}) do
    local names = rawget(_G, space)
    if type(names) == "table" then
        for key, members in pairs(names) do
            local class = space .. "." .. tostring(key)
            if type(key) == "string" and type(members) == "table" and type(debug.getregistry()[class]) ~= "table" then
                for name, value in pairs(members) do
                    if type(name) == "string" and type(value) == "function" and not name:find("^[_.]") then
                        out[#out + 1] = class .. " " .. name
                    end
                end
            end
        end
    end
end
-- The engine's globals: its functions, and the functions of its tables and global classes.
local standard = {}
for name in ("_G _VERSION assert collectgarbage coroutine debug dofile error gcinfo getfenv getmetatable io "
    .. "ipairs load loadfile loadstring math module newproxy next os package pairs pcall print rawequal rawget "
    .. "rawset require select setfenv setmetatable string table tonumber tostring type unpack xpcall "
    .. "__G__TRACKBACK__ mc mcui mcs sk mcexp qz"):gmatch("%S+") do
    standard[name] = true
end
for name, value in pairs(_G) do
    if type(name) == "string" and not standard[name] then
        if type(value) == "function" then
            out[#out + 1] = "_G " .. name
        elseif type(value) == "table" then
            local members = type(debug.getregistry()[name]) == "table" and debug.getregistry()[name] or value
            for member, f in pairs(members) do
                if type(member) == "string" and type(f) == "function" and not member:find("^[_.]") then
                    out[#out + 1] = name .. " " .. member
                end
            end
        end
    end
end
table.sort(out)
local file = assert(io.open(LISTING, "w"))
file:write(table.concat(out, "\n"), "\n")
file:close()
"""


def run_host(host, main_lua, frames, folder, capture=None):
    """Runs main_lua headless; the demo's res/ is its resources folder ("tour/hopper.json" is found)."""
    os.makedirs(os.path.join(folder, "game", "src"), exist_ok=True)
    with open(os.path.join(folder, "game", "src", "main.lua"), "w", encoding="utf-8") as f:
        f.write(main_lua)
    if not os.path.exists(os.path.join(folder, "game", "res")):
        os.symlink(os.path.join(ROOT, "res"), os.path.join(folder, "game", "res"))
    env = dict(os.environ, ALSOFT_DRIVERS="null")
    command = [host, "--resources", os.path.join(folder, "game"), "--writable",
               os.path.join(folder, "writable"), "--headless", "--frames", str(frames)]
    if capture:
        command += ["--capture", capture]
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env, timeout=120)


def png_rows(path):
    """The rows of RGB bytes of an 8-bit RGB or RGBA PNG, as the host writes them, one at a time."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks.append(body)
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour = header[8], header[9]
    if depth != 8 or colour not in (2, 6):
        raise ValueError(f"{path}: only 8-bit RGB or RGBA")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    previous = bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        yield bytes(line) if channels == 3 else bytes(b for j, b in enumerate(line) if j % 4 != 3)
        previous = line


def shows_something(path):
    """Whether the frame is more than one flat colour (read only as far as the first other pixel)."""
    flat = None
    for row in png_rows(path):
        if flat is None:
            flat = row[:3] * (len(row) // 3)
        if row != flat:
            return True
    return False


def script_functions(host):
    """(Lua class, function) of every function the scripts see on the engine's classes."""
    with tempfile.TemporaryDirectory(prefix="scriptdoc-") as folder:
        listing = os.path.join(folder, "functions.txt")
        run = run_host(host, f"local LISTING = {listing!r}\n" + INTROSPECT, 1, folder)
        if run.returncode != 0 or not os.path.exists(listing):
            raise SystemExit(f"scriptdoc: the host could not list the functions:\n{run.stdout}")
        return {tuple(line.split()) for line in read(listing).splitlines() if line.strip()}


SIGNATURE = re.compile(r"^((?:[\w]+\.)?[\w]+)([:.])([\w]+|\*)(\(.*?\))(?:\s+(.*))?$")


def read_signatures():
    """{(class, function): (call, text)} from signatures.txt, in file order."""
    signatures = {}
    for number, raw in enumerate(read(SIGNATURES).splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        m = SIGNATURE.match(line)
        if not m:
            raise SystemExit(f"scriptdoc: {SIGNATURES}:{number}: not 'Class:function(arguments) text'")
        cls, sep, name, args, text = m.groups()
        if cls == "_G":
            signatures[(cls, name)] = (f"{name}{args}", text or "")
        elif name == "*":
            signatures[(cls, name)] = (f"{sep}<name>{args}", text or "")
        else:
            signatures[(cls, name)] = (f"{sep}{name}{args}", text or "")
    return signatures


def functions_section(hand_written, signatures):
    """The tables of the hand-written functions. A line "Table.*(...)" stands for every function of
    the table that has no line of its own, listed by name in one row."""
    groups = {cls for cls, name in signatures if name == "*"}
    covered = {(cls, name) for cls, name in hand_written if (cls, name) in signatures or cls in groups}
    unknown = sorted(k for k in signatures if k[1] != "*" and k not in hand_written)
    unknown += sorted((cls, "*") for cls in groups if not any(c == cls for c, _ in hand_written))
    missing = sorted(hand_written - covered)
    problems = [f"signatures.txt names {c}:{n}, which is not a hand-written function" for c, n in unknown]
    problems += [f"{c}:{n} is hand-written but has no line in signatures.txt" for c, n in missing]
    if problems:
        raise SystemExit("scriptdoc: " + "\nscriptdoc: ".join(problems))

    def order(cls):
        return (cls == "_G", cls.split(".")[0] != "mc", "." not in cls, cls)

    out = []
    for cls in sorted({c for c, _ in hand_written}, key=order):
        title = "Global functions" if cls == "_G" else cls
        out.append(f"\n### {title}\n\n| function | what it does |\n|---|---|")
        names = sorted(n for c, n in hand_written if c == cls)
        for name in names:
            if (cls, name) in signatures:
                call, text = signatures[(cls, name)]
                out.append(f"| `{call}` | {text} |")
        rest = [n for n in names if (cls, n) not in signatures]
        if rest:
            call, text = signatures[(cls, "*")]
            out.append(f"| `{call}` | {text}: " + ", ".join(f"`{n}`" for n in rest) + " |")
    return "\n".join(out).strip() + "\n"


def generate(host):
    hand_written = script_functions(host) - bound_functions()
    page = read(TEMPLATE)
    page = page.replace("@VALUE_TABLES@", value_tables().rstrip())
    page = page.replace("@HANDLER_KINDS@", (handler_kinds_table() + "\n" + enum_tables(HANDLER_ENUMS[1:]) + "\n" +
                                            control_events_table()).rstrip())
    page = page.replace("@WIDGET_EVENTS@", enum_tables(WIDGET_ENUMS).rstrip())
    page = page.replace("@FUNCTIONS@", functions_section(hand_written, read_signatures()).rstrip())
    return page


def examples(page):
    return re.findall(r"```lua\n(.*?)```", page, re.S)


def run_examples(host, page):
    """Runs each example headless; one that ends with an error, or whose last frame is one flat
    colour (unless its code says "-- draws nothing"), fails: an example shows what it says."""
    failed = 0
    for number, code in enumerate(examples(page), 1):
        with tempfile.TemporaryDirectory(prefix="scriptdoc-example-") as folder:
            frame = os.path.join(folder, "frame.png")
            run = run_host(host, code, 30, folder, frame)
            blank = run.returncode == 0 and "-- draws nothing" not in code and not (
                os.path.exists(frame) and shows_something(frame))
        # "-- prints: TEXT" in an example: its handlers must have been heard saying TEXT.
        unsaid = [text for text in re.findall(r"-- prints: (.*)", code) if f"[LUA-print] {text}\n" not in run.stdout]
        if run.returncode != 0 or "LUA ERROR" in run.stdout or blank or unsaid:
            failed += 1
            why = ("its frame is one flat colour" if blank else f"it did not print {unsaid}" if unsaid
                   else f"exit {run.returncode}")
            print(f"scriptdoc: example {number} failed ({why}):\n{code}\n{run.stdout}")
    print(f"scriptdoc: {len(examples(page)) - failed} of {len(examples(page))} examples ran")
    return failed == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True, help="the built mica-game")
    parser.add_argument("--page", default=PAGE)
    parser.add_argument("--write", action="store_true", help="rewrite the page")
    parser.add_argument("--check", action="store_true", help="fail when the page is not what would be written")
    parser.add_argument("--run-examples", action="store_true", help="run every example of the page")
    args = parser.parse_args()
    ok = True
    if args.write or args.check:
        page = generate(args.host)
        if args.write:
            with open(args.page, "w", encoding="utf-8") as f:
                f.write(page)
        elif read(args.page) != page:
            print(f"scriptdoc: {args.page} is not current: run tools/scriptdoc/scriptdoc.py --host <mica-game> --write")
            ok = False
    if args.run_examples:
        ok = run_examples(args.host, read(args.page)) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
