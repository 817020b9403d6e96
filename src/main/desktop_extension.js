// The GNOME Shell extension (glowdeck@vexa.com) that lets the program see
// the pointer, clicks and F1–F6 over every window on GNOME. `view` holds
// the page's box, text, button and note; the box stays hidden where no
// extension is needed or its state cannot be read. The extension is
// turned on only after `ask` returns true, never by itself.
export function showDesktopExtension(view, invoke, ask, { showRunning = false } = {}) {
  const TEXTS = {
    running: "Extension GNOME Shell của Glowdeck đang bật.",
    off:
      "Extension GNOME Shell của Glowdeck đang tắt, nên spotlight, click và phím F1–F6 chỉ chạy trên cửa sổ X11.",
    "needs-login":
      "Extension GNOME Shell của Glowdeck được cài sau lần đăng nhập này. Hãy đăng xuất rồi đăng nhập lại để GNOME Shell nhận nó.",
    "not-installed":
      "Chưa cài extension GNOME Shell của Glowdeck. Cài gói vexa-glowdeck sẽ đặt extension vào đúng chỗ, sau đó đăng xuất rồi đăng nhập lại.",
    failed:
      "GNOME Shell không chạy được extension của Glowdeck (có thể extension không dành cho bản GNOME này).",
  };
  const TURNED_ON =
    "Đã bật extension GNOME Shell của Glowdeck: spotlight, click và F1–F6 giờ chạy trên mọi cửa sổ.";
  const QUESTION =
    "Bật extension GNOME Shell của Glowdeck (glowdeck@vexa.com)?\n\nExtension cho app thấy chuột, click và phím F1–F6 trên mọi cửa sổ.";
  const errorText = (err) =>
    err !== null && typeof err === "object" && "message" in err ? err.message : String(err);
  const known = (state) => Object.hasOwn(TEXTS, state);

  const { box, text, button, note } = view;
  box.hidden = true;

  function render(state, enabledNow) {
    box.hidden = false;
    text.textContent = state === "running" && enabledNow ? TURNED_ON : TEXTS[state];
    button.hidden = state !== "off";
    button.disabled = false;
  }

  button.addEventListener("click", async () => {
    if (button.disabled || ask(QUESTION) !== true) return;
    button.disabled = true;
    note.textContent = "";
    let state;
    try {
      state = await invoke("desktop_extension_enable");
    } catch (err) {
      note.textContent = `Không thể bật extension: ${errorText(err)}`;
      button.disabled = false;
      return;
    }
    if (!known(state)) {
      note.textContent = `Không thể bật extension: GNOME Shell báo trạng thái lạ (${String(state)}).`;
      button.disabled = false;
      return;
    }
    render(state, true);
    if (state === "off") note.textContent = "GNOME Shell vẫn báo extension đang tắt.";
  });

  if (typeof invoke !== "function") return Promise.resolve();
  return Promise.resolve()
    .then(() => invoke("desktop_extension_state"))
    .then(
      (state) => {
        if (state === "not-needed" || (state === "running" && !showRunning)) return;
        if (!known(state)) {
          console.warn("desktop_extension_state: unknown state", state);
          return;
        }
        render(state, false);
      },
      (err) => console.warn("desktop_extension_state", err),
    );
}
