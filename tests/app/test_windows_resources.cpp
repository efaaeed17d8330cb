// Reads the resources of the built quillon.exe the way Windows does (the
// loader's resource functions, the version API and the icon functions): the
// icon at every size from 16 to 256 px, the version information and the
// application manifest.
#include <QDir>
#include <QTest>

#include <windows.h>

namespace {

QString ClientPath()
{
    return QDir::toNativeSeparators(QStringLiteral(QUILLON_CLIENT));
}

#pragma pack(push, 2)
struct GroupIconEntry
{
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader
{
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

QString VersionString(const QByteArray& info, const wchar_t* name)
{
    std::wstring key = L"\\StringFileInfo\\040904b0\\";
    key += name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.constData(), key.c_str(), &value, &length) || !value)
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t*>(value));
}

} // namespace

class TestWindowsResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(ClientPath().utf16()), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY2(
            m_module,
            qPrintable(QStringLiteral("cannot load %1 (error %2)").arg(ClientPath()).arg(GetLastError())));
    }
    void cleanup()
    {
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
    }

    // The icon group holds every size Explorer, the Start menu, the
    // start-up list and the tray ask for; each picture loads as an icon of
    // its size whose inside is the icon's blue and whose corner is clear.
    void IconAtEverySize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%d px", size) << size;
    }
    void IconAtEverySize()
    {
        QFETCH(int, size);
        HRSRC group = FindResourceW(m_module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
        QVERIFY2(group, "no icon group 1");
        const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(m_module, group)));
        QVERIFY(header);
        QCOMPARE(header->type, WORD(1));
        const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
        const GroupIconEntry* found = nullptr;
        for (int i = 0; i < header->count; ++i) {
            const int width = entries[i].width ? entries[i].width : 256;
            if (width == size)
                found = &entries[i];
        }
        QVERIFY2(found, "the icon group has no picture of this size");
        QCOMPARE(found->bits, WORD(32));

        HRSRC picture = FindResourceW(m_module, MAKEINTRESOURCEW(found->id), MAKEINTRESOURCEW(3)); // RT_ICON
        QVERIFY(picture);
        QCOMPARE(SizeofResource(m_module, picture), found->bytes);
        auto* bits = static_cast<BYTE*>(LockResource(LoadResource(m_module, picture)));
        HICON icon =
            CreateIconFromResourceEx(bits, found->bytes, TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
        QVERIFY2(
            icon,
            qPrintable(
                QStringLiteral("the %1 px picture is no icon (error %2)").arg(size).arg(GetLastError())));

        // Draw it onto white and read two pixels back (a memory bitmap: the
        // tests may run without a display).
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = size;
        format.bmiHeader.biHeight = -size;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &pixels, nullptr, 0);
        QVERIFY(dc && canvas);
        HGDIOBJ old = SelectObject(dc, canvas);
        RECT all{0, 0, size, size};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        QVERIFY(DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL));
        GdiFlush();
        // (12, 50) of the 64-unit drawing: inside the rounded square, clear
        // of the white ring; (0, 0): outside it.
        const COLORREF inside = GetPixel(dc, size * 12 / 64, size * 50 / 64);
        const COLORREF corner = GetPixel(dc, 0, 0);
        SelectObject(dc, old);
        DeleteObject(canvas);
        DeleteDC(dc);
        DestroyIcon(icon);
        QVERIFY2(GetBValue(inside) > 180 && GetRValue(inside) < 60,
                 qPrintable(QStringLiteral("inside pixel is #%1, not the icon's blue")
                                .arg(inside, 6, 16, QLatin1Char('0'))));
        QCOMPARE(corner, RGB(255, 255, 255));
    }

    // What the file's properties, the start-up list and the uninstall entry
    // show about the program.
    void VersionInformation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("product") << QStringLiteral("ProductName") << QStringLiteral("Quillon");
        QTest::newRow("description") << QStringLiteral("FileDescription")
                                     << QStringLiteral("Quillon port-mapping client");
        QTest::newRow("file version") << QStringLiteral("FileVersion") << QStringLiteral(QUILLON_VERSION);
        QTest::newRow("product version")
            << QStringLiteral("ProductVersion") << QStringLiteral(QUILLON_VERSION);
        QTest::newRow("publisher") << QStringLiteral("CompanyName") << QStringLiteral("Quillon maintainers");
        QTest::newRow("copyright") << QStringLiteral("LegalCopyright")
                                   << QStringLiteral("Copyright (C) Quillon maintainers");
        QTest::newRow("file name") << QStringLiteral("OriginalFilename") << QStringLiteral("quillon.exe");
    }
    void VersionInformation()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const auto path = ClientPath();
        const auto* wpath = reinterpret_cast<const wchar_t*>(path.utf16());
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(wpath, &ignored);
        QVERIFY2(size > 0, "the program has no version information");
        QByteArray info(int(size), '\0');
        QVERIFY(GetFileVersionInfoW(wpath, 0, size, info.data()));
        QCOMPARE(VersionString(info, reinterpret_cast<const wchar_t*>(name.utf16())), expected);

        // The binary version the installer and Windows compare agrees with
        // the text.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        QVERIFY(VerQueryValueW(info.constData(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        QCOMPARE(fixed->dwSignature, DWORD(0xFEEF04BD));
        const QStringList parts = QStringLiteral(QUILLON_VERSION).split(QLatin1Char('.'));
        QCOMPARE(int(HIWORD(fixed->dwFileVersionMS)), parts.value(0).toInt());
        QCOMPARE(int(LOWORD(fixed->dwFileVersionMS)), parts.value(1).toInt());
    }

    // The manifest Windows reads at start: what the program asks for.
    void Manifest_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::newRow("runs with the user's rights")
            << QStringLiteral(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)");
        QTest::newRow("per-monitor DPI awareness v2") << QStringLiteral(">PerMonitorV2</dpiAwareness>");
        QTest::newRow("per-monitor DPI awareness fallback") << QStringLiteral(">true/pm</dpiAware>");
        QTest::newRow("Windows 10 and 11")
            << QStringLiteral(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)");
    }
    void Manifest()
    {
        QFETCH(QString, needle);
        HRSRC found = FindResourceW(m_module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
        QVERIFY2(found, "the program has no application manifest");
        const auto* text = static_cast<const char*>(LockResource(LoadResource(m_module, found)));
        const QString manifest = QString::fromUtf8(text, int(SizeofResource(m_module, found)));
        QVERIFY2(manifest.contains(needle), qPrintable(manifest));
    }

private:
    HMODULE m_module = nullptr;
};

QTEST_MAIN(TestWindowsResources)
#include "test_windows_resources.moc"
