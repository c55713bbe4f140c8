// Conversions of the physics records that scripts exchange with the engine.
#include <gtest/gtest.h>

#include "LuaTestSupport.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

namespace mica::test {
namespace {

// Each test works on the fixture's Lua state `L` directly, so the tests clear the stack or count
// its entries themselves after a conversion.
class PhysicsConversionsTest : public LuaTest {};

TEST_F(PhysicsConversionsTest, MaterialReadsMissingFieldsAsZeroAndRefusesOtherValues)
{
    // The nines are markers that no expected result uses: a field still at 9 was not written, and
    // a field at 0 was overwritten although the table lacked it.
    PhysicsMaterial material(9, 9, 9);
    lua_pushnumber(L, 1);
    EXPECT_FALSE(luaval_to_physics_material(L, 1, &material));
    EXPECT_EQ(material.density, 9) << "untouched";
    lua_settop(L, 0);

    ASSERT_EQ(run("m = {density = 2}"), "");
    lua_getglobal(L, "m");
    // The table is named by a relative index, which shifts as soon as something is pushed, so the
    // conversion has to keep finding the table while it reads the fields.
    ASSERT_TRUE(luaval_to_physics_material(L, -1, &material));
    EXPECT_EQ(lua_gettop(L), 1) << "the stack as it was";
    EXPECT_EQ(material.density, 2);
    EXPECT_EQ(material.restitution, 0);
    EXPECT_EQ(material.friction, 0);
    lua_settop(L, 0);

    // Density is left out of the comparison: 0.1f widened to a double does not print as 0.1, while
    // 0.5 and 0.25 are exact in binary.
    physics_material_to_luaval(L, PhysicsMaterial(0.1f, 0.5f, 0.25f));
    lua_setglobal(L, "out");
    EXPECT_EQ(eval("return out.restitution .. ',' .. out.friction"), "0.5,0.25");
}

TEST_F(PhysicsConversionsTest, RayCastInfoAndContactData)
{
    PhysicsRayCastInfo info;
    info.start = Vec2(1, 2);
    info.end = Vec2(3, 4);
    info.contact = Vec2(2, 3);
    info.normal = Vec2(0, 1);
    info.fraction = 0.5f;
    physics_raycastinfo_to_luaval(L, info);
    lua_setglobal(L, "ray");
    // Read piece by piece the text is nil, 1, 4, 2, 1 and 0.5. The end point goes out as `ended`
    // because `end` is a reserved word in Lua.
    EXPECT_EQ(eval("return tostring(ray.shape) .. ray.start.x .. ray.ended.y .. ray.contact.x .. ray.normal.y .. "
                   "ray.fraction"),
              "nil14210.5");

    // A shape goes out as an engine object of its bound class.
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    lbind_cclass(L, "PhysicsShape", "mc.PhysicsShape", "", nullptr);
    lbind_beginmodule(L, "PhysicsShape");
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(3);
    info.shape = circle;
    physics_raycastinfo_to_luaval(L, info);
    lua_setglobal(L, "hit");
    EXPECT_EQ(eval("return type(hit.shape)"), "userdata");

    physics_contactdata_to_luaval(L, nullptr);
    EXPECT_EQ(lua_gettop(L), 0) << "nothing pushed for no record";

    PhysicsContactData data;
    // The count decides the length of the Lua list, not the capacity of the array, which goes out
    // as POINT_MAX. Lua counts from 1, so contact.points[2] is points[1] here.
    data.count = 2;
    data.points[0] = Vec2(1, 1);
    data.points[1] = Vec2(5, 1);
    data.normal = Vec2(0, -1);
    physics_contactdata_to_luaval(L, &data);
    lua_setglobal(L, "contact");
    EXPECT_EQ(eval("return #contact.points .. ',' .. contact.points[2].x .. ',' .. contact.normal.y .. ',' .. "
                   "contact.POINT_MAX"),
              "2,5,-1,4");
}

// Joints and worlds have no identity record: their boxes are disarmed when they are destroyed.
TEST_F(PhysicsConversionsTest, DestroyedJointsAndWorldsLeaveDisarmedBoxes)
{
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    for (const char* name : {"PhysicsJoint", "PhysicsWorld"}) {
        const std::string type = std::string("mc.") + name;
        lbind_cclass(L, name, type.c_str(), "", nullptr);
        lbind_beginmodule(L, name);
        lbind_endmodule(L);
    }
    lbind_endmodule(L);
    lbind_endmodule(L);

    PhysicsBody* a = PhysicsBody::createCircle(1);
    PhysicsBody* b = PhysicsBody::createCircle(1);
    PhysicsJoint* joint = PhysicsJointPin::construct(a, b, Vec2::ZERO);
    ASSERT_NE(joint, nullptr);
    // The box stays on the stack while its object is destroyed, so that the same box can be asked
    // for its address before and after.
    object_to_luaval<PhysicsJoint>(L, "mc.PhysicsJoint", joint);
    ASSERT_EQ(mica::detail::luaObjectAddress(L, -1), joint);
    PhysicsJoint::destroy(joint);
    EXPECT_EQ(mica::detail::luaObjectAddress(L, -1), nullptr);
    lua_settop(L, 0);

    Scene* scene = Scene::createWithPhysics();
    ASSERT_NE(scene, nullptr);
    object_to_luaval<PhysicsWorld>(L, "mc.PhysicsWorld", scene->getPhysicsWorld());
    ASSERT_NE(mica::detail::luaObjectAddress(L, -1), nullptr);
    // Nothing here retains the scene, so clearing the pool destroys it, and its physics world goes
    // with it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(mica::detail::luaObjectAddress(L, -1), nullptr);
}

} // namespace
} // namespace mica::test
