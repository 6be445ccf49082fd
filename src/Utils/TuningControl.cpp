/*
 * Keeps a tree of float values under dotted paths and calls handlers when they change. The value
 * getters create a missing leaf on first use. Bindings to one to five paths sit in one table per
 * number of paths, with an entry under each path, and an index from id to entries lets
 * RemoveCallback avoid a scan. Handlers run inside a depth count; while it is above zero, removals
 * only mark entries, and SweepRemoved erases them after the outermost walk. Redirect rules move
 * single-path bindings from one path to another.
 */
#include "Engine/TuningControl.h"

#include "Engine/Log.h"
#include "Engine/TuningBranch.h"
#include "Engine/TuningStructLoader.h"
#include "Engine/TuningVisibleFilter.h"
#include "TuningParsing.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace
{
using TuningParsing::SplitPath;

// Counts a running notification even when a handler throws, so removals made meanwhile are swept later.
class CNotifyScope
{
  public:
    explicit CNotifyScope(int& depth) : m_Depth(depth) { ++m_Depth; }
    ~CNotifyScope() { --m_Depth; }
    CNotifyScope(const CNotifyScope&) = delete;
    CNotifyScope& operator=(const CNotifyScope&) = delete;

  private:
    int& m_Depth;
};

// Paths carry names from scene packages. The matcher recurses once or more per character, so a path longer than
// any real one never reaches it: it matches no rule.
constexpr size_t kMaxMatchedPathLength = 1024;

// The expression must cover the whole path: "Fog" does not match "Fog.Density". The results in
// match hold iterators into path, so path must outlive them.
bool MatchesWholePath(const std::string& path, const std::regex& expression, std::smatch* match = nullptr)
{
    if (path.size() > kMaxMatchedPathLength)
        return false;
    return match ? std::regex_match(path, *match, expression) : std::regex_match(path, expression);
}

// A backslash that escapes nothing is dropped; the library's sed formatting would keep it.
std::string WithoutTrailingEscape(const std::string& replacement)
{
    size_t backslashes = 0;
    for (auto it = replacement.rbegin(); it != replacement.rend() && *it == '\\'; ++it)
        ++backslashes;
    // Backslashes pair up from the end: two are one escaped backslash and stay, while with one or
    // three the last has nothing to escape and is cut.
    if (backslashes % 2 == 0)
        return replacement;
    return replacement.substr(0, replacement.size() - 1);
}

TuningControl::CDescription DefaultDescription(bool vector)
{
    TuningControl::CDescription description;
    description.m_bVector = vector;
    return description;
}
} // namespace

// The lifetime token holds this object's address, and bindings lock it to get back here, so the
// object must stay where it was built.
TuningControl::TuningControl()
    : m_pRoot(std::make_unique<CBranch>()), m_pLifetime(std::make_shared<TuningControl*>(this))
{
    m_pLoader = std::make_unique<CStructLoader>(2, m_pRoot.get());
    m_pFilter = std::make_unique<CVisibleFilter>(m_pRoot.get());
    // GetKeyState sets the high bit while a key is down, which makes the result negative; the low
    // bit is only the toggle state.
    m_IsKeyDown = [](int virtualKey) { return GetKeyState(virtualKey) < 0; };
    m_ReadResource = [](std::uint16_t id, std::string& bytes) {
        HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "CONTROLFILE");
        if (!resource)
            return false;
        HGLOBAL handle = LoadResource(GetModuleHandleA(nullptr), resource);
        const void* data = handle ? LockResource(handle) : nullptr;
        const DWORD size = SizeofResource(GetModuleHandleA(nullptr), resource);
        if (!data)
            return false;
        // The size is passed because resource data carries no terminating zero. On every failure
        // above, bytes is left as it was.
        bytes.assign(static_cast<const char*>(data), size);
        FreeResource(handle);
        return true;
    };
    m_pRoot->SetRoot();
}

TuningControl::~TuningControl()
{
    // Holders of bindings must not reach back into a tree that is going away.
    m_pLifetime.reset();
    // The parser and the filter point into the tree: it goes last.
    m_pLoader.reset();
    m_pFilter.reset();
    m_Redirects.clear();
    m_Callbacks1.clear();
    m_Callbacks2.clear();
    m_Callbacks3.clear();
    m_Callbacks4.clear();
    m_Callbacks5.clear();
    // The indexes hold iterators into the tables just emptied. From here on they may only be
    // dropped, not followed.
    m_Index1.clear();
    m_Index2.clear();
    m_Index3.clear();
    m_Index4.clear();
    m_Index5.clear();
    m_SelectedPath.clear();
    m_pRoot.reset();
}

void TuningControl::CreateLeaf(CBranch& root, const std::vector<std::string>& parts, const CDescription& description,
                               const std::vector<float>& values)
{
    if (parts.empty())
        return;
    CBranch* branch = &root;
    // Missing branches are made on the way down, and existing ones are reused, so a path never
    // gets a second node of the same name.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        CBranch* child = branch->FindChildBranch(parts[i]);
        branch = child ? child : &branch->AddChildBranch(parts[i]);
    }
    CLeaf* leaf = branch->FindChildLeaf(parts.back());
    if (!leaf)
        leaf = &branch->AddChildLeaf(parts.back());
    // A leaf that already exists is given the new description and values too.
    leaf->SetDescription(description, values);
}

TuningControl::CLeaf* TuningControl::FindLeaf(const std::string& path)
{
    return m_pRoot->FindLeafByPath(SplitPath(path));
}

TuningControl::CLeaf* TuningControl::GetLeaf(const std::string& path, bool vector)
{
    // The vector flag counts only when the leaf has to be made; an existing leaf is returned
    // whatever its kind.
    if (CLeaf* leaf = FindLeaf(path))
        return leaf;
    CreateLeaf(*m_pRoot, SplitPath(path), DefaultDescription(vector), {0.0f});
    return FindLeaf(path);
}

bool TuningControl::Exists(const std::string& path)
{
    return FindLeaf(path) != nullptr;
}

float* TuningControl::GetValue(const std::string& path)
{
    // The pointer leads to the stored value. Writing through it runs no handler, so a caller that
    // changes the value has to notify by itself, as the editor does for "Tuning.EnableDraw".
    return GetLeaf(path)->RequestFirstValue();
}

float* TuningControl::GetFloat(const std::string& path, float defaultValue)
{
    // The default is written only when the leaf is new, so a value already loaded or edited wins.
    // Exists has to be asked first, because GetLeaf would create the leaf.
    if (!Exists(path))
        *GetLeaf(path)->RequestFirstValue() = defaultValue;
    return GetLeaf(path)->RequestFirstValue();
}

TuningControl::CValue* TuningControl::GetCValue(const std::string& path, float defaultValue)
{
    if (!Exists(path))
        *GetLeaf(path)->RequestFirstValue() = defaultValue;
    return &GetLeaf(path)->UseFirstValue();
}

std::vector<float> TuningControl::GetValues(const std::string& path)
{
    // A leaf made here is a vector holding the single value 0.
    return GetLeaf(path, true)->RequestAllValues();
}

float TuningControl::RequestFirst(const std::string& path)
{
    return *GetLeaf(path)->RequestFirstValue();
}

bool TuningControl::IsModified() const
{
    // Editor keys set m_bEdited, for instance when an element is erased; the tree reports the
    // changes its leaves know about.
    return m_bEdited || m_pRoot->IsModified();
}

template <typename BindingT, int K> void TuningControl::CallBinding(BindingT& binding)
{
    // All values are read afresh from the tree, so a handler on several paths gets the current
    // value of each, whichever one changed.
    std::array<float, K> values;
    // Leaves of the binding are created back to front, as registration does.
    for (int i = K - 1; i >= 0; --i)
        values[i] = RequestFirst(binding.paths[i]);
    // std::apply treats the array as a tuple and passes its K floats as K separate arguments.
    std::apply(binding.handler, values);
}

template <typename TableT, typename HandlerT, int K>
TuningControl::CallbackId TuningControl::AddBinding(TableT& table, const std::array<std::string, K>& paths,
                                                    const HandlerT& handler)
{
    typename TableT::mapped_type binding;
    binding.id = m_NextCallbackId++;
    binding.handler = handler;
    binding.paths = paths;
    // A binding to three paths becomes three entries that share one id, each a full copy, so a
    // change to any of the paths finds it.
    for (int i = 0; i < K; ++i)
        IndexEntry(table, table.emplace(paths[i], binding));
    {
        // The handler is called at once so that its owner starts with the current values. It runs
        // on the local copy and inside a scope, so if it removes bindings, entries are marked and
        // not erased under a walk.
        CNotifyScope scope(m_NotifyDepth);
        CallBinding<typename TableT::mapped_type, K>(binding);
    }
    // Has to follow the closing of the scope. When a handler made this binding, the depth is still
    // above zero and the sweep is left to the outer walk.
    SweepRemoved();
    return binding.id;
}

TuningControl::CallbackId TuningControl::AddCallback1(const std::string& path, const Handler1& handler)
{
    return AddBinding<Table1, Handler1, 1>(m_Callbacks1, {path}, handler);
}

TuningControl::CallbackId TuningControl::AddCallback2(const std::string& path1, const std::string& path2,
                                                      const Handler2& handler)
{
    return AddBinding<Table2, Handler2, 2>(m_Callbacks2, {path1, path2}, handler);
}

TuningControl::CallbackId TuningControl::AddCallback3(const std::string& path1, const std::string& path2,
                                                      const std::string& path3, const Handler3& handler)
{
    return AddBinding<Table3, Handler3, 3>(m_Callbacks3, {path1, path2, path3}, handler);
}

TuningControl::CallbackId TuningControl::AddCallback4(const std::string& path1, const std::string& path2,
                                                      const std::string& path3, const std::string& path4,
                                                      const Handler4& handler)
{
    return AddBinding<Table4, Handler4, 4>(m_Callbacks4, {path1, path2, path3, path4}, handler);
}

TuningControl::CallbackId TuningControl::AddCallback5(const std::string& path1, const std::string& path2,
                                                      const std::string& path3, const std::string& path4,
                                                      const std::string& path5, const Handler5& handler)
{
    return AddBinding<Table5, Handler5, 5>(m_Callbacks5, {path1, path2, path3, path4, path5}, handler);
}

// A handler may bind more handlers to the path being notified; those land inside the walked range and were
// called once when they were added, so a walk calls only the bindings made before it began (ids count up).
template <typename TableT>
void TuningControl::CallEntries(TableT& table, const std::string& path, CallbackId boundBefore)
{
    constexpr int K = std::tuple_size<decltype(TableT::mapped_type::paths)>::value;
    auto range = table.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
    {
        // With boundBefore 7, the entry with id 6 is called, and one with id 7, bound by a handler
        // during this walk, is not.
        if (!it->second.bRemoved && it->second.id < boundBefore)
            CallBinding<typename TableT::mapped_type, K>(it->second);
    }
}

// Walks entries, not bindings: a handler bound to three paths is called three times, each time
// with the same three paths read.
template <typename TableT> void TuningControl::CallAll(TableT& table, CallbackId boundBefore)
{
    constexpr int K = std::tuple_size<decltype(TableT::mapped_type::paths)>::value;
    for (auto it = table.begin(); it != table.end(); ++it)
    {
        if (!it->second.bRemoved && it->second.id < boundBefore)
            CallBinding<typename TableT::mapped_type, K>(it->second);
    }
}

void TuningControl::NotifyValueChanged(const std::string& path, float value)
{
    {
        CNotifyScope scope(m_NotifyDepth);
        // Taken before the change handler runs, so bindings made by that handler are left out of
        // the walks below as well.
        const CallbackId boundBefore = m_NextCallbackId;
        if (m_pChangeHandler)
            m_pChangeHandler->OnTuningValueChanged(path, value);
        auto range = m_Callbacks1.equal_range(path);
        for (auto it = range.first; it != range.second; ++it)
        {
            // Single-path handlers get the value passed in. Handlers on more paths go through
            // CallBinding, which reads the tree, so the caller must have stored the new value
            // before notifying.
            if (!it->second.bRemoved && it->second.id < boundBefore)
                it->second.handler(value);
        }
        CallEntries(m_Callbacks2, path, boundBefore);
        CallEntries(m_Callbacks3, path, boundBefore);
        CallEntries(m_Callbacks4, path, boundBefore);
        CallEntries(m_Callbacks5, path, boundBefore);
    }
    SweepRemoved();
}

// Unlike NotifyValueChanged, this takes the value from the tree for single-path handlers too and
// does not tell m_pChangeHandler.
void TuningControl::NotifyCallbacks(const std::string& path)
{
    {
        CNotifyScope scope(m_NotifyDepth);
        const CallbackId boundBefore = m_NextCallbackId;
        CallEntries(m_Callbacks1, path, boundBefore);
        CallEntries(m_Callbacks2, path, boundBefore);
        CallEntries(m_Callbacks3, path, boundBefore);
        CallEntries(m_Callbacks4, path, boundBefore);
        CallEntries(m_Callbacks5, path, boundBefore);
    }
    // Outside the block on purpose: the scope must have ended for the depth to reach zero.
    SweepRemoved();
}

void TuningControl::NotifyAllCallbacks()
{
    {
        CNotifyScope scope(m_NotifyDepth);
        const CallbackId boundBefore = m_NextCallbackId;
        CallAll(m_Callbacks1, boundBefore);
        CallAll(m_Callbacks2, boundBefore);
        CallAll(m_Callbacks3, boundBefore);
        CallAll(m_Callbacks4, boundBefore);
        CallAll(m_Callbacks5, boundBefore);
    }
    SweepRemoved();
}

template <typename TableT>
void TuningControl::EraseWhere(TableT& table, const std::function<bool(const std::string&, CallbackId)>& pick)
{
    for (auto it = table.begin(); it != table.end();)
    {
        ++m_RemovalSteps;
        // The choice is made per entry, so a binding to several paths can lose one of them and
        // still be called through the rest.
        if (!pick(it->first, it->second.id))
        {
            ++it;
            continue;
        }
        // The index must let go of the entry first: UnindexEntry reads the id from it, and after
        // the erase its iterator would be invalid.
        UnindexEntry(table, it);
        // While handlers run, the tables are being walked: mark now, erase when the walk is over.
        if (m_NotifyDepth > 0)
        {
            it->second.bRemoved = true;
            m_bSweepPending = true;
            ++it;
        }
        else
            it = table.erase(it);
    }
}

void TuningControl::EraseWhereAll(const std::function<bool(const std::string&, CallbackId)>& pick)
{
    EraseWhere(m_Callbacks1, pick);
    EraseWhere(m_Callbacks2, pick);
    EraseWhere(m_Callbacks3, pick);
    EraseWhere(m_Callbacks4, pick);
    EraseWhere(m_Callbacks5, pick);
}

void TuningControl::SweepRemoved()
{
    // Inside a nested notification the depth is still above zero, so only the outermost call
    // sweeps.
    if (m_NotifyDepth > 0 || !m_bSweepPending)
        return;
    m_bSweepPending = false;
    auto sweep = [this](auto& table) {
        for (auto it = table.begin(); it != table.end();)
        {
            ++m_RemovalSteps;
            if (!it->second.bRemoved)
            {
                ++it;
                continue;
            }
            // Whatever marked the entry has already taken it out of the index, so normally nothing
            // is found here.
            UnindexEntry(table, it);
            it = table.erase(it);
        }
    };
    sweep(m_Callbacks1);
    sweep(m_Callbacks2);
    sweep(m_Callbacks3);
    sweep(m_Callbacks4);
    sweep(m_Callbacks5);
}

template <typename TableT> void TuningControl::IndexEntry(TableT& table, typename TableT::iterator entry)
{
    // A removed entry stays out of the index, so no later removal can reach it through its id.
    if (!entry->second.bRemoved)
        IndexOf(table)[entry->second.id].push_back(entry);
}

// The entry must still be in the table, since its id is read here. If one of a binding's three
// entries goes, the other two stay listed; the id itself goes with the last one.
template <typename TableT> void TuningControl::UnindexEntry(TableT& table, typename TableT::iterator entry)
{
    EntryIndex<TableT>& index = IndexOf(table);
    auto found = index.find(entry->second.id);
    if (found == index.end())
        return;
    std::vector<typename TableT::iterator>& entries = found->second;
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    if (entries.empty())
        index.erase(found);
}

template <typename TableT> void TuningControl::RemoveById(TableT& table, CallbackId id)
{
    EntryIndex<TableT>& index = IndexOf(table);
    auto found = index.find(id);
    if (found == index.end())
        return;
    // The list is moved out and the id dropped before any entry is erased, so the index never
    // holds an iterator to an erased entry. A second removal of the same id finds nothing.
    const std::vector<typename TableT::iterator> entries = std::move(found->second);
    index.erase(found);
    for (typename TableT::iterator entry : entries)
    {
        ++m_RemovalSteps;
        // While handlers run, the tables are being walked: mark now, erase when the walk is over.
        if (m_NotifyDepth > 0)
        {
            entry->second.bRemoved = true;
            m_bSweepPending = true;
        }
        else
            table.erase(entry);
    }
}

void TuningControl::RemoveCallback(CallbackId id)
{
    if (id == 0)
        return;
    // Ids come from one counter shared by all tables, so at most one of these calls finds entries.
    RemoveById(m_Callbacks1, id);
    RemoveById(m_Callbacks2, id);
    RemoveById(m_Callbacks3, id);
    RemoveById(m_Callbacks4, id);
    RemoveById(m_Callbacks5, id);
}

void TuningControl::RemoveCallbacks(const std::string& pattern)
{
    // An invalid pattern throws std::regex_error here, before any entry is touched.
    const std::regex expression(pattern, std::regex::ECMAScript);
    EraseWhereAll([&expression](const std::string& key, CallbackId) { return MatchesWholePath(key, expression); });
}

std::string TuningControl::ApplyRedirects(const std::string& path) const
{
    // The first rule that matches decides, and its result is not run through the rules again. An
    // empty result means that nothing is to be moved.
    for (const CRedirectRule& rule : m_Redirects)
    {
        std::smatch match;
        // In sed formatting \1 is the first group and & the whole match: pattern "Old\.(.*)" with
        // replacement "New.\1" turns "Old.Fog" into "New.Fog".
        if (MatchesWholePath(path, rule.expression, &match))
            return match.format(rule.replacement, std::regex_constants::format_sed);
    }
    return std::string();
}

void TuningControl::RedirectCallbacks(const std::string& pattern, const std::string& replacement)
{
    const std::regex expression(pattern, std::regex::ECMAScript);
    // Moving bindings erases entries outright, which would break the iterators of a running walk.
    // The rule is not stored either.
    if (m_NotifyDepth > 0)
    {
        LogPrintf(&g_MainLog, "Error: tuning bindings cannot be redirected while they are being notified (%s)\n",
                  pattern.c_str());
        return;
    }
    // Dropped once here rather than at every match.
    m_Redirects.push_back({expression, WithoutTrailingEscape(replacement)});

    // The moves are collected first because the table must not change while it is being walked.
    // Rules from earlier calls are applied again too, and bindings to two or more paths are not
    // moved.
    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> targets;
    for (const auto& [key, binding] : m_Callbacks1)
    {
        const std::string target = ApplyRedirects(key);
        // A rule that maps a path onto itself would move its bindings forever.
        if (target.empty() || target == key)
            continue;
        moves.emplace_back(key, target);
        targets.insert(target);
    }
    for (const auto& [from, to] : moves)
    {
        auto range = m_Callbacks1.equal_range(from);
        std::vector<Table1::mapped_type> moved;
        for (auto it = range.first; it != range.second; ++it)
            moved.push_back(it->second);
        // A path with two bindings is listed twice; the first pass moves both, and the second
        // finds none left.
        if (moved.empty())
            continue;
        for (Table1::mapped_type& binding : moved)
        {
            // The copy keeps its id and is indexed under the new path, so the id handed out
            // earlier still removes it.
            binding.paths[0] = to;
            IndexEntry(m_Callbacks1, m_Callbacks1.emplace(to, binding));
        }
        // The copies are in place before the old entries go. The target differs from the old path,
        // so this range holds only old entries.
        range = m_Callbacks1.equal_range(from);
        for (auto it = range.first; it != range.second; ++it)
            UnindexEntry(m_Callbacks1, it);
        m_Callbacks1.erase(range.first, range.second);
        GetLeaf(from)->MarkCommented();
    }
    // Each target is notified once, however many bindings moved there, and bindings it already had
    // are called as well.
    for (const std::string& target : targets)
    {
        // Creates the target leaf with the value 0 if there is none.
        RequestFirst(target);
        NotifyCallbacks(target);
    }
}
