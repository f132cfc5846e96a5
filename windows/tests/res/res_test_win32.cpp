// The program's compiled resources as Windows reads them: the screensaver's name in the
// string table, the icon group, the version block and the manifest with its version 6
// common controls.

#include <windows.h>

#include <commctrl.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/builtin_face.h"
#include "util/windows_text.h"

namespace morvelant::windows {
namespace {

// A null name gives the handle of the executable that started the process, so the resources read
// below are those linked into the test program itself. The call adds no reference, so nothing has
// to be released.
HMODULE self() { return GetModuleHandleW(nullptr); }

std::wstring program_path() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

// A resource's bytes, or none.
std::string_view resource(const wchar_t* type, const wchar_t* name, WORD language) {
    // FindResourceExW takes the type before the name, the reverse of FindResourceW.
    const HRSRC found = FindResourceExW(self(), type, name, language);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(self(), found);
    // The view points straight into the module's mapped image, without a copy. It stays valid
    // while the program runs and must not be freed.
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(self(), found)};
}

// Wine's ntdll has an export of its own that Windows' lacks.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Works out to 0x0409, the language half of the version block's "040904B0" key.
constexpr WORD US_ENGLISH = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

TEST(Resources, StringOneIsTheScreensaversNameInUsEnglish) {
    wchar_t buffer[64];
    // The result counts characters without the terminator and is 0 if the string is missing, so a
    // failed load compares as an empty text and never reads the unset buffer.
    const int n = LoadStringW(self(), 1, buffer, 64);
    EXPECT_EQ(std::wstring(buffer, static_cast<std::size_t>(n)), L"Morvelant - Zembrant");
    // String 1 lives in block 1 of the table.
    EXPECT_FALSE(resource(RT_STRING, MAKEINTRESOURCEW(1), US_ENGLISH).empty());
}

#pragma pack(push, 2)
// With packing of 2 an entry takes 14 bytes, as it does in the resource. Default alignment would
// pad it to 16 for the DWORD, and every entry after the first would be read from the wrong offset.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    // The number of the RT_ICON resource that holds this image; an .ico file has a file offset
    // here instead.
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

TEST(Resources, IconGroupOneHoldsSixSizesAtThirtyTwoBits) {
    const std::string_view group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1), US_ENGLISH);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 6);
    // Six entries make 6 + 6 * 14 = 90 bytes. This has to be an ASSERT, because the loop copies
    // entries without further bounds checks.
    ASSERT_EQ(group.size(), sizeof header + 6 * sizeof(GroupIconEntry));
    std::vector<int> sizes;
    for (int i = 0; i < header.count; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        // The width is a single byte, which can't hold 256, so that size is stored as 0.
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bit_count, 32);
        // A missing image comes back as an empty view, so its size of 0 fails against the entry's
        // byte count.
        EXPECT_EQ(resource(RT_ICON, MAKEINTRESOURCEW(entry.id), US_ENGLISH).size(), entry.bytes);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

    // And the system makes icons of it, choosing the image of the size asked for.
    for (int size : {16, 32, 48, 256}) {
        // Without LR_SHARED the icon belongs to the caller, hence the DestroyIcon at the end of
        // each pass.
        const HICON icon = static_cast<HICON>(LoadImageW(self(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size << ": " << GetLastError();
        ICONINFO info{};
        // GetIconInfo creates new colour and mask bitmaps for the caller. Both need deleting,
        // separately from the icon.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        EXPECT_EQ(bitmap.bmBitsPixel, 32);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// Looks a name up under language 0409 and code page 04B0, which is 1200 in decimal, the same pair
// the Translation entry is checked for. A missing name gives "(none)", so the failing comparison
// shows what happened.
std::wstring version_string(const std::vector<BYTE>& block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return L"(none)";
    }
    // For strings the length is in characters and can include the terminator, which would make the
    // comparison with a literal fail, so trailing nulls are trimmed.
    std::wstring text(value, length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

TEST(Resources, VersionBlockReadsAsTheProgramsVersion) {
    const std::wstring path = program_path();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path yields the fixed part of the block. The pointer leads into the block's own
    // buffer, so the vector must outlive it.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(10, 2));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(4, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(10, 2));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(4, 0));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one pair of WORDs, language then code page, so the block declares a
    // single translation.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);

    EXPECT_EQ(version_string(block, L"FileDescription"), L"Zembrant");
    EXPECT_EQ(version_string(block, L"ProductName"), L"Zembrant");
    EXPECT_EQ(version_string(block, L"FileVersion"), L"2.10.0-4");
    EXPECT_EQ(version_string(block, L"ProductVersion"), L"2.10.0-4");
    // The same texts as the program's own constants.
    EXPECT_EQ(VERSION_TEXT, "2.10.0-4");
    EXPECT_EQ(FACE_NAME, "Zembrant");
}

TEST(Resources, ManifestAsksForCommonControlsSixAndTheProcessGetsThem) {
    const std::string_view manifest = resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID, US_ENGLISH);
    ASSERT_FALSE(manifest.empty());
    // These are plain text searches, so the order and spacing of the manifest's attributes matter
    // as well as their values.
    EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string_view::npos);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string_view::npos);
    EXPECT_NE(manifest.find("publicKeyToken=\"6595b64144ccf1df\""), std::string_view::npos);

    // The system read it when the process started: the controls library the process
    // loads comes from the side-by-side store's version 6 assembly, not from system32,
    // which a program without the manifest gets.
    INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES};
    // GetModuleHandleW below only finds libraries already loaded; this call ensures that the
    // controls library is.
    ASSERT_TRUE(InitCommonControlsEx(&init));
    ACTCTX_SECTION_KEYED_DATA redirection{};
    // The size must be filled in before the call, which uses it to recognise the structure.
    redirection.cbSize = sizeof redirection;
    EXPECT_TRUE(
        FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &redirection))
        << GetLastError();
    const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(controls, path.data(), MAX_PATH));
    // The search below is case-sensitive while Windows paths are not, so the path is lowered
    // first.
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    const std::string shown = text::from_wide(path);
    EXPECT_NE(path.find(L"\\winsxs\\"), std::wstring::npos) << shown;
    EXPECT_NE(path.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos) << shown;

    // Windows' library says 6 of itself; Wine's says 5.81 whichever copy is loaded.
    const auto get_version =
        reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(controls, "DllGetVersion")));
    ASSERT_NE(get_version, nullptr);
    DLLVERSIONINFO version{};
    version.cbSize = sizeof version;
    ASSERT_EQ(get_version(&version), S_OK);
    if (!under_wine()) {
        EXPECT_EQ(version.dwMajorVersion, 6u) << version.dwMajorVersion << "." << version.dwMinorVersion;
    }
}

}  // namespace
}  // namespace morvelant::windows
