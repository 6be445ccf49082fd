#pragma once
// The typed settings tree shared by the player and the settings program. Entries are addressed by
// "/"-separated paths and stored in the registry as "1: <float>", "2: <int>" or "3: <text>" strings.
#include "Engine/NodeValue.h"

#include <windows.h>

#include <exception>
#include <iosfwd>
#include <map>
#include <string>

class Node
{
  public:
    // Thrown when a path continues below an entry that is not a sub-tree.
    class KeyNotFound : public std::exception
    {
      public:
        const char* what() const noexcept override { return "settings path goes through a value"; }
    };

    Node();
    ~Node();
    // Deep: every sub-tree is copied with its values.
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

    NodeValue& Get(const std::string& path);
    NodeValue& GetWithFallback(const std::string& path, const std::string& fallbackPath);
    bool HasValue(const std::string& path, int type) const;

    bool SaveToRegistry(HKEY root, const char* subKey) const;
    bool LoadFromRegistry(HKEY root, const char* subKey);

    void SaveToFile(const char* path) const;
    bool LoadFromFile(const char* path);

    const std::map<std::string, NodeValue>& GetEntries() const { return m_Entries; }

  private:
    void WriteText(std::ostream& out, const std::string& prefix) const;
    // Replaces an entry and frees the sub-tree it held, if any.
    void SetEntry(const std::string& name, NodeValue&& value);
    void StoreLoadedValue(const std::string& name, const char* data, unsigned size);

    std::map<std::string, NodeValue> m_Entries;
    bool m_bUse64BitView;
};
