#include "Engine/NodeValue.h"

#include "Engine/Node.h"

#include <utility>

NodeValue::NodeValue(int value) : m_Int(value), m_Type(TypeInt)
{
}

NodeValue::NodeValue(float value) : m_Float(value), m_Type(TypeFloat)
{
}

NodeValue::NodeValue(const std::string& value) : m_String(value), m_Type(TypeString)
{
}

NodeValue::NodeValue(const char* value) : m_String(value ? value : ""), m_Type(TypeString)
{
}

NodeValue::NodeValue(Node* node) : m_pNode(node), m_Type(TypeNode)
{
}

NodeValue::~NodeValue()
{
    delete m_pNode;
}

NodeValue::NodeValue(const NodeValue& other)
    : m_pNode(other.m_pNode ? new Node(*other.m_pNode) : nullptr), m_Float(other.m_Float), m_Int(other.m_Int),
      m_String(other.m_String), m_Type(other.m_Type)
{
}

NodeValue::NodeValue(NodeValue&& other) noexcept
    : m_pNode(other.m_pNode), m_Float(other.m_Float), m_Int(other.m_Int), m_String(std::move(other.m_String)),
      m_Type(other.m_Type)
{
    other.m_String.clear();
    // The source keeps its numbers and type; only a sub-tree, which it no longer owns, leaves it unset.
    if (other.m_pNode)
    {
        other.m_pNode = nullptr;
        other.m_Type = TypeUnset;
    }
}

NodeValue& NodeValue::operator=(const NodeValue& other)
{
    if (this != &other)
        *this = NodeValue(other);
    return *this;
}

NodeValue& NodeValue::operator=(NodeValue&& other) noexcept
{
    if (this == &other)
        return *this;
    // The replaced sub-tree may hold the new value (a value taken from inside it): free it only afterwards.
    Node* replaced = m_pNode;
    m_pNode = other.m_pNode;
    m_Float = other.m_Float;
    m_Int = other.m_Int;
    m_String = std::move(other.m_String);
    other.m_String.clear();
    m_Type = other.m_Type;
    // The source keeps its numbers and type; only a sub-tree, which it no longer owns, leaves it unset.
    if (other.m_pNode)
    {
        other.m_pNode = nullptr;
        other.m_Type = TypeUnset;
    }
    if (replaced != m_pNode)
        delete replaced;
    return *this;
}

int NodeValue::GetInt() const
{
    return m_Type == TypeInt ? m_Int : 0;
}

unsigned NodeValue::GetUInt() const
{
    return m_Type == TypeInt ? static_cast<unsigned>(m_Int) : 0u;
}

bool NodeValue::GetBool() const
{
    return m_Type == TypeInt && m_Int != 0;
}

float NodeValue::GetFloat() const
{
    return m_Type == TypeFloat ? m_Float : 0.0f;
}

std::string NodeValue::GetString() const
{
    return m_Type == TypeString ? m_String : std::string();
}

Node* NodeValue::GetNode() const
{
    return m_Type == TypeNode ? m_pNode : nullptr;
}
