// XML from outside is measured before TinyXML's recursive parser sees it; the measure follows the parser.
#include "Engine/CLanguageTable.h"
#include "Engine/Effect.h"
#include "Engine/EffectXmlReader.h"
#include "Engine/XmlUtils.h"
#include "Support/LogWatch.h"
#include "Support/NestedXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

// How deep the elements of what TinyXML built nest, walked without recursion.
int ParsedNesting(const std::string& text, TiXmlEncoding encoding)
{
    TiXmlDocument document;
    // Zeros behind the text, as the readers give the parser.
    const std::string padded = std::string(text.c_str()) + std::string(4, '\0');
    // Going through c_str() cuts the text at its first zero byte. The result of the parse is not
    // checked: broken documents are wanted here too, and they count by whatever part of the tree
    // was built.
    document.Parse(padded.c_str(), nullptr, encoding);
    int deepest = 0;
    // The document itself has depth 0, so an outermost element has depth 1 and
    // "<a><b><c/></b><b/></a>" gives 3. The list on the heap replaces recursion, so a deep tree
    // can't exhaust the call stack here.
    std::vector<std::pair<const TiXmlNode*, int>> stack{{&document, 0}};
    while (!stack.empty())
    {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        {
            // Text, comments and declarations are nodes as well but add no level, and they have no
            // children to visit.
            if (!child->ToElement())
                continue;
            deepest = std::max(deepest, depth + 1);
            stack.push_back({child, depth + 1});
        }
    }
    return deepest;
}

// With the unknown encoding TinyXML decides by the byte order mark or the declaration; the other
// two settle it beforehand. The choice matters because in UTF-8 a lead byte takes the following
// bytes with it, even a "<".
const TiXmlEncoding kEncodings[] = {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY};

} // namespace

TEST(XmlNesting, TheMeasureFollowsTheParserThroughEverythingThatHidesTags)
{
    // Each text has something that would mislead a plain count of tags. In "<a><!-- </a></a>
    // --><b><c/></b></a>" the end tags belong to the comment, so c is at depth 3, while a plain
    // count would have left a before reaching b. The expected depth is not written down but taken
    // from the parser itself.
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"plain", "<a><b><c/></b><b/></a>"},
        {"text between", "<a>text<b>more</b>tail<c><d/></c></a>"},
        {"a comment holding end tags", "<a><!-- </a></a> --><b><c/></b></a>"},
        {"character data holding end tags", "<a><![CDATA[</a></a>]]><b><c/></b></a>"},
        {"attribute values holding tag ends", "<a v='>'><b v=\"/>\" w='</b>'><c/></b></a>"},
        {"an unquoted value with a quote stops the parser", "<a v=x\"><b><c/></b></a>"},
        {"a hexadecimal entity running over tags", "<a>&#x<b><c>x;<d><e/></d></a>"},
        {"a decimal entity running over tags", "<a>&#<b><c>#1;<d/></a>"},
        {"a named entity", "<a>&amp;&lt;<b/>&bogus;<c><d/></c></a>"},
        {"a byte order mark and a four-byte lead over a tag", "\xEF\xBB\xBF<a>\xF0<b><c><d/></c></a>"},
        {"UTF-8 declared: a three-byte lead over a tag", "<?xml version='1.0' encoding='UTF-8'?><a>\xE0<b><c/></a>"},
        {"another encoding declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE0<b><c/></b></a>"},
        {"an empty encoding", "<?xml version='1.0'?><a>\xE0<b><c/></b></a>"},
        {"an unknown tag reads to its first >", "<!DOCTYPE a [<!ELEMENT a>]><a><b/></a>"},
        {"a declaration inside an element", "<a><?xml x='>'?><b><c/></b></a>"},
        {"a mismatched end tag", "<a><b></a></b><c><d/></c>"},
        {"an end tag with a blank", "<a><b></b ><c/></a>"},
        {"a blank after <", "< a><b><c/></b>"},
        {"a mark inside a name", "\xEF\xBB\xBF<\xEF\xBB\xBF"
                                 "a><b/></a>"},
        {"a lead byte at the very end", "<a><b>\xF0"},
        {"a lead byte before an end tag", "<a><b>\xC3</b><c/></a>"},
        {"nothing", ""},
        {"only blanks", " \n\t "},
        {"text first", "x<a><b/></a>"},
        {"two documents", "<a><b/></a><c><d><e/></d></c>"},
        {"a repeated attribute", "<a v='1' v='2'><b/></a>"},
        {"an empty tag without its >", "<a><b/ ><c/></a>"},
    };
    for (const auto& c : cases)
    {
        // The limit of 1000 is far above the depth of these texts, so the measure is never cut
        // short and can be compared exactly.
        for (TiXmlEncoding encoding : kEncodings)
            EXPECT_EQ(MeasureXmlNesting(c.text, encoding, 1000), ParsedNesting(c.text, encoding))
                << c.what << " (encoding " << encoding << ")";
    }

    // Texts made of the pieces the parser treats specially, in random order: the measure never says less.
    const char* const pieces[] = {"<a>",
                                  "</a>",
                                  "<b>",
                                  "</b>",
                                  "<a/>",
                                  "<a v='",
                                  "'>",
                                  "\"",
                                  "=",
                                  " w=",
                                  "<!--",
                                  "-->",
                                  "<![CDATA[",
                                  "]]>",
                                  "&#x",
                                  "x;",
                                  "&#",
                                  "#1;",
                                  ";",
                                  "\xF0",
                                  "\xC3",
                                  "\xEF\xBB\xBF",
                                  "<?xml encoding='UTF-8'?>",
                                  "<!X",
                                  ">",
                                  "/>",
                                  "<",
                                  " ",
                                  "text",
                                  "</a ",
                                  "&amp;"};
    // The fixed seed gives the same texts on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 random(39);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    // A text has at most 60 pieces, which also keeps its depth well below the limit of 1000.
    std::uniform_int_distribution<int> length(1, 60);
    for (int i = 0; i < 3000; ++i)
    {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[pick(random)];
        // Equality is required, so a measure that says more than the parser fails as well. ASSERT
        // ends the test at the first difference, and the text that caused it is printed.
        for (TiXmlEncoding encoding : kEncodings)
            ASSERT_EQ(MeasureXmlNesting(text, encoding, 1000), ParsedNesting(text, encoding))
                << "\"" << text << "\" (encoding " << encoding << ")";
    }
    // One past the limit stands for "too deep": of 5000 levels only 301 are counted, so the work
    // on a hostile depth stays bounded and any result above the limit means refusal.
    EXPECT_EQ(MeasureXmlNesting(NestedElements(5000, "<a>", "</a>"), TIXML_ENCODING_UNKNOWN, 300), 301)
        << "counting stops past the limit";
}

TEST(XmlNesting, EffectDescriptionsAndThePlayersLanguageTextsRefuseDeepDocuments)
{
    // A small but complete language table, with one language and one text, so that a successful
    // read can be told from a refused one.
    const std::string languages = "<Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/></Languages>"
                                  "<TextBlock Tag=\"Screensaver\"><Var Tag=\"Exit\"><String Lang=\"en\" "
                                  "Text=\"Quit\"/></Var></TextBlock>";
    for (const NestedXmlCase& c : NestedXmlCases())
    {
        // Created anew in each round, so the refusals counted below belong to this case alone.
        LogWatch log;
        // The effect description reader, on text as the effect files hold it.
        const std::string effectText = "<Effect><Name>Deep</Name>" + c.body + "</Effect>";
        Effect effect;
        EffectXmlReader reader;
        // The body sits one level down, inside Effect here and inside Root below, so both readers
        // meet the same depth. The name stands before the deep part, yet it must stay unset on
        // refusal: the whole text is measured before any of it is used.
        EXPECT_EQ(reader.Load(effectText.data(), effectText.size(), &effect), c.read) << c.what;
        EXPECT_EQ(effect.GetName() == "Deep", c.read) << c.what;

        // The player's language table, from a document file.
        FILE* file = std::fopen("DeepLanguages.xml", "wb");
        ASSERT_NE(file, nullptr);
        // The valid language entries come first for the same reason: a refused document must not
        // leave half a table behind.
        const std::string document = "<Root>" + languages + c.body + "</Root>";
        std::fwrite(document.data(), 1, document.size(), file);
        std::fclose(file);
        CLanguageTable table("DeepLanguages.xml");
        EXPECT_EQ(table.GetLanguageCount(), c.read ? 1u : 0u) << c.what;
        // A tag without a text is returned as it is, so "Exit" shows that nothing was loaded.
        EXPECT_EQ(table.Translate("Exit"), c.read ? "Quit" : "Exit") << c.what;

        // Counts the refusals of both readers in what the log gained during this round.
        const size_t refusals = [&] {
            size_t count = 0;
            const std::string added = log.Added();
            for (size_t at = added.find("nests XML elements deeper than 256 levels; not read"); at != std::string::npos;
                 at = added.find("nests XML elements deeper than 256 levels; not read", at + 1))
                ++count;
            return count;
        }();
        // Each of the two readers reports a refused document once, which makes two; a document
        // that is read leaves no such message.
        EXPECT_EQ(refusals, c.read ? 0u : 2u) << c.what << ": " << log.Added();
    }
    // The file is overwritten in each round and removed only once, after the last.
    std::remove("DeepLanguages.xml");
}
