#pragma once
// The settings dialog drawn with wxWidgets (show_settings_dialog of config_dialog.h), and
// wx started from the program's own main(): the settings mode holds one WxSession while
// it shows the dialog.

#include <array>
#include <memory>
#include <string>

#include "util/result.h"

namespace morvelant::windows::config_dialog {

// wx (and GTK under it) for the life of the object: one per process, main thread only.
class WxSession {
public:
    // `program` is argv[0]; wx gets no other argument, as it refuses options it does not
    // know. Fails without a display.
    static Result<std::unique_ptr<WxSession>> start(const char* program);
    ~WxSession();
    WxSession(const WxSession&) = delete;
    WxSession& operator=(const WxSession&) = delete;

private:
    explicit WxSession(const char* program);
    std::string program_;
    std::array<char*, 2> argv_{};
    bool started_ = false;
};

}  // namespace morvelant::windows::config_dialog
