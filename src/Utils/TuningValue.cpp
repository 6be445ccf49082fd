#include "Engine/TuningValue.h"

#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/TuningDescription.h"
#include "TuningParsing.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace
{
// A bool is on when its number is not (nearly) zero, whatever its sign; clamping, reading and showing all use this
// one rule.
bool IsOn(float v)
{
    return std::fabs(v) > 1e-10f;
}
} // namespace

// Stored exactly as built: neither the range nor the bool rule applies until the value is set or stepped.
TuningControl::CValue::CValue(float value, const CDescription* description, bool namedAllowed)
    : m_Loaded(value), m_Current(value), m_pDescription(description), m_bNamedAllowed(namedAllowed)
{
    m_bShowNamed = namedAllowed && FindNamedValue() != -1;
}

void TuningControl::CValue::Set(float x)
{
    m_Current = x;
    Clamp();
}

void TuningControl::CValue::Clamp()
{
    float v = m_Current;
    if (m_pDescription->m_bHasMin)
        v = std::max(m_pDescription->m_Min, v);
    if (m_pDescription->m_bHasMax)
        v = std::min(m_pDescription->m_Max, v);
    // A step past the float range, or an infinity set by code, stays the largest float of its sign: the values file
    // cannot take an infinity back.
    v = std::clamp(v, -FLT_MAX, FLT_MAX);
    if (m_pDescription->m_Type == CDescription::TypeBool)
        v = IsOn(v) ? 1.0f : 0.0f;
    m_Current = v;
}

bool TuningControl::CValue::IsModified() const
{
    return std::fabs(m_Loaded - m_Current) > FLT_EPSILON;
}

int TuningControl::CValue::GetInt() const
{
    return FloatToInt(m_Current);
}

bool TuningControl::CValue::GetBool() const
{
    return IsOn(m_Current);
}

float* TuningControl::CValue::Request()
{
    m_bRequested = true;
    return &m_Current;
}

bool TuningControl::CValue::SetShowNamed(bool on)
{
    m_bShowNamed = on && !m_pDescription->m_NamedValues.empty();
    return m_bShowNamed;
}

bool TuningControl::CValue::MatchesNamedValue(float v) const
{
    return std::fabs(static_cast<double>(m_Current) - v) < 0.5 * std::pow(10.0, m_pDescription->m_PrecisionExponent);
}

int TuningControl::CValue::FindNamedValue() const
{
    const std::vector<CNamedValue>& named = m_pDescription->m_NamedValues;
    for (size_t i = 0; i < named.size(); ++i)
    {
        if (MatchesNamedValue(named[i].m_Value))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TuningControl::CValue::FormatCurrent() const
{
    return TuningParsing::FormatNumber("%.10f", m_Current);
}

bool TuningControl::CValue::ParseCandidate()
{
    namespace sp = TuningParsing::sp;
    if (m_TypedText.empty())
        return false;
    double number = 0.0;
    bool found = false;
    TuningParsing::Iterator first(m_TypedText.begin(), m_TypedText.end(), "ValueCandidate");
    TuningParsing::Iterator last;
    sp::parse_info<TuningParsing::Iterator> info = sp::parse(first, last, sp::real_p[([&](double d) {
                                                                 number = d;
                                                                 found = true;
                                                             })],
                                                             sp::space_p);
    if (found)
        Set(TuningParsing::ToFloat(number));
    m_TypedText.clear();
    m_bShowNamed = false;
    return info.full;
}

std::string TuningControl::CValue::ToString() const
{
    if (!m_TypedText.empty())
        return m_TypedText;
    if (m_bShowNamed)
    {
        int index = FindNamedValue();
        return index < 0 ? std::string("--Undefined--") : m_pDescription->m_NamedValues[index].m_Name;
    }
    switch (m_pDescription->m_Type)
    {
    case CDescription::TypeFloat:
        return FormatCurrent();
    case CDescription::TypeInt:
        return TuningParsing::FormatInt("%i", GetInt());
    case CDescription::TypeBool:
        return GetBool() ? "true" : "false";
    default:
        // The line number is the one error reports have always carried for this case.
        LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, 501u);
        return std::string();
    }
}
