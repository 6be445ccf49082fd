#pragma once
// What all values of one tuning leaf share: step, precision, range, named values and type.
#include "Engine/TuningControl.h"

#include <string>
#include <vector>

// A symbolic value shown instead of its number.
class TuningControl::CNamedValue
{
  public:
    std::string m_Name;
    float m_Value = 0.0f;
};

class TuningControl::CDescription
{
  public:
    enum
    {
        TypeFloat = 0,
        TypeInt = 1,
        TypeBool = 2
    };

    // A finer step is written with ten decimals as 0 and read back as "no step"; a coarser one no longer fits a float.
    static constexpr int kMinStepExponent = -10;
    static constexpr int kMaxStepExponent = 38;

    // Ints never step below 1 and bools never step at all.
    void ApplyTypeClamp();
    // 10^step exponent, computed in float as the file and the editor show it.
    float GetStep() const;

    int m_StepExponent = 0;
    int m_PrecisionExponent = -5;
    float m_Max = 0.0f;
    bool m_bHasMax = false;
    float m_Min = 0.0f;
    bool m_bHasMin = false;
    std::vector<CNamedValue> m_NamedValues;
    int m_Type = TypeFloat;
    bool m_bVector = false;
    bool m_bCommented = false;
};
