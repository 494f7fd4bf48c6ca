"""The state file and the Pellocir autostart entry: what each run reads,
records and writes, byte for byte."""

import dataclasses
import os
import stat
from collections.abc import Callable

from harness import (
    CREATED, ENTRY_NAME, FRESH_STATE, INSTALLED_STATE, INSTALLING, LOGGED_IN, NOT_FOUND,
    PELLOCIR_ENTRY, PRESENT, UMASKS, RunnerTestCase, diagnostic, fill, identity, main, read,
    started, what_is_at, write)

# What stands at the Pellocir entry's path before the run.
NO_ENTRY, EMPTY_ENTRY, ENTRY_DIR, DANGLING_ENTRY = "none", "empty file", "directory", "dangling"


def flag(value):
    return f"[Pellocir]\nalready_setted_up = {value}\n".encode()


READ_STATE = 'read "{state_file}"'
GET_FLAG = 'get boolean option "already_setted_up" in section "Pellocir" of "{state_file}"'
IN_FLAG = 'line 2: option "already_setted_up" in section "Pellocir": '


def ends_at(operation, error):
    return diagnostic("main", "check_autostart_conf", operation, error)


@dataclasses.dataclass(frozen=True)
class State:
    name: str
    before: bytes | None  # the state file's bytes (None: absent)
    stdout: str = ""  # the run's output
    after: bytes | None = None  # the bytes after (None: unchanged and not rewritten)
    entry: str = NO_ENTRY  # what stands at the Pellocir entry's path
    entry_after: bytes | None = None  # what stands there after (None: what stood before)
    user: bool = False  # whether the settings file names a user
    # For a failed run, its diagnostic; {state_file} stands for the file's path.
    stderr: str = ""


@dataclasses.dataclass(frozen=True)
class Step:
    name: str
    change: Callable | None  # change(home) before the run
    stdout: str
    state: bytes  # the state file after the run


class StateTableTests(RunnerTestCase):
    def test_each_state_of_the_file(self):
        T, F = INSTALLED_STATE, FRESH_STATE
        cases = [
            State("absent", None, CREATED, after=F),
            State("absent with a user and an entry", None, CREATED, after=F, entry=EMPTY_ENTRY,
                  user=True),
            State("absent with a user", None, CREATED, after=F, user=True),
            *[State(f"flag {v!r}", flag(v), "", user=True)
              for v in ("True", "true", "YES", "on", "1", "  tRUE \t")],
            State("flag true through a reference",
                  b"[Pellocir]\nword = yes\nalready_setted_up = %(word)s\n", "", user=True),
            *[State(f"flag {v!r} with an entry", flag(v), PRESENT, after=T, entry=EMPTY_ENTRY)
              for v in ("False", "no", "OFF", "0")],
            State("flag absent with an entry", b"[Pellocir]\nother = x\n", PRESENT,
                  after=b"[Pellocir]\nother = x\nalready_setted_up = True\n\n",
                  entry=EMPTY_ENTRY),
            State("a directory as the entry", F, PRESENT, after=T, entry=ENTRY_DIR),
            State("no entry, no user", F, NOT_FOUND),
            State("dangling link as the entry, no user", F, NOT_FOUND, entry=DANGLING_ENTRY),
            State("no entry, a user", F, INSTALLING, after=T, entry_after=PELLOCIR_ENTRY,
                  user=True),
            State("edited by hand",
                  b"[General]\nTheme = dark\nCOUNT=3\n# a comment\n\n\n"
                  b"[Pellocir]\n; why\nAlready_Setted_Up=False\nExtra = %%kept\n", PRESENT,
                  after=b"[General]\ntheme = dark\ncount = 3\n\n"
                        b"[Pellocir]\nalready_setted_up = True\nextra = %%kept\n\n",
                  entry=EMPTY_ENTRY),
            State("CRLF line ends", b"[Pellocir]\r\nalready_setted_up = False\r\n", PRESENT,
                  after=T, entry=EMPTY_ENTRY),
            # A file without the section gets it at the end, so that the
            # flag is recorded and the session's entries still start.
            State("section in lower case with an entry", flag("True").lower(), PRESENT,
                  after=b"[pellocir]\nalready_setted_up = true\n\n" + T, entry=EMPTY_ENTRY),
            State("section in lower case, no entry, no user", flag("True").lower(), NOT_FOUND),
            State("empty with an entry", b"", PRESENT, after=T, entry=EMPTY_ENTRY),
            State("empty, no entry, no user", b"", NOT_FOUND),
            State("empty, a user", b"", INSTALLING, after=T, entry_after=PELLOCIR_ENTRY,
                  user=True),
            State("other sections only, a user", b"[Other]\na = 1\n", INSTALLING,
                  after=b"[Other]\na = 1\n\n" + T, entry_after=PELLOCIR_ENTRY, user=True),
            State("flag 'maybe'", flag("maybe"), entry=EMPTY_ENTRY, user=True,
                  stderr=ends_at(GET_FLAG, "ValueError: " + IN_FLAG +
                                 '"maybe" is not a truth value')),
            State("flag empty", flag(""), user=True,
                  stderr=ends_at(GET_FLAG, "ValueError: " + IN_FLAG + '"" is not a truth value')),
            State("flag with a bad percent", flag("50%"), user=True,
                  stderr=ends_at(GET_FLAG, "InterpolationError: " + IN_FLAG +
                                 '"%" must be followed by "%" or "(name)s"')),
            State("flag twice", flag("False") + b"already_setted_up = True\n", user=True,
                  stderr=ends_at(READ_STATE, 'IniError: line 3: option "already_setted_up" '
                                             'given twice in section "Pellocir"')),
            State("option before a section", b"already_setted_up = True\n[Pellocir]\n",
                  user=True, stderr=ends_at(READ_STATE, 'IniError: line 1: option '
                                                        '"already_setted_up" before the first '
                                                        'section')),
            State("not UTF-8", b"[Pellocir]\n# caf\xe9\nalready_setted_up = False\n",
                  user=True,
                  stderr=ends_at(READ_STATE, "IniError: line 2: bytes that are not valid UTF-8")),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.new_home(dirs=True)
                if case.before is not None:
                    write(home.state_file, case.before)
                    before = identity(home.state_file)
                if case.entry == EMPTY_ENTRY:
                    write(home.pellocir_entry, b"")
                elif case.entry == ENTRY_DIR:
                    os.mkdir(home.pellocir_entry)
                elif case.entry == DANGLING_ENTRY:
                    os.symlink(home.pellocir_entry + ".gone", home.pellocir_entry)
                entry_before = what_is_at(home.pellocir_entry)
                if case.user:
                    home.write_settings(LOGGED_IN)

                run = self.run_runner(home)

                self.assert_run(run, case.stdout, fill(case.stderr, home))
                if case.after is None:
                    self.assertEqual(identity(home.state_file), before, "rewritten")
                    self.assertEqual(read(home.state_file), case.before)
                else:
                    self.assertEqual(read(home.state_file), case.after)
                    if case.before is not None:
                        self.assertEqual(os.stat(home.state_file).st_ino, before[0],
                                         "replaced instead of rewritten in place")
                self.assertEqual(what_is_at(home.pellocir_entry),
                                 entry_before if case.entry_after is None else case.entry_after)


def log_in(home):
    home.write_settings(LOGGED_IN)


def delete_the_entry(home):
    os.unlink(home.pellocir_entry)


def bring_back_the_entry_lose_the_state(home):
    write(home.pellocir_entry, PELLOCIR_ENTRY)
    os.unlink(home.state_file)


class SequenceTests(RunnerTestCase):
    def test_first_second_and_installed_runs(self):
        home = self.new_home()
        steps = [
            Step("first run", None, CREATED, FRESH_STATE),
            Step("second run, not logged in", None, NOT_FOUND, FRESH_STATE),
            Step("the user logs in", log_in, INSTALLING, INSTALLED_STATE),
            Step("installed", None, started(ENTRY_NAME), INSTALLED_STATE),
            Step("the user deletes the entry", delete_the_entry, "", INSTALLED_STATE),
            Step("still deleted", None, "", INSTALLED_STATE),
            Step("the entry is back, the state file gone", bring_back_the_entry_lose_the_state,
                 CREATED + started(ENTRY_NAME), FRESH_STATE),
            Step("recorded again", None, PRESENT + started(ENTRY_NAME), INSTALLED_STATE),
            Step("installed again", None, started(ENTRY_NAME), INSTALLED_STATE),
        ]
        for step in steps:
            with self.subTest(step.name):
                if step.change:
                    step.change(home)
                self.assert_run(self.run_runner(home), step.stdout)
                self.assertEqual(read(home.state_file), step.state)


class FileModeTests(RunnerTestCase):
    def test_new_files_get_read_and_write_less_the_umask(self):
        for mask in UMASKS:
            with self.subTest(umask=oct(mask.umask)):
                home = self.new_home()
                self.assert_run(self.run_runner(home, umask=mask.umask), CREATED)
                home.write_settings(LOGGED_IN)
                self.assert_run(self.run_runner(home, umask=mask.umask), INSTALLING)
                self.assertEqual(read(home.pellocir_entry), PELLOCIR_ENTRY)
                for path in (home.state_file, home.pellocir_entry):
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mask.files, path)

    def test_a_rewritten_state_file_keeps_its_mode_and_owner(self):
        home = self.new_home(dirs=True)
        write(home.state_file, FRESH_STATE, mode=0o640)
        if os.geteuid() == 0:
            os.chown(home.state_file, 1234, 1235)
        before = os.stat(home.state_file)
        write(home.pellocir_entry, b"")
        self.assert_run(self.run_runner(home, umask=0o077), PRESENT)
        after = os.stat(home.state_file)
        self.assertEqual(read(home.state_file), INSTALLED_STATE)
        self.assertEqual((after.st_ino, stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid),
                         (before.st_ino, 0o640, before.st_uid, before.st_gid))


if __name__ == "__main__":
    main()
