"""Finds the program's window by its title, asks it to close, and checks the exit code."""
import subprocess
import sys
import time

from Xlib import X, display, protocol

TITLE = "Serial Communikation"


def find_window(d, root):
    for child in root.query_tree().children:
        try:
            if child.get_wm_name() == TITLE:
                return child
        except Exception:
            pass
        found = find_window(d, child)
        if found is not None:
            return found
    return None


def main():
    env = dict(QT_QPA_PLATFORM="xcb")
    import os
    env = {**os.environ, **env}
    proc = subprocess.Popen([sys.argv[1]], env=env)
    d = display.Display()
    window = None
    deadline = time.time() + 30
    while window is None and time.time() < deadline:
        if proc.poll() is not None:
            print(f"program ended early with {proc.returncode}")
            return 1
        window = find_window(d, d.screen().root)
        if window is None:
            time.sleep(0.2)
    if window is None:
        proc.kill()
        print("window not found")
        return 1
    time.sleep(0.5)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    d.flush()
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        print("program did not exit after its window closed")
        return 1
    print(f"window found and closed; exit code {code}")
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
