#pragma once
// The user's stored settings of a face: one registry value per option of the
// face's option table, under HKEY_CURRENT_USER\Software\Morvelant\<face name>.

#include <string_view>

#include "registry/registry.h"
#include "settings/settings.h"

namespace morvelant::windows::registry {

// Never fails: whatever cannot be read is absent. A settings store that exists but
// cannot be read at all is reported by one warning.
core::settings::Settings load_settings(std::string_view face_name, core::settings::OptionTable table);

// Writes every option of the table that has a value, in its own kind's encoding,
// and deletes the others. Stops at the first error; what was written stays.
RegResult<void> save_settings(std::string_view face_name, core::settings::OptionTable table,
                              const core::settings::Settings& settings);

}  // namespace morvelant::windows::registry
