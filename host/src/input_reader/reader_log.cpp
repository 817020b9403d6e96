#include "input_reader/reader_log.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/log.h"

namespace glowdeck {

void log_reader(std::string_view message) {
  std::string line = "input reader: ";
  line.append(message);
  write_log_line(line);
}

std::string printable_text(std::string_view text, std::size_t limit) {
  if (text.size() > limit) {
    std::size_t cut = limit;
    // Back to the first byte of a UTF-8 sequence, so that no character is halved.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

std::string libinput_log_text(std::string_view message) {
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
    message.remove_suffix(1);
  }
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 4> kRevealing = {"key", "btn", "button", "code"};
  for (std::string_view word : kRevealing) {
    if (lower.find(word) != std::string::npos) {
      return "libinput: (a message about a key or a button, withheld)";
    }
  }
  return "libinput: " + printable_text(message, 300);
}

}  // namespace glowdeck
