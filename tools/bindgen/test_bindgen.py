#!/usr/bin/python3
"""Checks of the binding generator's table reader and of what it writes."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bindgen  # noqa: E402

HEAD = "module mc opener=register_all_mica\n"


def parse(text):
    return bindgen.parse("t.bindings", HEAD + text)


class TableErrors(unittest.TestCase):
    CASES = [
        # (name, table after the module line, line named, words in the message)
        ("base listed later", "class A base=B header=a.h group=g\nclass B header=b.h group=g\n", 2, "not listed before"),
        ("unknown base", "class A base=Zed header=a.h group=g\n", 2, "not listed before"),
        ("class twice", "class A header=a.h group=g\nclass A header=a.h group=g\n", 3, "listed twice"),
        ("built class without header", "class A group=g\n", 2, "header="),
        ("built class without group", "class A header=a.h\n", 2, "group="),
        ("unknown class option", "class A header=a.h group=g shiny\n", 2, "unknown class option"),
        ("function before any class", "getTag() -> int\n", 2, "must follow a class"),
        ("unknown parameter type", "class A header=a.h group=g\n  setX(Widget)\n", 3, "unknown parameter type 'Widget'"),
        ("unknown result type", "class A header=a.h group=g\n  getX() -> Gadget\n", 3, "unknown result type 'Gadget'"),
        ("bad argument list", "class A header=a.h group=g\n  setX(int) => int\n", 3, "bad argument list"),
        ("default before required", "class A header=a.h group=g\n  setX(int=, int)\n", 3, "trailing"),
        ("required scalar", "class A header=a.h group=g\n  setX(int!)\n", 3, "object parameters only"),
        ("function twice", "class A header=a.h group=g\n  f()\n  f(int)\n", 4, "listed twice"),
        ("bad expect", "class A header=a.h group=g\n  f() ; expect=two\n", 3, "expect= needs a number"),
        ("unknown function option", "class A header=a.h group=g\n  f() ; fast\n", 3, "unknown function option"),
        ("function of an unbuilt class", "class A notbuilt\n  f()\n", 3, "must be pending"),
        ("uses an unbuilt class", "class A header=a.h group=g\n  f(B)\nclass B notbuilt\n", 3, "not built"),
        ("new on a plain class", "class A header=a.h group=g plain\n  new()\n", 3, "reference-counted"),
        ("result on new", "class A header=a.h group=g\n  new() -> A\n", 3, "no result"),
        ("external result without its Lua type", "class A header=a.h group=g\n  f() -> obj:mica::W\n", 3,
         "obj:<native>@<lua type>"),
    ]

    def test_errors_name_the_table_line(self):
        for name, table, line, words in self.CASES:
            with self.subTest(name):
                with self.assertRaises(bindgen.TableError) as caught:
                    parse(table)
                self.assertEqual(caught.exception.line, line)
                self.assertIn(f"t.bindings:{line}:", str(caught.exception))
                self.assertIn(words, str(caught.exception))

    def test_missing_module_line(self):
        with self.assertRaises(bindgen.TableError) as caught:
            bindgen.parse("t.bindings", "# nothing\nclass A header=a.h group=g\n")
        self.assertEqual(caught.exception.line, 2)


class Reading(unittest.TestCase):
    def test_argument_lists_by_count(self):
        m = parse("class N header=n.h group=g\n"
                  "  addChild(N) | (N, int) | (N, int, int) | (N, int, string) ; expect=3\n"
                  "  removeChild(N, bool=)\n")
        add, remove = m.find("N").functions
        self.assertEqual([c for c, _ in add.lists()], [1, 2, 3, 3])
        self.assertTrue(add.overloaded)
        self.assertEqual(bindgen.expected_count(add), 3)
        self.assertEqual([c for c, _ in remove.lists()], [1, 2])
        self.assertFalse(remove.overloaded)
        self.assertEqual(bindgen.expected_count(remove), 1)

    def test_names_and_keys(self):
        m = parse("class N header=n.h group=g\n"
                  "  getId=getID() -> int\n"
                  "  removeAllChildren() @removeAllChildren | (bool) @removeAllChildrenWithCleanup ;"
                  " bind=removeAllChildrenWithCleanup key=removeAllChildren\n"
                  "  new(int)\n")
        n = m.find("N")
        get_id, remove_all, new = n.functions
        self.assertEqual(bindgen.binding_name(m, n, get_id), "lua_mica_N_getID")
        self.assertEqual(bindgen.message_key(m, n, get_id), "mc.N:getID")
        self.assertEqual(bindgen.binding_name(m, n, remove_all), "lua_mica_N_removeAllChildrenWithCleanup")
        self.assertEqual(bindgen.message_key(m, n, remove_all), "mc.N:removeAllChildren")
        self.assertEqual([s.native for s in remove_all.signatures], ["removeAllChildren", "removeAllChildrenWithCleanup"])
        self.assertEqual(bindgen.binding_name(m, n, new), "lua_mica_N_constructor")
        self.assertEqual(bindgen.message_key(m, n, new), "mc.N:N")

    def test_count_forms(self):
        m = parse("class N header=n.h group=g\n"
                  "  f()\n  static g()\n  static h() | (int)\n  new()\n")
        forms = [bindgen.count_form(f).rsplit(":", 1)[1] for f in m.find("N").functions]
        self.assertEqual(forms, ["Instance", "Static", "StaticOverloaded", "Instance"])

    def test_game_module_names(self):
        m = bindgen.parse("t.bindings", "module qz opener=register_all_vemba prefix=vemba keys=bare namespace=\n"
                          "class S base=- header=s.h group=g\n  static getMD5(string) -> string\n  new()\n")
        s = m.find("S")
        md5, new = s.functions
        self.assertEqual(bindgen.binding_name(m, s, md5), "lua_vemba_S_getMD5")
        self.assertEqual(bindgen.message_key(m, s, md5), "S:getMD5")
        self.assertEqual(bindgen.message_key(m, s, new), "S:S")
        self.assertEqual(bindgen.register_name(m, s), "lua_register_vemba_S")
        self.assertEqual(s.native, "::S")

    def test_type_words_of_the_other_modules(self):
        m = parse("class N header=n.h group=g\n"
                  "  f(ints, floats, ulong, Quaternion, PhysicsMaterial)\n"
                  "  g() -> BlendFunc\n  h() -> ints\n  k() -> Map<N>\n")
        f, g, h, k = m.find("N").functions
        self.assertEqual([p.word for p in f.signatures[0].params], ["ints", "floats", "ulong", "Quaternion", "PhysicsMaterial"])
        self.assertEqual(g.signatures[0].result[0], "BlendFunc")
        self.assertEqual(h.signatures[0].result[0], "ints")
        self.assertEqual(k.signatures[0].result, ("map", m.find("N")))

    def test_module_frame_expects_the_last_list_of_an_overload(self):
        table = ("class L header=l.h group=g\n"
                 "  setTileGID(int, Vec2) | (int, Vec2, int)\n"
                 "  play(string, bool=, float=)\n"
                 "  pick(int) | (int, int) ; expect=7\n")
        for frame, counts in (("", [2, 1, 7]), (" frame=module", [3, 1, 7])):
            with self.subTest(frame or "core"):
                m = bindgen.parse("t.bindings", f"module mcexp{frame}\n" + table)
                self.assertEqual([bindgen.expected_count(f, m) for f in m.find("L").functions], counts)
        with self.assertRaises(bindgen.TableError) as caught:
            bindgen.parse("t.bindings", "module mcexp frame=loose\n")
        self.assertIn("unknown frame 'loose'", str(caught.exception))

    def test_vectors_of_another_modules_class(self):
        m = parse("class N header=n.h group=g\n"
                  "  setGroups(Vector<obj:mica::TMXObjectGroup@mc.TMXObjectGroup>)\n"
                  "  getGroups() -> Vector<obj:mica::TMXObjectGroup@mc.TMXObjectGroup> @groups\n")
        set_groups, get_groups = m.find("N").functions
        param = set_groups.signatures[0].params[0]
        self.assertEqual((param.word, param.external), ("vector", ("mica::TMXObjectGroup", "mc.TMXObjectGroup")))
        self.assertEqual(get_groups.signatures[0].result, ("extvector", ("mica::TMXObjectGroup", "mc.TMXObjectGroup")))
        self.assertEqual(get_groups.signatures[0].native, "groups")
        out = []
        bindgen.emit_function(m, m.find("N"), set_groups, out)
        bindgen.emit_function(m, m.find("N"), get_groups, out)
        text = "\n".join(out)
        self.assertIn("mica::Vector<mica::TMXObjectGroup*> arg0;", text)
        self.assertIn("mcvector_to_luaval(L, ret);", text)

    def test_given_default_values_fill_the_left_out_parameters(self):
        m = parse("class N header=n.h group=g\n"
                  "  static create(Size, PhysicsMaterial=mica::DEFAULT, float=0.0f, Vec2=) -> N\n"
                  "  static plain(float, float=) -> N\n")
        create, plain = m.find("N").functions
        out = []
        bindgen.emit_function(m, m.find("N"), create, out)
        bindgen.emit_function(m, m.find("N"), plain, out)
        text = "\n".join(out)
        # Left out up to the last given value; the native default applies past it.
        self.assertIn("mica::N::create(arg0, mica::DEFAULT, 0.0f);", text)
        self.assertIn("mica::N::create(arg0, arg1, 0.0f);", text)
        self.assertIn("mica::N::create(arg0, arg1, static_cast<float>(arg2));", text)
        self.assertIn("mica::N::plain(static_cast<float>(arg0));", text)

    def test_masks_read_with_the_wrapping_conversion(self):
        m = parse("class N header=n.h group=g\n  setMask(mask)\n  getMask() -> mask\n")
        out = []
        for fn in m.find("N").functions:
            bindgen.emit_function(m, m.find("N"), fn, out)
        text = "\n".join(out)
        self.assertIn("luaval_to_mask32(L, 2, &arg0", text)
        self.assertIn("mica::luab::pushNumber(L, ret);", text)

    def test_unsigned_native_types_read_all_32_bits(self):
        # A signed reading saturated the horizontal-flip bit 0x80000000 into 0x7fffffff.
        m = parse("class N header=n.h group=g\n  setTileGID(uint:uint32_t, Vec2, uint:mica::TMXTileFlags)\n")
        param = m.find("N").functions[0].signatures[0].params[2]
        self.assertEqual((param.word, param.enum), ("bits32", "mica::TMXTileFlags"))
        out = []
        bindgen.emit_function(m, m.find("N"), m.find("N").functions[0], out)
        text = "\n".join(out)
        self.assertIn("uint32_t arg2{};", text)
        self.assertIn("luaval_to_uint32_bits(L, 4, &arg2", text)
        self.assertIn("static_cast<mica::TMXTileFlags>(arg2)", text)
        self.assertNotIn("luaval_to_int32", text)

    def test_values_read_with_the_value_conversion(self):
        m = parse("class N header=n.h group=g\n  setBase(Value, N)\n")
        out = []
        bindgen.emit_function(m, m.find("N"), m.find("N").functions[0], out)
        text = "\n".join(out)
        self.assertIn("mica::Value arg0{};", text)
        self.assertIn("luaval_to_mcvalue(L, 2, &arg0", text)

    def test_forward_references_to_classes(self):
        m = parse("class N header=n.h group=g\n  f(C) ; pending\nclass C notbuilt\n")
        self.assertTrue(m.find("N").functions[0].pending)


class Writing(unittest.TestCase):
    TABLE = ("class R header=r.h group=base\n"
             "  retain()\n"
             "class N base=R header=n.h group=node\n"
             "  new()\n"
             "  setTag(int) ; expect=1\n"
             "  addChild(N!) | (N!, int)\n"
             "  later() ; pending\n"
             "class X base=N notbuilt\n")

    def generate(self):
        out = tempfile.mkdtemp()
        path = os.path.join(out, "mc.bindings")
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEAD + self.TABLE)
        bindgen.generate(path, out)
        return out

    def read(self, out, name):
        with open(os.path.join(out, name), encoding="utf-8") as f:
            return f.read()

    def test_one_unit_per_group(self):
        m = bindgen.parse("mc.bindings", HEAD + self.TABLE)
        self.assertEqual(bindgen.output_files(m), ["lua_mica_mc_auto.hpp", "lua_mica_mc_module.cpp",
                                                   "lua_mica_mc_base.cpp", "lua_mica_mc_node.cpp",
                                                   "lua_mica_mc_notbuilt.cpp"])
        out = self.generate()
        self.assertEqual(sorted(f for f in os.listdir(out) if f != "mc.bindings"),
                         sorted(bindgen.output_files(m)))

    def test_registration_order_and_contents(self):
        out = self.generate()
        module = self.read(out, "lua_mica_mc_module.cpp")
        self.assertLess(module.index("lua_register_mica_R("), module.index("lua_register_mica_N("))
        self.assertLess(module.index("lua_register_mica_N("), module.index("lua_register_mica_X("))
        self.assertIn('{"mc.N", "later"}', module)
        self.assertIn('"mc.X",', module)
        node = self.read(out, "lua_mica_mc_node.cpp")
        # "new" first; pending functions are not registered.
        self.assertLess(node.index('lbind_bound_function(L, "new"'), node.index('lbind_bound_function(L, "setTag"'))
        self.assertNotIn('"later"', node)
        self.assertIn('lbind_cclass(L, "N", "mc.N", "mc.R", nullptr);', node)
        self.assertIn("return mica::luab::nilArgument(L, \"lua_mica_N_addChild\", 1, \"mc.N\");", node)
        unbuilt = self.read(out, "lua_mica_mc_notbuilt.cpp")
        self.assertNotIn("g_luaType", unbuilt)
        self.assertIn('g_typeCast["X"] = "mc.X";', unbuilt)
        # The metatable is made for as many members as the registration adds.
        for unit, lua_type in ((node, "mc.N"), (unbuilt, "mc.X")):
            register = unit[unit.index(f'lbind_usertype(L, "{lua_type}"'):]
            register = register[:register.index("lbind_endmodule")]
            self.assertIn(f'lbind_usertype(L, "{lua_type}", {register.count("lbind_bound_function(") + register.count("lbind_function(")});', register)

    def test_other_module_base_and_script_owned_objects(self):
        out = tempfile.mkdtemp()
        path = os.path.join(out, "qz.bindings")
        with open(path, "w", encoding="utf-8") as f:
            f.write("module qz opener=register_all_q prefix=q\n"
                    "class E base=mc.Ref header=e.h group=g\n  f()\n"
                    "  getWorld() -> obj:mica::W@mc.W\n"
                    "class A header=a.h group=g plain owned\n  new()\n")
        bindgen.generate(path, out)
        unit = self.read(out, "lua_mica_qz_g.cpp")
        self.assertIn('lbind_cclass(L, "E", "qz.E", "mc.Ref", nullptr);', unit)
        self.assertIn('object_to_luaval<mica::W>(L, "mc.W", const_cast<mica::W*>(ret));', unit)
        self.assertIn('lbind_cclass(L, "A", "qz.A", "", lua_q_A_collect);', unit)
        self.assertIn("delete static_cast<mica::A*>", unit)
        self.assertIn("lbind_register_gc(L, lua_gettop(L));", unit)
        self.assertNotIn("autorelease", unit[unit.index("lua_q_A_constructor"):])
        with self.assertRaises(bindgen.TableError):
            bindgen.parse("t.bindings", HEAD + "class B header=b.h group=g owned\n")

    def test_a_second_table_of_a_module_writes_files_of_its_own(self):
        out = tempfile.mkdtemp()
        core = os.path.join(out, "mc.bindings")
        extra = os.path.join(out, "physics.bindings")
        with open(core, "w", encoding="utf-8") as f:
            f.write(HEAD + self.TABLE)
        with open(extra, "w", encoding="utf-8") as f:
            f.write("module mc opener=register_all_mica_physics\n"
                    "class P base=mc.Ref header=p.h group=base\n  f()\n")
        bindgen.generate(core, out)
        before = self.read(out, "lua_mica_mc_base.cpp")
        bindgen.generate(extra, out)
        self.assertEqual(self.read(out, "lua_mica_mc_base.cpp"), before)
        m = bindgen.parse(extra, open(extra, encoding="utf-8").read())
        self.assertEqual(bindgen.output_files(m), ["lua_mica_mc_physics_auto.hpp", "lua_mica_mc_physics_module.cpp",
                                                   "lua_mica_mc_physics_base.cpp"])
        self.assertIn("k_mc_physics_pendingFunctions[]", self.read(out, "lua_mica_mc_physics_module.cpp"))

    def test_unbuilt_classes_refuse_their_creators(self):
        unbuilt = self.read(self.generate(), "lua_mica_mc_notbuilt.cpp")
        self.assertIn('lbind_function(L, "create", lua_mica_X_notBound);', unbuilt)
        self.assertIn('lbind_function(L, "new", lua_mica_X_notBound);', unbuilt)
        self.assertIn('classNotBound(L, "mc.X")', unbuilt)

    def test_checks_readiness_and_makers(self):
        out = tempfile.mkdtemp()
        path = os.path.join(out, "mc.bindings")
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEAD + "class G header=g.h group=g ready=isReady\n"
                    "  new() ; make=makeG\n  init(int) -> bool ; init\n  blit()\n  static create() -> G\n"
                    "  pick(int, bool) ; check=fits\n"
                    "  item(int) -> G ; call=itemOrNull\n  fresh() ; call=freshen\n"
                    "  keep() ; ledger=retain\n  drop() ; ledger=release\n  newCopy() -> G ; ledger=transfer\n"
                    "class H base=G header=g.h group=g\n  own()\n  static all() -> Map<G>\n")
        bindgen.generate(path, out)
        unit = self.read(out, "lua_mica_mc_g.cpp")

        def body(name):
            start = unit.index(f"int {name}(lua_State* L)")
            return unit[start:unit.index("\n}\n", start)]

        self.assertIn("if (!isReady(cobj))", body("lua_mica_G_blit"))
        self.assertIn("if (!isReady(cobj))", body("lua_mica_H_own"))
        self.assertNotIn("isReady", body("lua_mica_G_init"))
        self.assertNotIn("isReady", body("lua_mica_G_create"))
        self.assertIn("auto* cobj = makeG();", body("lua_mica_G_constructor"))
        self.assertIn("if (!cobj) {", body("lua_mica_G_constructor"), "a maker that fails gives nil")
        self.assertIn("refusalOf(fits(cobj, arg0, arg1))", body("lua_mica_G_pick"))
        self.assertIn("mcmap_string_key_to_luaval(L, ret);", body("lua_mica_H_all"))
        self.assertIn("ret = itemOrNull(cobj, arg0);", body("lua_mica_G_item"))
        self.assertIn("freshen(cobj);", body("lua_mica_G_fresh"))
        self.assertIn("mica::luab::scriptRetain(L, cobj);", body("lua_mica_G_keep"))
        self.assertIn("mica::luab::scriptRelease(L, cobj);", body("lua_mica_G_drop"))
        made = body("lua_mica_G_newCopy")
        self.assertLess(made.index("object_to_luaval"), made.index("scriptAdopt(L, ret);"), "counted once pushed")
        # Finalizers at a state's close reach no function: each refuses before it reads anything.
        # A method's guard is its self check, which tests the flag first; the others test it alone.
        for name in ("lua_mica_G_create", "lua_mica_G_constructor", "lua_mica_H_all"):
            guarded = body(name).split("\n")
            self.assertEqual(guarded[2].strip(), "if (mica::luab::scriptsClosing())", name)
        self.assertIn('scriptsClosed(L, "mc.G:create")', body("lua_mica_G_create"))
        for name, key in (("lua_mica_G_blit", "mc.G:blit"), ("lua_mica_H_own", "mc.H:own")):
            guarded = body(name).split("\n")
            self.assertTrue(guarded[2].strip().startswith("auto* cobj = mica::luab::guardedSelfOfRef<"), name)
            self.assertIn(f'"{name}", "{key}");', guarded[2], name)
            self.assertNotIn("scriptsClosing", body(name), name)
        self.assertIn('#include "scripting/lua-bindings/manual/LuaScriptRetains.h"', unit)
        with self.assertRaises(bindgen.TableError):
            parse("class A header=a.h group=g\n  f() ; make=m\n")
        with self.assertRaises(bindgen.TableError):
            parse("class A header=a.h group=g\n  f() ; ledger=keep\n")

    def test_nil_for_a_refused_object_fails_its_conversion_under_nil_fails(self):
        table = ("class N header=n.h group=g\n"
                 "  add(N!)\n"
                 "  insert(N!, int) | (N, int, int)\n")

        def bodies(module_line):
            out = tempfile.mkdtemp()
            path = os.path.join(out, "mcui.bindings")
            with open(path, "w", encoding="utf-8") as f:
                f.write(module_line + table)
            bindgen.generate(path, out)
            unit = self.read(out, "lua_mica_mcui_g.cpp")
            return {name: unit[unit.index(f"int lua_mica_ui_N_{name}(lua_State* L)"):][:2000].split("\n}\n")[0]
                    for name in ("add", "insert")}

        default = bodies("module mcui word=ui\n")
        self.assertIn("nilArgument(L", default["add"])
        fails = bodies("module mcui word=ui nil=fails\n")
        self.assertNotIn("nilArgument", fails["add"] + fails["insert"])
        # A nil skips the conversion (and its lines) and fails on the null it leaves.
        self.assertIn('(lua_isnil(L, 2) || luaval_to_object<mica::N>(L, 2, "mcui.N", &arg0)) && arg0)', fails["add"])
        self.assertIn('invalidArgument(L, "lua_mica_ui_N_add", 1, "mcui.N")', fails["add"])
        # Overloaded: the refused nil abandons the list, the other list may take it.
        self.assertEqual(fails["insert"].count("&arg0)) && arg0)"), 1)
        with self.assertRaises(bindgen.TableError):
            bindgen.parse("t.bindings", "module mcui nil=maybe\n")

    def test_a_destroyed_object_goes_on_as_nil_in_every_list(self):
        out = tempfile.mkdtemp()
        path = os.path.join(out, "mc.bindings")
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEAD + "class N header=n.h group=g\n"
                           "  add(N!)\n"
                           "  setOwner(N)\n"
                           "  insert(N, int) | (int, N, int)\n")
        bindgen.generate(path, out)
        unit = self.read(out, "lua_mica_mc_g.cpp")
        body = {name: unit[unit.index(f"int lua_mica_N_{name}(lua_State* L)"):].split("\n}\n")[0]
                for name in ("add", "setOwner", "insert")}
        # The conversion gives its box as null, with its lines: nothing tells it from nil after it,
        # so a list that takes nil takes it and calls on, and a required one refuses it as nil.
        for name, text in body.items():
            self.assertNotIn("!lua_isnil", text, name)
        self.assertIn("cobj->setOwner(arg0);", body["setOwner"])
        self.assertIn("cobj->insert(arg0, arg1);", body["insert"])
        self.assertIn("cobj->insert(arg0, arg1, arg2);", body["insert"])
        self.assertLess(body["add"].index("luaval_to_object<mica::N>(L, 2"), body["add"].index("nilArgument(L"))

    def test_function_arguments_pass_an_empty_callback_of_the_named_type(self):
        out = tempfile.mkdtemp()
        path = os.path.join(out, "mc.bindings")
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEAD + "class L header=l.h group=g\n  listen(func)\n  select(func:mica::L::Callback)\n")
        bindgen.generate(path, out)
        unit = self.read(out, "lua_mica_mc_g.cpp")
        self.assertIn("mica::luab::EmptyFunction arg0{};", unit)
        self.assertIn("mica::L::Callback arg0{};", unit)

    def test_rewrites_only_changed_files(self):
        out = self.generate()
        path = os.path.join(out, "lua_mica_mc_base.cpp")
        os.utime(path, (1, 1))
        bindgen.generate(os.path.join(out, "mc.bindings"), out)
        self.assertEqual(os.stat(path).st_mtime, 1)


if __name__ == "__main__":
    unittest.main()
