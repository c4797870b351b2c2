"""Drives the real program through its accessibility tree, as a user of assistive technology
would, with a pseudo-terminal playing the serial device."""
import os
import re
import select
import subprocess
import sys
import tempfile
import time
import tty

import pyatspi
from gi.repository import GLib
from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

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


# ---- input through the X server (XTest), as a keyboard and a mouse give it ----

def keys(*names):
    """Presses the named keys together (e.g. "Control_L", "v") and lets them go."""
    d = xdisplay.Display()
    codes = [d.keysym_to_keycode(XK.string_to_keysym(name)) for name in names]
    for code in codes:
        xtest.fake_input(d, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
    d.close()
    pump(0.2)


def click(acc, button=1):
    """Clicks the middle of an accessible object with the given mouse button."""
    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    d = xdisplay.Display()
    xtest.fake_input(d, X.MotionNotify, x=ext.x + ext.width // 2, y=ext.y + ext.height // 2)
    xtest.fake_input(d, X.ButtonPress, button)
    xtest.fake_input(d, X.ButtonRelease, button)
    d.sync()
    d.close()
    pump(0.3)


def alive(proc, what):
    pump(0.3)
    assert proc.poll() is None, f"the program died ({proc.returncode}) after {what}"


def context_paste(proc, box):
    """Opens the box's context menu with the right button and picks its Paste by its mnemonic,
    as a keyboard user does (the popup is not in the accessibility tree). A Paste that is not
    offered leaves the menu open: Escape closes it."""
    click(box, 3)
    keys("p")
    alive(proc, "the context menu's Paste")
    keys("Escape")
    alive(proc, "closing the context menu")


# ---- user steps, one self-contained function each; called in one place in main() ----

def paste_into_send_box(proc, app, send_text, send_button, master):
    """Pasting with nothing on the clipboard (nothing owns it under a fresh X server) leaves the
    send box as it was, by keyboard, context menu and middle button; the window goes on
    answering and sends. Text on the clipboard is pasted."""
    click(send_text)
    wait_for("the send box focused",
             lambda: send_text.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
    for _ in range(5):
        keys("Control_L", "v")
        alive(proc, "Ctrl+V with an empty clipboard")
    for _ in range(3):
        keys("Shift_L", "Insert")
        alive(proc, "Shift+Insert with an empty clipboard")
    for _ in range(3):
        click(send_text, 2)
        alive(proc, "the middle button with nothing selected")
    context_paste(proc, send_text)
    assert text_of(send_text) == "", repr(text_of(send_text))

    send_text.queryEditableText().setTextContents("AT+EMPTY")
    press(send_button)
    got = read_device(master, 9)
    assert got == b"AT+EMPTY\n", got
    wait_for("the send box emptied", lambda: text_of(send_text) == "")

    # Text the program itself put on the clipboard (cut from the box) comes back.
    send_text.queryEditableText().setTextContents("PASTE-ME")
    click(send_text)
    keys("Control_L", "a")
    keys("Control_L", "x")
    wait_for("the text cut", lambda: text_of(send_text) == "")
    keys("Control_L", "v")
    wait_for("the text pasted by Ctrl+V", lambda: text_of(send_text) == "PASTE-ME")
    keys("End")
    context_paste(proc, send_text)
    wait_for("the text pasted by the context menu",
             lambda: text_of(send_text) == "PASTE-MEPASTE-ME")
    press(send_button)
    got = read_device(master, 17)
    assert got == b"PASTE-MEPASTE-ME\n", got
    wait_for("the send box emptied", lambda: text_of(send_text) == "")


# ---- Reading the receive view: scroll, hold still, select, copy, find, the line in progress.

KEY_HOME, KEY_PAGE_DOWN, KEY_DOWN, KEY_ESCAPE = 0xFF50, 0xFF56, 0xFF54, 0xFF1B
KEY_SHIFT, KEY_CONTROL = 0xFFE1, 0xFFE3


def key(keysym, *modifiers):
    """Presses a key as the user would, through the X server, holding the modifiers (held by
    their key codes: a key symbol can only be pressed and released at once)."""
    from Xlib import display
    d = display.Display()
    codes = [d.keysym_to_keycode(m) for m in modifiers]
    main_code = d.keysym_to_keycode(keysym)
    d.close()
    for code in codes:
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(main_code, None, pyatspi.KEY_PRESSRELEASE)
    for code in reversed(codes):
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_RELEASE)
    pump(0.3)


def clipboard_text(timeout=5.0):
    """The clipboard's text, asked of its owner as any X client asks it."""
    from Xlib import X, Xatom, display
    d = display.Display()
    try:
        w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        clipboard = d.intern_atom("CLIPBOARD")
        utf8 = d.intern_atom("UTF8_STRING")
        target = d.intern_atom("READ_BACK")
        w.convert_selection(clipboard, utf8, target, X.CurrentTime)
        d.flush()
        deadline = time.time() + timeout
        while time.time() < deadline:
            while d.pending_events():
                event = d.next_event()
                if event.type == X.SelectionNotify:
                    if event.property == X.NONE:
                        return None
                    prop = w.get_full_property(target, X.AnyPropertyType)
                    return prop.value.decode("utf-8") if prop else None
            time.sleep(0.05)
        return None
    finally:
        d.close()


def wheel_down(acc):
    x, y, width, height = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b5c")
    pump(0.3)


def marker(window):
    return pyatspi.findDescendant(
        window, lambda a: a is not None and a.getRoleName() == "push button"
        and a.name.endswith("new lines") and a.getState().contains(pyatspi.STATE_SHOWING))


def read_the_view(window, master):
    """Port open, receiving: the reader scrolls back while lines arrive, comes back, selects
    with the keyboard, copies, finds a word, and reads the line in progress."""
    received = find(window, "text", "Received lines")
    lines = b"".join(b"log line %03d\n" % i for i in range(120))
    os.write(master, lines + b"esp32> ")
    wait_for("120 lines", lambda: re.match(r"\d+>log line 119\r\n", text_of(received)))
    # The prompt without a line end shows at once, and is read as the line in progress.
    wait_for("the line in progress",
             lambda: re.fullmatch(r"Line in progress: \d+>esp32> ", received.description))
    assert "esp32" not in text_of(received).split("\r\n")[0]

    # A click gives the view focus (and the window the keyboard).
    x, y, width, height = received.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height - 4, "b1c")
    wait_for("the view focused", lambda: received.getState().contains(pyatspi.STATE_FOCUSED))
    # Scrolled back with the wheel and a key, the view holds still and counts arriving lines.
    wheel_down(received)
    key(KEY_PAGE_DOWN)
    os.write(master, b"\nfresh 1\nfresh 2\n")
    shown = wait_for("the new-lines marker", lambda: marker(window))
    assert shown.name == "3 new lines", shown.name
    key(KEY_HOME)
    wait_for("the marker gone after Home", lambda: marker(window) is None)

    # The caret put at the start through the accessibility tree; Shift+Down selects from there
    # down one line, and Ctrl+C copies it, oldest first.
    text = received.queryText()
    text.setCaretOffset(0)
    wait_for("the caret at the start", lambda: text.caretOffset == 0 and text.getNSelections() == 0)
    key(KEY_DOWN, KEY_SHIFT)
    wait_for("a selection", lambda: text.getNSelections() == 1)
    start, end = text.getSelection(0)
    top = text_of(received).split("\r\n")[0]
    assert top.endswith(">fresh 2") and (start, end) == (0, len(top) + 2), (top, start, end)
    key(ord("c"), KEY_CONTROL)
    copied = []
    try:
        wait_for("the copied text",
                 lambda: copied.append(clipboard_text()) or copied[-1] == top + "\n",
                 timeout=15)
    except AssertionError:
        print("clipboard held:", copied[-3:], file=sys.stderr)
        raise

    # Ctrl+F opens the find field; what is typed is found and counted.
    key(ord("f"), KEY_CONTROL)
    field = wait_for("the find field", lambda: find(window, "text", "Find"))
    field.queryEditableText().setTextContents("LOG LINE 10")
    count = find(window, "label", "Matches")
    wait_for("the matches counted", lambda: count.description == "1 of 10")
    key(KEY_ESCAPE)
    wait_for("the find field closed",
             lambda: not field.getState().contains(pyatspi.STATE_SHOWING))


def read_a_frame_in_hex(window, master):
    """Port open, receiving: the reader ticks "Hex"; a binary frame without a line end comes
    back as a row of its own, read as drawn: its hex, a wider gap after the eighth byte, its
    text with dots for what is not printable. Unticked, the lines are there as they were."""
    received = find(window, "text", "Received lines")
    lines_before = text_of(received)
    hex_box = find(window, "check box", "Hex")
    press(hex_box)
    rows = wait_for("the hex view", lambda: find(window, "text", "Received bytes"))
    time.sleep(0.1)
    os.write(master, bytes.fromhex("010304002a0064fb9c"))
    wait_for("the frame's row",
             lambda: re.match(r"\d\d:\d\d:\d\d\.\d{3} +(\+\d+\.\d{3})? +"
                              r"01 03 04 00 2a 00 64 fb  9c +\.\.\.\.\*\.d\.\.\n",
                              text_of(rows)))
    press(hex_box)
    wait_for("the text view back",
             lambda: received.getState().contains(pyatspi.STATE_SHOWING))
    assert text_of(received) == lines_before, "switching views changed the received lines"
    # The frame's line ends, so the steps that follow start at a line's start.
    os.write(master, b"\n")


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


def console_mode_with_echo(window, master):
    """Console mode on: keys typed in the view go to the device as typed, a Backspace as DEL and
    Ctrl+C as ETX; the device echoes like a line editor, and its echo is drawn in the view."""
    received = find(window, "text", "Received lines")
    box = find(window, "check box", "Keys to device")
    assert box is not None, "no Keys to device box"
    assert not box.getState().contains(pyatspi.STATE_CHECKED)
    enter = {"LF": b"\n", "CR": b"\r", "CR LF": b"\r\n", "none": b"\r"}[
        labelled(window, "combo box", "Line end").name]
    os.write(master, b"=> ")
    give_keyboard_to(APP_TITLE)
    press(box)
    wait_for("console mode on", lambda: box.getState().contains(pyatspi.STATE_CHECKED))
    wait_for("the view focused", lambda: received.getState().contains(pyatspi.STATE_FOCUSED),
             timeout=10)
    got = b""

    def type_and_echo(*names):
        nonlocal got
        subprocess.run(["xdotool", "key", "--clearmodifiers", "+".join(names)], check=True)
        pump(0.1)
        data = read_device(master, 1, timeout=5.0)
        got += data
        for byte in data:
            if byte == 0x7F:
                os.write(master, b"\b \b")
            elif byte == 0x03:
                os.write(master, b"^C\r\n=> ")
            elif byte in (0x0D, 0x0A):
                if byte == enter[-1]:
                    os.write(master, b"\r\nunknown command\r\n=> ")
            else:
                os.write(master, bytes([byte]))

    for name in ["l", "x", "BackSpace", "s", "Return", "s", "l", "e", "e", "p"]:
        type_and_echo(name)
    type_and_echo("ctrl", "c")
    assert got == b"lx\x7fs" + enter + b"sleep\x03", got
    # The echo is drawn as a terminal shows it: the command as the device's line editor left it
    # (its "\b \b" took the x back), its answer, and the interrupted line.
    try:
        wait_for("the echo drawn", lambda: re.match(
            r"\d+>=> sleep\^C\r\n\d+>unknown command\r\n\d+>=> ls\r\n",
            text_of(received), re.S), timeout=15)
    except AssertionError:
        print("the view shows:", repr(text_of(received)[:200]), file=sys.stderr)
        raise
    wait_for("the new prompt in progress",
             lambda: re.fullmatch(r"Line in progress: \d+>=> ", received.description))
    press(box)
    wait_for("console mode off", lambda: not box.getState().contains(pyatspi.STATE_CHECKED))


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


def send_hex_frame(window, master, status):
    """Hex send: a frame typed as hex goes out as exactly its bytes; shown as sent, it is read
    back at the top of the received lines, marked."""
    hex_box = find(window, "check box", "Hex send")
    shown_box = find(window, "check box", "Show sent")
    received = find(window, "text", "Received lines")
    send_text = find(window, "text", "Send text")
    send_button = find(window, "push button", "Send")
    for box in (hex_box, shown_box):
        press(box)
        wait_for(f"{box.name} ticked", lambda b=box: b.getState().contains(pyatspi.STATE_CHECKED),
                 timeout=10)
    send_text.queryEditableText().setTextContents("01 03 00 0G")
    press(send_button)
    wait_for("the hex refused", lambda: text_of(status) == "Hex not valid: 'G' at 11", timeout=10)
    assert read_device(master, 1, timeout=0.5) == b""
    send_text.queryEditableText().setTextContents("01 03 00 00 00 0a c5 cd")
    press(send_button)
    got = read_device(master, 8)
    assert got == b"\x01\x03\x00\x00\x00\x0a\xc5\xcd", got
    wait_for("the send box emptied", lambda: text_of(send_text) == "")
    wait_for("the frame shown as sent",
             lambda: text_of(received).startswith("\u2192 \u2401\u2403\u2400\u2400\u2400\u240a"),
             timeout=10)
    for box in (hex_box, shown_box):
        press(box)
        wait_for(f"{box.name} unticked",
                 lambda b=box: not b.getState().contains(pyatspi.STATE_CHECKED), timeout=10)


def send_file_by_ymodem(window, app, master, status):
    """Send File...: a file picked by its path goes out by YMODEM to lrzsz's `rb`, a receiver
    that knows nothing of this program, on the device side; it arrives byte-identical."""
    import shutil
    import socket
    import threading
    assert shutil.which("rb"), "lrzsz's rb is not installed"
    sent_dir, received_dir = tempfile.mkdtemp(), tempfile.mkdtemp()
    path = os.path.join(sent_dir, "image.bin")
    data = os.urandom(20000)
    with open(path, "wb") as f:
        f.write(data)

    # rb talks through a socket whose bytes a thread carries to and from the master: lrzsz sets
    # and restores its terminal with a flush, which on the master would throw away its last
    # answer still on its way to the window.
    near, far = socket.socketpair()
    stop = threading.Event()

    def relay():
        while not stop.is_set():
            ready, _, _ = select.select([master, near], [], [], 0.02)
            for fd in ready:
                if fd is master:
                    chunk = os.read(master, 4096)
                    if chunk:
                        near.sendall(chunk)
                else:
                    chunk = near.recv(4096)
                    while chunk and not stop.is_set():
                        chunk = chunk[os.write(master, chunk):]

    carrier = threading.Thread(target=relay, daemon=True)
    carrier.start()
    receiver = subprocess.Popen(["rb", "-q"], stdin=far, stdout=far, cwd=received_dir)
    try:
        press(find(window, "push button", "Send File"))
        dialog = wait_for("the Send File window", lambda: find(app, "dialog", "Send File"))
        file_field = find(dialog, "text", "File")
        file_field.queryEditableText().setTextContents(path)
        # The way is picked by keyboard: a list takes no focus from the registry, so Tab
        # reaches it from the file field, past Browse; Down walks it. A list's accessible name
        # is its value: it is found as the dialog's only list.
        way = pyatspi.findDescendant(
            dialog, lambda a: a is not None and a.getRoleName() == "combo box")
        give_keyboard_to("Send File")
        file_field.queryComponent().grabFocus()
        wait_for("the file field focused",
                 lambda: file_field.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
        press_key("Tab")
        press_key("Tab")
        wait_for("the way list focused",
                 lambda: way.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
        # YMODEM is the last way: a Down too many under load stays on it.
        for _ in range(3):
            if way.name == "YMODEM":
                break
            press_key("Down")
        wait_for("YMODEM picked", lambda: way.name == "YMODEM", timeout=10)
        send = find(dialog, "push button", "Send file")
        wait_for("Send file enabled", lambda: enabled(send), timeout=10)
        press(send)
        wait_for("rb done", lambda: receiver.poll() is not None)
        assert receiver.returncode == 0, f"rb exited with {receiver.returncode}"
        wait_for("the status line's outcome", lambda: text_of(status) == "File sent")
        with open(os.path.join(received_dir, "image.bin"), "rb") as f:
            got = f.read()
        assert got == data, f"{len(got)} bytes arrived of {len(data)}, or others"
    finally:
        if receiver.poll() is None:
            receiver.kill()
            receiver.wait()
        stop.set()
        carrier.join()
        near.close()
        far.close()
        shutil.rmtree(sent_dir)
        shutil.rmtree(received_dir)


def terminal_answers_and_keys(window, master):
    """The Terminal box ticked: the device's prompt and its cursor question (ESC[6n) are answered
    with where the cursor is, and what is typed goes to the device."""
    box = find(window, "check box", "Terminal")
    keys_box = find(window, "check box", "Keys to device")
    assert box is not None, "no Terminal box"
    give_keyboard_to(APP_TITLE)
    press(box)
    wait_for("the terminal shown", lambda: box.getState().contains(pyatspi.STATE_CHECKED))
    wait_for("keys to the device", lambda: keys_box.getState().contains(pyatspi.STATE_CHECKED))
    view = pyatspi.findDescendant(
        window, lambda a: a is not None and a.name == "Terminal" and a.getRoleName() != "check box",
        True)
    assert view is not None, "no terminal view in the tree"
    read_device(master, 4096, timeout=0.5)
    # A cleared screen, a prompt, and the question a line editor asks before it draws.
    os.write(master, b"\x1b[2J\x1b[Hboard # \x1b[6n")
    got = read_device(master, 8, timeout=10)
    assert re.fullmatch(rb"\x1b\[1;9R", got), got
    view.queryComponent().grabFocus()
    wait_for("the terminal focused", lambda: view.getState().contains(pyatspi.STATE_FOCUSED),
             timeout=10)
    typed = b""
    for name in ["l", "s", "Return"]:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        typed += read_device(master, 1, timeout=5.0)
    assert typed == b"ls\r", typed
    press(box)
    wait_for("the lines shown again", lambda: not box.getState().contains(pyatspi.STATE_CHECKED))
    press(keys_box)
    wait_for("console mode off", lambda: not keys_box.getState().contains(pyatspi.STATE_CHECKED))


def close_by_title(title):
    """Asks the top-level window of that title to close, as a window manager would."""
    from Xlib import protocol
    d = xdisplay.Display()

    def search(root):
        for child in root.query_tree().children:
            try:
                if child.get_wm_name() == title:
                    return child
            except Exception:
                pass
            found = search(child)
            if found is not None:
                return found
        return None

    window = search(d.screen().root)
    assert window is not None, f"no window titled {title}"
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    window.send_event(protocol.event.ClientMessage(
        window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
    d.flush()


def plot_a_device(window, app, master):
    """Plot...: a device prints `t=<n> sin=<v>` lines; the plot window's legend names the two
    curves, and Save CSV writes a file that holds their values, a row a line."""
    import math
    import shutil
    press(find(window, "push button", "Plot"))
    plot = wait_for("the plot window", lambda: pyatspi.findDescendant(
        app, lambda a: a is not None and a.name == "Plot" and a.getRoleName() != "push button"))
    values = [(n, round(math.sin(n / 5), 4)) for n in range(30)]
    for n, v in values:
        os.write(master, b"t=%d sin=%.4f\r\n" % (n, v))
    wait_for("the two curves in the legend", lambda: find(plot, "check box", "t") is not None and
             find(plot, "check box", "sin") is not None, timeout=20)
    # The status under the plot, read as its text.
    wait_for("every line plotted", lambda: pyatspi.findDescendant(
        plot, lambda a: a is not None and a.getRoleName() == "label" and
        a.name.startswith("30 lines, 2 curves")), timeout=20)
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "sine.csv")
    try:
        press(find(plot, "push button", "Save CSV"))
        dialog = wait_for("the Save CSV dialog", lambda: find(app, "dialog", "Save CSV"))
        name = wait_for("the file name field", lambda: pyatspi.findDescendant(
            dialog, lambda a: a is not None and a.getRoleName() == "text" and
            a.name.startswith("File name")))
        name.queryEditableText().setTextContents(path)
        press(find(dialog, "push button", "Save"))
        wait_for("the CSV file", lambda: os.path.exists(path), timeout=20)
        with open(path) as f:
            rows = f.read().splitlines()
        assert rows[0] == "time,t,sin", rows[0]
        assert len(rows) == 31, len(rows)
        for (n, v), row in zip(values, rows[1:]):
            cells = row.split(",")
            assert int(cells[1]) == n and float(cells[2]) == v, row
        assert float(rows[1].split(",")[0]) == 0.0
    finally:
        shutil.rmtree(folder)
    close_by_title("Plot")
    wait_for("the plot window closed", lambda: pyatspi.findDescendant(
        app, lambda a: a is not None and a.name == "Plot" and a.getRoleName() != "push button")
        is None, timeout=20)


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

        # ---- further user steps, port open and receiving ----
        paste_into_send_box(proc, app, send_text, send_button, master)
        # ---- end of further user steps ----
        # ---- Added parts: each a self-contained function, port open and receiving ----
        log_to_file(app, window, master, status)
        # ---- End of added parts ----

        send_text.queryEditableText().setTextContents("AT+PING")
        press(send_button)
        got = read_device(master, 8)
        assert got == b"AT+PING\n", got
        wait_for("the send box emptied", lambda: text_of(send_text) == "")

        # ---- Steps of the features, each self-contained (port open, receiving).
        read_the_view(window, master)
        read_a_frame_in_hex(window, master)
        # ---- End of the feature steps.
        # --- Steps that stand alone, each with the port open on `master` ---------------------
        send_crlf_with_ctrl_enter(window, master)
        bring_back_last_command(window, master)
        send_hex_frame(window, master, status)
        console_mode_with_echo(window, master)
        send_file_by_ymodem(window, app, master, status)
        terminal_answers_and_keys(window, master)
        plot_a_device(window, app, master)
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
              "port back, closed while waiting; log to file; a file sent by YMODEM; a hex frame sent "
              "and shown; console mode; the terminal's answers and keys;"
              " a device plotted and its values saved as CSV")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
