#!/usr/bin/env python3
"""quillon_host_bench: the whole host path, timed from a Python host.

Generates a Maildir of 10,000 plain-text messages (1-2 KB each, the same on
every run), imports it with `mailstore import` into a fresh store, then in
this one process:

- reads From, Subject and Date of every message through QUILLON.dll's
  exports, called with ctypes as examples/tallmere.vb calls them, each BSTR
  read and freed with SysFreeString;
- reads the same three headers from the Maildir with Python's own `mailbox`
  and `email`: each file parsed with email.message_from_binary_file and its
  default policy, compat32, the cheapest of the stock ways (as cheap as
  iterating the mailbox; email.policy.default costs about ten times more);
- times the host's own share: the walk's four export calls a message made
  on the trivial QN_blnLoggedIn, and BSTRs of the same texts made with
  SysAllocString, read and freed (a little more than the host's part, by
  the making);
- repeats the two reads, in turn, PAIRS times: the first pair is what a
  host's first read in a process costs (cold caches, fresh memory on both
  sides); the median of the pairs' ratios is steady, as this machine's speed
  drifts between runs, and the goal is judged on it;
- times QN_GetFirstMessage on a 40,000-message Inbox (the Maildir and three
  more generated alike from other seeds, since an import leaves out the
  messages a folder already holds), its first call and its second.

Every time is taken inside the process, after the imports and the libraries'
load. Run by hand: build/bench/quillon_host_bench [WORK_DIR]
(a temporary folder unless given; a given one is kept, and a later run over
it reuses its Maildir and stores).
"""

import ctypes
import email
import importlib.machinery
import importlib.util
import email.utils
import mailbox
import os
import random
import resource
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone

BENCH = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.normpath(os.path.join(BENCH, "..", "bin"))
MESSAGES = 10_000
COPIES = 4
FIELD_RATIO_GOAL = 6.0
PAIRS = 5
FIRST_MESSAGE_GOAL_S = 1.5

FIRST = ["Ann", "Bob", "Carla", "Dmitri", "Eve", "Farid", "Greta", "Hiro", "Ines", "Jonas",
         "Kemal", "Lena", "Marek", "Nora", "Omar", "Pia", "Quentin", "Rosa", "Sven", "Tara"]
LAST = ["Adler", "Brandt", "Castillo", "Dubois", "Eriksen", "Fischer", "Garcia", "Horvat",
        "Ivanova", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Novak", "Okafor", "Petrov"]
DOMAINS = ["example.org", "example.com", "example.net", "mail.example.de", "lists.example.io"]
WORDS = ["meeting", "report", "lunch", "project", "budget", "draft", "review", "status",
         "update", "invoice", "travel", "plan", "quarter", "release", "schedule", "notes",
         "agenda", "figures", "contract", "offsite", "hiring", "roadmap", "survey", "backup"]
ZONES = [timezone(timedelta(minutes=minutes)) for minutes in (0, 60, 120, -300, -480, 330, 540)]


def person(rng):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    return f"{first} {last} <{first.lower()}.{last.lower()}@{rng.choice(DOMAINS)}>"


def message(rng, n):
    """Message n: ASCII headers and a plain-text body, 1 to 2 KB in all."""
    subject = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 6))).capitalize()
    if n % 7 == 0:
        subject = "Re: " + subject
    sent = datetime(rng.randint(2019, 2024), rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                    rng.randint(0, 59), rng.randint(0, 59), tzinfo=rng.choice(ZONES))
    headers = [
        f"From: {person(rng)}",
        "To: " + ", ".join(person(rng) for _ in range(rng.randint(1, 3))),
        f"Subject: {subject} #{n}",
        f"Date: {email.utils.format_datetime(sent)}",
        f"Message-ID: <{n}.{rng.randint(0, 1 << 30)}@bench.example>",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=us-ascii",
    ]
    if rng.random() < 0.3:
        headers.insert(2, f"Cc: {person(rng)}")
    text = "\n".join(headers) + "\n\n"
    target = rng.randint(1024, 1990)
    line = []
    while len(text) < target - 8:
        line.append(rng.choice(WORDS))
        if len(line) == 10 or len(text) + len(" ".join(line)) >= target - 10:
            text += " ".join(line) + ".\n"
            line = []
    return (text + "Regards\n").encode("ascii")


def write_maildir(path, seed=20240517):
    """The Maildir: four in five messages read (cur/, flag S), the rest in new/."""
    rng = random.Random(seed)
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(path, sub))
    for n in range(MESSAGES):
        name = f"1700000000.M{n:05d}P1.bench"
        target = os.path.join(path, "new", name) if n % 5 == 4 else os.path.join(path, "cur", name + ":2,S")
        with open(target, "wb") as out:
            out.write(message(rng, n))


def mailstore(store, *args):
    done = subprocess.run([os.path.join(BIN, "mailstore"), "--store", store, *args],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"mailstore {args[0]} failed:\n{done.stdout}{done.stderr}")


def make_store(path, maildirs):
    mailstore(path, "init")
    mailstore(path, "import", *maildirs)


def load_sample_host():
    """examples/tallmere.vb, copied beside this script, as a module: its Host
    class holds the string conventions the benchmark uses."""
    path = os.path.join(BENCH, "tallmere.vb")
    loader = importlib.machinery.SourceFileLoader("tallmere", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("tallmere", loader))
    loader.exec_module(module)
    return module


class Host(load_sample_host().Host):
    """The sample host's text arguments and BSTR results, over the built
    libraries; only the mail library's exports are needed."""

    def __init__(self):
        self.oleaut = ctypes.CDLL(os.path.join(BIN, "libcecore.so"))
        self.oleaut.SysFreeString.argtypes = [ctypes.c_void_p]
        self.oleaut.SysAllocString.argtypes = [ctypes.c_char_p]
        self.oleaut.SysAllocString.restype = ctypes.c_void_p
        self.mail = ctypes.CDLL(os.path.join(BIN, "QUILLON.dll"))
        self.mail.QN_GetFieldValue.restype = ctypes.c_void_p
        for name in ("SetFilterFlags", "MailLogin", "MailLogout", "OpenFolder", "GetFirstMessage",
                     "GetNextMessage", "blnLoggedIn"):
            getattr(self.mail, "QN_" + name).restype = ctypes.c_int32

    def log_on(self, store):
        """A session on `store`, the Inbox open, every message accepted."""
        self.mail.QN_MailLogout()
        os.environ["CE_STORE"] = store
        self.mail.QN_SetFilterFlags(4095)
        if self.mail.QN_MailLogin() != 1 or self.mail.QN_OpenFolder(self.text("Inbox")) != 1:
            sys.exit(f"cannot log on to {store} and open the Inbox")


def read_through_exports(host):
    """(seconds for the first message, seconds in all, [(From, Subject, Date)])."""
    field, next_message, take = host.mail.QN_GetFieldValue, host.mail.QN_GetNextMessage, host.take
    sender, subject, date = (host.text(name) for name in ("From", "Subject", "Date"))
    rows = []
    start = time.perf_counter()
    found = host.mail.QN_GetFirstMessage()
    listed = time.perf_counter()
    while found:
        rows.append((take(field(sender)), take(field(subject)), take(field(date))))
        found = next_message()
    return listed - start, time.perf_counter() - start, rows


def read_through_python(path):
    """(seconds, [(From, Subject, Date)]) with mailbox and email's compat32 parser."""
    rows = []
    start = time.perf_counter()
    box = mailbox.Maildir(path, factory=None, create=False)
    for key in box.iterkeys():
        with box.get_file(key) as file:
            parsed = email.message_from_binary_file(file)
        rows.append((parsed["From"], parsed["Subject"], parsed["Date"]))
    return time.perf_counter() - start, rows


def host_share(host, rows):
    """Seconds of the walk's ctypes calls and BSTR handling with no mail work:
    per message four calls of QN_blnLoggedIn (three fields and the step to the
    next message) and three BSTRs of the read texts made, read and freed."""
    call, make, take = host.mail.QN_blnLoggedIn, host.oleaut.SysAllocString, host.take
    texts = [tuple(value.encode("utf-16-le") + b"\0\0" for value in row) for row in rows]
    copies = []
    start = time.perf_counter()
    for sender, subject, date in texts:
        call()
        call()
        call()
        copies.append((take(make(sender)), take(make(subject)), take(make(date))))
        call()
    return time.perf_counter() - start


def time_first_message(host):
    """(seconds, page faults) of each of two QN_GetFirstMessage calls in a row."""
    calls = []
    for _ in range(2):
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        start = time.perf_counter()
        if host.mail.QN_GetFirstMessage() != 1:
            sys.exit("QN_GetFirstMessage found no message")
        seconds = time.perf_counter() - start
        calls.append((seconds, resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults))
    return calls


def verdict(met):
    return "met" if met else "MISSED"


def run(work):
    maildir, fields_store, large_store = (os.path.join(work, name)
                                          for name in ("Maildir", "fields.db", "large.db"))
    if os.path.exists(large_store):
        print(f"reusing the Maildir and stores in {work}")
    else:
        print(f"generating {MESSAGES:,} messages in {maildir}, importing them", flush=True)
        others = [f"{maildir}-{copy}" for copy in range(1, COPIES)]
        write_maildir(maildir)
        for copy, other in enumerate(others, start=1):
            write_maildir(other, seed=20240517 + copy)
        make_store(fields_store, [maildir])
        make_store(large_store, [maildir, *others])

    host = Host()
    host.log_on(fields_store)
    pairs = []
    for _ in range(PAIRS):
        listed_s, exports_s, export_rows = read_through_exports(host)
        python_s, python_rows = read_through_python(maildir)
        if len(export_rows) != MESSAGES or len(python_rows) != MESSAGES:
            sys.exit(f"read {len(export_rows)} messages through the exports, {len(python_rows)} with Python")
        if sorted(row[1] for row in export_rows) != sorted(row[1] for row in python_rows):
            sys.exit("the exports and Python read different subjects")
        pairs.append((python_s / exports_s, exports_s, listed_s, python_s))
    share_s = host_share(host, export_rows)

    print(f"\nFrom, Subject, Date of {MESSAGES:,} messages, in this process, net of interpreter start")
    first_ratio, exports_s, listed_s, python_s = pairs[0]
    print("  the first pair:")
    print(f"    through the exports:     {exports_s * 1e3:8.1f} ms (of which QN_GetFirstMessage {listed_s * 1e3:.1f} ms)")
    print(f"    Python mailbox + email:  {python_s * 1e3:8.1f} ms (email.message_from_binary_file, compat32)")
    print(f"    exports faster by:       {first_ratio:8.1f}x")
    ratio, exports_s, listed_s, python_s = sorted(pairs)[len(pairs) // 2]
    print(f"  the median of {PAIRS} pairs, run in turn (ratios "
          f"{', '.join(f'{pair[0]:.1f}x' for pair in pairs)}):")
    print(f"    through the exports:     {exports_s * 1e3:8.1f} ms (of which QN_GetFirstMessage {listed_s * 1e3:.1f} ms)")
    print(f"    Python mailbox + email:  {python_s * 1e3:8.1f} ms")
    print(f"    exports faster by:       {ratio:8.1f}x   goal at least {FIELD_RATIO_GOAL:.0f}x: {verdict(ratio >= FIELD_RATIO_GOAL)}")
    print(f"  the host's own share:      {share_s * 1e3:8.1f} ms ({share_s / exports_s:.0%} of the median pair's exports: "
          f"{4 * MESSAGES:,} trivial calls, {3 * MESSAGES:,} BSTRs made, read and freed)")
    print(f"  the exports beyond it:     {(exports_s - share_s) * 1e3:8.1f} ms")

    host.log_on(large_store)
    (first_s, first_faults), (second_s, second_faults) = time_first_message(host)
    listed = 1 + sum(1 for _ in iter(host.mail.QN_GetNextMessage, 0))
    if listed != COPIES * MESSAGES:
        sys.exit(f"the large Inbox lists {listed:,} messages")
    print(f"\nQN_GetFirstMessage on {COPIES * MESSAGES:,} messages (goal: at most {FIRST_MESSAGE_GOAL_S} s, "
          "the first call as fast as the second)")
    print(f"  first call:  {first_s * 1e3:8.1f} ms, {first_faults:9,} page faults: "
          f"{verdict(first_s <= FIRST_MESSAGE_GOAL_S)}")
    print(f"  second call: {second_s * 1e3:8.1f} ms, {second_faults:9,} page faults: "
          f"{verdict(second_s <= FIRST_MESSAGE_GOAL_S)}  (first / second: {first_s / second_s:.2f})")
    host.mail.QN_MailLogout()


def main():
    if len(sys.argv) > 1:
        os.makedirs(sys.argv[1], exist_ok=True)
        run(sys.argv[1])
    else:
        with tempfile.TemporaryDirectory(prefix="quillon_host_bench.") as work:
            run(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
