#include "platform/linux/kde/kwin_run_identity.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace glowdeck::platform {

namespace {

constexpr std::string_view kRunLinePrefix = "// run ";
constexpr std::size_t kTokenBytes = 8;

}  // namespace

std::string new_kwin_run_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Without the system's source the token still differs between runs.
  if (got < bytes.size()) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xf]);
  }
  return token;
}

const std::string& kwin_run_token() {
  static const std::string token = new_kwin_run_token();
  return token;
}

bool is_kwin_run_token(std::string_view text) {
  if (text.size() != kTokenBytes * 2) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string kwin_pointer_plugin_name(std::string_view token) {
  return "vexa-glowdeck-pointer-" + std::string(token);
}

std::string kwin_script_run_line(std::string_view token) {
  return std::string(kRunLinePrefix) + std::string(token) + "\n";
}

std::optional<std::string> run_token_of_script(std::string_view script,
                                               std::string_view first_line) {
  if (script.substr(0, first_line.size()) != first_line) return std::nullopt;
  // The run line follows the comment that the first line begins.
  std::size_t at = first_line.size();
  while (at < script.size() && script.substr(at, 3) == "// ") {
    const std::size_t end = script.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = script.substr(at, end - at);
    if (line.substr(0, kRunLinePrefix.size()) == kRunLinePrefix) {
      const std::string_view token = line.substr(kRunLinePrefix.size());
      if (is_kwin_run_token(token)) return std::string(token);
      return std::nullopt;
    }
    at = end + 1;
  }
  return std::nullopt;
}

KeysHolder judge_keys_holder(std::string_view own_token,
                             const std::optional<std::string>& holder) {
  // A run writes its token before it binds a key, so with no file, or no
  // token in it (a write cut short), no other run has bound one since.
  if (!holder) return KeysHolder::ThisRun;
  std::string_view text = *holder;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (!is_kwin_run_token(text) || text == own_token) return KeysHolder::ThisRun;
  return KeysHolder::NewerRun;
}

}  // namespace glowdeck::platform
