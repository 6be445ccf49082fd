#pragma once
// The still picture shown inside the system's preview window, stretched to fill it.
#include "CWindowImpl.h"

#include <ocidl.h>
#include <olectl.h>

class CPreviewWnd : public CWindowImpl<CPreviewWnd>
{
  public:
    static const wchar_t* GetWndClassName() { return L"TarnwickPreviewWindow"; }

    CPreviewWnd() = default;
    ~CPreviewWnd() override;
    CPreviewWnd(const CPreviewWnd&) = delete;
    CPreviewWnd& operator=(const CPreviewWnd&) = delete;

    BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // Loads the picture resource ("JPEGFILE" 150 of the program); false leaves the window without one.
    bool LoadPicture();
    bool HasPicture() const { return m_pPicture != nullptr; }

  private:
    void Paint();
    void Draw(HDC dc);

    IPicture* m_pPicture = nullptr;
    LONG m_Width = 0;
    LONG m_Height = 0;
};
