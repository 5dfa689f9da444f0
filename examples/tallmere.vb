#!/usr/bin/env python3
"""tallmere.vb: a sample host application.

It stands in for the device's interpreted program: it loads QUILLON.dll,
Dorvik.dll and ZUVAK.dll by file name from its own folder and calls their
exports by name, one call at a time from one thread, and prints what a user
would see. The store it works on is CE_STORE (the demo makes a fresh one).

When DEMO_STATUS names a file (a FIFO made by the demo runner), the exit
status is written there at the end, so that whoever started the launcher can
wait for this program.
"""

import codecs
import ctypes
import os
import select
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "out")
NUMBER = "0123456789"


def device_path(path):
    """A Linux path in the device's form ("\\" separated)."""
    return os.path.abspath(path).replace("/", "\\")


class Host:
    """The three libraries, loaded by file name, and the string conventions."""

    def __init__(self):
        self.oleaut = ctypes.CDLL(os.path.join(HERE, "libcecore.so"))
        self.oleaut.SysFreeString.argtypes = [ctypes.c_void_p]
        self.mail = self._load("QUILLON.dll")
        self.dorvik = self._load("Dorvik.dll")
        self.zuvak = self._load("ZUVAK.dll")

    @staticmethod
    def _load(name):
        return ctypes.CDLL(os.path.join(HERE, name))

    @staticmethod
    def text(value):
        """A zero-terminated UTF-16 argument."""
        return ctypes.create_string_buffer(value.encode("utf-16-le") + b"\0\0")

    def take(self, bstr):
        """Reads a BSTR result and frees it, as its owner must."""
        if not bstr:
            return None
        length = ctypes.c_uint32.from_address(bstr - 4).value
        # The codec's own function, as bytes.decode would call it (final: a
        # cut surrogate pair is replaced too): bytes.decode looks the codec
        # up by name at every call, five times a short text's decoding.
        value = codecs.utf_16_le_decode(ctypes.string_at(bstr, length), "replace", True)[0]
        self.oleaut.SysFreeString(bstr)
        return value

    def call(self, library, name, *args, text_result=False):
        function = getattr(library, name)
        function.restype = ctypes.c_void_p if text_result else ctypes.c_int32
        result = function(*args)
        return self.take(result) if text_result else result

    def qn(self, name, *args):
        return self.call(self.mail, "QN_" + name, *args)

    def qn_text(self, name, *args):
        return self.call(self.mail, "QN_" + name, *args, text_result=True)

    def field(self, name):
        return self.qn_text("GetFieldValue", self.text(name))


def heading(title):
    print()
    print(f"== {title} " + "=" * max(0, 60 - len(title)))


def show_folder(host, name):
    """Lists the folder named in FolderNameMap; returns the subjects."""
    if not host.qn("OpenFolder", host.text(name)):
        print(f"  (cannot open {name})")
        return []
    subjects = []
    if not host.qn("GetFirstMessage"):
        print("  (empty)")
        return subjects
    while True:
        flags = int(host.field("Flags") or "0")
        read = "read  " if flags & 1 else "UNREAD"
        clip = "@" if host.field("AttachmentCount") == "1" else " "
        sender = host.field("FromName")
        subject = host.field("Subject")
        subjects.append(subject)
        print(f"  {host.field('ID'):>2} {read} {clip} {host.field('Date'):<20} {sender[:22]:<22} {subject}")
        if not host.qn("GetNextMessage"):
            return subjects


def session(host):
    heading("Log on")
    print("  filter flags:", host.qn("SetFilterFlags", 4095))
    print("  QN_MailLogin ->", host.qn("MailLogin"), "  logged in:", host.qn("blnLoggedIn"))

    heading("Message stores")
    index = 0
    while True:
        name = host.qn_text("GetStoreName", index)
        if not name:
            break
        print(f"  [{index}] {name}")
        index += 1

    heading("Folder tree")
    position, parent = ctypes.c_int32(), ctypes.c_int32()
    children = {}
    while True:
        name = host.qn_text("EnumFolders", ctypes.byref(position), ctypes.byref(parent))
        if not name and position.value == 0:
            break
        children.setdefault(parent.value, []).append((position.value, name))

    def draw(parent_position, depth):
        for folder_position, folder_name in children.get(parent_position, []):
            print(f"  {'    ' * depth}{folder_name}   (position {folder_position}, parent {parent_position})")
            draw(folder_position, depth + 1)

    draw(0, 0)

    heading("Inbox")
    show_folder(host, "Inbox")

    heading("A message with attachments")
    host.qn("OpenFolder", host.text("Inbox"))
    host.qn("GetFirstMessage")
    while host.field("AttachmentCount") != "1":
        if not host.qn("GetNextMessage"):
            print("  (no message with attachments)")
            return 1
    for name in ("ID", "From", "FromName", "To", "CC", "Subject", "Date", "Flags"):
        print(f"  {name + ':':<10} {host.field(name)}")
    print("  Body:")
    for line in host.field("Body").splitlines():
        print("    " + line)
    replied_to = host.field("From")
    subject = host.field("Subject")

    heading("Attachments saved")
    os.makedirs(OUT_DIR, exist_ok=True)
    names = host.qn_text("GetAttachment", 0, host.text(device_path(OUT_DIR)))
    print("  names:", names)
    for name in sorted(os.listdir(OUT_DIR)):
        print(f"  {os.path.join('out', name)}: {os.path.getsize(os.path.join(OUT_DIR, name))} bytes")
    host.qn("SetReadFlag", 1)

    heading("Reply with an attachment, submitted")
    notes = os.path.join(HERE, "reply-notes.txt")
    sent = host.qn("SendEMail", host.text(replied_to), host.text(""), host.text(""),
                   host.text("Re: " + subject), host.text("Thank you, the tables arrived.\r\nSam"),
                   host.text(device_path(notes)), host.text(""))
    print("  QN_SendEMail ->", sent)
    heading("Outbox")
    show_folder(host, "Outbox")

    heading("A draft left in Drafts")
    drafted = host.qn("CreateMessage", host.text("grace@example.net"), host.text(""), host.text(""),
                      host.text("Photos from the trip"), host.text("Draft: pick the best ten."),
                      host.text(""), host.text(""), host.text("Drafts"))
    print("  QN_CreateMessage ->", drafted)
    show_folder(host, "Drafts")

    heading("A message moved to Deleted")
    host.qn("OpenFolder", host.text("Inbox"))
    host.qn("GetFirstMessage")
    moved_subject = host.field("Subject")
    print(f"  moving \"{moved_subject}\" ->", host.qn("MoveMessage", 1, host.text("Deleted")))
    show_folder(host, "Deleted")

    heading("A deliberate failure")
    print("  QN_OpenMessageStore(\"No such store\") ->", host.qn("OpenMessageStore", host.text("No such store")))
    print("  error text:", host.qn_text("GetMailErrorDescription"))
    print("  back to the default store ->", host.qn("OpenMessageStore", host.text("")))

    heading(f"DTMF tones of {NUMBER}")
    for digit in NUMBER:
        host.call(host.dorvik, "DTMFDial", int(digit))
    print(f"  played {len(NUMBER)} tones")

    heading("Dialing over a pseudo-terminal pair")
    received = dial(host, NUMBER)
    print("  the far end received:", " ".join(f"{b:02X}" for b in received), f"({received!r})")

    heading("File length and battery")
    print(f"  FileLenC(reply-notes.txt) -> {host.call(host.dorvik, 'FileLenC', host.text(device_path(notes)))}")
    print(f"  FileLenC(missing) -> {host.call(host.dorvik, 'FileLenC', host.text(device_path('/nonexistent')))}")
    for selector, name in ((3, "battery percent"), (25, "voltage mV"), (45, "temperature 0.1 C"), (53, "chemistry")):
        value = host.call(host.dorvik, "GetSystemPowerStatusEx3", selector) & 0xFFFFFFFF
        print(f"  {name:<18} {value}")

    heading("Opening a document through the shell")
    document = os.path.join(OUT_DIR, sorted(os.listdir(OUT_DIR))[0])
    print(f"  zuvaK({os.path.relpath(document, HERE)}) ->", host.call(host.zuvak, "zuvaK", host.text(device_path(document))))
    if os.environ.get("CE_SHELL") == "record":
        print("  (no desktop: the shell recorded the request instead of opening it)")

    heading("Log off")
    print("  QN_MailLogout ->", host.qn("MailLogout"), "  logged in:", host.qn("blnLoggedIn"))
    return 0


def dial(host, number):
    """Dials through the slave side of a pty; returns what the master read."""
    master, slave = os.openpty()
    port = device_path(os.ttyname(slave))
    received = bytearray()
    done = threading.Event()

    def far_end():
        while not done.is_set():
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 256)
                except OSError:
                    break
                received.extend(chunk)
                if chunk.endswith(b"\r\n"):
                    os.write(master, b"OK\r\n")

    reader = threading.Thread(target=far_end)
    reader.start()
    host.call(host.dorvik, "IRDial", host.text(number), host.text(port), 0)
    done.set()
    reader.join()
    os.close(master)
    os.close(slave)
    return bytes(received)


def main():
    os.environ.setdefault("CE_MESSAGEBOX", "auto")
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        os.environ["CE_SHELL"] = "record"
    status = 1
    try:
        status = session(Host())
    finally:
        sys.stdout.flush()
        if os.environ.get("DEMO_STATUS"):
            with open(os.environ["DEMO_STATUS"], "w") as out:
                out.write(f"{status}\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
