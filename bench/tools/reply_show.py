#!/usr/bin/python3
# How velto-app takes a large reply: a loopback model server answers one run with a reply of
# many short lines, one long line or control characters; meanwhile the application's D-Bus
# intents (answered on its UI thread) are called without pause, and the longest wait for an
# answer is how long the UI thread was held. Resident memory is read before the run and after.
#
# Runs inside tests/app/run-in-session (an X server, a session bus, a tray):
#   tests/app/run-in-session /usr/bin/python3 bench/tools/reply_show.py --app build/velto-app \
#       --reply lines --mib 8 [--screen-reader]
# --reply lines: "a\n" repeated; line: one line of "q"; bell: "a\x07" repeated (every control
# shown as an escape). --screen-reader turns Qt's accessibility on and listens to the text's
# changes over AT-SPI as a screen reader does, reading the line at the caret of what takes the
# keyboard.
import argparse
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PROMPT_ID = "B7E2C5A1-0000-4000-8000-0000000000B3"
TITLE = "Bulk reply"


def reply_text(kind, mib):
    size = mib << 20
    if kind == "lines":
        return "a\n" * (size // 2)
    if kind == "bell":
        return "a\x07" * (size // 2)
    return "q" * size


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(body):
    done = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            done["start"] = time.monotonic()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            done["sent"] = time.monotonic()

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, done


def resident(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def call_intent(bus, method, argument, timeout_ms):
    return bus.call_sync("com.velto.app", "/com/velto/app", "com.velto.app.Intents", method,
                         GLib.Variant("(s)", (argument,)), None, Gio.DBusCallFlags.NONE, timeout_ms, None)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def window(title):
    found = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


def listen_as_screen_reader():
    # A screen reader's share of the work: every change of text and caret is sent to it, and
    # it reads the line at the caret of what takes the keyboard.
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def on_event(event):
        try:
            source = event.source
            text = source.get_text_iface() if hasattr(source, "get_text_iface") else None
            if text is None:
                return
            offset = Atspi.Text.get_caret_offset(text)
            Atspi.Text.get_string_at_offset(text, offset, Atspi.TextGranularity.LINE)
            Atspi.Text.get_character_count(text)
        except Exception:
            pass

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:text-changed", "object:text-caret-moved", "object:state-changed:focused"):
        listener.register(kind)
    Atspi.event_main()


def paste_into_new_prompt(options, environment, picture):
    # 2,000 log lines and one line of 3,000 characters, pasted with Ctrl+V.
    text = "".join(f"2026-01-01T10:00:{i % 60:02d} worker[{i}] handled request {i} in {i % 97} ms\n"
                   for i in range(2000)) + "x" * 3000
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "3"], stdin=subprocess.PIPE,
                             env=environment)
    owner.stdin.write(text.encode())
    owner.stdin.close()
    subprocess.run([options.app, "--new-prompt"], env=environment, check=False)
    if not wait_for(lambda: window("^New Prompt$"), 30):
        print("New Prompt did not show", file=sys.stderr)
        return
    sheet = window("^New Prompt$")
    subprocess.run(["xdotool", "windowactivate", "--sync", sheet], check=False)
    time.sleep(1)
    subprocess.run(["xdotool", "key", "--window", sheet, "ctrl+v"], check=False)
    time.sleep(2)
    subprocess.run(["import", "-window", "root", picture], check=False)
    owner.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--reply", choices=["lines", "line", "bell"], default="lines")
    parser.add_argument("--mib", type=int, default=2)
    parser.add_argument("--screen-reader", action="store_true")
    parser.add_argument("--settle", type=float, default=15, help="seconds after the run before memory is read")
    parser.add_argument("--paste-mib", type=float, default=0,
                        help="paste that many MiB of log lines into a text input with Ctrl+V instead of running")
    parser.add_argument("--goal-kib", type=int, default=0, help="a goal of that many KiB in the Promptfile")
    parser.add_argument("--screenshot", help="a picture of the screen once the reply shows, and of New Prompt "
                        "with a long paste beside it (FILE-new-prompt.png)")
    parser.add_argument("--listen", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.listen:
        listen_as_screen_reader()
        return 0

    content = reply_text(options.reply, options.mib)
    body = json.dumps({"model": "llama3.2", "message": {"role": "assistant", "content": content},
                       "done": True}).encode()
    server, done = serve(body)
    root = tempfile.mkdtemp()
    home = os.path.join(root, "home")
    os.makedirs(os.path.join(home, ".config/velto"))
    os.makedirs(os.path.join(root, "workspace"))
    os.makedirs(os.path.join(root, "runtime"), mode=0o700)
    with open(os.path.join(root, "workspace/bulk.velto.md"), "w") as promptfile:
        inputs = 'inputs:\n  notes:\n    type: "text"\n' if options.paste_mib else ""
        body = "Say a lot about {{notes}}." if options.paste_mib else "Say a lot."
        sentence = "Summarise the quarter for the board, plainly and briefly. "
        goal = f'goal: "{sentence * (options.goal_kib * 1024 // len(sentence))}"\n' if options.goal_kib else ""
        inputs = goal + inputs
        promptfile.write(f'---\npromptfile: 1\nid: "{PROMPT_ID}"\ntitle: "{TITLE}"\npulse_mode: "Creative"\n'
                         f'pulse_vibe: "playful"\n{inputs}---\n{body}\n')
    with open(os.path.join(home, ".config/velto/com.velto.app.json"), "w") as preferences:
        json.dump({"velto.provider": "ollama", "velto.ollamaBaseURL": f"http://127.0.0.1:{server.server_port}",
                   "velto.workspacePath": os.path.join(root, "workspace")}, preferences)
    environment = {name: os.environ[name] for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "PATH")
                   if name in os.environ}
    for name in ("QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "GTK_THEME"):
        if name in os.environ:
            environment[name] = os.environ[name]
    environment.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
                        "XDG_RUNTIME_DIR": os.path.join(root, "runtime")})
    listener = None
    if options.screen_reader:
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        listener = subprocess.Popen([sys.executable, __file__, "--app", options.app, "--listen"])
    errors = open(os.path.join(root, "app.err"), "w+")
    app = subprocess.Popen([options.app], env=environment, stdout=subprocess.DEVNULL, stderr=errors)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def answers():
        try:
            call_intent(bus, "FindPrompts", "bulk", 2000)
            return True
        except GLib.Error:
            return False

    try:
        if not wait_for(answers, 180):
            errors.seek(0)
            print("velto-app did not come up:", errors.read(), file=sys.stderr)
            return 1
        call_intent(bus, "OpenPrompt", PROMPT_ID, 10000)
        if not wait_for(lambda: window(f"^{TITLE}$"), 30):
            print("the run sheet did not show", file=sys.stderr)
            return 1
        time.sleep(1)
        before = resident(app.pid)
        sheet = window(f"^{TITLE}$")
        subprocess.run(["xdotool", "windowactivate", "--sync", sheet], check=False)
        if options.paste_mib:
            line = "2026-01-01T10:00:00 worker[3] handled GET /v1/items/12345 in 17 ms\n"
            pasted = line * int(options.paste_mib * 2**20 / len(line))
            owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "2"], stdin=subprocess.PIPE)
            owner.stdin.write(pasted.encode())
            owner.stdin.close()
            time.sleep(1)
            content = pasted
            pressed = time.monotonic()
            subprocess.run(["xdotool", "key", "--window", sheet, "ctrl+v"], check=True)
            done["sent"] = pressed
        else:
            pressed = time.monotonic()
            subprocess.run(["xdotool", "key", "--window", sheet, "ctrl+Return"], check=True)
        longest = 0.0
        longest_at = 0.0
        quiet_since = None
        while True:
            asked = time.monotonic()
            call_intent(bus, "FindPrompts", "bulk", 600000)
            answered = time.monotonic()
            if answered - asked > longest:
                longest, longest_at = answered - asked, asked - pressed
            if "sent" in done and answered - asked < 0.1:
                quiet_since = quiet_since or answered
                if answered - quiet_since > 5:
                    break
            else:
                quiet_since = None
            time.sleep(0.02)
        if options.screenshot:
            subprocess.run(["import", "-window", "root", options.screenshot], check=False)
            paste_into_new_prompt(options, environment, options.screenshot.replace(".png", "-new-prompt.png"))
        time.sleep(options.settle)
        after = resident(app.pid)
        peak = resident(app.pid, "VmHWM")
        print(json.dumps({
            "reply": options.reply, "mib": options.mib, "screen_reader": options.screen_reader,
            "server_done_s": round(done["sent"] - pressed, 2),
            "longest_ui_wait_s": round(longest, 3), "longest_wait_began_s": round(longest_at, 2),
            "rss_before_mib": round(before / 2**20, 1), "rss_after_mib": round(after / 2**20, 1),
            "rss_growth_mib": round((after - before) / 2**20, 1), "peak_growth_mib": round((peak - before) / 2**20, 1),
            "reply_mib": round(len(content.encode()) / 2**20, 2)}))
        return 0
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
        if listener:
            listener.terminate()
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
