"""Finds the program's window by its title, asks it to close, and checks the exit code."""
import os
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


def close_window(proc, title=TITLE, timeout=30):
    """Finds the window by its title, asks it to close as a window manager would, and returns
    the program's exit code."""
    d = display.Display()
    window = None
    deadline = time.time() + timeout
    while window is None and time.time() < deadline:
        if proc.poll() is not None:
            return proc.returncode
        window = find_window(d, d.screen().root)
        if window is None:
            time.sleep(0.2)
    if window is None:
        raise AssertionError("window not found")
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    d.flush()
    return proc.wait(timeout=timeout)


def start_and_close(program, arguments):
    env = {**os.environ, "QT_QPA_PLATFORM": "xcb"}
    proc = subprocess.Popen([program, *arguments], env=env)
    try:
        time.sleep(0.5)
        code = close_window(proc)
    except (AssertionError, subprocess.TimeoutExpired) as failure:
        proc.kill()
        print(f"failed with arguments {arguments}: {failure}")
        return False
    print(f"arguments {arguments}: window found by its title and closed; exit code {code}")
    return code == 0


def main():
    # Arguments change nothing, Qt's own options neither (a platform that does not exist, a
    # window title); the platform chosen by the environment still acts.
    cases = [[],
             ["-qwindowtitle", "Something else", "-platform", "doesnotexist"],
             ["--help", "-style", "nosuchstyle", "capture.txt"]]
    ok = [start_and_close(sys.argv[1], arguments) for arguments in cases]
    return 0 if all(ok) else 1


if __name__ == "__main__":
    sys.exit(main())
