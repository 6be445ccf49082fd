/*
 * Edits a list of music paths held twice: as strings in m_Entries and as rows of a list view.
 * Opening the dialog parses the stored registry text into both, and adding or removing changes
 * both together, because removal uses a row's index as its entry's index. The registry is written
 * when OK is pressed, with the whole list as one text, so Cancel and the close button drop the
 * edits. Paths stay in the ANSI code page and are widened for the rows.
 */
#include "CPlaylistDlg.h"

#include "SettingsLocations.h"
#include "SettingsSystem.h"

#include "Engine/CLanguageTable.h"
#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"
#include "Engine/SystemUtils.h"

#include <commctrl.h>
#include <commdlg.h>

#include <vector>

using namespace SettingsPlaylist;

namespace
{
// Converts in two calls, the first measuring and the second filling. The length is passed
// explicitly, so no closing zero is counted or stored; a failed measurement gives an empty string.
std::wstring AnsiToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Goes through UTF-16, as Windows has no direct conversion between the two code pages. The ANSI
// file dialog needs its filter names in this form; a character the code page lacks comes out as a
// substitute.
std::string Utf8ToAnsi(const std::string& utf8)
{
    std::wstring wide = CWindow::Widen(utf8);
    if (wide.empty())
        return std::string();
    int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                            nullptr);
    return text;
}

// Whether the path's last three characters are "m" "3" "u", each a character of its own: on a double-byte code page
// the "m" may be the second byte of a character ("\x83m" is one character in 932). Neither "3" nor "u" is ever a
// lead byte, so the last two bytes are characters of their own whenever the "m" is.
bool EndsInM3u(const std::string& path, unsigned codePage)
{
    return path.size() >= 3 && path.compare(path.size() - 2, 2, "3u") == 0 &&
           FindLastCharacterOf(path, "m", codePage) == path.size() - 3;
}

std::string ProductKey(const std::string& productName)
{
    const SettingsLocations& locations = GetSettingsLocations();
    // The product's own key unless a test moved it; the name picks it as the installer named it.
    return productName == SettingsLocations::kProductName ? locations.productKey : "Software\\Quorvane\\" + productName;
}
} // namespace

CPlaylistDlg::CPlaylistDlg(const std::string& productName) : m_ProductName(productName)
{
}

// Cancel and the close button end the dialog without storing anything; the write is left to OnOK.
// Returning FALSE leaves a message to the system's default dialog handling.
BOOL CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return FALSE;
    result = 0;
    switch (message)
    {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return TRUE;
    case WM_CLOSE:
        EndDialog(0);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam))
        {
        case 1054:
            OnAdd();
            return TRUE;
        case 1055:
            OnRemove();
            return TRUE;
        case IDCANCEL:
            EndDialog(0);
            return TRUE;
        case IDOK:
            OnOK();
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Fills the list from the stored text. The TRUE it returns lets the system set the initial
// keyboard focus.
LRESULT CPlaylistDlg::OnInitDialog()
{
    m_hList = GetDlgItem(1053);
    // The header is padded to 106 characters and then measured in the list's own font, which makes
    // the single column wide enough for long paths whatever the font size.
    std::wstring header = L"FileName" + std::wstring(98, L' ');
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    column.pszText = header.data();
    column.cx =
        static_cast<int>(SendMessageW(m_hList, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(header.c_str()))) + 15;
    SendMessageW(m_hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

    const SettingsLocations& locations = GetSettingsLocations();
    std::string stored;
    ReadRegistryString(locations.productRoot, ProductKey(m_ProductName).c_str(), "PlayList", stored, true);
    // Lines whose file is not there now (an unplugged drive) stay listed and stored: only the user removes them.
    ParseStoredPlaylist(m_Entries, stored);
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        std::wstring text = AnsiToWide(m_Entries[i]);
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = text.data();
        SendMessageW(m_hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

    CLanguageTable& texts = GetLanguageTable();
    texts.SelectTextBlock("Screensaver Settings Dialog");
    texts.TranslateWindow(m_hWnd);
    return TRUE;
}

// The row is inserted before the entry is added, so the entry count is still the index of the new
// last row: with three entries the row goes in at index 3.
void CPlaylistDlg::AppendItem(const std::string& path)
{
    std::wstring text = AnsiToWide(path);
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(GetPlaylistSize(m_Entries));
    item.pszText = text.data();
    SendMessageW(m_hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    AddPlaylistItem(m_Entries, path);
}

// A playlist file is not listed itself: the entries read from it are appended one by one. Other
// paths are appended as they are.
void CPlaylistDlg::AddEntry(const std::string& path)
{
    if (EndsInM3u(path, GetSettingsLocations().pathCodePage))
    {
        Playlist listed;
        ReadPlaylistFile(path, listed);
        for (const std::string& entry : listed)
            AppendItem(entry);
        return;
    }
    AppendItem(path);
}

void CPlaylistDlg::OnAdd()
{
    CLanguageTable& texts = GetLanguageTable();
    std::string filter;
    // The file dialog wants pairs of shown name and pattern, each closed by a zero. The zeros are
    // pushed one at a time because appending a C string would stop at its terminator.
    auto addFilter = [&filter](const std::string& shown, const char* pattern) {
        filter += shown;
        filter.push_back('\0');
        filter += pattern;
        filter.push_back('\0');
    };
    addFilter(Utf8ToAnsi(texts.TranslateUtf8("All supported files")) +
                  " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
              "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid");
    addFilter(Utf8ToAnsi(texts.TranslateUtf8("Playlist Files")) + " (*.m3u,*.pls)", "*.m3u;*.pls");
    addFilter("MP3 (*.mp3)", "*.mp3");
    addFilter("Windows Media Audio (*.wma)", "*.wma");
    addFilter("Advanced Audio Coding (*.aac)", "*.aac");
    addFilter("Ogg Vorbis (*.ogg)", "*.ogg");
    addFilter("Advanced Audio Coding (*.m4a)", "*.m4a");
    addFilter("FLAC (*.flac)", "*.flac");
    addFilter("Windows Audio File (*.wav)", "*.wav");
    addFilter("MIDI File (*.mid)", "*.mid");
    // An empty string after the last pair ends the filter list; without it the dialog would read
    // on past the patterns.
    filter.push_back('\0');

    // With multiple selection the folder and all the chosen names share this one buffer, so it is
    // far larger than a single path needs.
    std::vector<char> names(65535, '\0');
    std::vector<char> title(261, '\0');
    OPENFILENAMEA request = {};
    request.lStructSize = sizeof(request);
    request.hwndOwner = m_hWnd;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = names.data();
    request.nMaxFile = static_cast<DWORD>(names.size());
    request.lpstrFileTitle = title.data();
    request.nMaxFileTitle = static_cast<DWORD>(title.size());
    request.lpstrDefExt = "*.*";
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    if (!GetSettingsSystem().ChooseFiles(request))
    {
        CommDlgExtendedError();
        return;
    }
    // The dialog's answer is bounded by its buffer even if it forgot the closing zeros.
    names.back() = '\0';
    names[names.size() - 2] = '\0';
    // One chosen file comes back as a full path, with a backslash before the name's offset.
    // Several come back as the folder, a zero, then the names: "C:\Music", "a.mp3", "b.mp3" gives
    // offset 9 with a zero at index 8. The range checks come first so that the look at offset - 1
    // stays inside the buffer.
    const size_t offset = request.nFileOffset;
    if (offset == 0 || offset >= names.size() || names[offset - 1] != '\0')
    {
        AddEntry(names.data());
        return;
    }
    const std::string folder = WithBackslash(names.data(), GetSettingsLocations().pathCodePage);
    // Steps from name to name over the closing zeros until an empty name ends the list. In the
    // example above it goes from 9 to 15, as "a.mp3" takes five characters and its zero.
    for (size_t at = offset; at < names.size() && names[at] != '\0';)
    {
        std::string name(names.data() + at);
        AddEntry(folder + name);
        at += name.size() + 1;
    }
}

void CPlaylistDlg::OnRemove()
{
    if (SendMessageW(m_hList, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return;
    // The count is asked again on each pass because deleting shrinks the list. After a deletion
    // the next row moves into index i, so i stays put: with rows 1 and 2 selected, both are
    // deleted at i = 1. The entry goes together with its row to keep the indices matched.
    for (int i = 0; i < static_cast<int>(SendMessageW(m_hList, LVM_GETITEMCOUNT, 0, 0));)
    {
        if (SendMessageW(m_hList, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED) & LVIS_SELECTED)
        {
            SendMessageW(m_hList, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
            RemovePlaylistItem(m_Entries, static_cast<size_t>(i));
            continue;
        }
        ++i;
    }
}

// Stores the whole list as one text. When the write fails the dialog stays open, so the edited
// list is still there to try again.
void CPlaylistDlg::OnOK()
{
    const SettingsLocations& locations = GetSettingsLocations();
    const std::string text = GetPlaylistText(m_Entries);
    if (FAILED(WriteRegistryValue(locations.productRoot, ProductKey(m_ProductName).c_str(), "PlayList", text.c_str(),
                                  true)))
    {
        LogPrintf(&g_MainLog, "FAILED to write the playlist to the registry\n");
        CLanguageTable& texts = GetLanguageTable();
        GetSettingsSystem().ShowMessageBox(
            m_hWnd,
            texts.TranslateUtf8("Error writing to the system registry. Please NOTE: You need to have sufficient "
                                "administrative rights to run this program successfully."),
            texts.TranslateUtf8("Error!"), MB_ICONERROR);
        return;
    }
    EndDialog(0);
}
