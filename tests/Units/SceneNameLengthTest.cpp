// Scripts list and clone scene objects whose names are of any length, and hand in patterns of any length: names past
// 1,024 characters match no pattern, a longer pattern is refused, and a bone keeps its role at the end of any name.
#include "UnitTestHost.h"

#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{

// The lengths around the cap, and one far past it.
constexpr size_t kLengths[] = {1024, 1025, 8200};

// A name of the given length: the head, then as many of the filler as make it up.
std::string NameOfLength(const std::string& head, size_t length, char filler = 'x')
{
    return head + std::string(length - head.size(), filler);
}

class SceneNameLengthTest : public testing::Test
{
  protected:
    SceneNameLengthTest() { EXPECT_TRUE(host.Run("scene = Proxy:GetScene()")) << host.error; }

    GeomObject* AddGeom(const std::string& name, Object* parent)
    {
        GeomObject* object = new GeomObject(name);
        parent->AddChild(object);
        host.scene->AddObject(object);
        return object;
    }

    Object* AddPlain(const std::string& name, Object* parent)
    {
        Object* object = new Object(name);
        parent->AddChild(object);
        host.scene->AddObject(object);
        return object;
    }

    // The script's global of that name, as a string.
    void SetGlobal(const char* global, const std::string& text)
    {
        lua_pushlstring(host.L, text.data(), text.size());
        lua_setfield(host.L, LUA_GLOBALSINDEX, global);
    }

    UnitTestHost host;
};

} // namespace

TEST_F(SceneNameLengthTest, NamesPastTheCapAreListedUnderNoPattern)
{
    AddPlain("Car", host.scene->GetRoot());
    for (size_t length : kLengths)
    {
        AddGeom(NameOfLength("CarGeom", length), host.scene->GetRoot());
        AddPlain(NameOfLength("CarPlain", length), host.scene->GetRoot());
    }
    LogWatch log;
    ASSERT_TRUE(host.Run("t = {} n = scene:FillTableWithObjectNames(t, 'Car.*') "
                         "g = {} m = scene:FillTableWithGeomObjectNames(g, 'Car.*')"))
        << host.error;
    // Name order: "Car", then the two names of 1,024 characters.
    ASSERT_EQ("3", host.Eval("n"));
    EXPECT_EQ("Car", host.Eval("t[1]"));
    EXPECT_EQ(NameOfLength("CarGeom", 1024), host.Eval("t[2]"));
    EXPECT_EQ(NameOfLength("CarPlain", 1024), host.Eval("t[3]"));
    ASSERT_EQ("1", host.Eval("m"));
    EXPECT_EQ(NameOfLength("CarGeom", 1024), host.Eval("g[1]"));
    EXPECT_EQ(std::string::npos, log.Added().find("Error")) << log.Added();
}

TEST_F(SceneNameLengthTest, PatternsPastTheCapAreRefusedAsBadPatterns)
{
    AddGeom("Car", host.scene->GetRoot());
    struct Case
    {
        const char* what;
        std::string pattern;
        const char* listed;
    };
    // A pattern at the cap: an alternative that matches "Car", then one of 2,042 characters.
    const std::string atCap = "(Car)|" + std::string(2042, 'y');
    ASSERT_EQ(2048u, atCap.size());
    const Case cases[] = {
        {"a pattern of 2,048 characters", atCap, "1"},
        {"a pattern of 2,049 characters", atCap + "y", "0"},
        {"a pattern of 100,000 characters", "Car" + std::string(99997, '.'), "0"},
    };
    for (const Case& c : cases)
    {
        SetGlobal("pattern", c.pattern);
        for (const char* function : {"FillTableWithObjectNames", "FillTableWithGeomObjectNames"})
        {
            LogWatch log;
            EXPECT_EQ(std::string("1:") + c.listed, host.Results(std::string("scene:") + function + "({}, pattern)"))
                << c.what << ", " << function;
            // The refusal is the bad pattern's line, whole, with the pattern's head and length.
            const std::string added = log.Added();
            const std::string line = "Error: pattern \"" + c.pattern.substr(0, 64) + "...\" (" +
                                     std::to_string(c.pattern.size()) + " characters) is not a regular expression: ";
            const size_t at = added.find(line);
            if (c.listed[0] == '1')
            {
                EXPECT_EQ(std::string::npos, added.find("Error")) << c.what << ", " << function;
                continue;
            }
            EXPECT_NE(std::string::npos, at) << c.what << ", " << function << ": " << added.substr(0, 400);
            if (at != std::string::npos)
            {
                EXPECT_LT(added.find('\n', at), at + line.size() + 200) << c.what << ", " << function;
            }
        }
    }
    // Matching stays case-sensitive.
    EXPECT_EQ("1:0", host.Results("scene:FillTableWithObjectNames({}, 'car')"));
    EXPECT_EQ("1:1", host.Results("scene:FillTableWithObjectNames({}, 'Car')"));
}

TEST_F(SceneNameLengthTest, BonesOfAnyLengthKeepTheirRoleLast)
{
    int unit = 0;
    for (size_t length : {kLengths[0], kLengths[1], kLengths[2], size_t(100000)})
    {
        SCOPED_TRACE(length);
        // Each unit's object hangs under its skeleton's dummy, beside a bone and an object that is no bone; every
        // name but the unit's is of the length under test, the last one past what a regular expression's matcher
        // takes on a thread's stack.
        const std::string head = "Man" + std::to_string(++unit);
        const std::string unitName = "Unit" + std::to_string(unit);
        const std::string dummy = NameOfLength(head, length - 8) + "_Dummy01";
        const std::string bone = NameOfLength(head, length - 6) + "_Bip01";
        const std::string plain = NameOfLength(head, length);
        Object* root = AddGeom(dummy, host.scene->GetRoot());
        for (const std::string& name : {bone, plain, unitName})
            AddGeom(name, root);
        EXPECT_EQ("1:" + unitName + "_2", host.Results("scene:CloneUnitObject('" + unitName + "', '_2')"));
        GeomObject* rootCopy = host.scene->FindGeomObject(dummy.substr(0, dummy.size() - 8) + "_2_Dummy01");
        ASSERT_NE(nullptr, rootCopy);
        EXPECT_EQ(host.scene->GetRoot(), rootCopy->GetParent());
        GeomObject* boneCopy = host.scene->FindGeomObject(bone.substr(0, bone.size() - 6) + "_2_Bip01");
        ASSERT_NE(nullptr, boneCopy);
        EXPECT_EQ(rootCopy, boneCopy->GetParent());
        EXPECT_NE(nullptr, host.scene->FindGeomObject(plain + "_2"));
        EXPECT_NE(nullptr, host.scene->FindGeomObject(unitName + "_2"));
    }
}

TEST_F(SceneNameLengthTest, TheBoneRuleAnswersAsItsExpression)
{
    // The rule as a regular expression, on names short enough for one.
    const std::regex rule("(.+)(_Dummy01|_Bip01)");
    const std::vector<std::string> sources = {
        "Man_Bip01",
        "Man_Dummy01",
        "_Bip01",
        "_Dummy01",
        "x_Bip01",
        "Man_Bip01_2",
        "Man_Bip",
        "Man_bip01",
        "Man_Bip01_Bip01",
        "Man_Dummy01_Bip01",
        "Man\n_Bip01",
        "Man\r_Dummy01",
        "\nMan_Bip01",
        "Man_\nBip01",
        "Man\t_Bip01",
        "Man _Dummy01",
        "_Bip01_Bip01",
        "Man_Dummy02",
        std::string("Man\0_Bip01", 10),
    };
    Object* root = AddGeom("Root", host.scene->GetRoot());
    for (const std::string& source : sources)
        AddGeom(source, root);
    AddGeom("Unit", root);
    ASSERT_EQ("1:Unit_s", host.Results("scene:CloneUnitObject('Unit', '_s')"));
    for (const std::string& source : sources)
    {
        std::smatch match;
        const std::string expected =
            std::regex_match(source, match, rule) ? match[1].str() + "_s" + match[2].str() : source + "_s";
        EXPECT_NE(nullptr, host.scene->FindGeomObject(expected)) << "source \"" << source << "\"";
    }
}
