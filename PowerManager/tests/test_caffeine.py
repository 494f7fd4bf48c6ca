#!/usr/bin/python3
"""zandrel-pm-caffeine end to end, on a private session bus of each test's own.

Every test starts a dbus-daemon listening in a temporary folder, puts the
stand-in power manager on it when the case wants one, runs the program with a
clean environment pointing at that bus only, and checks standard output,
standard error, the exit status and the calls the stand-in logged.

Needs CAFFEINE_PROGRAM and CAFFEINE_STAND_IN (paths of the built binaries).
Run one class with:  test_caffeine.py Words
"""

import contextlib
import dataclasses
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("CAFFEINE_PROGRAM", "")
STAND_IN = os.environ.get("CAFFEINE_STAND_IN", "")

NAME = "com.morvexworks.Zandrel.Caffeine"
OBJECT_PATH = "/com/morvexworks/Zandrel/Caffeine"
TIMEOUT = 15  # seconds for any one process; the program's own calls never wait this long

USAGE = b"Usage: zandrel-pm-caffeine [toggle|status|on|off]\n"
HINT = b"\nMake sure zandrel-pm is running!\n"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def read_line(stream, timeout):
    """One line from a pipe, or b"" when none comes in time."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return b""
        byte = os.read(stream.fileno(), 1)
        if not byte:
            return line
        line += byte
    return line


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait(TIMEOUT)
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()


def error_lines(name, message):
    return f"Error: {name}: {message}\n".encode() + HINT


def diagnostic(*steps, kind, message):
    text = "zandrel-pm-caffeine: error\n"
    text += "".join(f"  in {step}\n" for step in ("main",) + steps)
    return (text + f"{kind}: {message}\n").encode()


class BusTest(unittest.TestCase):
    """A private bus per test, and the means to run the program on it."""

    def run(self, result=None):
        # A passing run names none of its skips: a line each, a subtest's
        # with its name, for tools/dev to pick out of the CTest log.
        done = len(result.skipped) if result is not None else 0
        result = super().run(result)
        module = os.path.splitext(os.path.basename(__file__))[0]
        lines = [f"SKIPPED {test.id().replace('__main__', module, 1)}: {' '.join(why.split())}"
                 for test, why in result.skipped[done:]]
        if lines:
            print("", *lines, sep="\n", file=sys.stderr, flush=True)
        return result

    def setUp(self):
        if not (PROGRAM and STAND_IN):
            self.skipTest("CAFFEINE_PROGRAM and CAFFEINE_STAND_IN not set")
        if not shutil.which("dbus-daemon"):
            self.skipTest("dbus-daemon is not installed")

    def start_bus(self):
        """A fresh folder, log and bus; all of it goes at the next cleanup."""
        self.tmp = tempfile.mkdtemp(prefix="caffeine-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.log = os.path.join(self.tmp, "calls.log")
        open(self.log, "w").close()
        config = os.path.join(self.tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(self.tmp, "bus")))
        # The daemon's stderr (an fd-limit warning) goes to a file of its own.
        with open(os.path.join(self.tmp, "daemon.err"), "w") as err:
            self.daemon = subprocess.Popen(
                ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
        self.addCleanup(stop, self.daemon)
        self.address = read_line(self.daemon.stdout, TIMEOUT).decode().strip()
        if not self.address:
            self.fail("dbus-daemon printed no address")

    @contextlib.contextmanager
    def own_bus(self, name):
        """A subtest on a bus of its own, gone when the subtest ends."""
        with self.subTest(name):
            self.start_bus()
            try:
                yield
            finally:
                self.doCleanups()

    def start_service(self, replies):
        """Puts the stand-in on the bus, answering each method as `replies` says."""
        argv = [STAND_IN, "--address", self.address, "--log", self.log]
        for method, answer in replies.items():
            argv += ["--reply", f"{method}={answer}"]
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        with open(os.path.join(self.tmp, "stand-in.err"), "w") as err:
            service = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=err, env=env)
        self.addCleanup(stop, service)
        if read_line(service.stdout, TIMEOUT) != b"ready\n":
            self.fail("the stand-in did not get the name: "
                      + open(os.path.join(self.tmp, "stand-in.err")).read())
        return service

    def environment(self, **changes):
        """Only what the program needs: nothing leads to the user's own bus."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.tmp,
               "DBUS_SESSION_BUS_ADDRESS": self.address}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        for key, value in changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value.format(tmp=self.tmp)
        return env

    def run_program(self, words, env=None, shell_redirect="", stdout=subprocess.PIPE):
        """Runs the program; `shell_redirect` (">&-") is applied by /bin/sh."""
        argv = [PROGRAM] + [w.encode() if isinstance(w, str) else w for w in words]
        if shell_redirect:
            argv = ["/bin/sh", "-c", f'exec "$0" "$@" {shell_redirect}'] + argv
        return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, env=env or self.environment(),
                              timeout=TIMEOUT)

    def calls(self):
        """What the stand-in got: (member, signature, arguments...) per call."""
        with open(self.log) as f:
            rows = [line.rstrip("\n").split("\t") for line in f]
        for row in rows:
            self.assertEqual(row[1:3], [NAME, OBJECT_PATH], row)
        return [(row[0], row[3], *row[4:]) for row in rows]

    def wait_for_calls(self, count):
        deadline = time.monotonic() + TIMEOUT
        while len(self.calls()) < count:
            if time.monotonic() > deadline:
                self.fail("the stand-in got no call")
            time.sleep(0.01)


@dataclasses.dataclass
class Case:
    name: str
    words: list
    stdout: object  # bytes, or a compiled pattern for texts the machine words
    status: int = 0
    replies: dict = None  # None: no service on the bus
    calls: list = dataclasses.field(default_factory=list)
    env: dict = dataclasses.field(default_factory=dict)


@dataclasses.dataclass
class FullCase:
    words: list
    replies: dict
    failed: str  # the step that the diagnostic names


TOGGLE = [("Toggle", "")]
STATUS = [("GetStatus", "")]
SET_ON = [("SetStatus", "b", "true")]
SET_OFF = [("SetStatus", "b", "false")]
FAILED = "error:com.example.Failed:it broke"

# Each word in several letter cases, with the reply each one shows.
WORD_CASES = [
    Case(f"{word} answered {answer}", [word], text, replies={method: answer}, calls=calls)
    for word, method, answer, text, calls in [
        ("toggle", "Toggle", "bool:true", b"Caffeine toggled. New status: ON\n", TOGGLE),
        ("TOGGLE", "Toggle", "bool:false", b"Caffeine toggled. New status: OFF\n", TOGGLE),
        ("Toggle", "Toggle", "bool:true", b"Caffeine toggled. New status: ON\n", TOGGLE),
        ("status", "GetStatus", "bool:true", b"Caffeine status: ON\n", STATUS),
        ("STATUS", "GetStatus", "bool:false", b"Caffeine status: OFF\n", STATUS),
        ("sTaTuS", "GetStatus", "bool:true", b"Caffeine status: ON\n", STATUS),
        ("on", "SetStatus", "none", b"Caffeine turned ON\n", SET_ON),
        ("ON", "SetStatus", "none", b"Caffeine turned ON\n", SET_ON),
        ("On", "SetStatus", "none", b"Caffeine turned ON\n", SET_ON),
        ("off", "SetStatus", "none", b"Caffeine turned OFF\n", SET_OFF),
        ("OFF", "SetStatus", "none", b"Caffeine turned OFF\n", SET_OFF),
        ("oFf", "SetStatus", "none", b"Caffeine turned OFF\n", SET_OFF),
    ]
] + [
    Case("further words ignored", ["on", "off"], b"Caffeine turned ON\n", replies={},
         calls=SET_ON),
    Case("further words never read", ["OFF", "--help", b"\xff"], b"Caffeine turned OFF\n",
         replies={}, calls=SET_OFF),
    Case("SetStatus reply value dropped", ["on"], b"Caffeine turned ON\n",
         replies={"SetStatus": "bool:false"}, calls=SET_ON),
    Case("no word", [], USAGE, 1, replies={}),
    Case("empty word", [""], b"Unknown command: \n" + USAGE, 1, replies={}),
    Case("unknown word", ["Foo"], b"Unknown command: foo\n" + USAGE, 1, replies={}),
    Case("non-ASCII word", ["FOÖ"], "Unknown command: foö\n".encode() + USAGE, 1, replies={}),
    Case("non-ASCII word, C locale", ["FOÖ"], "Unknown command: foö\n".encode() + USAGE, 1,
         replies={}, env={"LC_ALL": "C"}),
    Case("bytes not UTF-8 kept", [b"\xffON\xc3"], b"Unknown command: \xffon\xc3\n" + USAGE, 1,
         replies={}),
    Case("service absent", ["status"],
         error_lines("org.freedesktop.DBus.Error.ServiceUnknown",
                     f"The name {NAME} was not provided by any .service files"), 1),
    Case("no bus: dead socket", ["status"],
         error_lines("org.freedesktop.DBus.Error.FileNotFound",
                     "Failed to connect to socket {tmp}/gone: No such file or directory"), 1,
         env={"DBUS_SESSION_BUS_ADDRESS": "unix:path={tmp}/gone"}),
    Case("no bus, before the word is looked at", [],
         error_lines("org.freedesktop.DBus.Error.FileNotFound",
                     "Failed to connect to socket {tmp}/gone: No such file or directory"), 1,
         env={"DBUS_SESSION_BUS_ADDRESS": "unix:path={tmp}/gone"}),
    Case("no bus address at all", ["toggle"],
         re.compile(rb"Error: org\.freedesktop\.DBus\.Error\.\w+: [^\n]+\n"
                    + re.escape(HINT) + rb"\Z"), 1,
         env={"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": None, "DISPLAY": None}),
] + [
    Case(f"error reply to {method}", [word],
         error_lines("com.example.Failed", "it broke"), 1, replies={method: FAILED}, calls=calls)
    for word, method, calls in [("toggle", "Toggle", TOGGLE), ("status", "GetStatus", STATUS),
                                ("on", "SetStatus", SET_ON), ("off", "SetStatus", SET_OFF)]
]

REPLY_CASES = [
    Case(f"{word} answered {answer}", [word], prefix + state + b"\n",
         replies={"Toggle": answer, "GetStatus": answer}, calls=calls)
    for answer, state in [
        ("int32:0", b"OFF"), ("int32:2", b"ON"), ("string:", b"OFF"), ("string:false", b"ON"),
        ("variant:bool:false", b"OFF"), ("variant:bool:true", b"ON"),
        ("variant:string:", b"OFF"), ("array:", b"OFF"),
        ("array:x", b"ON"), ("none", b"OFF"),
    ]
    for word, prefix, calls in [("status", b"Caffeine status: ", STATUS),
                                ("toggle", b"Caffeine toggled. New status: ", TOGGLE)]
]


class CaseTest(BusTest):
    def check(self, case):
        service = self.start_service(case.replies) if case.replies is not None else None
        result = self.run_program(case.words, self.environment(**case.env))
        expected = case.stdout
        if isinstance(expected, bytes):
            self.assertEqual(result.stdout, expected.replace(b"{tmp}", self.tmp.encode()))
        else:
            self.assertRegex(result.stdout, expected)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, case.status)
        if service:
            self.assertEqual(self.calls(), case.calls)

    def check_all(self, cases):
        for case in cases:
            with self.own_bus(case.name):
                self.check(case)


class Words(CaseTest):
    def test_words(self):
        self.check_all(WORD_CASES)


class Replies(CaseTest):
    def test_reply_types(self):
        self.check_all(REPLY_CASES)


class Faults(BusTest):
    def test_stdout_full(self):
        cases = [
            FullCase(["status"], {"GetStatus": "bool:true"}, 'print "Caffeine status: ON"'),
            FullCase(["toggle"], {"Toggle": FAILED},
                     'print "Error: com.example.Failed: it broke"'),
            FullCase(["nope"], {}, 'print "Unknown command: nope"'),
        ]
        for case in cases:
            with self.own_bus(case.words[0]):
                self.start_service(case.replies)
                with open("/dev/full", "wb") as full:
                    result = self.run_program(case.words, stdout=full)
                self.assertEqual(result.stderr, diagnostic(
                    case.failed, kind="OutputError", message="No space left on device"))
                self.assertEqual(result.returncode, 1)

    def test_stdout_closed_never_writes_to_the_bus(self):
        # With stdin closed too, /dev/null lands on 0 first and must be moved.
        for redirect in (">&-", "<&- >&-"):
            with self.own_bus(redirect):
                self.start_service({"GetStatus": "bool:true"})
                result = self.run_program(["status"], shell_redirect=redirect)
                # Had the line gone into the bus socket, the write would have worked.
                self.assertEqual(result.stderr, diagnostic('print "Caffeine status: ON"',
                                                           kind="OutputError",
                                                           message="Bad file descriptor"))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(self.calls(), STATUS)
                self.assertIsNone(self.daemon.poll())

    def test_stdout_and_stderr_closed(self):
        self.start_bus()
        self.start_service({})
        result = self.run_program(["on"], shell_redirect=">&- 2>&-", stdout=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.calls(), SET_ON)

    def test_stderr_closed_alone_is_harmless(self):
        self.start_bus()
        self.start_service({})
        result = self.run_program(["off"], shell_redirect="2>&-")
        self.assertEqual(result.stdout, b"Caffeine turned OFF\n")
        self.assertEqual(result.returncode, 0)

    def test_service_gone_without_reply(self):
        for answer in ("exit", "die"):
            with self.own_bus(answer):
                self.start_service({"GetStatus": answer})
                result = self.run_program(["status"])
                self.assertEqual(result.stdout, error_lines(
                    "org.freedesktop.DBus.Error.NoReply",
                    "Message recipient disconnected from message bus without replying"))
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 1)

    def test_bus_lost_during_the_call(self):
        self.start_bus()
        self.start_service({"Toggle": "hang"})
        program = subprocess.Popen([PROGRAM, "toggle"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=self.environment())
        self.addCleanup(stop, program)
        self.wait_for_calls(1)
        self.daemon.send_signal(signal.SIGKILL)
        stdout, stderr = program.communicate(timeout=TIMEOUT)
        self.assertEqual(stdout, error_lines(
            "org.freedesktop.DBus.Error.Disconnected",
            "Connection was disconnected before a reply was received"))
        self.assertEqual(stderr, b"")
        self.assertEqual(program.returncode, 1)


# How long the program may take to connect and authenticate (libdbus's default
# reply time-out is 25 s), and the least a run must take to show it waited.
STALL_LEAST = 20
STALL_MOST = 40
TIMED_OUT = re.compile(rb"Error: org\.freedesktop\.DBus\.Error\.Timeout: [^\n]+\n"
                       + re.escape(HINT) + rb"\Z")
# What libdbus says of a Hello the bus never answered: a connection lost
# during the authentication has always ended so.
NO_REPLY = error_lines(
    "org.freedesktop.DBus.Error.NoReply",
    "Did not receive a reply. Possible causes include: the remote application did not send a "
    "reply, the message bus security policy blocked the reply, the reply timeout expired, or the "
    "network connection was broken.")


class AuthStandIn:
    """A unix socket in place of a bus: accepts one connection and plays
    `script` on it, keeping in `received` all the program sent."""

    def __init__(self, path, script):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_CLOEXEC)
        self.listener.bind(path)
        self.listener.listen()
        self.listener.settimeout(STALL_MOST + TIMEOUT)
        self.address = "unix:path=" + path
        self.script = script
        self.received = b""
        self.line_end = 0  # how much of `received` read_line has handed out
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        with self.listener, self.listener.accept()[0] as connection:
            self.script(self, connection)

    def read_line(self, connection):
        """Up to the next CRLF; b"" once the program has closed the connection."""
        while b"\r\n" not in self.received[self.line_end:]:
            data = connection.recv(4096)
            if not data:
                return b""
            self.received += data
        end = self.received.index(b"\r\n", self.line_end) + 2
        line, self.line_end = self.received[self.line_end:end], end
        return line

    def read_to_end(self, connection):
        while data := connection.recv(4096):
            self.received += data

    def sent(self):
        """All the program sent, once the connection is over."""
        self.thread.join(TIMEOUT)
        return self.received


def silent(stand_in, connection):
    stand_in.read_to_end(connection)


def answer_then_silent(reply):
    def script(stand_in, connection):
        stand_in.read_line(connection)
        connection.sendall(reply)
        stand_in.read_to_end(connection)
    return script


def close_at_once(stand_in, connection):
    pass


def close_after_auth(stand_in, connection):
    stand_in.read_line(connection)


def reject_all(stand_in, connection):
    while stand_in.read_line(connection):
        connection.sendall(b"REJECTED EXTERNAL\r\n")


STOPPED_DAEMON = None  # in place of a script: the test's own dbus-daemon, stopped


@dataclasses.dataclass
class Stall:
    name: str
    script: object  # what the bus's socket does, or STOPPED_DAEMON
    stdout: re.Pattern = TIMED_OUT


STALLS = [
    Stall("accepts, then silent", silent),
    Stall("accepts EXTERNAL, then silent",
          answer_then_silent(b"OK 0123456789abcdef0123456789abcdef\r\n")),
    Stall("stopped dbus-daemon", STOPPED_DAEMON),
]


@dataclasses.dataclass
class Hangup:
    name: str
    script: object
    stdout: bytes = NO_REPLY


HANGUPS = [
    Hangup("closes on accepting", close_at_once),
    Hangup("closes after AUTH", close_after_auth),
    Hangup("rejects every mechanism", reject_all),
]


def symlinked_bus(tmp):
    os.mkdir(os.path.join(tmp, "link"))
    os.symlink(os.path.join(tmp, "bus"), os.path.join(tmp, "link", "bus"))
    return os.path.join(tmp, "link")


def file_as_bus(tmp):
    os.mkdir(os.path.join(tmp, "file"))
    open(os.path.join(tmp, "file", "bus"), "w").close()
    return os.path.join(tmp, "file")


def bus_of_another_user(tmp):
    if os.geteuid() != 0:
        raise unittest.SkipTest("giving the socket to another user needs root")
    os.chown(os.path.join(tmp, "bus"), 65534, 65534)
    return tmp


def odd_named_folder(tmp):
    # Each of these must be escaped in a D-Bus address.
    name = os.path.join(tmp, "run dir,x=1;y%2é")
    os.symlink(tmp, name)
    return name


REACHED = b"Caffeine status: ON\n"
AUTOLAUNCH = None  # as the program tells with no bus address at all


@dataclasses.dataclass
class AddressCase:
    name: str
    runtime_dir: object  # a function of the bus's folder giving $XDG_RUNTIME_DIR
    address: str = None  # $DBUS_SESSION_BUS_ADDRESS ({tmp}: the bus's folder); None: unset
    stdout: bytes = REACHED  # REACHED, AUTOLAUNCH or the error lines


ADDRESS_CASES = [
    AddressCase("runtime folder's bus", lambda tmp: tmp),
    AddressCase("empty address counts as unset", lambda tmp: tmp, address=""),
    AddressCase("runtime folder escaped", odd_named_folder),
    AddressCase("address before runtime folder", lambda tmp: tmp, address="unix:path={tmp}/gone",
                stdout=error_lines("org.freedesktop.DBus.Error.FileNotFound",
                                   "Failed to connect to socket {tmp}/gone: "
                                   "No such file or directory")),
    AddressCase("symlink not followed", symlinked_bus, stdout=AUTOLAUNCH),
    AddressCase("not a socket", file_as_bus, stdout=AUTOLAUNCH),
    AddressCase("socket of another user", bus_of_another_user, stdout=AUTOLAUNCH),
]


class Connecting(BusTest):
    """Finding the session bus and getting through its authentication."""

    def stall_address(self, stall, index):
        if stall.script is STOPPED_DAEMON:
            self.daemon.send_signal(signal.SIGSTOP)
            # Runs before the daemon is killed: cleanups go last first.
            self.addCleanup(self.daemon.send_signal, signal.SIGCONT)
            return self.address, None
        stand_in = AuthStandIn(os.path.join(self.tmp, f"stall-{index}"), stall.script)
        return stand_in.address, stand_in

    def run_timed(self, env, into):
        started = time.monotonic()
        result = subprocess.run([PROGRAM, "status"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                timeout=STALL_MOST + TIMEOUT)
        into.append((result, time.monotonic() - started))

    def test_bus_that_never_authenticates(self):
        # All stalls wait side by side, so the test takes one time-out, not three.
        self.start_bus()
        runs = []
        for index, stall in enumerate(STALLS):
            address, stand_in = self.stall_address(stall, index)
            outcome = []
            thread = threading.Thread(target=self.run_timed, args=(
                self.environment(DBUS_SESSION_BUS_ADDRESS=address), outcome))
            thread.start()
            runs.append((stall, stand_in, thread, outcome))
        for stall, stand_in, thread, outcome in runs:
            thread.join()
            with self.subTest(stall.name):
                self.assertTrue(outcome, "the program did not end in time")
                result, elapsed = outcome[0]
                self.assertRegex(result.stdout, stall.stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 1)
                self.assertGreater(elapsed, STALL_LEAST)
                self.assertLess(elapsed, STALL_MOST)
                if stand_in:
                    self.assertTrue(stand_in.sent().startswith(b"\0AUTH EXTERNAL "),
                                    stand_in.sent())

    def test_bus_gone_during_authentication(self):
        for hangup in HANGUPS:
            with self.own_bus(hangup.name):
                stand_in = AuthStandIn(os.path.join(self.tmp, "hangup"), hangup.script)
                result = self.run_program(["status"], self.environment(
                    DBUS_SESSION_BUS_ADDRESS=stand_in.address))
                self.assertEqual(result.stdout, hangup.stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 1)

    def test_address_rules(self):
        with self.own_bus("no address at all"):
            unset = self.run_program(["status"], self.environment(
                DBUS_SESSION_BUS_ADDRESS=None, XDG_RUNTIME_DIR=None))
            self.assertTrue(unset.stdout.startswith(b"Error: "), unset.stdout)
        for case in ADDRESS_CASES:
            with self.own_bus(case.name):
                self.start_service({"GetStatus": "bool:true"})
                runtime_dir = case.runtime_dir(self.tmp)
                env = self.environment(DBUS_SESSION_BUS_ADDRESS=case.address)
                env["XDG_RUNTIME_DIR"] = runtime_dir
                result = self.run_program(["status"], env)
                expected = unset.stdout if case.stdout is AUTOLAUNCH else case.stdout
                self.assertEqual(result.stdout, expected.replace(b"{tmp}", self.tmp.encode()))
                self.assertEqual(result.stderr, b"")
                self.assertEqual(self.calls(), STATUS if case.stdout is REACHED else [])


if __name__ == "__main__":
    unittest.main()
