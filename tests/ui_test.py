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


# --- The send box's keys and the send's line ending, steps that stand alone -----------------

def press_key(name, modifier=None):
    """Types one key, with a modifier held, as the keyboard would: through the registry."""
    from Xlib import XK
    from Xlib.display import Display
    display = Display()
    code = display.keysym_to_keycode(XK.string_to_keysym(name))
    held = display.keysym_to_keycode(XK.string_to_keysym(modifier)) if modifier else None
    display.close()
    if held:
        pyatspi.Registry.generateKeyboardEvent(held, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESSRELEASE)
    if held:
        pyatspi.Registry.generateKeyboardEvent(held, None, pyatspi.KEY_RELEASE)
    pump(0.2)


def give_keyboard_to(title):
    """Gives the keyboard to the program's window, as a click on it would: there is no window
    manager to do it."""
    from Xlib import X
    from Xlib.display import Display
    display = Display()
    try:
        def search(win):
            try:
                if win.get_wm_name() == title:
                    return win
                for child in win.query_tree().children:
                    found = search(child)
                    if found:
                        return found
            except Exception:
                pass
            return None
        target = search(display.screen().root)
        assert target is not None, "no window named " + title
        target.set_input_focus(X.RevertToParent, X.CurrentTime)
        display.sync()
    finally:
        display.close()
    pump(0.5)


def labelled(root, role, label):
    """The control of `role` that the label named `label` names (a list's name is its value)."""
    def matches(acc):
        if acc is None or acc.getRoleName() != role:
            return False
        for relation in acc.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and any(
                    relation.getTarget(i).name == label for i in range(relation.getNTargets())):
                return True
        return False
    return pyatspi.findDescendant(root, matches, True)


def send_crlf_with_ctrl_enter(window, master):
    """The port is open: a command sent with CR LF by Ctrl+Enter, Enter still a new line."""
    line_end = labelled(window, "combo box", "Line end")
    send_text = find(window, "text", "Send text")
    assert line_end.name == "LF", line_end.name
    # A list takes no focus from the registry: Tab reaches it from the send box, past Send.
    give_keyboard_to(APP_TITLE)
    send_text.queryComponent().grabFocus()
    wait_for("the send box focused",
             lambda: send_text.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
    press_key("Tab")
    press_key("Tab")
    wait_for("the line end list focused",
             lambda: line_end.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
    while line_end.name != "CR LF":
        press_key("Down")
        assert line_end.name != "none", "CR LF passed by"
    send_text.queryComponent().grabFocus()
    wait_for("the send box focused",
             lambda: send_text.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
    send_text.queryEditableText().setTextContents("AT")
    send_text.queryText().setCaretOffset(2)
    press_key("Return")
    for key in "ATI":
        press_key(key, "Shift_L")
    assert text_of(send_text) == "AT\nATI", repr(text_of(send_text))
    press_key("Return", "Control_L")
    got = read_device(master, 9)
    assert got == b"AT\r\nATI\r\n", got
    wait_for("the send box emptied after Ctrl+Enter", lambda: text_of(send_text) == "")


def bring_back_last_command(window, master):
    """After a send, Up in the empty send box brings the last command back; it goes again."""
    send_text = find(window, "text", "Send text")
    give_keyboard_to(APP_TITLE)
    send_text.queryComponent().grabFocus()
    wait_for("the send box focused",
             lambda: send_text.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
    send_text.queryEditableText().setTextContents("AT+GMR")
    press_key("Return", "Control_L")
    got = read_device(master, 8)
    assert got == b"AT+GMR\r\n", got
    wait_for("the send box emptied", lambda: text_of(send_text) == "")
    wait_for("the send box enabled", lambda: enabled(send_text), timeout=10)
    press_key("Up")
    wait_for("the last command back", lambda: text_of(send_text) == "AT+GMR", timeout=10)
    press_key("Return", "Control_L")
    # The keyboard came back to the box by itself after the send.
    got = read_device(master, 8)
    assert got == b"AT+GMR\r\n", got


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

        send_text.queryEditableText().setTextContents("AT+PING")
        press(send_button)
        got = read_device(master, 8)
        assert got == b"AT+PING\n", got
        wait_for("the send box emptied", lambda: text_of(send_text) == "")

        # --- Steps that stand alone, each with the port open on `master` ---------------------
        send_crlf_with_ctrl_enter(window, master)
        bring_back_last_command(window, master)
        # --- End of the steps that stand alone ----------------------------------------------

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
              "port back, closed while waiting")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
