// The store cases on the real registry (Wine's in CI): a key of its own per test under
// HKEY_CURRENT_USER\Software\Morvelant, removed with everything in it afterwards; write
// access goes by a protected DACL that lets everyone only read the key.

#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "util/windows_text.h"

namespace morvelant::windows::registry::test {
namespace {

struct LocalDeleter {
    void operator()(void* p) const { LocalFree(p); }
};
using LocalDescriptor = std::unique_ptr<void, LocalDeleter>;

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using OwnedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

OwnedKey open_raw(const std::wstring& path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return OwnedKey(key);
}

LocalDescriptor descriptor(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return nullptr;
    return LocalDescriptor(sd);
}

class Win32StoreFixture : public StoreFixture {
public:
    Win32StoreFixture() {
        // One process may make several, and several test programs run at once.
        static std::atomic<int> counter{0};
        face_ = "StoreTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        path_ = text::to_wide(face_key_path(face_));
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    ~Win32StoreFixture() override { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }

    std::string face_name() const override { return face_; }

    std::optional<std::uint32_t> without_write_access(const std::function<std::uint32_t()>& step) override {
        const OwnedKey key = open_raw(path_, READ_CONTROL | WRITE_DAC);
        if (!key) return std::nullopt;
        DWORD size = 0;
        RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
        std::vector<std::uint8_t> saved(size);
        if (size == 0 ||
            RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, saved.data(), &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Protected, so nothing is inherited from the parent key: everyone may read.
        const LocalDescriptor read_only = descriptor(L"D:P(A;;KR;;;WD)");
        if (!read_only || RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, read_only.get()) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::optional<std::uint32_t> result;
        // A registry that does not check access would let the step write: no test then.
        if (!open_raw(path_, KEY_SET_VALUE)) result = step();
        RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, saved.data());
        return result;
    }

private:
    std::string face_;
    std::wstring path_;
};

}  // namespace

std::unique_ptr<StoreFixture> make_store_fixture() { return std::make_unique<Win32StoreFixture>(); }

}  // namespace morvelant::windows::registry::test
