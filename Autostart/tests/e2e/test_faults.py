"""Faults of the platform: a full or read-only file system, permission
refused, and a FIFO where the runner keeps a file. Each case checks the
exact output, the diagnostic, the exit status and what is left on disk.
(Standard output that cannot be written, a missing home and obstacles where
a directory is expected are in test_run.py; FIFOs and devices as desktop
entries and as the settings file in the launcher's and login tables.)"""

import dataclasses
import os
import resource
import shlex
from collections.abc import Callable

import harness
from harness import (
    ENTRY_NAME, FRESH_STATE, INSTALLED_STATE, INSTALLING, LOGGED_IN, NOBODY, NOT_FOUND,
    PELLOCIR_ENTRY, PRESENT, Home, RunnerTestCase, bytes_at, desktop_entry, diagnostic, fill,
    found, main, q, read, started, tree, write)

NO_SPACE = "FileError: No space left on device"
READ_ONLY = "FileError: Read-only file system"
DENIED = "FileError: Permission denied"


# The address space a run may have, and a file four times as large.
MEMORY_LIMIT = 1 << 30
HUGE = 4 << 30

# A state file holding more than the runner's own flag.
USER_STATE = b"[Other]\nkept = yes\n\n[Pellocir]\nalready_setted_up = False\n\n"

NO_SECTION = diagnostic("main", "check_autostart_conf",
                        'set option "already_setted_up" in section "Pellocir"',
                        'NoSectionError: no section "Pellocir"')


# The diagnostics below name the home's paths as {fields} of its Home, for
# fill() to put in.

def operation(op, path):
    return f"open {q(path)} for writing" if op == "open" else f"{op} {q(path)}"


def state_error(op, why):
    return diagnostic("main", "check_autostart_conf", operation(op, "{state_file}"), why)


def entry_error(op, why):
    return diagnostic("main", "check_autostart_conf", "create_pellocir_autostart",
                      operation(op, "{pellocir_entry}"), why)


def nothing(home):
    """Lays out nothing more than the home already holds."""


def logged_in(home):
    home.write_state(FRESH_STATE)
    home.write_settings(LOGGED_IN)


def entry_present(home):
    home.write_state(FRESH_STATE)
    write(home.pellocir_entry, b"")


class StartOf:
    """Equal to any bytes that `whole` begins with, short of the whole."""

    def __init__(self, whole):
        self.whole = whole

    def __eq__(self, data):
        return isinstance(data, bytes) and len(data) < len(self.whole) and \
            self.whole.startswith(data)

    def __repr__(self):
        return f"StartOf({self.whole!r})"


@dataclasses.dataclass(frozen=True)
class FullDisk:
    name: str
    mount: str  # the folder that the tmpfs covers, a field of Home
    stdout: str
    stderr: str
    left: dict  # what the tmpfs holds at the end, but the filler
    prepare: Callable = nothing  # prepare(home) lays out the home
    stage: dict = dataclasses.field(default_factory=dict)  # what the tmpfs holds at the start
    inodes: bool = False  # no room for a new file rather than for bytes
    state: bytes | None = None  # the home's own state file afterwards, outside the tmpfs


@dataclasses.dataclass(frozen=True)
class ReadOnly:
    name: str
    prepare: Callable  # prepare(home) lays out the home
    ro: str  # the folder bound read-only, a field of Home
    stdout: str = ""
    stderr: str = ""
    state: bytes | None = None  # the state file afterwards (None: absent)
    entry: bytes | None = None  # the Pellocir entry afterwards (None: absent)
    started: bool = False  # whether the autostart entry's command runs


@dataclasses.dataclass(frozen=True)
class Refused:
    name: str
    make: Callable  # make(home) lays out the home, all of it handed to the unprivileged user
    restrict: Callable  # restrict(home) takes one path away from the user again
    stdout: str = ""
    stderr: str = ""
    state: bytes | None = None  # the state file afterwards (None: absent)
    entry: bytes | None = None  # the Pellocir entry afterwards (None: absent)
    tree: dict | None = None  # the whole home afterwards, where the row gives it


@dataclasses.dataclass(frozen=True)
class FifoState:
    name: str
    entry: bool  # whether a Pellocir entry is there to record
    stdout: str
    stderr: str = ""


@dataclasses.dataclass(frozen=True)
class TooLarge:
    name: str
    where: Callable  # where(home): the path of the file too large to read
    prepare: Callable  # prepare(home) lays out the rest of the home
    stdout: str = ""
    stderr: str = ""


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

        cases = [
            FullDisk("state file, first run", "state_dir", "", state_error("write", NO_SPACE),
                     left={"Zandrel.autostart.conf": b""}),
            FullDisk("state file, first run, no room for a file", "state_dir", "",
                     state_error("open", NO_SPACE), left={}, inodes=True),
            FullDisk("state file, recording", "state_dir", "", state_error("write", NO_SPACE),
                     left={"Zandrel.autostart.conf": StartOf(rewritten)},
                     prepare=lambda h: write(h.pellocir_entry, b""),
                     stage={"Zandrel.autostart.conf": one_page}),
            # The entry made by the failed store goes again, so that the next
            # run writes it anew instead of recording a broken one.
            FullDisk("entry", "autostart", found("alice"), entry_error("write", NO_SPACE),
                     left={}, prepare=logged_in, state=FRESH_STATE),
            FullDisk("entry, no room for a file", "autostart", found("alice"),
                     entry_error("open", NO_SPACE), left={}, prepare=logged_in, inodes=True,
                     state=FRESH_STATE),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.new_home(dirs=True)
                case.prepare(home)
                stage = os.path.join(self.scratch, f"stage{self._homes}")
                os.mkdir(stage)
                for name, data in case.stage.items():
                    write(os.path.join(stage, name), data)
                copy = os.path.join(self.scratch, f"left{self._homes}")
                options = "nr_inodes=1" if case.inodes else "size=16k"
                point = shlex.quote(getattr(home, case.mount))
                run = self.run_in_namespace(
                    f"mount -t tmpfs -o {options},mode=0755 tmpfs {point}\n"
                    f"cp -a {shlex.quote(stage)}/. {point}/\n"
                    f"dd if=/dev/zero of={point}/.fill bs=1k 2>/dev/null || true",
                    home, after=f"cp -a {point} {shlex.quote(copy)}")

                self.assert_run(run, case.stdout, fill(case.stderr, home))
                left = {n: read(os.path.join(copy, n)) for n in os.listdir(copy) if n != ".fill"}
                self.assertEqual(left, case.left)
                self.assertEqual(bytes_at(home.state_file), case.state)

    def test_the_run_after_a_failed_entry_write_writes_it(self):
        home = self.new_home(dirs=True)
        logged_in(home)
        point = shlex.quote(home.autostart)
        second = os.path.join(self.scratch, "second")
        copy = os.path.join(self.scratch, "left")
        # The second run, on the same file system once there is room again.
        again = (f"{shlex.quote(harness.RUNNER)} >{second}.out 2>{second}.err </dev/null "
                 f"&& echo 0 >{second}.status || echo $? >{second}.status")
        run = self.run_in_namespace(
            f"mount -t tmpfs -o size=16k,mode=0755 tmpfs {point}\n"
            f"dd if=/dev/zero of={point}/.fill bs=1k 2>/dev/null || true",
            home, after=f"rm {point}/.fill\n{again}\ncp -a {point} {shlex.quote(copy)}")
        self.assert_run(run, found("alice"), fill(entry_error("write", NO_SPACE), home))
        self.assertEqual((read(second + ".out").decode(), read(second + ".err").decode(),
                          read(second + ".status")), (INSTALLING, "", b"0\n"))
        self.assertEqual(tree(copy), {ENTRY_NAME: PELLOCIR_ENTRY})
        self.assertEqual(read(home.state_file), INSTALLED_STATE)

    def test_an_entry_of_any_content_counts_as_present(self):
        home = self.new_home(dirs=True)
        logged_in(home)
        write(home.pellocir_entry, b"")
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
            ReadOnly("state folder, first run", Home.make_dirs, "state_dir",
                     stderr=state_error("open", READ_ONLY)),
            ReadOnly("state folder, recording", entry_present, "state_dir",
                     stderr=state_error("open", READ_ONLY), state=FRESH_STATE, entry=b""),
            ReadOnly("autostart folder, entry", logged_in, "autostart", found("alice"),
                     entry_error("open", READ_ONLY), state=FRESH_STATE),
            ReadOnly("home without .config", nothing, "root",
                     stderr=diagnostic("main", "ensure_dirs", 'make directory "{config}"',
                                       READ_ONLY)),
            # Nothing to write: the folders stand and the flag is set.
            ReadOnly("home with everything in place", installed, "root", started("a.desktop"),
                     state=INSTALLED_STATE, started=True),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.new_home()
                case.prepare(home)
                point = shlex.quote(getattr(home, case.ro))
                run = self.run_in_namespace(
                    f"mount --bind {point} {point}\nmount -o remount,ro,bind {point} {point}",
                    home)
                self.assert_run(run, case.stdout, fill(case.stderr, home))
                self.assertEqual(bytes_at(home.state_file), case.state)
                self.assertEqual(bytes_at(home.pellocir_entry), case.entry)
                if case.started:
                    self.assert_started([f"ro{self._homes}"])


class PermissionTests(RunnerTestCase):
    """The runner as an unprivileged user in a home it owns, with one path
    it may not use."""

    def test_permission_refused(self):
        def to_root(path):
            os.chown(path, 0, 0)
            os.chmod(path, 0o755)

        cases = [
            Refused("creating .config", nothing, lambda h: to_root(h.root),
                    stderr=diagnostic("main", "ensure_dirs", 'make directory "{config}"', DENIED),
                    tree={}),
            Refused("creating the autostart folder", lambda h: os.makedirs(h.state_dir),
                    lambda h: to_root(h.config),
                    stderr=diagnostic("main", "ensure_dirs", 'make directory "{autostart}"',
                                      DENIED),
                    tree={".config": "dir", ".config/Morvex": "dir"}),
            Refused("creating the state file", Home.make_dirs, lambda h: to_root(h.state_dir),
                    stderr=state_error("open", DENIED)),
            # A path that cannot be examined counts as absent.
            Refused("examining the state file", Home.make_dirs,
                    lambda h: os.chmod(h.state_dir, 0o600), stderr=state_error("open", DENIED)),
            Refused("writing the state file", entry_present,
                    lambda h: os.chmod(h.state_file, 0o444), stderr=state_error("open", DENIED),
                    state=FRESH_STATE, entry=b""),
            # A state file that cannot be read reads as an empty one.
            Refused("reading the state file", lambda h: h.write_state(INSTALLED_STATE),
                    lambda h: os.chmod(h.state_file, 0o200), NOT_FOUND, state=INSTALLED_STATE),
            # With the entry there to record, the file is not rewritten with
            # the flag alone: what else it holds would be lost.
            Refused("reading the state file, the entry present",
                    lambda h: (entry_present(h), h.write_state(USER_STATE)),
                    lambda h: os.chmod(h.state_file, 0o200), stderr=NO_SECTION,
                    state=USER_STATE, entry=b""),
            Refused("writing the entry", logged_in, lambda h: to_root(h.autostart),
                    found("alice"), entry_error("open", DENIED), state=FRESH_STATE),
            Refused("reading the settings file", logged_in,
                    lambda h: os.chmod(h.settings_file, 0o000), NOT_FOUND, state=FRESH_STATE),
            Refused("listing the autostart folder", lambda h: h.write_state(INSTALLED_STATE),
                    lambda h: os.chmod(h.autostart, 0o300),
                    stderr=diagnostic("main", "run_autostart_apps",
                                      'list directory "{autostart}"', DENIED),
                    state=INSTALLED_STATE),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.unprivileged_home(case.make, case.restrict)
                self.assert_run(self.run_as_nobody(home), case.stdout, fill(case.stderr, home))
                if case.tree is not None:
                    self.assertEqual(tree(home.root), case.tree)
                self.assertEqual(bytes_at(home.state_file), case.state)
                self.assertEqual(bytes_at(home.pellocir_entry), case.entry)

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
            FifoState("nothing to record", False, NOT_FOUND),
            # Nothing was read from it, so the flag has no section to go in.
            FifoState("an entry to record", True, "", NO_SECTION),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.new_home(dirs=True)
                os.mkfifo(home.state_file)
                if case.entry:
                    write(home.pellocir_entry, b"")
                self.assert_run(self.run_runner(home), case.stdout, case.stderr)
                self.assertTrue(os.path.exists(home.state_file))

    def test_a_fifo_as_the_pellocir_entry_counts_as_present(self):
        home = self.second_run_home()
        os.mkfifo(home.pellocir_entry)
        self.assert_run(self.run_runner(home), PRESENT)
        self.assertEqual(read(home.state_file), INSTALLED_STATE)


class MemoryTests(RunnerTestCase):
    """A file larger than the memory the runner may have: the failed
    allocation is an error of the read like any other."""

    def test_a_file_too_large_for_memory(self):
        self.require_plain_build("running out of memory")

        def installed(home):
            home.write_state(INSTALLED_STATE)

        cases = [
            TooLarge("desktop entry", lambda h: h.entry_path("huge.desktop"), installed,
                     "[WARN] Failed to launch huge.desktop: Cannot allocate memory\n"),
            TooLarge("Pellocir settings file", lambda h: h.settings_file,
                     lambda h: (h.write_state(FRESH_STATE), os.makedirs(h.settings_dir)),
                     "[WARN] Pellocir config read error: Cannot allocate memory\n" + NOT_FOUND),
            TooLarge("state file", lambda h: h.state_file, Home.make_dirs,
                     stderr=diagnostic("main", "check_autostart_conf", 'read "{state_file}"',
                                       "MemoryError: Cannot allocate memory")),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.new_home()
                case.prepare(home)
                with open(case.where(home), "wb") as f:
                    f.truncate(HUGE)  # sparse: it takes no room on disk
                run = self.run_runner(home, before_exec=lambda: resource.setrlimit(
                    resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT)))
                self.assert_run(run, case.stdout, fill(case.stderr, home))
                self.assertEqual(os.path.getsize(case.where(home)), HUGE)


if __name__ == "__main__":
    main()
