// The store cases on the file backend: a private settings folder per test; write
// access goes by making the settings file read-only.

#include <sys/stat.h>

#include "registry/file_backend.h"
#include "store_fixture.h"
#include "test_support.h"

namespace morvelant::windows::registry::test {
namespace {

class PosixStoreFixture : public StoreFixture {
public:
    std::string face_name() const override { return "StoreTest"; }

    std::optional<std::uint32_t> without_write_access(const std::function<std::uint32_t()>& step) override {
        const auto paths = settings_file_paths();
        if (!paths || ::chmod(paths->file.c_str(), 0400) != 0) return std::nullopt;
        auto result = run_in_child(Sandbox::Unprivileged, step);
        ::chmod(paths->file.c_str(), 0600);
        return result;
    }

private:
    TempConfigHome home_;
};

}  // namespace

std::unique_ptr<StoreFixture> make_store_fixture() { return std::make_unique<PosixStoreFixture>(); }

}  // namespace morvelant::windows::registry::test
