"""The launcher: which entries of the autostart directory start, what the
started shell gets, and what is reported for each."""

import dataclasses
import os
import re
import resource
import shlex
import signal
import sys
import time
from collections.abc import Callable

import harness
from harness import (
    AS_NOBODY, INSTALLED_STATE, NOBODY, RunnerTestCase, desktop_entry, fill, main, read,
    runner_for_anyone, started, write)

# glibc's posix_spawn leaves its own two internal signals (32 and 33)
# ignored in every child, and no caller can name them to be reset.
GLIBC_INTERNAL_SIGNALS = (1 << 31) | (1 << 32)

REAPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reaper.py")

STARTED = started("{name}")
WARNS = "[WARN] Failed to launch {name}: "


@dataclasses.dataclass(frozen=True)
class Listed:
    """A name in the autostart directory."""
    name: str
    make: Callable  # make(path, command) lays out the file; its command makes a marker
    # Its line of the run's output (None: none); {name} stands for the
    # file's name.
    says: str | None = None
    runs: bool | None = False  # whether its command runs; None: not watched


@dataclasses.dataclass(frozen=True)
class NoShell:
    name: str
    setup: str  # shell commands, in a mount namespace, that take the shell away
    says: str  # the line of each enabled entry; {name} stands for the entry's name


class EntryTableTests(RunnerTestCase):
    def test_each_name_in_the_directory(self):
        home = self.second_run_home(INSTALLED_STATE)
        elsewhere = os.path.join(self.scratch, "elsewhere")
        os.mkdir(elsewhere)

        def entry(**keys):
            return lambda path, touch: write(path, desktop_entry(touch, **keys))

        def raw(text):
            return lambda path, touch: write(
                path, text.replace("TOUCH", touch).encode("utf-8", "surrogateescape"))

        def link_to_entry(path, touch):
            target = os.path.join(elsewhere, "real")
            write(target, desktop_entry(touch))
            os.symlink(target, path)

        cases = [
            Listed("enabled-absent.desktop", entry(), STARTED, runs=True),
            Listed("enabled-true.desktop", entry(enabled="true"), STARTED, runs=True),
            Listed("enabled-0.desktop", entry(enabled="0"), STARTED, runs=True),
            Listed("enabled-no.desktop", entry(enabled="no"), STARTED, runs=True),
            Listed("enabled-off.desktop", entry(enabled="off"), STARTED, runs=True),
            Listed("enabled-maybe.desktop", entry(enabled="maybe"), STARTED, runs=True),
            Listed("disabled-false.desktop", entry(enabled="false")),
            Listed("disabled-False.desktop", entry(enabled="False")),
            Listed("disabled-FALSE.desktop", entry(enabled="FALSE")),
            Listed("disabled-blanks.desktop", raw(
                "[Desktop Entry]\nX-GNOME-Autostart-enabled =  false \t\nExec=TOUCH\n")),
            Listed("lower-keys.desktop", raw("[Desktop Entry]\nexec=TOUCH\n"), STARTED,
                   runs=True),
            Listed("lower-keys-disabled.desktop", raw(
                "[Desktop Entry]\nx-gnome-autostart-enabled=false\nexec=TOUCH\n")),
            Listed("upper-keys.desktop", raw(
                "[Desktop Entry]\nX-GNOME-AUTOSTART-ENABLED=OFF\nEXEC=TOUCH\n"), STARTED,
                runs=True),
            Listed("upper-keys-disabled.desktop", raw(
                "[Desktop Entry]\nX-GNOME-AUTOSTART-ENABLED=False\nEXEC=TOUCH\n")),
            # No other key hides, delays, restricts or changes an entry.
            Listed("ignored-keys.desktop", raw(
                "[Desktop Entry]\nType=Link\nHidden=true\nNoDisplay=true\nTerminal=true\n"
                "OnlyShowIn=Nowhere;\nNotShowIn=Zandrel;\nTryExec=/nonexistent/program\n"
                "Path=/nonexistent\nX-GNOME-Autostart-Delay=60\nExec=TOUCH\n"), STARTED,
                runs=True),
            Listed("other-groups-first.desktop", raw(
                "[Other]\nExec=false\nX-GNOME-Autostart-enabled=false\n"
                "[Desktop Entry]\nExec=TOUCH\n"), STARTED, runs=True),
            Listed("group-case.desktop", entry(group="desktop entry")),
            Listed("other-group.desktop", entry(group="Desktop Action new")),
            Listed("empty.desktop", raw("")),
            Listed("comments-only.desktop", raw("# Exec=TOUCH\n; [Desktop Entry]\n")),
            Listed("exec-absent.desktop", raw("[Desktop Entry]\nName=TOUCH\n")),
            Listed("exec-empty.desktop", raw("[Desktop Entry]\nExec=\n")),
            Listed("exec-blank.desktop", raw("[Desktop Entry]\nExec= \t  \n")),
            Listed("failing-command.desktop", raw("[Desktop Entry]\nExec=TOUCH; false\n"),
                   STARTED, runs=True),
            Listed("unknown-command.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH; no-such-program-zandrel-e2e\n"), STARTED,
                runs=True),
            # Started, but the shell cannot read the line: nothing runs to leave a marker.
            Listed("unparsable.desktop", raw("[Desktop Entry]\nExec=echo ((\n"), STARTED,
                   runs=None),
            Listed("name with blanks.desktop", entry(), STARTED, runs=True),
            Listed(".desktop", entry(), STARTED, runs=True),
            Listed(".hidden.desktop", entry(), STARTED, runs=True),
            Listed("link.desktop", link_to_entry, STARTED, runs=True),
            # Never read: even a broken file gives no warning.
            Listed("capital.Desktop", raw("Exec=TOUCH\n[Desktop Entry]\nExec=TOUCH\n")),
            Listed("capitals.DESKTOP", entry()),
            Listed("backup.desktop~", entry()),
            Listed("backup.desktop.bak", entry()),
            Listed("desktop", entry()),
            # Nothing that can be opened as a file: passed over, never waited on.
            Listed("subdirectory.desktop", lambda path, touch: os.mkdir(path)),
            Listed("dangling.desktop",
                   lambda path, touch: os.symlink(os.path.join(elsewhere, "gone"), path)),
            Listed("fifo.desktop", lambda path, touch: os.mkfifo(path)),
            Listed("device.desktop", lambda path, touch: os.symlink("/dev/zero", path)),
            # Rejected by the reader: a warning naming the file by its name
            # alone, and the line.
            Listed("duplicate-key.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\nName=x\nExec=TOUCH\n"),
                WARNS + 'line 4: option "exec" given twice in section "Desktop Entry"\n'),
            Listed("duplicate-key-case.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\nexec=TOUCH\n"),
                WARNS + 'line 3: option "exec" given twice in section "Desktop Entry"\n'),
            Listed("duplicate-group.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\n[Desktop Entry]\nName=x\n"),
                WARNS + 'line 3: section "Desktop Entry" given twice\n'),
            Listed("duplicate-other-group.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\n[Other]\n[Other]\n"),
                WARNS + 'line 4: section "Other" given twice\n'),
            Listed("key-before-group.desktop", raw("Exec=TOUCH\n[Desktop Entry]\n"),
                   WARNS + 'line 1: option "exec" before the first section\n'),
            Listed("neither.desktop", raw("[Desktop Entry]\nExec=TOUCH\njust words\n"),
                   WARNS + "line 3: neither a section header nor an option\n"),
            Listed("latin1.desktop", raw("[Desktop Entry]\nName=caf\udce9\nExec=TOUCH\n"),
                   WARNS + "line 2: bytes that are not valid UTF-8\n"),
            # A command line cannot carry a NUL: cut there, it would be
            # another command than the entry holds.
            Listed("nul-in-exec.desktop", raw("[Desktop Entry]\nExec=TOUCH\0; false\n"),
                   WARNS + "cannot start /bin/bash: the command line holds a NUL byte\n"),
        ]
        tags = {}
        for i, case in enumerate(cases):
            tags[case.name] = f"{i:02d}-{case.name}"
            case.make(home.entry_path(case.name), self.touch(tags[case.name]))
        by_name = {case.name: case for case in cases}

        run = self.run_runner(home)

        # The directory's own order, as a listing of it gives it.
        self.assert_run(run, [fill(by_name[name].says, name=name)
                              for name in os.listdir(home.autostart)
                              if by_name[name].says is not None])
        self.assert_started([tags[case.name] for case in cases if case.runs])
        self.assert_not_started([tags[case.name] for case in cases if case.runs is False])

    def test_an_empty_directory_gives_no_line(self):
        home = self.second_run_home(INSTALLED_STATE)
        for name in ("notes.txt", "x.desktop.orig"):
            home.write_entry(name, desktop_entry(self.touch(name)))
        self.assert_run(self.run_runner(home), "")
        self.assert_not_started(["notes.txt", "x.desktop.orig"])


class ShellTests(RunnerTestCase):
    def test_the_command_line_reaches_the_shell_unchanged(self):
        # Field codes, percent signs, quotes and escapes are the shell's to
        # read; the command runs in the shell itself, before the " & disown".
        home = self.second_run_home(INSTALLED_STATE)
        out = self.marker("argv")
        value = (f"tr '\\0' '\\n' </proc/$$/cmdline >{out}.tmp; mv {out}.tmp {out}; "
                 ": %U %f %% '%(name)s' \"two words\" \\$HOME `true`")
        home.write_entry("argv.desktop", f"[Desktop Entry]\nExec=  {value}  \n")
        self.assert_run(self.run_runner(home), started("argv.desktop"))
        self.assertEqual(self.wait_for_file(out).decode(),
                         f"/bin/bash\n-c\n{value} & disown\n")

    def test_what_the_started_shell_inherits(self):
        home = self.second_run_home(INSTALLED_STATE)
        workdir = os.path.join(self.scratch, "work dir")
        os.mkdir(workdir)
        stdin_file = os.path.join(self.scratch, "stdin")
        write(stdin_file, b"input\n")
        out = self.marker("shell")
        # Run in the shell itself, so that the listing is of the shell's own
        # descriptors and the signal state is what the shell was given.
        value = (f"ls -l /proc/$$/fd >{out}.fds; pwd >{out}.cwd; "
                 f"printf %s \"$ZANDREL_E2E\" >{out}.env; "
                 f"grep -E '^Sig(Blk|Ign)' /proc/self/status >{out}.sig; touch {out}")
        home.write_entry("shell.desktop", f"[Desktop Entry]\nExec={value}\n")

        def hostile_signals():
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1):
                signal.signal(sig, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK,
                                   {signal.SIGINT, signal.SIGUSR2, signal.SIGCHLD})

        with open(stdin_file, "rb") as stdin:
            run = self.run_runner(
                env={"HOME": home.root, "PATH": "/usr/bin:/bin", "ZANDREL_E2E": "kept value"},
                stdin=stdin, cwd=workdir, before_exec=hostile_signals)
        self.assert_run(run, started("shell.desktop"))
        self.wait_for_file(out)

        fds = dict(re.findall(r" (\d+) -> (.*)$", read(out + ".fds").decode(), re.M))
        self.assertEqual(fds, {"0": stdin_file, "1": "/dev/null", "2": "/dev/null"})
        self.assertEqual(read(out + ".cwd").decode(), workdir + "\n")
        self.assertEqual(read(out + ".env").decode(), "kept value")
        sig = dict(re.findall(r"^(Sig\w+):\s*([0-9a-f]+)$", read(out + ".sig").decode(), re.M))
        self.assertEqual(int(sig["SigBlk"], 16), 0, "signals blocked")
        self.assertEqual(int(sig["SigIgn"], 16) & ~GLIBC_INTERNAL_SIGNALS, 0, "signals ignored")

    def test_the_runner_never_waits_for_a_started_command(self):
        home = self.second_run_home(INSTALLED_STATE)
        gate = os.path.join(self.scratch, "gate")
        os.mkfifo(gate)
        # The shell blocks on the gate until the test opens it, which the
        # test does only once the runner has ended.
        value = f"read line <{gate}; {self.touch('after')}"
        home.write_entry("slow.desktop", f"[Desktop Entry]\nExec={value}\n")
        self.assert_run(self.run_runner(home), started("slow.desktop"))
        self.assertFalse(os.path.exists(self.marker("after")))
        fd = self.open_gate(gate)
        os.write(fd, b"go\n")
        os.close(fd)
        self.assert_started(["after"])

    def open_gate(self, gate):
        deadline = time.monotonic() + 10
        while True:
            try:
                return os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:  # the shell has not opened its end yet
                if time.monotonic() > deadline:
                    self.fail("the started shell never opened the gate")
                time.sleep(0.02)

    def test_every_run_starts_every_enabled_entry_again(self):
        home = self.second_run_home(INSTALLED_STATE)
        log = self.marker("log")
        home.write_entry("again.desktop", desktop_entry(f"echo ran >>{log}"))
        for _ in range(2):
            self.assert_run(self.run_runner(home), started("again.desktop"))
        deadline = time.monotonic() + 10
        while (read(log) if os.path.exists(log) else b"") != b"ran\nran\n":
            self.assertLess(time.monotonic(), deadline, "both runs' commands did not run")
            time.sleep(0.02)

    def test_without_a_startable_shell_each_entry_warns(self):
        bash = os.path.realpath("/bin/bash")
        stand_in = os.path.join(self.scratch, "not-a-program")
        write(stand_in, b"#!/bin/sh\ntouch /tmp/should-not-run\n", mode=0o644)
        cases = [
            # A tmpfs over the shell's folder hides it and everything beside it.
            NoShell("missing",
                    f"mount -t tmpfs -o size=16k tmpfs {shlex.quote(os.path.dirname(bash))}",
                    "[WARN] Failed to launch {name}: cannot start /bin/bash: "
                    "No such file or directory\n"),
            NoShell("not executable", f"mount --bind {shlex.quote(stand_in)} {shlex.quote(bash)}",
                    "[WARN] Failed to launch {name}: cannot start /bin/bash: "
                    "Permission denied\n"),
        ]
        if os.path.dirname(os.path.realpath(harness.RUNNER)) == os.path.dirname(bash):
            self.skipTest("the runner lies beside /bin/bash")
        # Two enabled entries, and two that are passed over before any start.
        entries = {"a.desktop": {}, "b.desktop": {"enabled": "false"},
                   "c.desktop": {"group": "Other"}, "d.desktop": {}}
        for case in cases:
            with self.subTest(case.name):
                home = self.second_run_home(INSTALLED_STATE)
                tags = {}
                for entry, keys in entries.items():
                    tags[entry] = f"{case.name}-{entry}"
                    home.write_entry(entry, desktop_entry(self.touch(tags[entry]), **keys))
                run = self.run_in_namespace(case.setup, home)
                self.assert_run(run, "".join(
                    fill(case.says, name=entry) for entry in os.listdir(home.autostart)
                    if entry in ("a.desktop", "d.desktop")))
                self.assert_not_started(list(tags.values()))


def processes_of(uid):
    """How many processes run with `uid` as their real user."""
    count = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status") as f:
                count += any(line.split()[:2] == ["Uid:", str(uid)] for line in f)
        except OSError:  # gone meanwhile
            pass
    return count


class ProcessLimitTests(RunnerTestCase):
    def test_finished_shells_do_not_count_against_the_process_limit(self):
        self.require_nobody()
        home = self.second_run_home(INSTALLED_STATE)
        for i in range(100):
            home.write_entry(f"e{i:03d}.desktop", desktop_entry("true"))
        # Room for the runner and a few shells at a time beside what the
        # user runs already: far fewer than the entries, which all start
        # only if the shells that have ended are collected as the run goes.
        limit = processes_of(NOBODY) + 40

        def limit_processes():
            resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))

        run = self.run_runner(home, prefix=[sys.executable, "-B", REAPER, *AS_NOBODY],
                              program=runner_for_anyone(), before_exec=limit_processes)
        self.assert_run(run, [started(name) for name in os.listdir(home.autostart)])


if __name__ == "__main__":
    main()
