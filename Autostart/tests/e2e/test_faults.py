"""Faults of the platform: a full or read-only file system, permission
refused, and a FIFO where the runner keeps a file. Each case checks the
exact output, the diagnostic, the exit status and what is left on disk.
(Standard output that cannot be written, a missing home and obstacles where
a directory is expected are in test_run.py; FIFOs and devices as desktop
entries and as the settings file in the launcher's and login tables.)"""

import os
import shlex

from harness import (
    ENTRY_NAME, FRESH_STATE, INSTALLED_STATE, LOGGED_IN, NOBODY, NOT_FOUND, PRESENT, Home,
    RunnerTestCase, desktop_entry, diagnostic, found, main, q, read, started, tree, write)

NO_SPACE = "FileError: No space left on device"
READ_ONLY = "FileError: Read-only file system"
DENIED = "FileError: Permission denied"


# A state file holding more than the runner's own flag.
USER_STATE = b"[Other]\nkept = yes\n\n[Pellocir]\nalready_setted_up = False\n\n"

NO_SECTION = diagnostic("main", "check_autostart_conf",
                        'set option "already_setted_up" in section "Pellocir"',
                        'NoSectionError: no section "Pellocir"')


def operation(op, path):
    return f"open {q(path)} for writing" if op == "open" else f"{op} {q(path)}"


def state_error(home, op, why):
    return diagnostic("main", "check_autostart_conf", operation(op, home.state_file), why)


def entry_error(home, op, why):
    return diagnostic("main", "check_autostart_conf", "create_pellocir_autostart",
                      operation(op, home.pellocir_entry), why)


def bytes_at(path):
    """The file's bytes, or None when nothing is there."""
    return read(path) if os.path.lexists(path) else None


def logged_in(home):
    home.write_state(FRESH_STATE)
    home.write_settings(LOGGED_IN)


def entry_present(home):
    home.write_state(FRESH_STATE)
    write(home.pellocir_entry, b"")


class FullDiskTests(RunnerTestCase):
    """A small tmpfs, filled up, at a folder where the runner writes. What
    it held at the end is copied out before the mount goes away."""

    def test_a_full_file_system(self):
        # A state file of exactly one page whose rewrite needs two: the
        # truncation frees the page, the rewrite fills it and then fails.
        head = b"[Pellocir]\nalready_setted_up=False\npad="
        pad = b"x" * (4096 - len(head) - 1)
        one_page = head + pad + b"\n"
        rewritten = b"[Pellocir]\nalready_setted_up = True\npad = " + pad + b"\n\n"
        self.assertTrue(len(one_page) == 4096 < len(rewritten))

        # mount: the folder the tmpfs covers; inodes: no room for a new file
        # rather than for bytes; stage: what the tmpfs holds at the start;
        # left: what it holds at the end (but the filler).
        cases = [
            dict(name="state file, first run", mount="state_dir", prepare=lambda h: None,
                 stage={}, stdout="", stderr=lambda h: state_error(h, "write", NO_SPACE),
                 left={"Zandrel.autostart.conf": b""}),
            dict(name="state file, first run, no room for a file", mount="state_dir",
                 inodes=True, prepare=lambda h: None, stage={}, stdout="",
                 stderr=lambda h: state_error(h, "open", NO_SPACE), left={}),
            dict(name="state file, recording", mount="state_dir",
                 prepare=lambda h: write(h.pellocir_entry, b""),
                 stage={"Zandrel.autostart.conf": one_page}, stdout="",
                 stderr=lambda h: state_error(h, "write", NO_SPACE), left="part of the rewrite"),
            dict(name="entry", mount="autostart", prepare=logged_in, stage={},
                 stdout=found("alice"), stderr=lambda h: entry_error(h, "write", NO_SPACE),
                 left={ENTRY_NAME: b""}),
            dict(name="entry, no room for a file", mount="autostart", inodes=True,
                 prepare=logged_in, stage={}, stdout=found("alice"),
                 stderr=lambda h: entry_error(h, "open", NO_SPACE), left={}),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                home = self.new_home(dirs=True)
                case["prepare"](home)
                state_before = bytes_at(home.state_file)
                stage = os.path.join(self.scratch, f"stage{self._homes}")
                os.mkdir(stage)
                for name, data in case["stage"].items():
                    write(os.path.join(stage, name), data)
                copy = os.path.join(self.scratch, f"left{self._homes}")
                options = "nr_inodes=1" if case.get("inodes") else "size=16k"
                point = shlex.quote(getattr(home, case["mount"]))
                run = self.run_in_namespace(
                    f"mount -t tmpfs -o {options},mode=0755 tmpfs {point}\n"
                    f"cp -a {shlex.quote(stage)}/. {point}/\n"
                    f"dd if=/dev/zero of={point}/.fill bs=1k 2>/dev/null || true",
                    home, after=f"cp -a {point} {shlex.quote(copy)}")

                self.assert_run(run, case["stdout"], case["stderr"](home))
                left = {n: read(os.path.join(copy, n)) for n in os.listdir(copy) if n != ".fill"}
                if case["left"] == "part of the rewrite":
                    text = left.pop("Zandrel.autostart.conf")
                    self.assertLess(len(text), len(rewritten))
                    self.assertEqual(text, rewritten[:len(text)])
                    self.assertEqual(left, {})
                else:
                    self.assertEqual(left, case["left"])
                if case["mount"] == "autostart":
                    self.assertEqual(bytes_at(home.state_file), state_before)

    def test_the_run_after_a_failed_entry_write_records_the_entry(self):
        home = self.new_home(dirs=True)
        logged_in(home)
        write(home.pellocir_entry, b"")  # what the failed write left
        self.assert_run(self.run_runner(home), PRESENT)
        self.assertEqual(read(home.state_file), INSTALLED_STATE)
        self.assertEqual(read(home.pellocir_entry), b"")


class ReadOnlyTests(RunnerTestCase):
    """A folder of the home bound onto itself read-only."""

    def test_a_read_only_file_system(self):
        def installed(home):
            home.write_state(INSTALLED_STATE)
            home.write_entry("a.desktop", desktop_entry(self.touch(f"ro{self._homes}")))

        cases = [
            dict(name="state folder, first run", prepare=Home.make_dirs, ro="state_dir",
                 stdout="", stderr=lambda h: state_error(h, "open", READ_ONLY), state=None),
            dict(name="state folder, recording", prepare=entry_present, ro="state_dir",
                 stdout="", stderr=lambda h: state_error(h, "open", READ_ONLY),
                 state=FRESH_STATE, entry=b""),
            dict(name="autostart folder, entry", prepare=logged_in, ro="autostart",
                 stdout=found("alice"), stderr=lambda h: entry_error(h, "open", READ_ONLY),
                 state=FRESH_STATE),
            dict(name="home without .config", prepare=lambda h: None, ro="root", stdout="",
                 stderr=lambda h: diagnostic("main", "ensure_dirs",
                                             f"make directory {q(h.config)}", READ_ONLY),
                 state=None),
            # Nothing to write: the folders stand and the flag is set.
            dict(name="home with everything in place", prepare=installed, ro="root",
                 stdout=started("a.desktop"), stderr=lambda h: "", state=INSTALLED_STATE,
                 started=True),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                home = self.new_home()
                case["prepare"](home)
                point = shlex.quote(getattr(home, case["ro"]))
                run = self.run_in_namespace(
                    f"mount --bind {point} {point}\nmount -o remount,ro,bind {point} {point}",
                    home)
                self.assert_run(run, case["stdout"], case["stderr"](home))
                self.assertEqual(bytes_at(home.state_file), case["state"])
                self.assertEqual(bytes_at(home.pellocir_entry), case.get("entry"))
                if case.get("started"):
                    self.assert_started([f"ro{self._homes}"])


class PermissionTests(RunnerTestCase):
    """The runner as an unprivileged user in a home it owns, with one path
    it may not use."""

    def test_permission_refused(self):
        def to_root(path):
            os.chown(path, 0, 0)
            os.chmod(path, 0o755)

        # make: the layout, all of it handed to the unprivileged user;
        # restrict: what is then taken away; tree, state, entry: what is
        # left (None: nothing there).
        cases = [
            dict(name="creating .config", make=lambda h: None,
                 restrict=lambda h: to_root(h.root), stdout="",
                 stderr=lambda h: diagnostic("main", "ensure_dirs",
                                             f"make directory {q(h.config)}", DENIED),
                 tree={}),
            dict(name="creating the autostart folder", make=lambda h: os.makedirs(h.state_dir),
                 restrict=lambda h: to_root(h.config), stdout="",
                 stderr=lambda h: diagnostic("main", "ensure_dirs",
                                             f"make directory {q(h.autostart)}", DENIED),
                 tree={".config": "dir", ".config/Morvex": "dir"}),
            dict(name="creating the state file", make=Home.make_dirs,
                 restrict=lambda h: to_root(h.state_dir), stdout="",
                 stderr=lambda h: state_error(h, "open", DENIED), state=None),
            # A path that cannot be examined counts as absent.
            dict(name="examining the state file", make=Home.make_dirs,
                 restrict=lambda h: os.chmod(h.state_dir, 0o600), stdout="",
                 stderr=lambda h: state_error(h, "open", DENIED), state=None),
            dict(name="writing the state file", make=entry_present,
                 restrict=lambda h: os.chmod(h.state_file, 0o444), stdout="",
                 stderr=lambda h: state_error(h, "open", DENIED), state=FRESH_STATE),
            # A state file that cannot be read reads as an empty one.
            dict(name="reading the state file", make=lambda h: h.write_state(INSTALLED_STATE),
                 restrict=lambda h: os.chmod(h.state_file, 0o200), stdout=NOT_FOUND,
                 stderr=lambda h: "", state=INSTALLED_STATE),
            # With the entry there to record, the file is not rewritten with
            # the flag alone: what else it holds would be lost.
            dict(name="reading the state file, the entry present",
                 make=lambda h: (entry_present(h), h.write_state(USER_STATE)),
                 restrict=lambda h: os.chmod(h.state_file, 0o200), stdout="",
                 stderr=lambda h: NO_SECTION, state=USER_STATE),
            dict(name="writing the entry", make=logged_in,
                 restrict=lambda h: to_root(h.autostart), stdout=found("alice"),
                 stderr=lambda h: entry_error(h, "open", DENIED), state=FRESH_STATE,
                 entry=None),
            dict(name="reading the settings file", make=logged_in,
                 restrict=lambda h: os.chmod(h.settings_file, 0o000), stdout=NOT_FOUND,
                 stderr=lambda h: "", state=FRESH_STATE, entry=None),
            dict(name="listing the autostart folder",
                 make=lambda h: h.write_state(INSTALLED_STATE),
                 restrict=lambda h: os.chmod(h.autostart, 0o300), stdout="",
                 stderr=lambda h: diagnostic("main", "run_autostart_apps",
                                             f"list directory {q(h.autostart)}", DENIED),
                 state=INSTALLED_STATE),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                home = self.unprivileged_home(case["make"], case["restrict"])
                self.assert_run(self.run_as_nobody(home), case["stdout"], case["stderr"](home))
                if "tree" in case:
                    self.assertEqual(tree(home.root), case["tree"])
                if "state" in case:
                    self.assertEqual(bytes_at(home.state_file), case["state"])
                if "entry" in case:
                    self.assertEqual(bytes_at(home.pellocir_entry), case["entry"])

    def test_an_entry_that_may_not_be_read_is_passed_over(self):
        def make(home):
            home.write_state(INSTALLED_STATE)
            home.write_entry("a-secret.desktop", desktop_entry(self.touch("secret")))
            home.write_entry("b-open.desktop", desktop_entry(self.touch("open")))

        home = self.unprivileged_home(
            make, lambda h: os.chmod(h.entry_path("a-secret.desktop"), 0o000))
        self.assert_run(self.run_as_nobody(home), started("b-open.desktop"))
        self.assert_started(["open"])
        self.assert_not_started(["secret"])

    def unprivileged_home(self, make, restrict):
        self.require_nobody()
        home = self.new_home()
        make(home)
        for dirpath, _, filenames in os.walk(home.root):
            for path in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
                os.chown(path, NOBODY, NOBODY)
        restrict(home)
        return home


class FifoTests(RunnerTestCase):
    def test_a_fifo_as_the_state_file_never_holds_the_run_up(self):
        cases = [
            # Read as a file that cannot be opened: an empty state file.
            dict(name="nothing to record", entry=False, stdout=NOT_FOUND,
                 stderr=lambda h: ""),
            # Nothing was read from it, so the flag has no section to go in.
            dict(name="an entry to record", entry=True, stdout="", stderr=lambda h: NO_SECTION),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                home = self.new_home(dirs=True)
                os.mkfifo(home.state_file)
                if case["entry"]:
                    write(home.pellocir_entry, b"")
                self.assert_run(self.run_runner(home), case["stdout"], case["stderr"](home))
                self.assertTrue(os.path.exists(home.state_file))

    def test_a_fifo_as_the_pellocir_entry_counts_as_present(self):
        home = self.second_run_home()
        os.mkfifo(home.pellocir_entry)
        self.assert_run(self.run_runner(home), PRESENT)
        self.assertEqual(read(home.state_file), INSTALLED_STATE)


if __name__ == "__main__":
    main()
