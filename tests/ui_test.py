"""Drives the real program through its accessibility tree, as a user of assistive technology
would, with a pseudo-terminal playing the serial device."""
import os
import select
import subprocess
import sys
import tempfile
import time
import tty

import pyatspi
from gi.repository import GLib

from startup_test import close_window

APP_TITLE = "Serial Communikation"


def pump(seconds):
    """Runs the main context for a while: events reach their listeners only then."""
    deadline = time.time() + seconds
    while True:
        while GLib.MainContext.default().iteration(False):
            pass
        if time.time() >= deadline:
            return
        time.sleep(0.02)


def wait_for(what, condition, timeout=60.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        pump(0)
        try:
            value = condition()
            if value:
                return value
        except Exception:
            pass
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def find(root, role, name):
    def matches(acc):
        return acc is not None and acc.getRoleName() == role and acc.name == name
    return pyatspi.findDescendant(root, matches, True)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def editable_child(combo):
    return pyatspi.findDescendant(combo, lambda a: a is not None and a.getRoleName() == "text")


def enabled(acc):
    return acc.getState().contains(pyatspi.STATE_ENABLED)


def press(button):
    button.queryAction().doAction(0)


def read_device(fd, count, timeout=5.0):
    data = b""
    deadline = time.time() + timeout
    while len(data) < count and time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            data += os.read(fd, 4096)
    return data


def log_to_file(app, window, master, status):
    """Ticks "Log to file", picks a new file through the dialog and checks that the file holds
    the capture so far and then the lines that follow; unticking ends the log."""
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "board.log")
    box = find(window, "check box", "Log to file")
    assert box is not None, "no Log to file box"
    assert not box.getState().contains(pyatspi.STATE_CHECKED)
    press(box)
    dialog = wait_for("the file dialog", lambda: find(app, "dialog", "Log to file"))
    name = wait_for("the file name field", lambda: pyatspi.findDescendant(
        dialog, lambda a: a is not None and a.getRoleName() == "text" and
        a.name.startswith("File name")))
    name.queryEditableText().setTextContents(path)
    press(find(dialog, "push button", "Save"))
    wait_for("logging", lambda: text_of(status) == "Logging to board.log")
    assert box.getState().contains(pyatspi.STATE_CHECKED)
    assert path in box.description, box.description

    def file_bytes():
        with open(path, "rb") as f:
            return f.read()

    # What was captured before the log started comes first, then each new line.
    wait_for("the capture in the file",
             lambda: file_bytes().startswith(b"0>hello\r\n0>world\r\n"), timeout=10)
    os.write(master, b"logged line\n")
    wait_for("the new line in the file", lambda: file_bytes().endswith(b">logged line\r\n"),
             timeout=10)
    press(box)
    wait_for("the box unticked", lambda: not box.getState().contains(pyatspi.STATE_CHECKED))
    os.write(master, b"not logged\n")
    pump(0.5)
    assert file_bytes().endswith(b">logged line\r\n"), file_bytes()[-40:]
    os.remove(path)
    os.rmdir(folder)


def main():
    master, slave = os.openpty()
    tty.setraw(slave)
    slave_path = os.ttyname(slave)
    env = {**os.environ, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
           "QT_QPA_PLATFORM": "xcb"}
    # The registry must answer before the program starts: a program that finds no
    # accessibility bus at start-up never joins the tree.
    desktop = wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0))
    desktop.childCount
    proc = subprocess.Popen([sys.argv[1]], env=env)
    try:
        app = wait_for("the program in the accessibility tree",
                       lambda: next((a for a in desktop if a is not None and a.name == APP_TITLE),
                                    None))
        window = wait_for("the window", lambda: find(app, "filler", APP_TITLE))

        port = editable_child(find(window, "combo box", "Port Name"))
        baud = editable_child(find(window, "combo box", "Baud Rate"))
        status = find(window, "text", "Status line")
        progress = find(window, "progress bar", "Status")
        received = find(window, "text", "Received lines")
        send_text = find(window, "text", "Send text")
        open_button = find(window, "push button", "Open Port")
        close_button = find(window, "push button", "Close Port")
        send_button = find(window, "push button", "Send")
        switch = find(window, "push button", "Recive OFF")

        # Nothing chosen yet: the status line asks for the settings.
        press(open_button)
        wait_for("the settings message", lambda: text_of(status) == "Please select port setting")

        port.queryEditableText().setTextContents(slave_path)
        baud.queryEditableText().setTextContents("115200")
        press(open_button)
        wait_for("the open state", lambda: progress.queryValue().currentValue == 100)
        press(switch)
        wait_for("receiving on", lambda: switch.name == "Recive ON")

        # Each new line is announced: its text inserted at the top of the received lines.
        inserted = []

        def on_insert(event):
            if event.source is not None and event.source.name == "Received lines":
                inserted.append((event.detail1, event.any_data))

        pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
        # The program learns of the listener through the registry.
        pump(2.0)
        os.write(master, b"hello\nwor")
        os.write(master, b"ld\n")
        wait_for("two received lines", lambda: text_of(received) == "0>world\r\n0>hello\r\n")
        wait_for("two lines announced",
                 lambda: inserted == [(0, "0>hello\r\n"), (0, "0>world\r\n")], timeout=10)
        pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")

        # ---- Added parts: each a self-contained function, port open and receiving ----
        log_to_file(app, window, master, status)
        # ---- End of added parts ----

        send_text.queryEditableText().setTextContents("AT+PING")
        press(send_button)
        got = read_device(master, 8)
        assert got == b"AT+PING\n", got
        wait_for("the send box emptied", lambda: text_of(send_text) == "")

        press(close_button)
        wait_for("the closed state", lambda: progress.queryValue().currentValue == 0)
        wait_for("receiving off", lambda: switch.name == "Recive OFF")

        # The device goes away while the port is open, and comes back: it is opened by its
        # stable name, a link, as /dev/serial/by-id gives one.
        by_id = tempfile.mkdtemp()
        link = os.path.join(by_id, "usb-Test_Board-if00")
        os.symlink(slave_path, link)
        port.queryEditableText().setTextContents(link)
        press(open_button)
        wait_for("the open state again", lambda: progress.queryValue().currentValue == 100)
        press(switch)
        wait_for("receiving on again", lambda: switch.name == "Recive ON")
        os.remove(link)
        os.close(master)
        os.close(slave)
        wait_for("the lost port", lambda: text_of(status) == "Port lost")
        wait_for("the waiting state", lambda: progress.queryValue().currentValue == 0)
        assert enabled(close_button) and not enabled(open_button), "waiting: only Close Port"
        assert not enabled(send_button) and not enabled(switch), "waiting: no send, no switch"
        assert switch.name == "Recive ON", switch.name

        master, slave = os.openpty()
        tty.setraw(slave)
        os.symlink(os.ttyname(slave), link)
        wait_for("the port back", lambda: text_of(status) == "Port reopened")
        wait_for("the open state after the return",
                 lambda: progress.queryValue().currentValue == 100)
        assert enabled(send_button) and enabled(switch) and switch.name == "Recive ON"
        os.write(master, b"back\n")
        wait_for("the line after the return",
                 lambda: text_of(received).split("\r\n")[0].endswith(">back"))

        # Closed while it waits for the device.
        os.remove(link)
        os.close(master)
        os.close(slave)
        wait_for("the lost port again", lambda: text_of(status) == "Port lost")
        os.rmdir(by_id)

        code = close_window(proc, APP_TITLE)
        assert code == 0, f"exit code {code}"
        print("driven through the accessibility tree: open, receive, send, close, port lost, "
              "port back, closed while waiting; log to file")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
