/*
 * Keeps settings in a tree whose entries are numbers, strings or sub-trees, addressed by paths
 * such as "a/b". Get walks the path and creates what is missing, and both loaders store through
 * it, so loaded values merge into the tree already there. The registry form maps sub-trees to
 * sub-keys and writes each value as text with a type prefix; the file form is a flat list of full
 * paths. Saving and loading recurse through the sub-trees, and a path that runs through a plain
 * value raises KeyNotFound, which the loaders log and skip.
 */
#include "Engine/Node.h"

#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>

namespace
{
// Sizes of the enumeration buffers: longer names or texts are not settings of ours.
constexpr DWORD kNameBufferSize = 2048;
constexpr DWORD kDataBufferSize = 2048;
// Longest line the text form reads back.
constexpr size_t kMaxTextLine = 199;

// Splits at the first slash only: "a/b/c" gives "a" and "b/c". A trailing slash leaves an empty
// tail, so "a/" means the same as "a".
void SplitPath(const std::string& path, std::string& head, std::string& tail)
{
    size_t slash = path.find('/');
    if (slash == std::string::npos)
    {
        head = path;
        tail.clear();
    }
    else
    {
        head = path.substr(0, slash);
        tail = path.substr(slash + 1);
    }
}

// Gives "1: 0.500000", "2: 7" or "3: text"; StoreLoadedValue tells the types apart by these
// prefixes, so both must change together. Floats keep six decimals.
std::string FormatValue(const NodeValue& value)
{
    char buffer[96];
    switch (value.m_Type)
    {
    case NodeValue::TypeFloat:
        snprintf(buffer, sizeof(buffer), "%u: %f", 1u, static_cast<double>(value.m_Float));
        return buffer;
    case NodeValue::TypeInt:
        snprintf(buffer, sizeof(buffer), "%u: %i", 2u, value.m_Int);
        return buffer;
    default:
        return "3: " + value.m_String;
    }
}

// A sub-tree overwritten by a loaded value goes with it (the value's assignment frees it).
void ReplaceValue(NodeValue& slot, NodeValue&& value)
{
    slot = std::move(value);
}

// An overlong line counts as a failed read, just like the end of the input, and so ends the load
// in LoadFromFile.
bool ReadTextLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    return line.size() <= kMaxTextLine;
}
} // namespace

// Saving and loading both use this one flag, so on 64-bit Windows they meet in the same registry
// view.
Node::Node() : m_bUse64BitView(IsWindows64Bit())
{
}

// Every value frees its own sub-tree.
Node::~Node() = default;

// Even a plain lookup adds the entry, with all the sub-trees on the way to it. Use HasValue to ask
// without changing the tree.
NodeValue& Node::Get(const std::string& path)
{
    std::string head, tail;
    SplitPath(path, head, tail);
    auto it = m_Entries.find(head);
    if (it == m_Entries.end())
    {
        if (tail.empty())
            return m_Entries[head];
        Node* child = new Node();
        // The child is attached before the descent, so the tree already holds it if a deeper step
        // throws.
        m_Entries[head] = NodeValue(child);
        return child->Get(tail);
    }
    if (tail.empty())
        return it->second;
    // An entry of another type is not turned into a sub-tree, as that would discard its value
    // without notice.
    if (it->second.m_Type != NodeValue::TypeNode || !it->second.m_pNode)
        throw KeyNotFound();
    return it->second.m_pNode->Get(tail);
}

// Only an unset entry leads to the fallback; a stored zero or empty string counts as a value. Both
// lookups go through Get, so either can create entries or throw, and the result may itself be
// unset.
NodeValue& Node::GetWithFallback(const std::string& path, const std::string& fallbackPath)
{
    NodeValue& value = Get(path);
    if (value.m_Type != NodeValue::TypeUnset)
        return value;
    return Get(fallbackPath);
}

// Unlike Get, this creates nothing and does not throw: a missing step, or a path through a plain
// value, is simply false. The type must match exactly, so an integer is not found as a float.
bool Node::HasValue(const std::string& path, int type) const
{
    std::string head, tail;
    SplitPath(path, head, tail);
    auto it = m_Entries.find(head);
    if (it == m_Entries.end())
        return false;
    if (tail.empty())
        return it->second.m_Type == type;
    if (it->second.m_Type != NodeValue::TypeNode || !it->second.m_pNode)
        return false;
    return it->second.m_pNode->HasValue(tail, type);
}

// Takes the name whole, without splitting it at slashes. The registry loader relies on that, since
// a sub-key name may contain "/".
void Node::SetEntry(const std::string& name, NodeValue&& value)
{
    ReplaceValue(m_Entries[name], std::move(value));
}

// Writes over what is there and deletes nothing, so values that have left the tree remain in the
// registry. The first failure ends the whole save, with everything written before it still in
// place.
bool Node::SaveToRegistry(HKEY root, const char* subKey) const
{
    HKEY key = nullptr;
    // Sub-trees are created below this key, which needs the right to create sub-keys.
    const REGSAM access = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | (m_bUse64BitView ? KEY_WOW64_64KEY : 0);
    LONG result = RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
    {
        LogPrintf(&g_MainLog, "FAILED to open registry key \"%s\" for writing (error %ld)\n", subKey, result);
        return false;
    }
    for (const auto& entry : m_Entries)
    {
        const NodeValue& value = entry.second;
        if (value.m_Type == NodeValue::TypeNode)
        {
            if (value.m_pNode && !value.m_pNode->SaveToRegistry(key, entry.first.c_str()))
            {
                // The key is open at each level of the recursion, so each early return has to
                // close its own.
                RegCloseKey(key);
                return false;
            }
            continue;
        }
        // Unset entries are left out; otherwise every lookup of a missing setting would leave a
        // trace in the registry.
        if (value.m_Type != NodeValue::TypeFloat && value.m_Type != NodeValue::TypeInt &&
            value.m_Type != NodeValue::TypeString)
            continue;
        // An emptied string is written as "3: " too, or the old text would come back on the next load.
        const std::string text = FormatValue(value);
        // Stored without a terminating zero; the loader takes values with and without one.
        result = RegSetValueExA(key, entry.first.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size()));
        if (result != ERROR_SUCCESS)
        {
            LogPrintf(&g_MainLog, "FAILED to write registry value \"%s\" (error %ld)\n", entry.first.c_str(), result);
            RegCloseKey(key);
            return false;
        }
    }
    RegFlushKey(key);
    RegCloseKey(key);
    return true;
}

// Entries the registry does not mention keep their values, so defaults set beforehand survive.
// Sub-keys are read before values, so a value with the same name as a sub-key replaces that
// sub-tree. A sub-key that fails to load makes the whole call fail, with the parts read so far
// kept.
bool Node::LoadFromRegistry(HKEY root, const char* subKey)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(root, subKey, 0, KEY_READ | (m_bUse64BitView ? KEY_WOW64_64KEY : 0), &key);
    if (result != ERROR_SUCCESS)
    {
        // A missing key only means nothing was saved yet.
        if (result != ERROR_FILE_NOT_FOUND)
            LogPrintf(&g_MainLog, "FAILED to open registry key \"%s\" for reading (error %ld)\n", subKey, result);
        return false;
    }
    DWORD valueCount = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
    {
        LogPrintf(&g_MainLog, "FAILED to query registry key \"%s\"\n", subKey);
        RegCloseKey(key);
        return false;
    }

    std::vector<char> name(kNameBufferSize);
    for (DWORD index = 0;; ++index)
    {
        // The call overwrites this with the length of the name, so it must be set to the full
        // buffer size again for each key.
        DWORD nameLength = kNameBufferSize;
        result = RegEnumKeyExA(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        // This has to be told apart from the end of the list, or one long name would hide all the
        // keys after it.
        if (result == ERROR_MORE_DATA)
        {
            LogPrintf(&g_MainLog, "Error: Registry key %lu of \"%s\" has a name too long; skipped\n", index, subKey);
            continue;
        }
        if (result != ERROR_SUCCESS)
            break;
        const std::string childName(name.data(), nameLength);
        auto it = m_Entries.find(childName);
        Node* child = nullptr;
        // An existing sub-tree is reused, so that its settings without a registry counterpart are
        // not lost.
        if (it != m_Entries.end() && it->second.m_Type == NodeValue::TypeNode && it->second.m_pNode)
            child = it->second.m_pNode;
        else
        {
            child = new Node();
            // Attached before it is loaded, so the tree holds the child even when the load below
            // fails.
            SetEntry(childName, NodeValue(child));
        }
        if (!child->LoadFromRegistry(key, childName.c_str()))
        {
            RegCloseKey(key);
            return false;
        }
    }

    std::vector<char> data(kDataBufferSize);
    for (DWORD index = 0; index < valueCount; ++index)
    {
        DWORD nameLength = kNameBufferSize;
        // Both sizes are in and out parameters and are reset for each value.
        DWORD dataSize = kDataBufferSize;
        DWORD type = 0;
        result = RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (result == ERROR_MORE_DATA)
        {
            LogPrintf(&g_MainLog, "Error: Registry value %lu of \"%s\" does not fit; skipped\n", index, subKey);
            continue;
        }
        // Skipping on an error cannot loop for ever here, because the index is bounded by
        // valueCount.
        if (result != ERROR_SUCCESS)
            continue;
        // Value names do go through Get, so a value named "a/b" lands in the sub-tree "a".
        StoreLoadedValue(std::string(name.data(), nameLength), data.data(), dataSize);
    }
    RegCloseKey(key);
    return true;
}

void Node::StoreLoadedValue(const std::string& name, const char* data, unsigned size)
{
    // Registry text need not end in a zero, so the scan is bounded by size as well.
    size_t length = 0;
    while (length < size && data[length] != '\0')
        ++length;
    // Text filling the whole buffer may have been cut short: not one of ours.
    if (length >= kDataBufferSize)
    {
        LogPrintf(&g_MainLog, "Error: Registry value \"%s\" is too long; skipped\n", name.c_str());
        return;
    }
    const std::string text(data, length);
    // Other programs keep plain texts beside the typed settings; those are not ours to read.
    if (text.size() < 3 || text[0] < '1' || text[0] > '3' || text[1] != ':' || text[2] != ' ')
        return;

    // The text after ": " and any further blanks, up to the first tab.
    size_t start = 3;
    // In "2:  7", a tab and "note", start moves from 3 to 4 and the body is "7". The cast matters
    // because isspace is undefined for negative characters.
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    size_t end = text.find('\t', start);
    const std::string body = text.substr(start, end == std::string::npos ? std::string::npos : end - start);

    NodeValue value;
    switch (text[0])
    {
    case '1': {
        char* parsedEnd = nullptr;
        float f = std::strtof(body.c_str(), &parsedEnd);
        // Only text without a leading number is refused; strtof stops at the first character that
        // does not fit, so "0.5x" reads as 0.5.
        if (parsedEnd == body.c_str())
        {
            LogPrintf(&g_MainLog, "Error: Registry value \"%s\" holds no number; skipped\n", name.c_str());
            return;
        }
        value = NodeValue(f);
        break;
    }
    case '2': {
        // Base 0, so "0x10" reads hexadecimal and "010" octal.
        char* parsedEnd = nullptr;
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a
        // good number.
        errno = 0;
        long long i = std::strtoll(body.c_str(), &parsedEnd, 0);
        if (parsedEnd == body.c_str() || errno == ERANGE || i < std::numeric_limits<std::int32_t>::min() ||
            i > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        {
            LogPrintf(&g_MainLog, "Error: Registry value \"%s\" holds no 32-bit number; skipped\n", name.c_str());
            return;
        }
        // The accepted range covers signed and unsigned 32-bit numbers: "0xFFFFFFFF" and "-1" both
        // end up as -1.
        value = NodeValue(static_cast<int>(static_cast<std::uint32_t>(i)));
        break;
    }
    default:
        value = NodeValue(body);
        break;
    }

    try
    {
        ReplaceValue(Get(name), std::move(value));
    }
    catch (const KeyNotFound&)
    {
        LogPrintf(&g_MainLog, "Error: Registry value \"%s\" names a path through a value; skipped\n", name.c_str());
    }
}

// A file that cannot be opened is passed over without a log entry or a result, so the caller does
// not learn of it.
void Node::SaveToFile(const char* path) const
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
        return;
    WriteText(out, std::string());
}

// Each entry takes a line for the full path, one for the type number and one for the value. An
// unset entry has no third line, and LoadFromFile expects none. A sub-tree has no lines of its
// own, so an empty one leaves no trace.
void Node::WriteText(std::ostream& out, const std::string& prefix) const
{
    for (const auto& entry : m_Entries)
    {
        const std::string path = prefix.empty() ? entry.first : prefix + "/" + entry.first;
        const NodeValue& value = entry.second;
        if (value.m_Type == NodeValue::TypeNode)
        {
            if (value.m_pNode)
                value.m_pNode->WriteText(out, path);
            continue;
        }
        out << path << std::endl;
        out << value.m_Type << std::endl;
        if (value.m_Type == NodeValue::TypeFloat)
            out << value.m_Float << std::endl;
        else if (value.m_Type == NodeValue::TypeInt)
            out << value.m_Int << std::endl;
        else if (value.m_Type == NodeValue::TypeString)
            out << value.m_String << std::endl;
    }
}

// True means the file was opened, not that all of it was read: a malformed or overlong line ends
// the loop, and the entries before it stay stored.
bool Node::LoadFromFile(const char* path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string entryPath;
    while (ReadTextLine(in, entryPath))
    {
        int type = 0;
        if (!(in >> type))
            break;
        // Reading a number leaves the line break behind; without this the next line read would
        // come back empty and shift all that follows.
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        NodeValue value;
        if (type == NodeValue::TypeFloat)
        {
            float f = 0.0f;
            if (!(in >> f))
                break;
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            value = NodeValue(f);
        }
        else if (type == NodeValue::TypeInt)
        {
            int i = 0;
            if (!(in >> i))
                break;
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            value = NodeValue(i);
        }
        else if (type == NodeValue::TypeString)
        {
            std::string text;
            // Read as a whole line, so blanks inside and around the text are kept.
            if (!ReadTextLine(in, text))
                break;
            value = NodeValue(text);
        }
        else
            continue;

        try
        {
            ReplaceValue(Get(entryPath), std::move(value));
        }
        catch (const KeyNotFound&)
        {
            LogPrintf(&g_MainLog, "Error: Settings file entry \"%s\" names a path through a value; skipped\n",
                      entryPath.c_str());
        }
    }
    return true;
}
