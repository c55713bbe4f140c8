#!/usr/bin/python3
"""Writes the script bindings of one module from its declarative table.

A table is a text file, one item a line ('#' starts a comment):

    module mc opener=register_all_mica
    class Node base=Ref header=scene/Node.h group=node
      static create() -> Node
      addChild(Node!) | (Node!, int) | (Node!, int, int) | (Node!, int, string) ; expect=3
      removeChild(Node!, bool=) ; pending
      getId=getID() -> int
      new(int:mica::EventKeyboard::KeyCode, bool)

An "include <header>" line adds a header to every unit (types of other modules).
Module options: opener=<registration function>, namespace=<C++ namespace of the classes>,
word=<word in function names>, prefix=<project word in function names> (default mica),
keys=bare (error messages name "Class:function" without the module), frame=module (the optional
modules' frame: an overloaded function without expect= expects the count of its last list, where
the core takes the smallest), nil=fails (a nil for an object parameter marked '!' fails its conversion:
the invalid-arguments error, or the next list of an overloaded function; by default it raises an
error of its own).
Class options: base=<class> (or -, or the Lua type of another module's class such as mc.Ref),
header=<path>, group=<translation unit>, plain (not reference counted), owned (with plain: 'new'
makes an object the script owns, deleted when collected), notbuilt (the native class does not
exist yet: type and class table only; its "create" and "new" raise an error naming it),
native=<qualified name> (default: the module's namespace and the class name), ready=<predicate>
(a C++ function taking the object; instance functions of the class and of the classes below it
raise an error while it is false, except those marked init).

A function line: [static] lua-name[=native-name] then one or more argument lists separated by
'|', each "(types) [-> result] [@native-name]"; after ';' options: expect=N, bind=<name used in
the binding function's name>, key=<name used in the message key>, pending (listed, not built),
check=<predicate> (a C++ function taking self, when there is one, and the converted arguments; false
raises the invalid-arguments error), init (callable before the class's ready predicate holds),
call=<function> (a free C++ function called in place of the native method, with self first; for
checks the native method leaves to its caller), ledger=retain|release|transfer (the script's own
references, counted per state: "retain" and "release" take and give back one in place of the native
method, and a release past the script's retains raises an error; "transfer" counts the result, a
reference the caller owns as "new..." functions give, once it is pushed), make=<function> (on 'new': the function that makes the object, in place of the bare constructor; it
returns an object the binding owns once, as the bare constructor does, or null, which gives nil).
A parameter is a type word (int:<native type> passes a signed 32-bit number cast to that type,
uint:<native type> an unsigned 32-bit one; func is a function argument, never read: the native method gets an
empty callback, and a function given is named once in a log line; func:<native callback type> where the method is overloaded on it); '!' refuses nil (object parameters), '?'
lets a nil skip the call with one log line naming the argument (object parameters), '=' marks a defaulted trailing
parameter (the native default applies when the argument is left out; '=<C++ value>' passes that
value instead, which every defaulted parameter before it must then give too). An object of another module
is written obj:<native class>@<Lua type>, as a parameter or as a result, also as the element of a
Vector<...>.

Output files and shared symbols carry the table's name after the module's, unless the two are the
same (mc.bindings writes lua_mica_mc_*), so that two tables of one module never collide.
"""

import argparse
import os
import re
import sys


class TableError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")
        self.path = path
        self.line = line


# Argument types: word -> (storage type, converter, how the value is passed (format of 'a'))
SCALARS = {
    "bool": ("bool", "luaval_to_boolean", "{a}"),
    "int": ("int", "luaval_to_int32", "{a}"),
    "uint": ("unsigned int", "luaval_to_uint32", "{a}"),
    "ushort": ("unsigned short", "luaval_to_ushort", "{a}"),
    "ubyte": ("uint16_t", "luaval_to_uint16", "static_cast<uint8_t>({a})"),
    "ssize": ("long", "luaval_to_ssize", "static_cast<ssize_t>({a})"),
    "float": ("double", "luaval_to_number", "static_cast<float>({a})"),
    "double": ("double", "luaval_to_number", "{a}"),
    "string": ("std::string", "luaval_to_std_string", "{a}"),
    "cstr": ("std::string", "luaval_to_std_string", "{a}.c_str()"),
    "Vec2": ("mica::Vec2", "luaval_to_vec2", "{a}"),
    "Vec3": ("mica::Vec3", "luaval_to_vec3", "{a}"),
    "Vec4": ("mica::Vec4", "luaval_to_vec4", "{a}"),
    "Size": ("mica::Size", "luaval_to_size", "{a}"),
    "Rect": ("mica::Rect", "luaval_to_rect", "{a}"),
    "Color3B": ("mica::Color3B", "luaval_to_color3b", "{a}"),
    "Color4B": ("mica::Color4B", "luaval_to_color4b", "{a}"),
    "Color4F": ("mica::Color4F", "luaval_to_color4f", "{a}"),
    "Mat4": ("mica::Mat4", "luaval_to_mat4", "{a}"),
    "FontDefinition": ("mica::FontDefinition", "luaval_to_fontdefinition", "{a}"),
    "TTFConfig": ("mica::TTFConfig", "luaval_to_ttfconfig", "{a}"),
    "Value": ("mica::Value", "luaval_to_mcvalue", "{a}"),
    "ValueMap": ("mica::ValueMap", "luaval_to_mcvaluemap", "{a}"),
    "ValueVector": ("mica::ValueVector", "luaval_to_mcvaluevector", "{a}"),
    "ValueMapIntKey": ("mica::ValueMapIntKey", "luaval_to_mcvaluemapintkey", "{a}"),
    "strings": ("std::vector<std::string>", "luaval_to_std_vector_string", "{a}"),
    "ints": ("std::vector<int>", "luaval_to_std_vector_int", "{a}"),
    "floats": ("std::vector<float>", "luaval_to_std_vector_float", "{a}"),
    "ulong": ("unsigned long", "luaval_to_ulong", "{a}"),
    "Quaternion": ("mica::Quaternion", "luaval_to_quaternion", "{a}"),
    "PhysicsMaterial": ("mica::PhysicsMaterial", "luaval_to_physics_material", "{a}"),
    # A 32-bit mask: numbers from 2^31 to 2^32 - 1 keep their top bit (0xFFFFFFFF reads as -1).
    "mask": ("int", "luaval_to_mask32", "{a}"),
    # Unsigned 32 bits (uint:<native type>): 0 to 2^32 - 1 exactly, -2^31 to -1 as the same bits.
    "bits32": ("uint32_t", "luaval_to_uint32_bits", "{a}"),
}

# Results: word -> statement pushing 'ret'
RESULTS = {
    "bool": "lua_pushboolean(L, ret);",
    "int": "mica::luab::pushNumber(L, ret);",
    "uint": "mica::luab::pushNumber(L, ret);",
    "ushort": "mica::luab::pushNumber(L, ret);",
    "ubyte": "mica::luab::pushNumber(L, ret);",
    "ssize": "mica::luab::pushNumber(L, ret);",
    "float": "mica::luab::pushNumber(L, ret);",
    "double": "mica::luab::pushNumber(L, ret);",
    "string": "mica::luab::pushString(L, ret);",
    "cstr": "mica::luab::pushString(L, ret);",
    "Vec2": "vec2_to_luaval(L, ret);",
    "Vec3": "vec3_to_luaval(L, ret);",
    "Vec4": "vec4_to_luaval(L, ret);",
    "Size": "size_to_luaval(L, ret);",
    "Rect": "rect_to_luaval(L, ret);",
    "Color3B": "color3b_to_luaval(L, ret);",
    "Color4B": "color4b_to_luaval(L, ret);",
    "Color4F": "color4f_to_luaval(L, ret);",
    "AffineTransform": "affinetransform_to_luaval(L, ret);",
    "Mat4": "mat4_to_luaval(L, ret);",
    "TTFConfig": "ttfconfig_to_luaval(L, ret);",
    "ValueMap": "mcvaluemap_to_luaval(L, ret);",
    "ValueVector": "mcvaluevector_to_luaval(L, ret);",
    "Value": "mcvalue_to_luaval(L, ret);",
    "ValueMapIntKey": "mcvaluemapintkey_to_luaval(L, ret);",
    "strings": "mcvector_std_string_to_luaval(L, ret);",
    "ints": "std_vector_int_to_luaval(L, ret);",
    "floats": "std_vector_float_to_luaval(L, ret);",
    "ulong": "mica::luab::pushNumber(L, ret);",
    "Quaternion": "quaternion_to_luaval(L, ret);",
    "PhysicsMaterial": "physics_material_to_luaval(L, ret);",
    "BlendFunc": "blendfunc_to_luaval(L, ret);",
    "mask": "mica::luab::pushNumber(L, ret);",
    # Missing contact data pushes nothing from the conversion: nil keeps one result per call.
    "ContactData": "if (ret) physics_contactdata_to_luaval(L, ret); else lua_pushnil(L);",
}

# What an argument error names as the expected value of each scalar word.
EXPECTED = {
    "bool": "boolean", "int": "number", "uint": "number", "ushort": "number", "ubyte": "number", "bits32": "number",
    "ssize": "number", "float": "number", "double": "number", "ulong": "number", "mask": "number",
    "string": "string", "cstr": "string",
    "Vec2": "table {x, y}", "Vec3": "table {x, y, z}", "Vec4": "table {x, y, z, w}",
    "Size": "table {width, height}", "Rect": "table {x, y, width, height}",
    "Color3B": "table {r, g, b}", "Color4B": "table {r, g, b, a}", "Color4F": "table {r, g, b, a}",
    "Mat4": "table of 16 numbers", "FontDefinition": "font definition table", "TTFConfig": "TTF config table",
    "Value": "boolean, number, string or table", "ValueMap": "table", "ValueVector": "table",
    "ValueMapIntKey": "table", "strings": "table of strings", "ints": "table of numbers",
    "floats": "table of numbers", "Quaternion": "table {x, y, z, w}",
    "PhysicsMaterial": "table {density, restitution, friction}",
}

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class Param:
    def __init__(self, word, required, defaulted, enum=None, obj=None, external=None, default=None):
        self.callback = None      # native callback type of a 'func:<type>' parameter
        self.default = default    # C++ value passed when left out, in place of the native default
        self.word = word
        self.required = required
        self.nil_does_nothing = False  # '?': a nil skips the call with a log line
        self.defaulted = defaulted
        self.enum = enum          # native type of an 'int:<type>' or 'uint:<type>' parameter
        self.obj = obj            # Class of an object parameter
        self.external = external  # (native type, Lua type) of an object of another module


class Signature:
    def __init__(self, params, result, native, line):
        self.params = params
        self.result = result
        self.native = native
        self.line = line


class Function:
    def __init__(self, lua_name, native, static, line):
        self.lua_name = lua_name
        self.native = native
        self.static = static
        self.line = line
        self.signatures = []
        self.expect = None
        self.bind = None
        self.key = None
        self.pending = False
        self.is_new = False
        self.check = None
        self.init = False
        self.make = None
        self.call = None
        self.ledger = None

    def lists(self):
        """(count, signature) pairs: one per accepted count of each signature, in try order."""
        out = []
        for sig in self.signatures:
            required = sum(1 for p in sig.params if not p.defaulted)
            for count in range(required, len(sig.params) + 1):
                out.append((count, sig))
        return out

    @property
    def overloaded(self):
        return len(self.signatures) > 1


class Class:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.base = None
        self.header = None
        self.group = None
        self.plain = False
        self.owned = False
        self.external_base = None
        self.built = True
        self.native = None
        self.ready = None
        self.functions = []

    def ready_predicate(self):
        """The ready predicate of the class or of its nearest base in the table that has one."""
        cls = self
        while cls is not None:
            if cls.ready:
                return cls.ready
            cls = cls.base
        return None


class Module:
    def __init__(self):
        self.name = None
        self.unit = None  # the name in file names and shared symbols
        self.opener = None
        self.namespace = "mica"
        self.word = ""
        self.prefix = "mica"
        self.bare_keys = False
        self.module_frame = False
        self.nil_fails = False
        self.classes = []
        self.includes = []  # headers every unit needs (types of other modules)
        self.all = {}  # every class of the table, also those listed further down

    def find(self, name):
        for c in self.classes:
            if c.name == name:
                return c
        return None

    def lookup(self, name):
        return self.all.get(name)


def split_top(text, sep):
    parts, depth, cur = [], 0, ""
    for i, ch in enumerate(text):
        if ch == "(" or (ch == "<" and i and text[i - 1].isalnum()):
            depth += 1
        elif ch == ")" or (ch == ">" and i and text[i - 1] != "-"):
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return parts


def parse_options(text, err):
    opts = {}
    for item in text.split():
        if "=" in item:
            k, v = item.split("=", 1)
            opts[k] = v
        else:
            opts[item] = True
    return opts


def parse(path, text):
    module = Module()
    current = None
    for raw in text.splitlines():
        words = raw.split("#", 1)[0].split()
        if len(words) >= 2 and words[0] == "class" and IDENT.match(words[1]):
            module.all.setdefault(words[1], Class(words[1], 0))
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue

        def err(message):
            raise TableError(path, number, message)

        if line.startswith("module "):
            words = line.split()
            module.name = words[1]
            opts = parse_options(" ".join(words[2:]), err)
            module.opener = opts.get("opener", "register_all_mica_" + module.name)
            module.namespace = opts.get("namespace", "mica")
            module.word = opts.get("word", "")
            module.prefix = opts.get("prefix", "mica")
            module.bare_keys = opts.get("keys") == "bare"
            frame = opts.get("frame", "core")
            if frame not in ("core", "module"):
                err(f"unknown frame '{frame}'")
            module.module_frame = frame == "module"
            nil = opts.get("nil", "error")
            if nil not in ("error", "fails"):
                err(f"unknown nil rule '{nil}'")
            module.nil_fails = nil == "fails"
            continue
        if module.name is None:
            err("the table must start with a 'module' line")
        if line.startswith("include "):
            words = line.split()
            if len(words) != 2:
                err("an include line names one header")
            module.includes.append(words[1])
            continue
        if line.startswith("class "):
            words = line.split()
            if len(words) < 2 or not IDENT.match(words[1]):
                err("a class line needs a class name")
            if module.find(words[1]):
                err(f"class {words[1]} is listed twice")
            current = module.all[words[1]]
            current.line = number
            opts = parse_options(" ".join(words[2:]), err)
            for k in opts:
                if k not in ("base", "header", "group", "plain", "owned", "notbuilt", "native", "ready"):
                    err(f"unknown class option '{k}'")
            base = opts.get("base", "-")
            if "." in base:
                current.external_base = base
            elif base != "-":
                base_class = module.find(base)
                if base_class is None:
                    err(f"base {base} of {current.name} is not listed before it")
                current.base = base_class
            current.header = opts.get("header")
            current.group = opts.get("group")
            current.plain = "plain" in opts
            current.owned = "owned" in opts
            if current.owned and not current.plain:
                err("owned is for plain classes")
            current.built = "notbuilt" not in opts
            current.native = opts.get("native", f"{module.namespace}::{current.name}")
            current.ready = opts.get("ready")
            if current.built and not current.header:
                err(f"class {current.name} needs header= (or notbuilt)")
            if current.built and not current.group:
                err(f"class {current.name} needs group=")
            module.classes.append(current)
            continue
        if current is None:
            err("a function line must follow a class line")
        current.functions.append(parse_function(module, current, line, err, number))
    if module.name is None:
        raise TableError(path, 1, "empty table")
    stem = os.path.basename(path).split(".", 1)[0]
    module.unit = module.name if stem == module.name else f"{module.name}_{stem}"
    for cls in module.classes:
        for fn in cls.functions:
            if not cls.built and not fn.pending:
                raise TableError(path, fn.line, f"{cls.name} is not built: its function {fn.lua_name} must be pending")
            if fn.pending:
                continue
            for sig in fn.signatures:
                refs = [p.obj for p in sig.params if p.obj] + ([sig.result[1]] if sig.result[0] in ("obj", "vector", "map") else [])
                for ref in refs:
                    if not ref.built:
                        raise TableError(path, fn.line, f"{fn.lua_name} uses {ref.name}, which is not built: mark it pending")
    return module


def parse_param(module, word, err):
    word = word.strip()
    if not word:
        err("empty parameter")
    required = False
    defaulted = False
    default = None
    if "=" in word:
        word, default = word.split("=", 1)
        defaulted = True
        default = default.strip() or None
    word = word.strip()
    param = parse_param_word(module, word, required, defaulted, err)
    param.default = default
    return param


def parse_param_word(module, word, required, defaulted, err):
    if word.endswith("?"):
        param = parse_param_word(module, word[:-1], required, defaulted, err)
        if param.word not in ("obj", "ext") or param.required:
            err(f"'?' applies to object parameters without '!' only: {word}")
        param.nil_does_nothing = True
        return param
    if word.endswith("!"):
        required = True
        word = word[:-1]
    if word.startswith("int:"):
        return Param("int", required, defaulted, enum=word[4:])
    if word.startswith("uint:"):
        # Unsigned 32-bit native types (flag sets, identifiers): a signed reading would saturate
        # at 2^31 - 1 and turn the top bit into the bits below it.
        return Param("bits32", required, defaulted, enum=word[5:])
    if word.startswith("func:"):
        # Names the callback type where the native method is overloaded on it.
        param = Param("func", required, defaulted)
        param.callback = word[5:]
        return param
    if word.startswith("obj:"):
        native, _, lua = word[4:].partition("@")
        if not native or not lua:
            err(f"external object parameter needs obj:<native>@<lua type>: {word}")
        return Param("ext", required, defaulted, external=(native, lua))
    if word in SCALARS or word in ("func", "none"):
        if required:
            err(f"'!' applies to object parameters only: {word}")
        return Param(word, required, defaulted)
    m = re.match(r"^Vector<obj:([^@>]+)@([\w.]+)>$", word)
    if m:
        return Param("vector", required, defaulted, external=(m.group(1), m.group(2)))
    m = re.match(r"^Vector<(\w+)>$", word)
    if m:
        cls = module.lookup(m.group(1))
        if cls is None:
            err(f"unknown class {m.group(1)}")
        return Param("vector", required, defaulted, obj=cls)
    cls = module.lookup(word)
    if cls is None:
        err(f"unknown parameter type '{word}'")
    return Param("obj", required, defaulted, obj=cls)


def parse_result(module, word, err):
    word = word.strip()
    if word in RESULTS or word in ("void", "nil"):
        return (word, None)
    if word.startswith("obj:"):
        native, _, lua = word[4:].partition("@")
        if not native or not lua:
            err(f"external object result needs obj:<native>@<lua type>: {word}")
        return ("ext", (native, lua))
    m = re.match(r"^Vector<obj:([^@>]+)@([\w.]+)>$", word)
    if m:
        return ("extvector", (m.group(1), m.group(2)))
    m = re.match(r"^(Vector|Map)<(\w+)>$", word)
    if m:
        cls = module.lookup(m.group(2))
        if cls is None:
            err(f"unknown class {m.group(2)}")
        return ("vector" if m.group(1) == "Vector" else "map", cls)
    cls = module.lookup(word)
    if cls is None:
        err(f"unknown result type '{word}'")
    return ("obj", cls)


SIG = re.compile(r"^\((?P<params>.*)\)\s*(->\s*(?P<result>obj:[^@\s]+@[\w.]+|Vector<obj:[^@\s]+@[\w.]+>|[^@]+?))?\s*(@(?P<native>\w+))?$")


def parse_function(module, cls, line, err, number):
    body, _, opts_text = line.partition(";")
    opts = parse_options(opts_text, err)
    body = body.strip()
    static = False
    if body.startswith("static "):
        static = True
        body = body[len("static "):].strip()
    m = re.match(r"^(\w+)(=(\w+))?\s*(\(.*)$", body)
    if not m:
        err("a function line is: [static] name[=native](types) [-> result] [| (types) ...] [; options]")
    lua_name, native = m.group(1), m.group(3) or m.group(1)
    fn = Function(lua_name, native, static, number)
    if lua_name == "new":
        fn.is_new = True
        fn.static = True
        if cls.plain and not cls.owned:
            err("'new' is for reference-counted classes (or plain owned ones)")
    for alt in split_top(m.group(4), "|"):
        sm = SIG.match(alt.strip())
        if not sm:
            err(f"bad argument list '{alt.strip()}'")
        params_text = sm.group("params").strip()
        params = [parse_param(module, p, err) for p in split_top(params_text, ",")] if params_text else []
        seen_default = False
        for p in params:
            if p.defaulted:
                seen_default = True
            elif seen_default:
                err("only trailing parameters can have defaults")
        result = parse_result(module, sm.group("result") or "void", err)
        if fn.is_new and sm.group("result"):
            err("'new' has no result type")
        fn.signatures.append(Signature(params, result, sm.group("native") or native, number))
    for k, v in opts.items():
        if k == "expect":
            try:
                fn.expect = int(v)
            except ValueError:
                err(f"expect= needs a number, got '{v}'")
        elif k == "bind":
            fn.bind = v
        elif k == "key":
            fn.key = v
        elif k == "pending":
            fn.pending = True
        elif k == "check":
            fn.check = v
        elif k == "init":
            fn.init = True
        elif k == "call":
            fn.call = v
        elif k == "ledger":
            if v not in ("retain", "release", "transfer"):
                err(f"ledger= takes retain, release or transfer, got '{v}'")
            fn.ledger = v
        elif k == "make":
            if not fn.is_new:
                err("make= is for 'new'")
            fn.make = v
        else:
            err(f"unknown function option '{k}'")
    for c in cls.functions:
        if c.lua_name == lua_name:
            err(f"function {lua_name} is listed twice in {cls.name}")
    return fn


# --- emitting ---

def lua_type(module, cls):
    return f"{module.name}.{cls.name}"


def prefix(module):
    return f"lua_{module.prefix}_{module.word}_" if module.word else f"lua_{module.prefix}_"


def binding_name(module, cls, fn):
    if fn.is_new:
        return f"{prefix(module)}{cls.name}_constructor"
    return f"{prefix(module)}{cls.name}_{fn.bind or fn.native}"


def message_key(module, cls, fn):
    owner = cls.name if module.bare_keys else lua_type(module, cls)
    if fn.is_new:
        return f"{owner}:{cls.name}"
    return f"{owner}:{fn.key or fn.native}"


def register_name(module, cls):
    word = f"{module.word}_" if module.word else ""
    return f"lua_register_{module.prefix}_{word}{cls.name}"


def class_info_name(cls):
    return f"k{cls.name}Class"


def expected_count(fn, module=None):
    if fn.expect is not None:
        return fn.expect
    if module is not None and module.module_frame and fn.overloaded:
        return fn.lists()[-1][0]
    return min(c for c, _ in fn.lists())


def count_form(fn):
    if not fn.static or fn.is_new:
        return "mica::luab::CountForm::Instance"
    return "mica::luab::CountForm::StaticOverloaded" if fn.overloaded else "mica::luab::CountForm::Static"


def emit_conversion(module, p, i, key, out, indent):
    a = f"arg{i}"
    idx = i + 2
    if p.word in SCALARS:
        storage, conv, _ = SCALARS[p.word]
        out.append(f"{indent}{storage} {a}{{}};")
        return f"{conv}(L, {idx}, &{a}, \"{key}\")"
    if p.word == "func":
        out.append(f"{indent}{p.callback or 'mica::luab::EmptyFunction'} {a}{{}}; // a function argument is never read")
        out.append(f"{indent}mica::luab::noteUnreadFunction(L, {idx}, \"{key}\");")
        return None
    if p.word == "none":
        return "false"
    refuse_nil = f" && {a}" if p.required and module.nil_fails else ""
    # A nil the binding refuses or skips is said by the binding alone, not by the conversion too.
    skip_nil = f"lua_isnil(L, {idx}) || " if p.required or p.nil_does_nothing else ""
    if p.word == "obj":
        out.append(f"{indent}{p.obj.native}* {a}{{}};")
        return f"(({skip_nil}luaval_to_object<{p.obj.native}>(L, {idx}, \"{lua_type(module, p.obj)}\", &{a})){refuse_nil})"
    if p.word == "ext":
        out.append(f"{indent}{p.external[0]}* {a}{{}};")
        return f"(({skip_nil}luaval_to_object<{p.external[0]}>(L, {idx}, \"{p.external[1]}\", &{a})){refuse_nil})"
    if p.word == "vector":
        element = p.external[0] if p.external else p.obj.native
        out.append(f"{indent}mica::Vector<{element}*> {a};")
        return f"luaval_to_mcvector(L, {idx}, &{a}, \"{key}\")"
    raise AssertionError(p.word)


def expected_text(module, p):
    """The expected value an argument error names for the parameter."""
    if p.word in EXPECTED:
        return EXPECTED[p.word]
    if p.word == "obj":
        return lua_type(module, p.obj)
    if p.word == "ext":
        return p.external[1]
    if p.word == "vector":
        return "table of " + (p.external[1] if p.external else lua_type(module, p.obj))
    raise AssertionError(p.word)


def pass_expr(p, i):
    a = f"arg{i}"
    if p.enum:
        return f"static_cast<{p.enum}>({a})"
    if p.word in SCALARS:
        return SCALARS[p.word][2].format(a=a)
    return a


def emit_push(module, result, out, indent):
    kind, cls = result
    if kind in RESULTS:
        out.append(f"{indent}{RESULTS[kind]}")
    elif kind == "nil":
        out.append(f"{indent}(void)ret;")
        out.append(f"{indent}lua_pushnil(L);")
    elif kind == "obj":
        out.append(f"{indent}object_to_luaval<{cls.native}>(L, \"{lua_type(module, cls)}\", const_cast<{cls.native}*>(ret));")
    elif kind == "ext":
        native, lua = cls
        out.append(f"{indent}object_to_luaval<{native}>(L, \"{lua}\", const_cast<{native}*>(ret));")
    elif kind in ("vector", "extvector"):
        out.append(f"{indent}mcvector_to_luaval(L, ret);")
    elif kind == "map":
        out.append(f"{indent}mcmap_string_key_to_luaval(L, ret);")


def left_out_values(sig, count):
    """The given values of the left-out parameters, up to the last one that has a value of its own."""
    given = [i for i, p in enumerate(sig.params) if p.default is not None]
    if not given or given[-1] < count:
        return []
    out = []
    for p in sig.params[count:given[-1] + 1]:
        if p.default is None:
            raise AssertionError("a parameter before one with a given default value needs one too")
        out.append(p.default)
    return out


def emit_call(module, cls, fn, sig, count, out, indent):
    args = ", ".join([pass_expr(p, i) for i, p in enumerate(sig.params[:count])] + left_out_values(sig, count))
    for i, p in enumerate(sig.params[:count]):
        if p.required and not module.nil_fails:
            out.append(f"{indent}if (!arg{i})")
            out.append(f"{indent}    return mica::luab::nilArgument(L, \"{binding_name(module, cls, fn)}\", {i + 1}, "
                       f"\"{expected_text(module, p)}\");")
        if p.nil_does_nothing:
            out.append(f"{indent}if (!arg{i})")
            out.append(f"{indent}    return mica::luab::nilIgnored(\"{message_key(module, cls, fn)}\", {i + 1}, "
                       f"\"{expected_text(module, p)}\");")
    if fn.check:
        check_args = ", ".join((["cobj"] if not fn.static else []) + [pass_expr(p, i) for i, p in enumerate(sig.params[:count])])
        # A check returns false, or the text of why it refuses (empty when it accepts).
        out.append(f"{indent}if (const auto refusal = mica::luab::refusalOf({fn.check}({check_args})))")
        out.append(f"{indent}    return mica::luab::invalidArguments(L, \"{binding_name(module, cls, fn)}\", refusal);")
    if fn.is_new and cls.plain:
        # The script owns it: the class's collector deletes it.
        out.append(f"{indent}auto* cobj = new {cls.native}({args});")
        out.append(f"{indent}lbind_pushusertype(L, cobj, \"{lua_type(module, cls)}\");")
        out.append(f"{indent}lbind_register_gc(L, lua_gettop(L));")
        out.append(f"{indent}return 1;")
        return
    if fn.is_new:
        if fn.make:
            out.append(f"{indent}auto* cobj = {fn.make}({args});")
            out.append(f"{indent}if (!cobj) {{")
            out.append(f"{indent}    lua_pushnil(L);")
            out.append(f"{indent}    return 1;")
            out.append(f"{indent}}}")
        else:
            out.append(f"{indent}auto* cobj = new {cls.native}({args});")
        out.append(f"{indent}cobj->autorelease();")
        out.append(f"{indent}object_to_luaval<{cls.native}>(L, \"{lua_type(module, cls)}\", cobj);")
        out.append(f"{indent}return 1;")
        return
    target = f"{cls.native}::{sig.native}" if fn.static else f"cobj->{sig.native}"
    if fn.call:
        target = fn.call
        if not fn.static:
            args = ", ".join(["cobj"] + ([args] if args else []))
    if fn.ledger in ("retain", "release"):
        target = "mica::luab::scriptRetain" if fn.ledger == "retain" else "mica::luab::scriptRelease"
        args = "L, cobj"
    if sig.result[0] == "void":
        out.append(f"{indent}{target}({args});")
        out.append(f"{indent}return 0;")
        return
    out.append(f"{indent}decltype(auto) ret = {target}({args});")
    emit_push(module, sig.result, out, indent)
    if fn.ledger == "transfer":
        out.append(f"{indent}mica::luab::scriptAdopt(L, ret);")
    out.append(f"{indent}return 1;")


def emit_function(module, cls, fn, out):
    name = binding_name(module, cls, fn)
    key = message_key(module, cls, fn)
    out.append(f"int {name}(lua_State* L)")
    out.append("{")
    if fn.static:
        out.append("    if (mica::luab::scriptsClosing())")
        out.append(f"        return mica::luab::scriptsClosed(L, \"{key}\");")
        # mc.Sprite.create("a.png") would take the file name for the class table.
        out.append(f"    if (!mica::luab::calledOnClass(L, \"{lua_type(module, cls)}\"))")
        out.append(f"        return mica::luab::calledWithDot(L, \"{lua_type(module, cls)}\", \"{fn.lua_name}\");")
    else:
        # The close-time guard goes with the self check, in one inlined test.
        self_cast = "mica::luab::guardedSelfOf" if cls.plain else "mica::luab::guardedSelfOfRef"
        out.append(f"    auto* cobj = {self_cast}<{cls.native}>(L, {class_info_name(cls)}, \"{name}\", \"{key}\");")
        ready = cls.ready_predicate()
        if ready and not fn.init:
            out.append(f"    if (!{ready}(cobj))")
            out.append(f"        return mica::luab::notInitialised(L, \"{name}\");")
    out.append("    const int argc = lua_gettop(L) - 1;")
    lists = fn.lists()
    # Overloaded: the argument that failed in the list that went furthest, named by the count error.
    failures = fn.overloaded and any(p.word not in ("func", "none") for _, sig in lists for p in sig.params)
    if failures:
        out.append("    int failed = 0;")
        out.append("    const char* failedExpected = nullptr;")
    for count, sig in lists:
        out.append(f"    if (argc == {count}) {{")
        if fn.overloaded:
            out.append("        do {")
            ind = "            "
            for i, p in enumerate(sig.params[:count]):
                test = emit_conversion(module, p, i, key, out, ind)
                if p.word == "none":
                    out.append(f"{ind}if (!{test})")
                    out.append(f"{ind}    break;")
                elif test is not None:
                    out.append(f"{ind}if (!{test}) {{")
                    out.append(f"{ind}    if (failed < {i + 1}) {{")
                    out.append(f"{ind}        failed = {i + 1};")
                    out.append(f"{ind}        failedExpected = \"{expected_text(module, p)}\";")
                    out.append(f"{ind}    }}")
                    out.append(f"{ind}    break;")
                    out.append(f"{ind}}}")
            if any(p.word == "none" for p in sig.params[:count]):
                out.append(f"{ind}break; // no Lua form for a parameter of this list")
            else:
                emit_call(module, cls, fn, sig, count, out, ind)
            out.append("        } while (false);")
        else:
            ind = "        "
            if any(p.word == "none" for p in sig.params[:count]):
                for i, p in enumerate(sig.params[:count]):
                    test = emit_conversion(module, p, i, key, out, ind)
                    if p.word == "func":
                        out.append(f"{ind}(void)arg{i};")
                    elif test is not None and p.word != "none":
                        out.append(f"{ind}(void){test};")
                out.append(f"{ind}// no Lua form for a parameter of this list")
                out.append(f"{ind}return mica::luab::invalidArguments(L, \"{name}\");")
            else:
                for i, p in enumerate(sig.params[:count]):
                    test = emit_conversion(module, p, i, key, out, ind)
                    if test is not None:
                        out.append(f"{ind}if (!{test})")
                        out.append(f"{ind}    return mica::luab::invalidArgument(L, \"{name}\", {i + 1}, "
                                   f"\"{expected_text(module, p)}\");")
                emit_call(module, cls, fn, sig, count, out, ind)
        out.append("    }")
    base = lua_type(module, cls.base) if cls.base else cls.external_base
    if not fn.static and not fn.is_new and base:
        # An override takes what its base's binding takes: setAnchorPoint(x, y) on a class that
        # lists setAnchorPoint(Vec2) alone.
        counts = " && ".join(f"argc != {c}" for c in sorted({c for c, _ in lists}))
        out.append(f"    if ({counts}) {{" if counts else "    {")
        out.append(f"        if (const int results = mica::luab::baseForm(L, \"{base}\", \"{fn.lua_name}\"); results >= 0)")
        out.append("            return results;")
        out.append("    }")
    if not fn.static:
        out.append("    (void)cobj;")
    if failures:
        out.append(f"    return mica::luab::wrongCount(L, {count_form(fn)}, \"{key}\", argc, {expected_count(fn, module)}, "
                   "failed, failedExpected);")
    else:
        out.append(f"    return mica::luab::wrongCount(L, {count_form(fn)}, \"{key}\", argc, {expected_count(fn, module)});")
    out.append("}")
    out.append("")


def emit_collector(module, cls, out):
    out.append(f"static int {prefix(module)}{cls.name}_collect(lua_State* L)")
    out.append("{")
    out.append(f"    delete static_cast<{cls.native}*>(lbind_tousertype(L, 1, nullptr));")
    out.append("    return 0;")
    out.append("}")
    out.append("")


def emit_register(module, cls, out):
    out.append(f"int {register_name(module, cls)}(lua_State* L)")
    out.append("{")
    base = lua_type(module, cls.base) if cls.base else (cls.external_base or "")
    collector = f"{prefix(module)}{cls.name}_collect" if cls.owned and cls.built else "nullptr"
    fns = sorted((f for f in cls.functions if not f.pending), key=lambda f: (not f.is_new,))
    # The members registered below, so that the class metatable is made at its final size.
    members = len(fns) + (0 if cls.built else 2)
    out.append(f"    lbind_usertype(L, \"{lua_type(module, cls)}\", {members});")
    out.append(f"    lbind_cclass(L, \"{cls.name}\", \"{lua_type(module, cls)}\", \"{base}\", {collector});")
    out.append(f"    lbind_beginmodule(L, \"{cls.name}\");")
    for fn in fns:
        out.append(f"    lbind_bound_function(L, \"{fn.lua_name}\", {binding_name(module, cls, fn)});")
    if not cls.built:
        # Else these would reach a base's creator and hand back an object of the wrong class.
        out.append(f"    lbind_function(L, \"new\", {prefix(module)}{cls.name}_notBound);")
        out.append(f"    lbind_function(L, \"create\", {prefix(module)}{cls.name}_notBound);")
    out.append("    lbind_endmodule(L);")
    if cls.built:
        out.append(f"    g_luaType[typeid({cls.native}).name()] = \"{lua_type(module, cls)}\";")
    out.append(f"    g_typeCast[\"{cls.name}\"] = \"{lua_type(module, cls)}\";")
    if cls.built:
        out.append(f"    mica::luab::registerClass(L, {class_info_name(cls)});")
    out.append("    return 1;")
    out.append("}")
    out.append("")


def groups(module):
    """Translation units: group name -> classes, in table order; classes not built go together."""
    out = {}
    for cls in module.classes:
        g = cls.group if cls.built else "notbuilt"
        out.setdefault(g, []).append(cls)
    return out


def unit_file(module, group):
    return f"lua_mica_{module.unit}_{group}.cpp"


def header_file(module):
    return f"lua_mica_{module.unit}_auto.hpp"


def module_file(module):
    return f"lua_mica_{module.unit}_module.cpp"


def output_files(module):
    return [header_file(module), module_file(module)] + [unit_file(module, g) for g in groups(module)]


BANNER = "// Written by tools/bindgen/bindgen.py from {table}; edit the table, not this file.\n"


def emit_header(module, table):
    out = [BANNER.format(table=table), "#pragma once", "", "#include <lua.hpp>", "",
           "#include \"scripting/lua-bindings/manual/LuaBindingRuntime.h\"", "",
           "/// What the table lists but does not build yet (null-terminated).",
           f"extern const mica::luab::PendingFunction k_{module.unit}_pendingFunctions[];",
           f"extern const char* const k_{module.unit}_unbuiltClasses[];", "",
           f"/// Creates the \"{module.name}\" table in the table on top of the stack and registers every class.",
           f"int {module.opener}(lua_State* L);", ""]
    for cls in module.classes:
        out.append(f"int {register_name(module, cls)}(lua_State* L);")
    out.append("")
    return "\n".join(out)


def emit_module(module, table):
    out = [BANNER.format(table=table), f"#include \"{header_file(module)}\"", "",
           "#include \"scripting/lua-bindings/manual/LuaBindingRuntime.h\"", ""]
    out.append(f"int {module.opener}(lua_State* L)")
    out.append("{")
    out.append("    lbind_open(L);")
    out.append(f"    lbind_module(L, \"{module.name}\", 0);")
    out.append(f"    lbind_beginmodule(L, \"{module.name}\");")
    for cls in module.classes:
        out.append(f"    {register_name(module, cls)}(L);")
    out.append("    lbind_endmodule(L);")
    out.append("    return 1;")
    out.append("}")
    out.append("")
    # What the table lists but does not build yet, for the surface test.
    out.append(f"const mica::luab::PendingFunction k_{module.unit}_pendingFunctions[] = {{")
    for cls in module.classes:
        for fn in cls.functions:
            if fn.pending:
                out.append(f"    {{\"{lua_type(module, cls)}\", \"{fn.lua_name}\"}},")
    out.append("    {nullptr, nullptr},")
    out.append("};")
    out.append(f"const char* const k_{module.unit}_unbuiltClasses[] = {{")
    for cls in module.classes:
        if not cls.built:
            out.append(f"    \"{lua_type(module, cls)}\",")
    out.append("    nullptr,")
    out.append("};")
    out.append("")
    return "\n".join(out)


def emit_unit(module, group, classes, table):
    headers = []
    for cls in classes:
        refs = [cls]
        for fn in cls.functions:
            if fn.pending:
                continue
            for sig in fn.signatures:
                refs += [p.obj for p in sig.params if p.obj]
                if sig.result[0] in ("obj", "vector", "map"):
                    refs.append(sig.result[1])
        for r in refs:
            if r.built and r.header and r.header not in headers:
                headers.append(r.header)
    out = [BANNER.format(table=table), f"#include \"{header_file(module)}\"", ""]
    for h in module.includes + headers:
        out.append(f"#include \"{h}\"")
    out.append("#include \"scripting/lua-bindings/manual/LuaBindingRuntime.h\"")
    if any(fn.ledger and not fn.pending for cls in classes for fn in cls.functions):
        out.append("#include \"scripting/lua-bindings/manual/LuaScriptRetains.h\"")
    out.append("")
    for cls in classes:
        if cls.built:
            # Local to the unit: tables of other modules bind classes of the same name.
            out.append(f"static mica::luab::ClassInfo {class_info_name(cls)}{{\"{lua_type(module, cls)}\"}};")
    out.append("")
    for cls in classes:
        for fn in cls.functions:
            if not fn.pending:
                emit_function(module, cls, fn, out)
        if cls.owned and cls.built:
            emit_collector(module, cls, out)
        if not cls.built:
            out.append(f"static int {prefix(module)}{cls.name}_notBound(lua_State* L)")
            out.append("{")
            out.append(f"    return mica::luab::classNotBound(L, \"{lua_type(module, cls)}\");")
            out.append("}")
            out.append("")
        emit_register(module, cls, out)
    return "\n".join(out)


def generate(table_path, outdir):
    with open(table_path, encoding="utf-8") as f:
        module = parse(table_path, f.read())
    name = os.path.basename(table_path)
    files = {header_file(module): emit_header(module, name),
             module_file(module): emit_module(module, name)}
    for g, classes in groups(module).items():
        files[unit_file(module, g)] = emit_unit(module, g, classes, name)
    os.makedirs(outdir, exist_ok=True)
    for fname, text in files.items():
        path = os.path.join(outdir, fname)
        # Unchanged files keep their time stamp, so a table edit rebuilds only what changed.
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return module


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("table")
    ap.add_argument("--out", help="folder for the generated files")
    ap.add_argument("--list", action="store_true", help="print the names of the files it writes")
    ap.add_argument("--stamp", help="file touched after a successful run")
    args = ap.parse_args(argv)
    try:
        if args.list:
            with open(args.table, encoding="utf-8") as f:
                module = parse(args.table, f.read())
            print(";".join(output_files(module)), end="")
            return 0
        generate(args.table, args.out)
        if args.stamp:
            with open(args.stamp, "w", encoding="utf-8") as f:
                f.write("")
    except TableError as e:
        print(f"bindgen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
