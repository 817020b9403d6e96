// What tells one run's things in KWin from another's. A run killed with its
// guard stopped may have its guard go on after a newer run has loaded its
// own script and bound the same F1-F6: the guard must let go only of what
// its own run took. Each run draws a token at start; its script is loaded
// under a name carrying the token and the token is written into the script,
// and the run that last took F1-F6 writes its token into a holder file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glowdeck::platform {

// This run's token: drawn once (before the guard is forked, so that both
// share it), 16 hex digits. Any thread.
const std::string& kwin_run_token();

// A fresh token from the system's random source.
std::string new_kwin_run_token();

bool is_kwin_run_token(std::string_view text);

// The name KWin knows the pointer script of the run with `token` by.
std::string kwin_pointer_plugin_name(std::string_view token);

// The line of the script that names its run.
std::string kwin_script_run_line(std::string_view token);

// The token that the script text `script` names; nothing for a script of a
// run before tokens, or a text that is no script of ours.
std::optional<std::string> run_token_of_script(std::string_view script, std::string_view first_line);

// Whom F1-F6 belong to, by the holder file's text (nothing: no file).
enum class KeysHolder {
  ThisRun,   // this run took them last: its guard lets go of them
  NewerRun,  // another run has taken them since: they are left alone
};
KeysHolder judge_keys_holder(std::string_view own_token, const std::optional<std::string>& holder);

}  // namespace glowdeck::platform
