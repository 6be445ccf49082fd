// Direct3D error and format names, the hardware cursor copy, and the video-memory queries that may be missing
// under Wine.
#include "TestApplication.h"

#include "Engine/AdapterInfo.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/D3DUtils.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <vector>

// Checks the helpers that name Direct3D error codes and formats, build cube face views, turn
// Windows cursors into device cursors and find out the size of the video memory. The tests do not
// depend on each other, and the cursor test creates a real device of its own. Where an answer
// depends on the machine, a test accepts either a result or a clean failure with the output set to
// 0.
TEST(D3DErrorNames, NamesTheCodesTheLogsNeed)
{
    // D3D_OK and S_OK are the same value, so success appears under the general name. The last
    // entry shows that an unlisted code still gets a printable text.
    const std::pair<HRESULT, const char*> cases[] = {
        {D3D_OK, "S_OK"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
        {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_FAIL, "E_FAIL"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {static_cast<HRESULT>(0x82000001), "Unknown"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(DXGetErrorString(code), name) << std::hex << static_cast<unsigned long>(code);
}

TEST(D3DFormatNames, KnownAndUnknownFormats)
{
    EXPECT_STREQ(D3DFormatToString(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    EXPECT_STREQ(D3DFormatToString(D3DFMT_R5G6B5), "D3DFMT_R5G6B5");
    EXPECT_STREQ(D3DFormatToString(D3DFMT_DXT5), "D3DFMT_DXT5");
    EXPECT_STREQ(D3DFormatToString(D3DFMT_UNKNOWN), "D3DFMT_UNKNOWN");
    // A genuine format without an entry of its own gets the same text as a made-up number, while
    // D3DFMT_UNKNOWN is a known name.
    EXPECT_STREQ(D3DFormatToString(D3DFMT_D24FS8), "UNKNOWN FORMAT");
    EXPECT_STREQ(D3DFormatToString(static_cast<D3DFORMAT>(12345)), "UNKNOWN FORMAT");
}

TEST(D3DUtilities, CubeFaceViewsLookAlongTheirAxis)
{
    D3DXMATRIX view;
    GetCubeFaceViewMatrix(&view, 2);
    // +Y face: the view's forward axis (third column) is +Y, its up axis (second column) -Z.
    EXPECT_NEAR(view._12, 0.0f, 1e-6f);
    // D3DX multiplies row vectors, so each column of the matrix is a view axis in world
    // coordinates: _23 is the y part of forward and _32 the z part of up.
    EXPECT_NEAR(view._23, 1.0f, 1e-6f);
    EXPECT_NEAR(view._32, -1.0f, 1e-6f);
    GetCubeFaceViewMatrix(&view, 1);
    EXPECT_NEAR(view._13, -1.0f, 1e-6f);
}

TEST(D3DUtilities, CursorsBecomeDeviceCursors)
{
    TestWindow window(64, 64);
    TestDevice dev;
    ASSERT_TRUE(CreateTestDevice(window.GetHwnd(), 64, 64, dev));

    // Monochrome: a 32 x 64 mask holds the AND and XOR halves of a 32 x 32 cursor.
    std::vector<BYTE> andMask(32 * 32 / 8, 0xFF), xorMask(32 * 32 / 8, 0x00);
    // A mask row is 32 bits, or 4 bytes, so clearing 16 bytes makes rows 0 to 3 opaque and leaves
    // rows 4 to 31 transparent.
    for (int i = 0; i < 16; ++i)
        andMask[i] = 0x00;
    xorMask[0] = 0x80; // the first pixel is white
    HCURSOR mono = CreateCursor(GetModuleHandleA(nullptr), 1, 2, 32, 32, andMask.data(), xorMask.data());
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(CopyCursorToDevice(dev.device.Get(), mono), D3D_OK);

    // The device gets a 32 x 32 picture: opaque where the AND mask is clear, with the XOR mask's colour.
    IDirect3DSurface9* surface = nullptr;
    POINT hotspot = {};
    ASSERT_EQ(MakeCursorSurface(dev.device.Get(), mono, &surface, &hotspot), D3D_OK);
    // The surface holds its own copy of the picture, so the cursor may go before the pixels are
    // checked.
    DestroyCursor(mono);
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(hotspot.x, 1);
    EXPECT_EQ(hotspot.y, 2);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto pixel = [&](int x, int y) {
        // Pitch counts bytes, so the row is found through a byte pointer before x counts whole
        // pixels.
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    };
    // The first pixel is white from the XOR mask. (1, 0) and (31, 3) are black within the opaque
    // rows, and (0, 4) and (31, 31) are the first and last transparent pixels, with alpha and
    // colour both 0.
    const struct
    {
        int x, y;
        uint32_t argb;
    } pixels[] = {{0, 0, 0xFFFFFFFFu}, {1, 0, 0xFF000000u}, {31, 3, 0xFF000000u}, {0, 4, 0u}, {31, 31, 0u}};
    for (const auto& p : pixels)
        EXPECT_EQ(pixel(p.x, p.y), p.argb) << p.x << ", " << p.y;
    surface->UnlockRect();
    surface->Release();

    EXPECT_EQ(CopyCursorToDevice(dev.device.Get(), LoadCursorA(nullptr, MAKEINTRESOURCEA(32512))), D3D_OK);
    EXPECT_EQ(CopyCursorToDevice(dev.device.Get(), nullptr), E_FAIL);
}

TEST(AdapterInformation, MemoryQueriesAnswerOrFailSoftly)
{
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    wchar_t id[512] = L"unchanged";
    HRESULT idResult = GetMonitorDeviceId(primary, id);
    EXPECT_TRUE(idResult == S_OK || idResult == E_FAIL);
    if (idResult == S_OK)
    {
        EXPECT_NE(id[0], L'\0');
    }

    // A value no query is likely to return: if it is still there after E_FAIL, the function forgot
    // to clear its output.
    uint32_t bytes = 12345;
    HRESULT wmi = GetAdapterRamWmi(primary, &bytes);
    EXPECT_TRUE(wmi == S_OK || (wmi == E_FAIL && bytes == 0)) << std::hex << static_cast<unsigned long>(wmi);
    bytes = 12345;
    HRESULT dxdiag = GetAdapterRamDxDiag(primary, &bytes);
    EXPECT_TRUE(dxdiag == S_OK || (dxdiag == E_FAIL && bytes == 0));
    // Without a device id nothing can match.
    if (idResult != S_OK)
    {
        EXPECT_EQ(wmi, E_FAIL);
        EXPECT_EQ(dxdiag, E_FAIL);
    }

    bytes = 777;
    EXPECT_EQ(GetAdapterRamWmi(nullptr, &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
}

TEST(AdapterInformation, DiagnosticsMemoryTextInBytesStopsAtTheTopOf32Bits)
{
    // 4095 MB is the largest whole number of megabytes that fits in 32 bits. 4096 MB would be 2^32
    // bytes and wrap to 0, so from there on the answer stays at 0xFFFFFFFF. Text without a number,
    // empty text and null give 0.
    const std::pair<const wchar_t*, uint32_t> cases[] = {
        {L"256 MB", 256u << 20},
        {L"4095 MB", 0xFFF00000u},
        {L"4096 MB", 0xFFFFFFFFu},
        {L"24576 MB", 0xFFFFFFFFu},
        {L"99999999999999999999 MB", 0xFFFFFFFFu},
        {L"n/a", 0},
        {L"", 0},
        {nullptr, 0},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(DisplayMemoryTextToBytes(text), bytes) << (text ? text : L"(null)");
}

TEST(AdapterInformation, TotalVideoMemoryPrefersTheWmiValueAndFallsBackToDirectDraw)
{
    TestApplication app;
    app.m_AdapterMemory = 256 * 1048576;
    EXPECT_EQ(app.GetTotalVideoMemory(), 256u * 1048576u);
    // As an unsigned number -1 is 0xFFFFFFFF, the marker for an unknown size that must not reach
    // the caller.
    app.m_AdapterMemory = -1;
    // DirectDraw's answer under Wine, or 0 when it has none; never the unknown marker.
    const uint32_t fallback = app.GetTotalVideoMemory();
    EXPECT_NE(fallback, 0xFFFFFFFFu);
    LogMark mark;
    LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9{});
    // The log shows whole megabytes, so the expected text is rounded down by the same integer
    // division.
    EXPECT_NE(mark.Since().find("Free video memory: " + std::to_string(fallback / 1048576) + "MB\n"),
              std::string::npos);
}
