/*
 * Keeps the step and precision exponents at zero or more for integers and at zero for bools; the
 * step is ten to its exponent.
 */
#include "Engine/TuningDescription.h"

#include <algorithm>
#include <cmath>

void TuningControl::CDescription::ApplyTypeClamp()
{
    if (m_Type == TypeInt)
    {
        m_StepExponent = std::max(0, m_StepExponent);
        m_PrecisionExponent = std::max(0, m_PrecisionExponent);
    }
    else if (m_Type == TypeBool)
    {
        m_StepExponent = 0;
        m_PrecisionExponent = 0;
    }
}

float TuningControl::CDescription::GetStep() const
{
    return static_cast<float>(std::pow(10.0, m_StepExponent));
}
