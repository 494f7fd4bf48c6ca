"""The run as a whole: its directories, its home, its arguments and what
becomes of it when standard output cannot be written."""

import dataclasses
import os
import pwd
import stat
from collections.abc import Callable

from harness import (
    CREATED, FRESH_STATE, INSTALLED_STATE, LOGGED_IN, NOT_FOUND, PATH, PRESENT, UMASKS,
    RunnerTestCase, bytes_at, desktop_entry, diagnostic, fill, identity, main, q, read,
    runner_for_anyone, started, tree, write)


# What can stand where the runner expects a directory. Each puts itself at
# `path` and returns what tree() shows of it.

def a_file(path, scratch):
    write(path, b"not a directory\n")
    return b"not a directory\n"


def a_dangling_link(path, scratch):
    target = os.path.join(scratch, "nowhere")
    os.symlink(target, path)
    return ("link", target)


def a_link_to_a_file(path, scratch):
    target = os.path.join(scratch, "a-file")
    write(target, b"x")
    os.symlink(target, path)
    return ("link", target)


@dataclasses.dataclass(frozen=True)
class Obstacle:
    name: str
    at: str  # where it stands, below the home
    make: Callable  # a_file, a_dangling_link or a_link_to_a_file
    fails: str  # the directory that the diagnostic names, below the home
    why: str  # the platform's words for the failure
    after: dict  # what the home holds afterwards besides the obstacle


@dataclasses.dataclass(frozen=True)
class Silenced:
    """A run whose first status line cannot be written."""
    name: str
    setup: Callable  # setup(home, tag) lays out the home; tag names its markers
    steps: tuple  # the steps that the diagnostic names between main and the write
    # The status line that fails: {err} stands for the write's error, {first}
    # and {second} for the entries of the autostart folder in the order the
    # runner reads them.
    line: str
    state: bytes  # the state file afterwards
    entry: bytes | None = None  # the Pellocir entry afterwards (None: absent)
    started: tuple = ()  # the entries whose commands run, as {first} or {second}
    not_started: tuple = ()


class DirectoryTests(RunnerTestCase):
    def test_a_home_without_config_gets_both_directories(self):
        for mask in UMASKS:
            with self.subTest(umask=oct(mask.umask)):
                home = self.new_home()
                self.assert_run(self.run_runner(home, umask=mask.umask), CREATED)
                self.assertEqual(tree(home.root), {
                    ".config": "dir", ".config/Morvex": "dir", ".config/autostart": "dir",
                    ".config/Morvex/Zandrel.autostart.conf": FRESH_STATE})
                for path in (home.config, home.state_dir, home.autostart):
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mask.dirs, path)
                self.assertEqual(stat.S_IMODE(os.stat(home.state_file).st_mode), mask.files)

    def test_existing_directories_are_left_as_they_are(self):
        home = self.new_home(dirs=True)
        write(home.state_file, INSTALLED_STATE)
        os.chmod(home.config, 0o711)
        os.chmod(home.state_dir, 0o700)
        os.chmod(home.autostart, 0o750)
        paths = (home.root, home.config, home.state_dir, home.autostart)
        before = [identity(p) for p in paths]
        self.assert_run(self.run_runner(home), "")
        self.assertEqual([identity(p) for p in paths], before)

    def test_something_other_than_a_directory_in_the_way(self):
        cases = [
            Obstacle("file at the autostart directory", ".config/autostart", a_file,
                     fails=".config/autostart", why="File exists",
                     after={".config": "dir", ".config/Morvex": "dir"}),
            Obstacle("file at the state directory", ".config/Morvex", a_file,
                     fails=".config/Morvex", why="File exists", after={".config": "dir"}),
            Obstacle("file at .config", ".config", a_file,
                     fails=".config/Morvex", why="Not a directory", after={}),
            Obstacle("dangling link at the autostart directory", ".config/autostart",
                     a_dangling_link, fails=".config/autostart", why="File exists",
                     after={".config": "dir", ".config/Morvex": "dir"}),
            Obstacle("dangling link at the state directory", ".config/Morvex",
                     a_dangling_link, fails=".config/Morvex", why="File exists",
                     after={".config": "dir"}),
            Obstacle("link to a file at the autostart directory", ".config/autostart",
                     a_link_to_a_file, fails=".config/autostart", why="File exists",
                     after={".config": "dir", ".config/Morvex": "dir"}),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.new_home()
                path = os.path.join(home.root, case.at)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                obstacle = case.make(path, self.scratch)
                run = self.run_runner(home)
                failed = os.path.join(home.root, case.fails)
                self.assert_run(run, "", diagnostic(
                    "main", "ensure_dirs", f"make directory {q(failed)}",
                    f"FileError: {case.why}"))
                self.assertEqual(tree(home.root), {**case.after, case.at: obstacle})

    def test_links_to_directories_count_as_directories(self):
        for name in (".config/autostart", ".config/Morvex"):
            with self.subTest(name):
                home = self.new_home()
                os.mkdir(home.config)
                elsewhere = os.path.join(self.scratch, "elsewhere-" + os.path.basename(name))
                os.mkdir(elsewhere)
                os.symlink(elsewhere, os.path.join(home.root, name))
                self.assert_run(self.run_runner(home), CREATED)
                self.assertEqual(read(home.state_file), FRESH_STATE)
                self.assertTrue(os.path.islink(os.path.join(home.root, name)))

    def test_entries_in_a_linked_autostart_directory_start(self):
        home = self.new_home()
        os.makedirs(home.state_dir)
        write(home.state_file, INSTALLED_STATE)
        elsewhere = os.path.join(self.scratch, "shared-autostart")
        os.mkdir(elsewhere)
        write(os.path.join(elsewhere, "a.desktop"), desktop_entry(self.touch("a")))
        os.symlink(elsewhere, home.autostart)
        self.assert_run(self.run_runner(home), started("a.desktop"))
        self.assert_started(["a"])


class HomeTests(RunnerTestCase):
    def test_trailing_slashes_of_home_are_dropped(self):
        for suffix in ("/", "//"):
            with self.subTest(home_ends_in=suffix):
                home = self.new_home()
                os.mkdir(home.config)
                write(home.autostart, b"")
                run = self.run_runner(env={"HOME": home.root + suffix, "PATH": PATH})
                self.assert_run(run, "", diagnostic(
                    "main", "ensure_dirs", f"make directory {q(home.autostart)}",
                    "FileError: File exists"))
                self.assertTrue(os.path.isdir(home.state_dir))

    def test_a_line_end_in_the_home_stays_inside_its_step(self):
        # A crafted HOME must not print a line that reads like another error.
        for name, (line_end, shown) in {"line feed": ("\n", "\\n"),
                                        "carriage return": ("\r", "\\r")}.items():
            with self.subTest(name):
                root = os.path.join(self.scratch, f"home{line_end}FileError: made up")
                os.mkdir(root)
                write(os.path.join(root, ".config"), b"not a directory\n")
                run = self.run_runner(env={"HOME": root, "PATH": PATH})
                shown_root = os.path.join(self.scratch, f"home{shown}FileError: made up")
                self.assert_run(run, "", diagnostic(
                    "main", "ensure_dirs", f"make directory {q(shown_root + '/.config/Morvex')}",
                    "FileError: Not a directory"))

    def test_without_home_the_user_database_gives_the_home(self):
        # The user database is this process's own; in a mount namespace a
        # copy whose entry for root points at a throwaway home stands in.
        for name, env in {"HOME unset": {"PATH": PATH},
                          "HOME empty": {"HOME": "", "PATH": PATH}}.items():
            with self.subTest(name):
                home = self.new_home()
                passwd = os.path.join(self.scratch, f"passwd-{self._homes}")
                write(passwd, f"root:x:0:0:root:{home.root}:/bin/sh\n")
                run = self.run_in_namespace(f"mount --bind {passwd} /etc/passwd", env=env)
                self.assert_run(run, CREATED)
                self.assertEqual(read(home.state_file), FRESH_STATE)
                self.assertTrue(os.path.isdir(home.autostart))

    def test_without_home_and_without_a_user_entry_the_run_ends_at_start(self):
        self.require_nobody()
        uid = 54321
        try:
            pwd.getpwuid(uid)
            self.skipTest(f"user {uid} exists here")
        except KeyError:
            pass
        run = self.run_runner(
            env={"PATH": PATH}, program=runner_for_anyone(),
            prefix=["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"])
        self.assert_run(run, "", diagnostic(
            "start", f"expand {q('~/.config/autostart')}",
            f"HomeError: HOME is not set and user {uid} has no home: "
            "no entry in the user database"))


class ArgumentTests(RunnerTestCase):
    def test_arguments_change_nothing(self):
        for args in ([], ["--help"], ["-h", "--version"], ["run", "two words", ""],
                     ["--home=/nonexistent"]):
            with self.subTest(args=args):
                home = self.second_run_home()
                tag = f"a{self._homes}"
                home.write_entry("a.desktop", desktop_entry(self.touch(tag)))
                self.assert_run(self.run_runner(home, args=args),
                                NOT_FOUND + started("a.desktop"))
                self.assert_started([tag])
                self.assertEqual(read(home.state_file), FRESH_STATE)


class OutputTests(RunnerTestCase):
    """Standard output on /dev/full or closed: the first status line that
    cannot be written ends the run, after what was done before it."""

    def test_a_status_line_that_cannot_be_written_ends_the_run(self):
        def first_run(home, tag):
            pass

        def entry_present(home, tag):
            home.write_state(FRESH_STATE)
            write(home.pellocir_entry, b"")

        def logged_in(home, tag):
            home.write_state(FRESH_STATE)
            home.write_settings(LOGGED_IN)

        def not_logged_in(home, tag):
            home.write_state(FRESH_STATE)

        def two_entries(home, tag):
            home.write_state(INSTALLED_STATE)
            for name in ("a.desktop", "b.desktop"):
                home.write_entry(name, desktop_entry(self.touch(f"{tag}-{name}")))

        cases = [
            Silenced("first run", first_run, ("check_autostart_conf",), CREATED, FRESH_STATE),
            Silenced("entry present", entry_present, ("check_autostart_conf",), PRESENT,
                     INSTALLED_STATE, entry=b""),
            # The line naming the user is caught like any error of the login
            # check; its warning cannot be written either.
            Silenced("user found", logged_in, ("check_autostart_conf", "check_pellocir_login"),
                     "[WARN] Pellocir config read error: {err}\n", FRESH_STATE),
            Silenced("no user", not_logged_in, ("check_autostart_conf",), NOT_FOUND,
                     FRESH_STATE),
            # The first entry in directory order is started, its line fails,
            # and so does the warning; the second is never reached.
            Silenced("entry started", two_entries, ("run_autostart_apps",),
                     "[WARN] Failed to launch {first}: {err}\n", INSTALLED_STATE,
                     started=("{first}",), not_started=("{second}",)),
        ]
        outputs = {"/dev/full": "No space left on device", "closed": "Bad file descriptor"}
        for case in cases:
            for output, err in outputs.items():
                with self.subTest(case.name, stdout=output):
                    home = self.new_home()
                    tag = f"m{self._homes}"
                    case.setup(home, tag)
                    run = self.run_with_stdout(home, output)
                    order = dict(zip(("first", "second"), os.listdir(home.autostart)))
                    line = fill(case.line, home, err=err, **order)
                    self.assertEqual((run.status, run.stderr), (1, diagnostic(
                        "main", *case.steps, f"write status line {q(line[:-1])}",
                        f"OutputError: {err}")))
                    if case.started:
                        self.assert_started([f"{tag}-{fill(n, **order)}" for n in case.started])
                    if case.not_started:
                        self.assert_not_started(
                            [f"{tag}-{fill(n, **order)}" for n in case.not_started])
                    # No status line lands in a file that the runner writes.
                    self.assertEqual(read(home.state_file), case.state)
                    self.assertEqual(bytes_at(home.pellocir_entry), case.entry)

    def test_a_run_with_nothing_to_say_ends_well_on_a_full_output(self):
        home = self.new_home(dirs=True)
        write(home.state_file, INSTALLED_STATE)
        run = self.run_with_stdout(home, "/dev/full")
        self.assertEqual((run.status, run.stderr), (0, ""))

    def run_with_stdout(self, home, output):
        if output == "closed":
            return self.run_runner(home, stdout=None, close_stdout=True)
        with open("/dev/full", "wb") as full:
            return self.run_runner(home, stdout=full)


if __name__ == "__main__":
    main()
