#pragma once
// The configuration dialog (template 2003): every option of the product key in one settings tree from set-up
// until OK, the hardware lists, the start-with-Windows box and the playlist editor.
#include "CDialogImpl.h"
#include "DisplayRecords.h"
#include "HardwareQuestions.h"

#include "Engine/Node.h"

#include <memory>
#include <string>

class CSettingsDlg : public CDialogImpl<CSettingsDlg>
{
  public:
    enum
    {
        IDD = 2003
    };
    static constexpr unsigned kMaxAdapters = 10;
    static constexpr unsigned kMaxMonitors = 9;
    static constexpr int kControlCount = 24;
    static const int kControlIds[kControlCount];

    CSettingsDlg();
    ~CSettingsDlg() override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    // Asked by the enumeration for each format and vertex processing kind; every combination is accepted.
    virtual HRESULT ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format);

    // The settings store.
    int LoadSettings();
    void LoadDefaultSettings();
    // False (after telling the user) when the registry refused the write.
    bool SaveSettings();

    // The hardware tables; E_FAIL when Direct3D is missing or no adapter has a usable device.
    HRESULT EnumerateDisplayModes();
    int FindModeIndex(unsigned adapterIndex, uint32_t width, uint32_t height, D3DFORMAT format) const;
    // The monitor table built from the display devices instead of the adapters; returns the monitor count.
    unsigned EnumerateMonitors();
    // The index of the first adapter record of that device name ("\\.\DISPLAY1"), or -1.
    int FindAdapterByDeviceName(const char* deviceName) const;

    // The lists.
    void FillMonitorCombo();
    void FillVideoModeCombo();
    void FillAspectRatioCombo(HWND combo);

    Node& GetSettings() { return m_Settings; }
    unsigned GetAdapterCount() const { return m_AdapterCount; }
    unsigned GetMonitorCount() const { return m_MonitorCount; }
    const AdapterRecord& GetAdapter(unsigned i) const { return m_Adapters[i]; }
    const MonitorRecord& GetMonitor(unsigned i) const { return m_Monitors[i]; }
    const D3DCAPS9& GetAdapter0Caps() const { return m_Adapter0Caps; }

  protected:
    // The tables themselves, for a dialog that brings hardware of its own; counts are bounded by the tables.
    AdapterRecord* GetAdapterTable() { return m_Adapters; }
    MonitorRecord* GetMonitorTable() { return m_Monitors; }
    D3DCAPS9& GetAdapter0CapsRecord() { return m_Adapter0Caps; }
    void SetTableCount(unsigned count);

    LRESULT OnInitDialog();
    void OnOK();
    void OnHScroll(HWND slider);
    void OnUseDesktopSettings();
    void OnEnableSounds();
    void OnEnableMusic();
    void OnShowFPS();
    void OnExitOnMouseMove();
    void OnVideoModeSelected();
    void OnVisitWebsite();
    void OnMonitorSelected();
    void OnShowBlankScreens();
    void OnAspectRatioSelected();
    void OnWidescreenEmulation();
    void OnAspectRatioChanging();
    void OnPlayMyMusic();
    void OnEditPlaylist();
    void OnRunAtStartup();
    void OnShowClock();

  private:
    HWND Control(int id) const;
    int GetInt(const char* name) { return m_Settings.Get(name).GetInt(); }
    void SetInt(const std::string& name, int value) { m_Settings.Get(name) = NodeValue(value); }
    // The per-monitor value of monitor m, falling back to the plain name.
    int GetMonitorInt(const char* name, int monitor);
    std::string MonitorValueName(const char* name, int monitor) const;
    // The table index "CurMonitor" names, or -1 when it names no kept monitor.
    int CurrentMonitorIndex();
    void InitSlider(int sliderId, int labelId, const char* setting, int maximum);
    void UpdateSliderLabel(int labelId, const char* setting);
    void UpdateWidescreenBox(int aspect);
    void UpdateMusicControls();
    bool CollectModes(IDirect3D9* d3d, UINT ordinal, AdapterRecord& adapter);
    // Every kept device of the adapter record starts on the mode saved for its monitor.
    void SetCurrentModes(unsigned adapterIndex);
    static int FindModeIndexIn(const AdapterRecord& adapter, uint32_t width, uint32_t height, D3DFORMAT format);

    AdapterRecord m_Adapters[kMaxAdapters];
    unsigned m_AdapterCount = 0;
    MonitorRecord m_Monitors[kMaxMonitors];
    unsigned m_MonitorCount = 0;
    D3DCAPS9 m_Adapter0Caps;
    Node m_Settings;
    HWND m_Controls[kControlCount] = {};
    HICON m_hIcon = nullptr;
    int m_AspectPositions[6] = {};
    // The WMI questions of the opening under way; null outside it.
    std::unique_ptr<HardwareQuestions> m_pQuestions;
};
