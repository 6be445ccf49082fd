/*
 * Holds one named value of an effect together with its kind. The DWORD, vector, matrix and texture
 * setters take a value only if the variable has no kind yet or already has theirs; otherwise the
 * call is silently ignored. The array setters set the kind outright and keep the caller's pointer,
 * with the count held to m_ArrayCapacity. PrintEffectVariable goes by the kind to choose what to
 * log.
 */
#include "Engine/EffectVariable.h"

#include "Engine/Log.h"

#include <algorithm>
#include <cstring>

EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_Name(name ? name : ""), m_EffectName(effectName ? effectName : "")
{
    std::memset(&m_Matrix, 0, sizeof(m_Matrix));
    // A matrix that was not set reads as identity rather than as zeros.
    m_Matrix._11 = m_Matrix._22 = m_Matrix._33 = m_Matrix._44 = 1.0f;
}

// m_bPrivate stays with the target and is not taken from the source. The array pointers are copied
// without their data, so both variables then read the same array.
EffectVariable& EffectVariable::operator=(const EffectVariable& other)
{
    if (this == &other)
        return *this;
    const bool isPrivate = m_bPrivate;
    m_DWORD = other.m_DWORD;
    std::memcpy(m_Vector, other.m_Vector, sizeof(m_Vector));
    m_Matrix = other.m_Matrix;
    m_pTexture = other.m_pTexture;
    m_Kind = other.m_Kind;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_pMatrixArray = other.m_pMatrixArray;
    m_MatrixArrayCount = other.m_MatrixArrayCount;
    m_pVectorArray = other.m_pVectorArray;
    m_VectorArrayCount = other.m_VectorArrayCount;
    m_ArrayCapacity = other.m_ArrayCapacity;
    m_bPrivate = isPrivate;
    return *this;
}

// The first kind claimed sticks: after SetDWORD, SetVector gets false here and changes nothing,
// while a second SetDWORD gets true.
bool EffectVariable::TakeKind(EffectVariableKind kind)
{
    if (m_Kind == TVUndefined)
        m_Kind = kind;
    return m_Kind == kind;
}

void EffectVariable::SetDWORD(std::uint32_t value)
{
    if (TakeKind(TVDWORD))
        m_DWORD = value;
}

void EffectVariable::SetVector(const float* value)
{
    if (value && TakeKind(TVVector))
        std::memcpy(m_Vector, value, sizeof(m_Vector));
}

void EffectVariable::SetMatrix(const D3DMATRIX* value)
{
    if (value && TakeKind(TVMatrix))
        m_Matrix = *value;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (TakeKind(TVTexture))
        m_pTexture = texture;
}

// The data is not copied and must outlive its use through this variable. With capacity 50, a count
// of 60 is logged and cut to 50, so a reader that follows m_MatrixArrayCount stays within the
// capacity.
void EffectVariable::SetMatrixArray(const D3DMATRIX* data, std::uint32_t count)
{
    if (count > m_ArrayCapacity)
        LogPrintf(&g_MainLog, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count,
                  m_ArrayCapacity, m_EffectName.c_str(), m_Name.c_str());
    m_pMatrixArray = data;
    m_Kind = TVMatrixArray;
    m_MatrixArrayCount = std::min(count, m_ArrayCapacity);
}

void EffectVariable::SetVectorArray(const float* data, std::uint32_t count)
{
    if (count > m_ArrayCapacity)
        LogPrintf(&g_MainLog, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count,
                  m_ArrayCapacity, m_EffectName.c_str(), m_Name.c_str());
    m_pVectorArray = data;
    m_Kind = TVVectorArray;
    m_VectorArrayCount = std::min(count, m_ArrayCapacity);
}

namespace
{

// Expects 16 floats in row order; the head takes the place of the indent on the first row.
void PrintMatrix(const float* m, const char* head, const char* indent)
{
    LogPrintf(&g_MainLog, "%s(%f, %f, %f, %f\n", head, m[0], m[1], m[2], m[3]);
    LogPrintf(&g_MainLog, "%s%f, %f, %f, %f\n", indent, m[4], m[5], m[6], m[7]);
    LogPrintf(&g_MainLog, "%s%f, %f, %f, %f\n", indent, m[8], m[9], m[10], m[11]);
    LogPrintf(&g_MainLog, "%s%f, %f, %f, %f)", indent, m[12], m[13], m[14], m[15]);
}

} // namespace

void PrintEffectVariable(const EffectVariable& variable)
{
    switch (variable.GetKind())
    {
    case TVUndefined:
        LogPrintf(&g_MainLog, "TVUndefined:?;");
        break;
    case TVDWORD:
        LogPrintf(&g_MainLog, "TVDWORD:%i", int(variable.GetDWORD()));
        break;
    case TVVector: {
        const float* v = variable.GetVector();
        LogPrintf(&g_MainLog, "TVVector:(%f, %f, %f, %f)", v[0], v[1], v[2], v[3]);
        break;
    }
    case TVMatrix:
        PrintMatrix(&variable.GetMatrix()._11, "TVMatrix:", "          ");
        break;
    case TVTexture:
        LogPrintf(&g_MainLog, "TVTexture:(-----)");
        break;
    case TVMatrixArray:
        for (std::uint32_t i = 0; i < variable.GetMatrixArrayCount(); ++i)
        {
            char head[48];
            std::snprintf(head, sizeof(head), "TVMatrixArray[%i]:", int(i));
            PrintMatrix(&variable.GetMatrixArray()[i]._11, head, "                  ");
        }
        break;
    case TVVectorArray:
        for (std::uint32_t i = 0; i < variable.GetVectorArrayCount(); ++i)
        {
            // Four floats make one vector, so entry 2 starts at float 8.
            const float* v = variable.GetVectorArray() + 4 * i;
            LogPrintf(&g_MainLog, "TVVectorArray[%i]:(%f, %f, %f, %f)", int(i), v[0], v[1], v[2], v[3]);
        }
        break;
    default:
        LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, 86u);
        break;
    }
}
