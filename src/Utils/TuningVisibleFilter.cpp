/*
 * Keeps a dotted filter text, such as "A.B", and hands its words to the tree when the text
 * changes. The editing methods change m_Text and call Apply, which splits it into m_Words, passes
 * them to the root and rewrites m_Text from them. Characters that fit no name are lost on the way:
 * "A?" becomes "A".
 */
#include "Engine/TuningVisibleFilter.h"

#include "Engine/TuningBranch.h"
#include "TuningParsing.h"

bool TuningControl::CVisibleFilter::SetText(const std::string& text)
{
    m_Text = text;
    return Apply();
}

bool TuningControl::CVisibleFilter::Clear()
{
    m_Text.clear();
    return Apply();
}

bool TuningControl::CVisibleFilter::AddChar(char c)
{
    m_Text += c;
    return Apply();
}

bool TuningControl::CVisibleFilter::RemoveLastChar()
{
    if (m_Text.empty())
        return false;
    m_Text.pop_back();
    return Apply();
}

bool TuningControl::CVisibleFilter::Apply()
{
    namespace sp = TuningParsing::sp;
    m_Words.clear();
    TuningParsing::Iterator first(m_Text.begin(), m_Text.end(), "Filter");
    TuningParsing::Iterator last;
    TuningParsing::Scanner scan(first, last);
    TuningParsing::Rule name = sp::lexeme_d[+TuningParsing::NameChar()][(
        [this](const TuningParsing::Iterator& f, const TuningParsing::Iterator& l) { m_Words.emplace_back(f, l); })];
    // A name is stored before its "." is looked for, so in "A.B" the unfinished B counts as a
    // word, though the loop steps back to before it and Apply returns false.
    TuningParsing::Rule filter = *(!name >> sp::ch_p('.'));
    filter.parse(scan);
    // What is left can only be blanks for the whole text to count as read.
    const bool full = sp::parse(first, last, *sp::space_p >> sp::end_p).full;

    m_pRoot->ClearFilterOpened();
    m_pRoot->MarkFilterMatches(m_Words);

    // An empty text has to stay empty; with no words it would otherwise become ".".
    if (!m_Text.empty())
    {
        const bool endsWithDot = m_Text.back() == '.';
        std::string rebuilt;
        for (size_t i = 0; i < m_Words.size(); ++i)
            rebuilt += (i ? "." : "") + m_Words[i];
        if (endsWithDot || m_Words.empty())
            rebuilt += ".";
        m_Text = rebuilt;
    }
    return full;
}
