/*
 * Checks a tree of typed settings values in three forms: in memory, in the registry and as a
 * plain-text file. The in-memory tests address entries by slash-separated paths and pin down what
 * a lookup creates on its way. The registry tests save and load below the key of a TestRegistryKey
 * member, whose raw calls plant or read the exact stored strings, so writer and reader are also
 * checked apart from each other. A parameterised suite gives the loader one stored value at a time
 * and expects either one typed entry or none. The file tests write into the working directory and
 * remove their file at the end.
 */
#include "Engine/Log.h"
#include "Engine/Node.h"

#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

// The tree in memory: paths, creation and the neutral accessors.

TEST(NodeTree, GetCreatesSubTreesAndUnsetEntries)
{
    Node tree;
    // Get returns a reference to the stored entry, not a copy, so the assignment further down
    // changes the tree itself.
    NodeValue& width = tree.Get("Video/Width");
    EXPECT_EQ(width.GetType(), NodeValue::TypeUnset);
    EXPECT_TRUE(tree.HasValue("Video", NodeValue::TypeNode));
    EXPECT_TRUE(tree.HasValue("Video/Width", NodeValue::TypeUnset));
    // HasValue compares the exact type: an entry that exists but is unset does not count as an
    // int.
    EXPECT_FALSE(tree.HasValue("Video/Width", NodeValue::TypeInt));

    width = NodeValue(1024);
    EXPECT_EQ(&tree.Get("Video/Width"), &width);
    EXPECT_EQ(tree.Get("Video/Width").GetInt(), 1024);
    // A trailing slash names the entry itself.
    EXPECT_EQ(&tree.Get("Video/Width/"), &width);
}

TEST(NodeTree, PathThroughAValueThrowsAndHasValueSaysNo)
{
    Node tree;
    tree.Get("Width") = NodeValue(800);
    // "Width" holds an int, so the path cannot lead on through it. Get throws instead of turning
    // the value into a sub-tree, and the 800 is still there afterwards.
    EXPECT_THROW(tree.Get("Width/x"), Node::KeyNotFound);
    EXPECT_FALSE(tree.HasValue("Width/x", NodeValue::TypeUnset));
    EXPECT_EQ(tree.Get("Width").GetInt(), 800);
}

TEST(NodeTree, FallbackLeavesBothEntriesBehind)
{
    Node tree;
    // With neither name set, the result is the entry of the second name, and looking up both has
    // created both.
    NodeValue& value = tree.GetWithFallback("A", "B");
    EXPECT_EQ(&value, &tree.Get("B"));
    EXPECT_TRUE(tree.HasValue("A", NodeValue::TypeUnset));
    EXPECT_TRUE(tree.HasValue("B", NodeValue::TypeUnset));

    tree.Get("C") = NodeValue(3);
    // "C" has a value, so the second name is not looked up and "D" does not come into being.
    EXPECT_EQ(tree.GetWithFallback("C", "D").GetInt(), 3);
    EXPECT_FALSE(tree.HasValue("D", NodeValue::TypeUnset));
}

TEST(NodeTree, NamesAreCaseSensitive)
{
    Node tree;
    tree.Get("name") = NodeValue(1);
    tree.Get("Name") = NodeValue(2);
    EXPECT_EQ(tree.Get("name").GetInt(), 1);
    EXPECT_EQ(tree.Get("Name").GetInt(), 2);
    EXPECT_EQ(tree.GetEntries().size(), 2u);
}

TEST(NodeTree, AccessorsNeverConvert)
{
    NodeValue f(1.5f), i(7), s("text"), unset;
    // The float does not fill the integer: 1.5 reads as 0 and not as 1. GetBool goes by the
    // integer too, so it is false here and true for the 7 below.
    EXPECT_EQ(f.GetInt(), 0);
    EXPECT_FALSE(f.GetBool());
    EXPECT_EQ(i.GetFloat(), 0.0f);
    EXPECT_TRUE(i.GetBool());
    EXPECT_EQ(i.GetUInt(), 7u);
    EXPECT_EQ(i.GetString(), "");
    EXPECT_EQ(s.GetString(), "text");
    EXPECT_EQ(s.GetNode(), nullptr);
    EXPECT_EQ(unset.GetType(), NodeValue::TypeUnset);
    EXPECT_FALSE(NodeValue(0).GetBool());
}

// The tree in the registry.

class NodeRegistry : public testing::Test
{
  protected:
    TestRegistryKey m_Key;
};

TEST_F(NodeRegistry, SavesTypedStringsByTheirLengthInThe64BitView)
{
    Node tree;
    tree.Get("Float") = NodeValue(0.5f);
    tree.Get("Int") = NodeValue(-3);
    tree.Get("Text") = NodeValue("de");
    tree.Get("Cleared") = NodeValue("");
    tree.Get("Sub/Level") = NodeValue(7);
    // An entry without a value is left out of the registry and does not make the save fail.
    tree.Get("Unset");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));

    // The stored form is the type code, a colon, a space and the value as text, with six decimals
    // for a float: 0.5 becomes "1: 0.500000". A sub-tree becomes a sub-key, so "Sub/Level" is the
    // value "Level" under the key "Sub".
    struct Expected
    {
        std::string key;
        const char* name;
        std::string text;
    } expected[] = {{m_Key.Path(), "Float", "1: 0.500000"},
                    {m_Key.Path(), "Int", "2: -3"},
                    {m_Key.Path(), "Text", "3: de"},
                    // Written even when empty, so that a cleared text does not come back on the next load.
                    {m_Key.Path(), "Cleared", "3: "},
                    {m_Key.Path("Sub"), "Level", "2: 7"}};
    for (const Expected& e : expected)
    {
        DWORD type = 0;
        std::string data;
        ASSERT_TRUE(TestRegistryKey::RawGet(e.key, e.name, type, data)) << e.name;
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << e.name;
        // Written with the text's length; the system adds the terminating zero itself.
        EXPECT_EQ(std::string(data.c_str()), e.text) << e.name;
        // The comparison above stops at the first zero byte and would miss anything stored behind
        // it. This bound catches that: "2: -3" may take 6 bytes at most.
        EXPECT_LE(data.size(), e.text.size() + 1) << e.name;
    }
    DWORD type = 0;
    std::string data;
    EXPECT_FALSE(TestRegistryKey::RawGet(m_Key.Path(), "Unset", type, data));
    // Nothing landed in the redirected 32-bit view.
    EXPECT_TRUE(TestRegistryKey::KeyExists(m_Key.Path(), KEY_WOW64_64KEY));
    EXPECT_FALSE(TestRegistryKey::KeyExists(m_Key.Path(), KEY_WOW64_32KEY));
}

TEST_F(NodeRegistry, RoundTripsEveryType)
{
    {
        Node tree;
        tree.Get("Float") = NodeValue(-2.25f);
        tree.Get("Int") = NodeValue(123456);
        tree.Get("Text") = NodeValue("Tarnwick valley");
        tree.Get("Empty") = NodeValue("");
        tree.Get("Sub/Deeper/Value") = NodeValue(9);
        ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));
    }
    // A second, empty tree does the loading, so whatever it holds can only have come from the
    // registry.
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));
    EXPECT_FLOAT_EQ(loaded.Get("Float").GetFloat(), -2.25f);
    EXPECT_EQ(loaded.Get("Int").GetInt(), 123456);
    EXPECT_EQ(loaded.Get("Text").GetString(), "Tarnwick valley");
    // Asked before any Get of this name, because Get would create a missing entry and hide that it
    // was not loaded.
    EXPECT_TRUE(loaded.HasValue("Empty", NodeValue::TypeString));
    EXPECT_TRUE(loaded.HasValue("Sub/Deeper", NodeValue::TypeNode));
    EXPECT_EQ(loaded.Get("Sub/Deeper/Value").GetInt(), 9);
}

TEST_F(NodeRegistry, EmptiedStringDoesNotBringTheOldTextBack)
{
    // The old text is planted raw. If the save left out empty strings, "3: de" would stay in the
    // key and the last load would find it again.
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "Language", "3: de"));
    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));
    ASSERT_EQ(tree.Get("Language").GetString(), "de");
    tree.Get("Language") = NodeValue("");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));

    Node again;
    ASSERT_TRUE(again.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));
    EXPECT_TRUE(again.HasValue("Language", NodeValue::TypeString));
    EXPECT_EQ(again.Get("Language").GetString(), "");
}

TEST_F(NodeRegistry, LoadingMergesAndSubKeyReplacesValue)
{
    // "Width" is a sub-key in the registry but an int in the tree, so the two disagree on what the
    // name is.
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path("Width"), "Inner", "2: 3"));
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "Other", "2: 4"));
    Node tree;
    tree.Get("Width") = NodeValue(5);
    tree.Get("Keep") = NodeValue("kept");
    tree.Get("Other") = NodeValue(1);
    // The load goes over the existing entries: "Width" turns from 5 into a sub-tree, "Other"
    // changes from 1 to 4, and "Keep", which the registry does not have, stays.
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));
    EXPECT_TRUE(tree.HasValue("Width", NodeValue::TypeNode));
    EXPECT_EQ(tree.Get("Width/Inner").GetInt(), 3);
    EXPECT_EQ(tree.Get("Keep").GetString(), "kept");
    EXPECT_EQ(tree.Get("Other").GetInt(), 4);
}

TEST_F(NodeRegistry, MissingKeyFailsAndChangesNothing)
{
    Node tree;
    tree.Get("A") = NodeValue(1);
    // No key of this name was made below the test key. The one entry left afterwards shows that
    // the failed load neither cleared the tree nor added to it.
    EXPECT_FALSE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Key.Path("Missing").c_str()));
    EXPECT_EQ(tree.GetEntries().size(), 1u);
}

// One raw value as another program might have left it, and what loading makes of it.
struct LoadCase
{
    const char* label;
    // Serves both as the registry value's name and as the path looked up in the tree, so it may
    // contain a slash.
    const char* name;
    std::string data; // stored bytes, exactly
    int type;         // expected type at `name`, or -1 when nothing may be stored
    // All three value fields are compared for each loaded case, so the ones that do not belong to
    // the type must hold 0 or an empty text.
    int intValue;
    float floatValue;
    const char* text;
    bool logged; // the skip is reported
};

class NodeLoadValue : public testing::TestWithParam<LoadCase>
{
  protected:
    TestRegistryKey m_Key;
};

TEST_P(NodeLoadValue, ReadsOrSkips)
{
    const LoadCase& c = GetParam();
    ASSERT_TRUE(
        TestRegistryKey::RawSet(m_Key.Path(), c.name, REG_SZ, c.data.data(), static_cast<DWORD>(c.data.size())));
    // A sound neighbour proves one bad value does not end the load.
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "zzNeighbour", "2: 42"));

    // Gives the "Width/x" case a value that stands in its path.
    Node tree;
    tree.Get("Width") = NodeValue(800);
    // The log is shared by the whole program, so only what the load appends is examined. The
    // std::min keeps substr from throwing should the log have become shorter meanwhile.
    const size_t logBefore = g_MainLog.GetText().size();
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));
    const std::string logged = g_MainLog.GetText().substr(std::min(logBefore, g_MainLog.GetText().size()));

    EXPECT_EQ(tree.Get("zzNeighbour").GetInt(), 42);
    EXPECT_EQ(tree.Get("Width").GetInt(), 800);
    if (c.type < 0)
        EXPECT_FALSE(tree.HasValue(c.name, NodeValue::TypeUnset) || tree.HasValue(c.name, NodeValue::TypeInt) ||
                     tree.HasValue(c.name, NodeValue::TypeFloat) || tree.HasValue(c.name, NodeValue::TypeString));
    else
    {
        const NodeValue& v = tree.Get(c.name);
        EXPECT_EQ(v.GetType(), c.type);
        EXPECT_EQ(v.GetInt(), c.intValue);
        EXPECT_FLOAT_EQ(v.GetFloat(), c.floatValue);
        EXPECT_EQ(v.GetString(), c.text);
    }
    EXPECT_EQ(logged.find("Error:") != std::string::npos, c.logged) << logged;
}

// Adds the terminating zero that the conversion to std::string drops: "2: 600" becomes 7 bytes.
// Cases about a missing terminator build their string without it.
static std::string Bytes(const char* text)
{
    return std::string(text) + std::string(1, '\0');
}

// Integers follow their prefix: "0x10" is 16 and "010" is octal 8. 0xFFFFFFFF still fits 32 bits
// and reads as -1, while 99999999999 does not and is refused. An unknown code or form is skipped
// silently; a known code with an unreadable number, a text too long for the buffer or a path
// through a value is logged as well. The labels become test names, so they must be unique and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Values, NodeLoadValue,
    testing::Values(LoadCase{"Hex", "Value", Bytes("2: 0x10"), 2, 16, 0.0f, "", false},
                    LoadCase{"Octal", "Value", Bytes("2: 010"), 2, 8, 0.0f, "", false},
                    LoadCase{"Negative", "Value", Bytes("2: -3"), 2, -3, 0.0f, "", false},
                    LoadCase{"Colour", "Value", Bytes("2: 0xFFFFFFFF"), 2, -1, 0.0f, "", false},
                    LoadCase{"Float", "Value", Bytes("1: 0.250000"), 1, 0, 0.25f, "", false},
                    LoadCase{"TabEndsText", "Value", Bytes("3: a\tmore"), 3, 0, 0.0f, "a", false},
                    LoadCase{"EmptyText", "Value", Bytes("3: "), 3, 0, 0.0f, "", false},
                    LoadCase{"NoTerminator", "Value", std::string("3: de"), 3, 0, 0.0f, "de", false},
                    LoadCase{"NestedName", "Video/Height", Bytes("2: 600"), 2, 600, 0.0f, "", false},
                    LoadCase{"UnsetCode", "Value", Bytes("4: x"), -1, 0, 0.0f, "", false},
                    LoadCase{"UnknownCode", "Value", Bytes("7: 1"), -1, 0, 0.0f, "", false},
                    LoadCase{"PlainText", "Value", Bytes("abc"), -1, 0, 0.0f, "", false},
                    LoadCase{"NoSpace", "Value", Bytes("2:5"), -1, 0, 0.0f, "", false},
                    LoadCase{"IntNotANumber", "Value", Bytes("2: abc"), -1, 0, 0.0f, "", true},
                    LoadCase{"FloatMissing", "Value", Bytes("1: "), -1, 0, 0.0f, "", true},
                    LoadCase{"IntTooLarge", "Value", Bytes("2: 99999999999"), -1, 0, 0.0f, "", true},
                    LoadCase{"FillsBufferUnterminated", "Value", "3: " + std::string(2045, 'x'), -1, 0, 0.0f, "", true},
                    LoadCase{"LongerThanBuffer", "Value", Bytes(("3: " + std::string(3000, 'x')).c_str()), -1, 0, 0.0f,
                             "", true},
                    LoadCase{"NameThroughAValue", "Width/x", Bytes("2: 1"), -1, 0, 0.0f, "", true}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

TEST_F(NodeRegistry, LongestFittingTextLoads)
{
    // The counterpart of FillsBufferUnterminated: both store 2,048 bytes, but there the last one
    // is text and here it is the terminator.
    const std::string text = "3: " + std::string(2044, 'y'); // 2,047 bytes and the terminator
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "Long", text));
    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Key.Path().c_str()));
    EXPECT_EQ(tree.Get("Long").GetString(), std::string(2044, 'y'));
}

// The plain-text form.

TEST(NodeFile, WritesPathTypeAndValueLinesAndReadsThemBack)
{
    const char* path = "NodeFileTest.txt";
    {
        Node tree;
        tree.Get("a/b") = NodeValue(5);
        tree.Get("a/c") = NodeValue(0.5f);
        tree.Get("s") = NodeValue("two words");
        // Unset, so the file gets its path and type code 4 but no value line, and loading does not
        // bring the entry back.
        tree.Get("u");
        tree.SaveToFile(path);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Closed before the load and the removal, since Windows does not delete a file that this
    // stream still holds open.
    in.close();
    // One line each for path, type code and value. Floats are written short here, 0.5 and not
    // 0.500000 as in the registry.
    EXPECT_EQ(text.str(), "a/b\n2\n5\na/c\n1\n0.5\ns\n3\ntwo words\nu\n4\n");

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.Get("a/b").GetInt(), 5);
    EXPECT_FLOAT_EQ(loaded.Get("a/c").GetFloat(), 0.5f);
    EXPECT_EQ(loaded.Get("s").GetString(), "two words");
    EXPECT_FALSE(loaded.HasValue("u", NodeValue::TypeUnset));
    std::remove(path);
}

TEST(NodeFile, PathThroughAValueIsSkipped)
{
    const char* path = "NodeFileBadPath.txt";
    {
        // The inner scope closes the stream, so the text is on disk before the load reads it.
        std::ofstream out(path);
        // Three entries: w = 1, w/x = 3 and z = 4. The middle one runs through the int "w"; its
        // value line must still be consumed, or "z" would be read out of step.
        out << "w\n2\n1\nw/x\n2\n3\nz\n2\n4\n";
    }
    Node tree;
    EXPECT_TRUE(tree.LoadFromFile(path));
    EXPECT_EQ(tree.Get("w").GetInt(), 1);
    EXPECT_EQ(tree.Get("z").GetInt(), 4);
    EXPECT_FALSE(Node().LoadFromFile("NoSuchNodeFile.txt"));
    std::remove(path);
}
