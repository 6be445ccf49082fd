// The name and condition of a meta effect are found in time linear in its text, whatever open tags it holds.
#include "Engine/Effect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{

constexpr size_t kTextBytes = 1 << 20;
// A linear search of a megabyte takes milliseconds even under emulation; one that starts over at every tag takes
// minutes.
constexpr double kMaxSeconds = 3.0;

// Appends whole pieces until the size is reached, so the text may run over by less than one piece:
// 7-byte pieces end at 1048579 bytes for a request of 1048576. An empty piece would loop forever.
std::string Repeated(const std::string& piece, size_t bytes)
{
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text;
}

struct SearchCase
{
    const char* what;
    std::string filler;
};

// No filler holds a close tag for Name. The first gives each tag a short line, the second makes
// the rest of one huge line follow every tag, and the third adds close tags of another name that
// must not count.
std::vector<SearchCase> Cases()
{
    return {{"one open tag a line", Repeated("<Name>x\n", kTextBytes)},
            {"open tags on one line", Repeated("<Name>x", kTextBytes)},
            {"open and other close tags on one line", Repeated("<Name></Condition>", kTextBytes)}};
}

} // namespace

TEST(MetaEffectHeaderSearchTest, OpenTagsWithoutCloseTagsAreSearchedInLinearTime)
{
    for (const SearchCase& c : Cases())
    {
        // The blocks the effect does have come after the filler and are still found.
        const std::string text = c.filler + "\n<Name>Found</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
                                            "<lua>print('x')</lua>\n";
        size_t start = 0;
        size_t end = 0;
        // The time covers a search that succeeds, one that fails on the filler alone and a full
        // load, so all three share the one limit.
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(FindOneLineBlock(text, "Name", 0, &start, &end)) << c.what;
        EXPECT_EQ("<Name>Found</Name>", text.substr(start, end - start)) << c.what;
        EXPECT_FALSE(FindOneLineBlock(c.filler, "Name", 0, &start, &end)) << c.what;
        Effect effect;
        ASSERT_TRUE(effect.LoadMetaEffect(text.data(), text.size())) << c.what;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ("Found", effect.GetName()) << c.what;
        std::vector<std::string> maps;
        effect.GetConditionTextures(maps);
        EXPECT_EQ(std::vector<std::string>{"Diffuse"}, maps) << c.what;
        EXPECT_LT(seconds, kMaxSeconds) << c.what;
    }
}

TEST(MetaEffectHeaderSearchTest, OnlyACloseTagOnTheTagsOwnLineCounts)
{
    // Both line feed and carriage return end a line. An open tag without a close tag on its line
    // is passed over, but of two on the same line the first starts the block. From 1 lies inside
    // the first tag, so the second block is found; from 14 is the end of the 14-character text.
    const struct
    {
        const char* text;
        size_t from;
        bool found;
        const char* block;
    } cases[] = {
        {"<Name>a</Name>", 0, true, "<Name>a</Name>"},
        {"<Name>a\n</Name>", 0, false, ""},
        {"<Name>a\r</Name><Name>b</Name>", 0, true, "<Name>b</Name>"},
        {"<Name><Name>b</Name>", 0, true, "<Name><Name>b</Name>"},
        {"<Name>x\n<Name>\n<Name>y</Name>\n", 0, true, "<Name>y</Name>"},
        {"<Name>a</Name> <Name>b</Name>", 1, true, "<Name>b</Name>"},
        {"<Name>a</Name>", 14, false, ""},
        {"", 0, false, ""},
    };
    for (const auto& c : cases)
    {
        size_t start = 0;
        size_t end = 0;
        const std::string text = c.text;
        ASSERT_EQ(c.found, FindOneLineBlock(text, "Name", c.from, &start, &end)) << c.text;
        // The offsets are compared just for a hit; a miss promises nothing about them here.
        if (c.found)
        {
            EXPECT_EQ(c.block, text.substr(start, end - start)) << c.text;
        }
    }
}
