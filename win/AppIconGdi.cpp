#include "win/AppIconGdi.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// The drawing is laid out in a 64-unit square, as the Qt icon is.
int Scale(int nUnits, int nSize) { return nUnits * nSize / 64; }

void FillRect(HDC hDC, int x, int y, int cx, int cy, COLORREF color, int nSize)
{
    HBRUSH hBrush = CreateSolidBrush(color);
    RECT rc {Scale(x, nSize), Scale(y, nSize), Scale(x + cx, nSize), Scale(y + cy, nSize)};
    ::FillRect(hDC, &rc, hBrush);
    DeleteObject(hBrush);
}

void DrawIcon(HDC hDC, int nSize)
{
    // Pins on the left and right edges of the chip.
    for (int i = 0; i < 5; ++i) {
        FillRect(hDC, 6, 14 + i * 8, 6, 3, RGB(0xB0, 0xB6, 0xBE), nSize);
        FillRect(hDC, 52, 14 + i * 8, 6, 3, RGB(0xB0, 0xB6, 0xBE), nSize);
    }
    // The chip body.
    HPEN hBodyPen = CreatePen(PS_SOLID, nSize >= 32 ? 2 : 1, RGB(0x0E, 0x3B, 0x27));
    HBRUSH hBodyBrush = CreateSolidBrush(RGB(0x1F, 0x6F, 0x4A));
    HGDIOBJ hOldPen = SelectObject(hDC, hBodyPen);
    HGDIOBJ hOldBrush = SelectObject(hDC, hBodyBrush);
    RoundRect(hDC, Scale(11, nSize), Scale(8, nSize), Scale(53, nSize), Scale(56, nSize), Scale(8, nSize),
              Scale(8, nSize));
    // A signal trace.
    HPEN hTracePen = CreatePen(PS_SOLID, nSize >= 32 ? 2 : 1, RGB(0xE8, 0xC5, 0x47));
    SelectObject(hDC, hTracePen);
    const POINT trace[] = {{16, 46}, {24, 46}, {28, 38}, {33, 50}, {37, 42}, {47, 42}};
    POINT scaled[std::size(trace)];
    for (size_t i = 0; i < std::size(trace); ++i)
        scaled[i] = {Scale(trace[i].x, nSize), Scale(trace[i].y, nSize)};
    Polyline(hDC, scaled, static_cast<int>(std::size(scaled)));
    // The quill, from the upper right down to the chip.
    HPEN hQuillPen = CreatePen(PS_SOLID, 1, RGB(0x30, 0x30, 0x38));
    HBRUSH hQuillBrush = CreateSolidBrush(RGB(0xF4, 0xF1, 0xEA));
    SelectObject(hDC, hQuillPen);
    SelectObject(hDC, hQuillBrush);
    const POINT feather[] = {{60, 2}, {44, 8}, {30, 18}, {22, 34}, {34, 28}, {48, 18}};
    for (size_t i = 0; i < std::size(feather); ++i)
        scaled[i] = {Scale(feather[i].x, nSize), Scale(feather[i].y, nSize)};
    Polygon(hDC, scaled, static_cast<int>(std::size(feather)));
    MoveToEx(hDC, Scale(58, nSize), Scale(4, nSize), nullptr);
    LineTo(hDC, Scale(20, nSize), Scale(38, nSize));

    SelectObject(hDC, hOldPen);
    SelectObject(hDC, hOldBrush);
    DeleteObject(hBodyPen);
    DeleteObject(hBodyBrush);
    DeleteObject(hTracePen);
    DeleteObject(hQuillPen);
    DeleteObject(hQuillBrush);
}

} // namespace

HICON CreateAppIcon(int nSize)
{
    BITMAPINFO bmi {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = nSize;
    bmi.bmiHeader.biHeight = -nSize; // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HDC hScreen = GetDC(nullptr);
    HBITMAP hColor = CreateDIBSection(hScreen, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    ReleaseDC(nullptr, hScreen);
    if (!hColor)
        return nullptr;
    HDC hDC = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hDC, hColor);
    DrawIcon(hDC, nSize); // on the section's zeros: transparent black
    GdiFlush();
    // GDI leaves alpha at 0; every pixel drawn is opaque (none is pure black).
    auto* pPixels = static_cast<uint32_t*>(pBits);
    for (int i = 0; i < nSize * nSize; ++i)
        if (pPixels[i] & 0x00FFFFFFu)
            pPixels[i] |= 0xFF000000u;
    SelectObject(hDC, hOld);
    DeleteDC(hDC);

    // The alpha channel shapes the icon; the mask is all zeros.
    std::vector<uint8_t> mask(static_cast<size_t>((nSize + 15) / 16 * 2 * nSize), 0);
    HBITMAP hMask = CreateBitmap(nSize, nSize, 1, 1, mask.data());
    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmColor = hColor;
    info.hbmMask = hMask;
    HICON hIcon = CreateIconIndirect(&info);
    DeleteObject(hColor);
    DeleteObject(hMask);
    return hIcon;
}
