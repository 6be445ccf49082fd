#pragma once
// One entry of the settings tree: a float, an int, a string, a nested tree or nothing yet.
#include <string>

class Node;

class NodeValue
{
  public:
    enum Type
    {
        TypeNode = 0,
        TypeFloat = 1,
        TypeInt = 2,
        TypeString = 3,
        TypeUnset = 4,
    };

    NodeValue() = default;
    NodeValue(int value);
    NodeValue(float value);
    NodeValue(const std::string& value);
    NodeValue(const char* value);
    // Takes ownership of node.
    NodeValue(Node* node);
    ~NodeValue();

    // A value owns its sub-tree: a copy copies the whole sub-tree, a move hands it over, and whatever an
    // assignment replaces is freed.
    NodeValue(const NodeValue& other);
    NodeValue(NodeValue&& other) noexcept;
    NodeValue& operator=(const NodeValue& other);
    NodeValue& operator=(NodeValue&& other) noexcept;

    int GetType() const { return m_Type; }
    int GetInt() const;
    unsigned GetUInt() const;
    bool GetBool() const;
    float GetFloat() const;
    std::string GetString() const;
    Node* GetNode() const;

    // Owned; set only while the type is TypeNode.
    Node* m_pNode = nullptr;
    float m_Float = 0.0f;
    int m_Int = 0;
    std::string m_String;
    int m_Type = TypeUnset;
};
