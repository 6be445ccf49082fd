/*
 * Turns lines of a tuning text, one at a time, into changes of a parameter tree. ParseLine tries a
 * line as a value, an open mark, a selection and a comment, in that order. While a rule matches,
 * its actions fill m_Description, m_Values and m_PathParts; a completed match then creates a leaf
 * under m_pRoot, opens a node or replaces m_Selection. Reset clears those three members between
 * attempts and between lines.
 */
#include "Engine/TuningStructLoader.h"

#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/TuningBranch.h"
#include "TuningParsing.h"

#include <cmath>

std::string g_TuningGrammarErrorText TARNWICK_PROCESS_OBJECT(8) = "Error: Expected command or object tag";

namespace
{
namespace sp = TuningParsing::sp;
using TuningParsing::Iterator;
using TuningParsing::Rule;
using TuningParsing::Scanner;

// The four line kinds, with their actions bound to the parser state.
struct LineGrammar
{
    explicit LineGrammar(TuningControl::CStructLoader& state)
    {
        auto text = [](const Iterator& first, const Iterator& last) { return std::string(first, last); };
        name = sp::lexeme_d[+TuningParsing::NameChar()]
                           [([&state, text](const Iterator& f, const Iterator& l) { state.AddPathPart(text(f, l)); })];
        path = name >> *(sp::ch_p('.') >> name);
        identifier = sp::lexeme_d[TuningParsing::IdentifierStart() >> *TuningParsing::NameChar()];
        vectorMark = sp::str_p("[]")[([&state](const Iterator&, const Iterator&) { state.SetVector(); })];

        auto addValue = [&state](double d) { state.AddValue(d); };
        // A full example is "#Wind.Gust[] 1;2;3 0.1 <0,5> (float) {calm=0}": three values, a step,
        // a range, a type and one named value. Only the path and the first value are required, and
        // either bound may be left out, as in "<,5>". The "[]" has to precede the values because
        // AddValue checks the vector flag. A first value of "inf" is read as 0.
        valueLine =
            !sp::ch_p('#')[([&state](char) { state.SetCommented(); })] >> path >> !vectorMark >>
            (sp::real_p[addValue] |
             sp::str_p("inf")[([&state](const Iterator&, const Iterator&) { state.AddValue(0.0); })]) >>
            *(sp::ch_p(';') >> sp::real_p[addValue]) >> !sp::real_p[([&state](double d) { state.SetStep(d); })] >>
            !(sp::ch_p('<') >> !sp::real_p[([&state](double d) { state.SetMin(d); })] >> sp::ch_p(',') >>
              !sp::real_p[([&state](double d) { state.SetMax(d); })] >> sp::ch_p('>')) >>
            !(sp::ch_p('(') >>
              (identifier[([&state, text](const Iterator& f, const Iterator& l) { state.SetTypeWord(text(f, l)); })] |
               sp::int_p[([&state](int e) { state.SetPrecision(e); })]) >>
              sp::ch_p(')')) >>
            *(sp::ch_p('{') >> identifier[([&state, text](const Iterator& f, const Iterator& l) {
                  state.SetNamedValueName(text(f, l));
              })] >>
              sp::ch_p('=') >> sp::real_p[([&state](double d) { state.AddNamedValue(d); })] >> sp::ch_p('}'));
        openLine = sp::ch_p('%') >> path >> !vectorMark;
        selectionLine = sp::ch_p('(') >> path >> sp::ch_p(')');
        commentLine = sp::ch_p('\\') | sp::ch_p('/') | sp::ch_p(';');
    }

    // The rules refer to one another and to the loader by reference, so a grammar has to stay
    // where it was built and must not outlive its loader.
    Rule name, path, identifier, vectorMark, valueLine, openLine, selectionLine, commentLine;
};

// The scanner moves `first` along as it reads, so after a match `end` is where the rule stopped,
// which may be short of the line's end.
bool Matches(const Rule& rule, const std::string& line, Iterator& end)
{
    Iterator first(line.begin(), line.end(), "Get");
    first.set_tabchars(4);
    Iterator last;
    Scanner scan(first, last);
    if (!rule.parse(scan))
        return false;
    end = first;
    return true;
}
} // namespace

void TuningControl::CStructLoader::Reset()
{
    m_Description = CDescription();
    m_Values.clear();
    m_PathParts.clear();
}

void TuningControl::CStructLoader::SetCommented()
{
    // Mode 1 reads a line behind "#" as an ordinary one. In mode 0 the flag makes StoreValueLine
    // drop the line; in other modes the leaf is created with the flag set.
    if (m_Mode != 1)
        m_Description.m_bCommented = true;
}

void TuningControl::CStructLoader::AddValue(double value)
{
    // Without "[]" the last value wins: "A 1;2;3" logs twice and keeps 3.
    if (!m_Description.m_bVector && !m_Values.empty())
    {
        LogPrintf(&g_MainLog, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(TuningParsing::ToFloat(value));
}

void TuningControl::CStructLoader::SetStep(double value)
{
    const float step = TuningParsing::ToFloat(value);
    if (!(step >= 1e-10f))
    {
        m_Description.m_StepExponent = 0;
        return;
    }
    // The exponent is taken from the float as stored, so a written step reads back as the same exponent.
    const float exponent = static_cast<float>(std::log10(static_cast<double>(step)));
    // The cast below drops the fraction, so within the limits 50 gives 1 and 0.05 gives -1.
    // Rounding the logarithm to float first matters: for 0.001 the double is about -2.99999998,
    // which would be cut to -2, while the float is -3.
    if (!std::isfinite(exponent) || exponent > CDescription::kMaxStepExponent)
        m_Description.m_StepExponent = CDescription::kMaxStepExponent;
    else if (exponent < CDescription::kMinStepExponent)
        m_Description.m_StepExponent = CDescription::kMinStepExponent;
    else
        m_Description.m_StepExponent = static_cast<int>(exponent);
}

void TuningControl::CStructLoader::SetMin(double value)
{
    m_Description.m_Min = TuningParsing::ToFloat(value);
    m_Description.m_bHasMin = true;
}

void TuningControl::CStructLoader::SetMax(double value)
{
    m_Description.m_Max = TuningParsing::ToFloat(value);
    m_Description.m_bHasMax = true;
}

void TuningControl::CStructLoader::SetTypeWord(const std::string& word)
{
    if (word == "bool")
        m_Description.m_Type = CDescription::TypeBool;
    else if (word == "int")
        m_Description.m_Type = CDescription::TypeInt;
    else if (word == "float")
        m_Description.m_Type = CDescription::TypeFloat;
    else
    {
        LogPrintf(&g_MainLog, "Ошибка файла настроек: неизвестный тип параметра: %s \n", word.c_str());
        m_Description.m_Type = CDescription::TypeFloat;
    }
}

void TuningControl::CStructLoader::AddNamedValue(double value)
{
    CNamedValue named;
    named.m_Name = m_NamedValueName;
    named.m_Value = TuningParsing::ToFloat(value);
    m_Description.m_NamedValues.push_back(named);
}

void TuningControl::CStructLoader::StoreValueLine()
{
    if (m_Mode != 0 || !m_Description.m_bCommented)
    {
        // A repeated path is only reported; the line still goes on to CreateLeaf.
        if (m_pRoot->FindLeafByPath(m_PathParts))
        {
            std::string dotted;
            for (size_t i = 0; i < m_PathParts.size(); ++i)
                dotted += (i ? "." : "") + m_PathParts[i];
            LogPrintf(&g_MainLog, "ошибка файла настроек: неуникальное имя параметра ...%s\n", dotted.c_str());
        }
        CreateLeaf(*m_pRoot, m_PathParts, m_Description, m_Values);
    }
    Reset();
}

void TuningControl::CStructLoader::ApplyOpenLine()
{
    // Only a node already in the tree can be opened, so a "%" line has to follow the value lines
    // that build its path; otherwise it is passed over silently.
    CNode* node = nullptr;
    if (m_Description.m_bVector)
        node = m_pRoot->FindLeafByPath(m_PathParts);
    else
        node = m_pRoot->FindBranchByPath(m_PathParts);
    if (node)
        node->SetOpen(true);
}

bool TuningControl::CStructLoader::ParseLine(const std::string& line, int mode)
{
    if (line.empty() || line[0] == '\r' || line[0] == '\n')
        return true;
    m_Mode = mode;
    Reset();

    LineGrammar grammar(*this);
    Iterator end;
    if (Matches(grammar.valueLine, line, end))
    {
        Iterator last;
        // Text left behind a value is logged but does not reject the line: "A 5 junk" still stores
        // 5.
        if (!sp::parse(end, last, *sp::space_p >> sp::end_p).full)
        {
            const sp::file_position& pos = end.get_position();
            LogPrintf(&g_MainLog, "%s : %s [Line: %u; Column: %u]\n", pos.file.c_str(),
                      g_TuningGrammarErrorText.c_str(), static_cast<unsigned>(pos.line),
                      static_cast<unsigned>(pos.column));
        }
        StoreValueLine();
        return true;
    }
    // Actions run as soon as their piece matches and are not undone if the rule fails later: "A.B"
    // with no value leaves both names in m_PathParts.
    Reset();
    if (Matches(grammar.openLine, line, end))
    {
        ApplyOpenLine();
        Reset();
        return true;
    }
    Reset();
    if (Matches(grammar.selectionLine, line, end))
    {
        m_Selection = m_PathParts;
        Reset();
        return true;
    }
    Reset();
    return Matches(grammar.commentLine, line, end);
}
