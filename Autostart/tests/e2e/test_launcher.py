"""The launcher: which entries of the autostart directory start, what the
started shell gets, and what is reported for each."""

import os
import re
import shlex
import signal
import time

import harness
from harness import (
    INSTALLED_STATE, RunnerTestCase, desktop_entry, main, read, started, write)

START, SKIP, WARN, START_NO_MARKER = "start", "skip", "warn", "start, without a marker"

# glibc's posix_spawn leaves its own two internal signals (32 and 33)
# ignored in every child, and no caller can name them to be reset.
GLIBC_INTERNAL_SIGNALS = (1 << 31) | (1 << 32)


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

        # name, how its file is made, what the launcher does with it, and for
        # a warning the line of the file that the reader rejects.
        cases = [
            ("enabled-absent.desktop", entry(), START),
            ("enabled-true.desktop", entry(enabled="true"), START),
            ("enabled-0.desktop", entry(enabled="0"), START),
            ("enabled-no.desktop", entry(enabled="no"), START),
            ("enabled-off.desktop", entry(enabled="off"), START),
            ("enabled-maybe.desktop", entry(enabled="maybe"), START),
            ("disabled-false.desktop", entry(enabled="false"), SKIP),
            ("disabled-False.desktop", entry(enabled="False"), SKIP),
            ("disabled-FALSE.desktop", entry(enabled="FALSE"), SKIP),
            ("disabled-blanks.desktop", raw(
                "[Desktop Entry]\nX-GNOME-Autostart-enabled =  false \t\nExec=TOUCH\n"), SKIP),
            ("lower-keys.desktop", raw("[Desktop Entry]\nexec=TOUCH\n"), START),
            ("lower-keys-disabled.desktop", raw(
                "[Desktop Entry]\nx-gnome-autostart-enabled=false\nexec=TOUCH\n"), SKIP),
            ("upper-keys.desktop", raw(
                "[Desktop Entry]\nX-GNOME-AUTOSTART-ENABLED=OFF\nEXEC=TOUCH\n"), START),
            ("upper-keys-disabled.desktop", raw(
                "[Desktop Entry]\nX-GNOME-AUTOSTART-ENABLED=False\nEXEC=TOUCH\n"), SKIP),
            # No other key hides, delays, restricts or changes an entry.
            ("ignored-keys.desktop", raw(
                "[Desktop Entry]\nType=Link\nHidden=true\nNoDisplay=true\nTerminal=true\n"
                "OnlyShowIn=Nowhere;\nNotShowIn=Zandrel;\nTryExec=/nonexistent/program\n"
                "Path=/nonexistent\nX-GNOME-Autostart-Delay=60\nExec=TOUCH\n"), START),
            ("other-groups-first.desktop", raw(
                "[Other]\nExec=false\nX-GNOME-Autostart-enabled=false\n"
                "[Desktop Entry]\nExec=TOUCH\n"), START),
            ("group-case.desktop", entry(group="desktop entry"), SKIP),
            ("other-group.desktop", entry(group="Desktop Action new"), SKIP),
            ("empty.desktop", raw(""), SKIP),
            ("comments-only.desktop", raw("# Exec=TOUCH\n; [Desktop Entry]\n"), SKIP),
            ("exec-absent.desktop", raw("[Desktop Entry]\nName=TOUCH\n"), SKIP),
            ("exec-empty.desktop", raw("[Desktop Entry]\nExec=\n"), SKIP),
            ("exec-blank.desktop", raw("[Desktop Entry]\nExec= \t  \n"), SKIP),
            ("failing-command.desktop", raw("[Desktop Entry]\nExec=TOUCH; false\n"), START),
            ("unknown-command.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH; no-such-program-zandrel-e2e\n"), START),
            ("unparsable.desktop", raw("[Desktop Entry]\nExec=echo ((\n"), START_NO_MARKER),
            ("name with blanks.desktop", entry(), START),
            (".desktop", entry(), START),
            (".hidden.desktop", entry(), START),
            ("link.desktop", link_to_entry, START),
            # Never read: even a broken file gives no warning.
            ("capital.Desktop", raw("Exec=TOUCH\n[Desktop Entry]\nExec=TOUCH\n"), SKIP),
            ("capitals.DESKTOP", entry(), SKIP),
            ("backup.desktop~", entry(), SKIP),
            ("backup.desktop.bak", entry(), SKIP),
            ("desktop", entry(), SKIP),
            # Nothing that can be opened as a file: passed over, never waited on.
            ("subdirectory.desktop", lambda path, touch: os.mkdir(path), SKIP),
            ("dangling.desktop",
             lambda path, touch: os.symlink(os.path.join(elsewhere, "gone"), path), SKIP),
            ("fifo.desktop", lambda path, touch: os.mkfifo(path), SKIP),
            ("device.desktop", lambda path, touch: os.symlink("/dev/zero", path), SKIP),
            # Rejected by the reader: a warning naming the file and the line.
            ("duplicate-key.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\nName=x\nExec=TOUCH\n"), WARN, 4),
            ("duplicate-key-case.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\nexec=TOUCH\n"), WARN, 3),
            ("duplicate-group.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\n[Desktop Entry]\nName=x\n"), WARN, 3),
            ("duplicate-other-group.desktop", raw(
                "[Desktop Entry]\nExec=TOUCH\n[Other]\n[Other]\n"), WARN, 4),
            ("key-before-group.desktop", raw("Exec=TOUCH\n[Desktop Entry]\n"), WARN, 1),
            ("neither.desktop", raw("[Desktop Entry]\nExec=TOUCH\njust words\n"), WARN, 3),
            ("latin1.desktop", raw("[Desktop Entry]\nName=caf\udce9\nExec=TOUCH\n"), WARN, 2),
        ]
        by_name = {}
        for i, (name, make, expect, *line) in enumerate(cases):
            tag = f"{i:02d}-{name}"
            make(home.entry_path(name), self.touch(tag))
            by_name[name] = (tag, expect, line[0] if line else None)

        run = self.run_runner(home)

        # The directory's own order, as a listing of it gives it.
        expected = []
        for name in os.listdir(home.autostart):
            tag, expect, line = by_name[name]
            if expect in (START, START_NO_MARKER):
                expected.append(re.escape(started(name)[:-1]))
            elif expect == WARN:
                expected.append(re.escape(f"[WARN] Failed to launch {name}: "
                                          f"{home.entry_path(name)}, line {line}: ") + ".+")
        lines = run.stdout.splitlines()
        self.assertEqual((run.status, run.stderr), (0, ""))
        self.assertEqual(len(lines), len(expected), run.stdout)
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, "^" + pattern + "$")

        self.assert_started([tag for tag, expect, _ in by_name.values() if expect == START])
        self.assert_not_started(
            [tag for tag, expect, _ in by_name.values() if expect in (SKIP, WARN)])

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
            ("missing", f"mount -t tmpfs -o size=16k tmpfs {shlex.quote(os.path.dirname(bash))}",
             "No such file or directory"),
            ("not executable", f"mount --bind {shlex.quote(stand_in)} {shlex.quote(bash)}",
             "Permission denied"),
        ]
        if os.path.dirname(os.path.realpath(harness.RUNNER)) == os.path.dirname(bash):
            self.skipTest("the runner lies beside /bin/bash")
        for name, setup, why in cases:
            with self.subTest(name):
                home = self.second_run_home(INSTALLED_STATE)
                tags = {}
                for entry, keys in [("a.desktop", {}), ("b.desktop", {"enabled": "false"}),
                                    ("c.desktop", {"group": "Other"}), ("d.desktop", {})]:
                    tags[entry] = f"{name}-{entry}"
                    home.write_entry(entry, desktop_entry(self.touch(tags[entry]), **keys))
                run = self.run_in_namespace(setup, home)
                self.assert_run(run, "".join(
                    f"[WARN] Failed to launch {entry}: cannot start /bin/bash: {why}\n"
                    for entry in os.listdir(home.autostart) if entry in ("a.desktop", "d.desktop")))
                self.assert_not_started(list(tags.values()))


if __name__ == "__main__":
    main()
