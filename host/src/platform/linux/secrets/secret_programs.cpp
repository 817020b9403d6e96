#include "platform/linux/secrets/secret_programs.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "platform/linux/secrets/process_table.h"

namespace glowdeck::platform {

namespace {

// Matched on the executable's file name. A window's title or class is the
// program's own choice; what runs is not.
constexpr std::array kSecretPrompts = {
    // GnuPG's PIN entries: every front end is named pinentry-<toolkit>.
    std::string_view("pinentry"),
    // What ssh, git and sudo -A open for a passphrase.
    std::string_view("ssh-askpass"),
    std::string_view("x11-ssh-askpass"),
    std::string_view("gnome-ssh-askpass"),
    std::string_view("ksshaskpass"),
    std::string_view("lxqt-openssh-askpass"),
    std::string_view("ssh-askpass-fullscreen"),
    std::string_view("gcr-ssh-askpass"),
    std::string_view("gcr4-ssh-askpass"),
    // Polkit authentication agents.
    std::string_view("polkit-gnome-authentication-agent-1"),
    std::string_view("polkit-kde-authentication-agent-1"),
    std::string_view("polkit-mate-authentication-agent-1"),
    std::string_view("lxqt-policykit-agent"),
    std::string_view("xfce-polkit"),
    std::string_view("lxpolkit"),
    // Keyrings: gcr's prompter (GNOME Keyring's unlock and new-password
    // dialogs), KWallet's daemon, which shows its own unlock prompt.
    std::string_view("gcr-prompter"),
    std::string_view("gcr4-prompter"),
    std::string_view("gnome-keyring-prompt"),
    std::string_view("kwalletd5"),
    std::string_view("kwalletd6"),
    std::string_view("ksecretd"),
    // Graphical front ends of su and sudo.
    std::string_view("gksu"),
    std::string_view("gksudo"),
    std::string_view("kdesu"),
    std::string_view("kdesudo"),
    std::string_view("lxqt-sudo"),
    std::string_view("lxsudo"),
    // Screen lockers: the password that unlocks them goes to them alone.
    std::string_view("i3lock"),
    std::string_view("xsecurelock"),
    std::string_view("auth_x11"),  // xsecurelock's password dialog
    std::string_view("slock"),
    std::string_view("xscreensaver"),
    std::string_view("xscreensaver-auth"),
    std::string_view("light-locker"),
    std::string_view("xlock"),
    std::string_view("xtrlock"),
    std::string_view("sxlock"),
    std::string_view("alock"),
    std::string_view("slimlock"),
    std::string_view("xfce4-screensaver"),
    std::string_view("xfce4-screensaver-dialog"),
    std::string_view("mate-screensaver"),
    std::string_view("mate-screensaver-dialog"),
    std::string_view("cinnamon-screensaver"),
    std::string_view("gnome-screensaver"),
    std::string_view("gnome-screensaver-dialog"),
    std::string_view("kscreenlocker_greet"),
    std::string_view("swaylock"),
    std::string_view("waylock"),
    std::string_view("gtklock"),
    std::string_view("hyprlock"),
};

// The kernel keeps at most this many characters of a command name.
constexpr std::size_t kCommandNameLength = 15;

bool names_match(std::string_view table_name, std::string_view executable, bool cut_short) {
  if (executable == table_name) return true;
  return cut_short && executable.size() == kCommandNameLength &&
         table_name.substr(0, kCommandNameLength) == executable;
}

}  // namespace

std::optional<std::string_view> secret_prompt_program(std::string_view executable,
                                                      bool cut_short) {
  // Every GnuPG PIN entry, whichever toolkit it was built for.
  if (executable == "pinentry" || executable.starts_with("pinentry-")) return kSecretPrompts[0];
  for (const std::string_view name : kSecretPrompts) {
    if (names_match(name, executable, cut_short)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> process_executable_name(pid_t pid, bool& cut_short) {
  cut_short = false;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string_view path(target, static_cast<std::size_t>(length));
    // An executable replaced by an upgrade while it runs.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  // Another user's process (or one that made itself undumpable) keeps its
  // executable to itself; its command name is public.
  if (errno != EACCES && errno != EPERM) return std::nullopt;
  auto stat = read_process_stat(pid);
  if (!stat) return std::nullopt;
  cut_short = stat->name.size() >= kCommandNameLength;
  return stat->name;
}

}  // namespace glowdeck::platform
