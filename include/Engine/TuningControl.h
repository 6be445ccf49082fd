#pragma once
// The tree of tuning values: every adjustable number of the scene, addressed by dotted paths, loaded from the
// values text, watched through change callbacks and edited on screen.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// wingdi.h defines GetCValue as a macro; include it once here and drop the macro so the accessor keeps its name.
#include <windows.h>
#undef GetCValue

class TuningControl
{
  public:
    class CNamedValue;
    class CDescription;
    class CValue;
    class CNode;
    class CLeaf;
    class CBranch;
    class CStructLoader;
    class CVisibleFilter;
    class CDrawSettings;
    class CTextSink;
    class CBindings;

    // Told after the editor changed a value.
    class CChangeHandler
    {
      public:
        virtual ~CChangeHandler() = default;
        virtual void OnTuningValueChanged(const std::string& path, const float& value) = 0;
    };

    // What an editor row shows: the node, the value index (-1 for a node's own row) and the dotted path.
    struct CRowItem
    {
        CNode* pNode = nullptr;
        int index = 0;
        std::string path;
    };

    // Identifies one binding so that its owner can take it back; 0 is never handed out.
    using CallbackId = unsigned int;

    using Handler1 = std::function<void(float)>;
    using Handler2 = std::function<void(float, float)>;
    using Handler3 = std::function<void(float, float, float)>;
    using Handler4 = std::function<void(float, float, float, float)>;
    using Handler5 = std::function<void(float, float, float, float, float)>;

    // Answers whether a virtual key is down right now; the default asks GetKeyState.
    using KeyStateReader = std::function<bool(int virtualKey)>;
    // Hands out the bytes of a CONTROLFILE resource; the default reads the executable's resources.
    using ResourceReader = std::function<bool(std::uint16_t id, std::string& bytes)>;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    CBranch& GetRoot() { return *m_pRoot; }

    static void CreateLeaf(CBranch& root, const std::vector<std::string>& parts, const CDescription& description,
                           const std::vector<float>& values);

    // Values file.
    bool ParseLine(const std::string& line, int mode);
    bool LoadFromResource();
    bool LoadFromText(const std::string& text, int mode);
    bool LoadFile(const std::string& path, std::uint16_t resource, int mode);
    bool LoadFileChecked(const std::string& path, int mode);
    // A values text from the main storage; false when it is missing or a line fits no rule (loading stops there).
    bool LoadLines(const std::string& name, int mode);
    bool SaveValues(const std::string& name);
    void WriteSelection(FILE* file) const;
    void SetResourceReader(ResourceReader reader) { m_ReadResource = std::move(reader); }

    // Access.
    CLeaf* GetLeaf(const std::string& path, bool vector = false);
    bool Exists(const std::string& path);
    float* GetValue(const std::string& path);
    float* GetFloat(const std::string& path, float defaultValue);
    CValue* GetCValue(const std::string& path, float defaultValue);
    std::vector<float> GetValues(const std::string& path);

    // Bindings; each handler is called once at once with the current values.
    CallbackId AddCallback1(const std::string& path, const Handler1& handler);
    CallbackId AddCallback2(const std::string& path1, const std::string& path2, const Handler2& handler);
    CallbackId AddCallback3(const std::string& path1, const std::string& path2, const std::string& path3,
                            const Handler3& handler);
    CallbackId AddCallback4(const std::string& path1, const std::string& path2, const std::string& path3,
                            const std::string& path4, const Handler4& handler);
    CallbackId AddCallback5(const std::string& path1, const std::string& path2, const std::string& path3,
                            const std::string& path4, const std::string& path5, const Handler5& handler);
    void RemoveCallback(CallbackId id);
    void NotifyValueChanged(const std::string& path, float value);
    void NotifyCallbacks(const std::string& path);
    void NotifyAllCallbacks();
    void RedirectCallbacks(const std::string& pattern, const std::string& replacement);
    std::string ApplyRedirects(const std::string& path) const;
    void RemoveCallbacks(const std::string& pattern);
    // The table entries the removals of bindings have stepped through so far: each entry a removal by id takes back,
    // each entry a removal by pattern or the sweep after a notification looks at. What ending many bindings costs,
    // counted rather than timed.
    std::int64_t GetRemovalSteps() const { return m_RemovalSteps; }
    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
    // Something to save: a value differs from the loaded one, filtered or not, or the editor changed the tree.
    bool IsModified() const;

    // On-screen editor.
    void OnKey(unsigned int code);
    void MoveSelection(int delta);
    void SelectPath(const std::vector<std::string>& names, int index);
    void SetAllOpen(bool open);
    void SetKeyStateReader(KeyStateReader reader) { m_IsKeyDown = std::move(reader); }
    CVisibleFilter& GetFilter() { return *m_pFilter; }
    CNode* GetSelectedNode() const { return m_pSelectedNode; }
    int GetSelectedValueIndex() const { return m_SelectedValueIndex; }
    const std::string& GetSelectedPath() const { return m_SelectedPath; }
    int GetSelectedRow() const { return m_SelectedRow; }
    bool GetDetails() const { return m_bDetails; }

    // Drawing of the editor into a text batch.
    void Draw(CTextSink& text, const CDrawSettings& settings);
    void DrawHeader(CTextSink& text, const CDrawSettings& settings);

  private:
    template <typename HandlerT, int K> struct CBinding
    {
        CallbackId id = 0;
        HandlerT handler;
        std::array<std::string, K> paths;
        bool bRemoved = false;
    };
    using Table1 = std::multimap<std::string, CBinding<Handler1, 1>>;
    using Table2 = std::multimap<std::string, CBinding<Handler2, 2>>;
    using Table3 = std::multimap<std::string, CBinding<Handler3, 3>>;
    using Table4 = std::multimap<std::string, CBinding<Handler4, 4>>;
    using Table5 = std::multimap<std::string, CBinding<Handler5, 5>>;

    // Where each binding's entries lie, by id, so that taking one binding back does not pass over the tables.
    // Holds the entries that are not marked removed.
    template <typename TableT>
    using EntryIndex = std::unordered_map<CallbackId, std::vector<typename TableT::iterator>>;

    struct CRedirectRule
    {
        std::regex expression;
        std::string replacement;
    };

    template <typename TableT, typename HandlerT, int K>
    CallbackId AddBinding(TableT& table, const std::array<std::string, K>& paths, const HandlerT& handler);
    template <typename TableT> void CallEntries(TableT& table, const std::string& path, CallbackId boundBefore);
    template <typename TableT> void CallAll(TableT& table, CallbackId boundBefore);
    template <typename TableT>
    void EraseWhere(TableT& table, const std::function<bool(const std::string&, CallbackId)>& pick);
    template <typename BindingT, int K> void CallBinding(BindingT& binding);
    void EraseWhereAll(const std::function<bool(const std::string&, CallbackId)>& pick);
    EntryIndex<Table1>& IndexOf(Table1&) { return m_Index1; }
    EntryIndex<Table2>& IndexOf(Table2&) { return m_Index2; }
    EntryIndex<Table3>& IndexOf(Table3&) { return m_Index3; }
    EntryIndex<Table4>& IndexOf(Table4&) { return m_Index4; }
    EntryIndex<Table5>& IndexOf(Table5&) { return m_Index5; }
    template <typename TableT> void IndexEntry(TableT& table, typename TableT::iterator entry);
    template <typename TableT> void UnindexEntry(TableT& table, typename TableT::iterator entry);
    template <typename TableT> void RemoveById(TableT& table, CallbackId id);
    void SweepRemoved();
    float RequestFirst(const std::string& path);
    CLeaf* FindLeaf(const std::string& path);
    CLeaf* SelectedLeaf() const;
    CValue* SelectedValue() const;
    void NotifySelected();
    void ReselectSelectedPath();
    bool IsKeyDown(int virtualKey) const;
    void OpenRootAndSelect();

    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CVisibleFilter> m_pFilter;
    std::unique_ptr<CBranch> m_pRoot;
    CChangeHandler* m_pChangeHandler = nullptr;
    CNode* m_pSelectedNode = nullptr;
    int m_SelectedValueIndex = 0;
    std::string m_SelectedPath;
    int m_SelectedRow = 0;
    bool m_bDetails = true;
    bool m_bEdited = false;
    Table1 m_Callbacks1;
    Table2 m_Callbacks2;
    Table3 m_Callbacks3;
    Table4 m_Callbacks4;
    Table5 m_Callbacks5;
    EntryIndex<Table1> m_Index1;
    EntryIndex<Table2> m_Index2;
    EntryIndex<Table3> m_Index3;
    EntryIndex<Table4> m_Index4;
    EntryIndex<Table5> m_Index5;
    std::vector<CRedirectRule> m_Redirects;
    CallbackId m_NextCallbackId = 1;
    int m_NotifyDepth = 0;
    bool m_bSweepPending = false;
    std::int64_t m_RemovalSteps = 0;
    KeyStateReader m_IsKeyDown;
    ResourceReader m_ReadResource;
    // Bindings holders look through this to learn whether the tree still lives.
    std::shared_ptr<TuningControl*> m_pLifetime;

    friend class CBindings;
};

// The error text the values-file parser reports for text after a complete value line.
extern std::string g_TuningGrammarErrorText;
