// The layer's own calls on the real registry: data comes back exactly as stored, whatever
// its size, and the errors carry the system's message.

#include <windows.h>

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "store_fixture.h"

namespace morvelant::windows::registry::test {
namespace {

using namespace std::string_view_literals;

class RealRegistry : public ::testing::Test {
protected:
    void SetUp() override { face_ = make_store_fixture(); }
    std::string path() const { return face_key_path(face_->face_name()); }
    std::unique_ptr<StoreFixture> face_;
};

TEST_F(RealRegistry, DataOfEverySizeComesBackByteForByte) {
    std::vector<std::uint8_t> large(100000);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> long_text = u16(std::u16string(3000, u'x'));
    long_text.push_back(0);
    long_text.push_back(0);
    const RegistryValue cases[] = {
        // Past the first 2048-byte buffer: read again at the size the system reported.
        {ValueType::Binary, large},
        {ValueType::Sz, long_text},
        // Exactly the first buffer, and one byte more.
        {ValueType::Binary, std::vector<std::uint8_t>(2048, 1)},
        {ValueType::Binary, std::vector<std::uint8_t>(2049, 2)},
        // Strings without a terminating NUL, or of an odd byte count: nothing added.
        {ValueType::Sz, u16(u"#00ff00"sv)},
        {ValueType::Sz, {'#', 0, 'f'}},
        {ValueType::ExpandSz, u16(u"%PATH%"sv)},
        {ValueType::MultiSz, u16(u"a\0b"sv)},
        // Numbers of the wrong size are stored and read as they are.
        {ValueType::Dword, {1, 2, 3}},
        {ValueType::Dword, {}},
        {ValueType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(value.type) << ", " << value.bytes.size()
                                        << " bytes");
        write_raw(face_->face_name(), "value", value.type, value.bytes);
        const auto read = read_raw(face_->face_name(), "value");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->type, value.type);
        // A text whose last unit is not NUL may come back with one added where the buffer
        // has room (Wine does so); text reading drops trailing NULs either way.
        std::vector<std::uint8_t> terminated = value.bytes;
        terminated.insert(terminated.end(), {0, 0});
        const bool is_text =
            value.type == ValueType::Sz || value.type == ValueType::ExpandSz || value.type == ValueType::MultiSz;
        if (is_text && value.bytes.size() % 2 == 0 && read->bytes == terminated) continue;
        EXPECT_EQ(read->bytes, value.bytes);
    }
}

TEST_F(RealRegistry, CreateTellsANewKeyFromAnExistingOne) {
    auto first = create_key(RegistryKey::current_user(), path(), OPTION_NON_VOLATILE, KeyAccess::AllAccess);
    ASSERT_TRUE(first.ok()) << to_text(first.error());
    EXPECT_EQ(first->disposition, Disposition::CreatedNewKey);
    auto again = create_key(RegistryKey::current_user(), path(), OPTION_NON_VOLATILE, KeyAccess::AllAccess);
    ASSERT_TRUE(again.ok()) << to_text(again.error());
    EXPECT_EQ(again->disposition, Disposition::OpenedExistingKey);
    // The handles are the key's own: both work while both live.
    ASSERT_TRUE(set_dword_value(first->key, "a", 1).ok());
    ASSERT_TRUE(set_dword_value(again->key, "b", 2).ok());
    auto read = open_key(RegistryKey::current_user(), path(), 0, KeyAccess::Read);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*value_to_dword(*query_value(*read, "a")), 1u);
    EXPECT_EQ(*value_to_dword(*query_value(*read, "b")), 2u);
}

TEST_F(RealRegistry, FailuresCarryTheSystemsCodeAndMessage) {
    auto missing_key = open_key(RegistryKey::current_user(), path(), 0, KeyAccess::Read);
    ASSERT_FALSE(missing_key.ok());
    EXPECT_TRUE(missing_key.error().is(WinError::FileNotFound));
    EXPECT_FALSE(missing_key.error().message.empty());
    EXPECT_NE(missing_key.error().message.back(), '\n');
    EXPECT_EQ(to_text(missing_key.error()), missing_key.error().message + " (os error 2)");

    write_raw(face_->face_name(), "present", ValueType::Dword, {0, 0, 0, 0});
    auto key = open_key(RegistryKey::current_user(), path(), 0, KeyAccess::Read);
    ASSERT_TRUE(key.ok());
    auto missing_value = query_value(*key, "absent");
    ASSERT_FALSE(missing_value.ok());
    EXPECT_TRUE(missing_value.error().is(WinError::FileNotFound));
    // A key opened for reading cannot be written.
    auto refused = set_dword_value(*key, "present", 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(WinError::AccessDenied)) << to_text(refused.error());
    auto writable = open_key(RegistryKey::current_user(), path(), 0, KeyAccess::AllAccess);
    ASSERT_TRUE(writable.ok());
    auto deleted = delete_value(*writable, "absent");
    ASSERT_FALSE(deleted.ok());
    EXPECT_TRUE(deleted.error().is(WinError::FileNotFound)) << to_text(deleted.error());
}

}  // namespace
}  // namespace morvelant::windows::registry::test
