#pragma once
// The playlist editor (template 162): the user's own music files, stored as the "PlayList" text when its OK
// is pressed.
#include "CDialogImpl.h"
#include "SettingsPlaylist.h"

#include <string>

class CPlaylistDlg : public CDialogImpl<CPlaylistDlg>
{
  public:
    enum
    {
        IDD = 162
    };

    explicit CPlaylistDlg(const std::string& productName);

    BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    void AddEntry(const std::string& path);

    const SettingsPlaylist::Playlist& GetEntries() const { return m_Entries; }

  protected:
    LRESULT OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnOK();

  private:
    void AppendItem(const std::string& path);

    std::string m_ProductName;
    HWND m_hList = nullptr;
    SettingsPlaylist::Playlist m_Entries;
};
