"""The state file and the Pellocir autostart entry: what each run reads,
records and writes, byte for byte."""

import os
import re
import stat

from harness import (
    CREATED, ENTRY_NAME, FRESH_STATE, INSTALLED_STATE, INSTALLING, LOGGED_IN, NOT_FOUND,
    PELLOCIR_ENTRY, PRESENT, PROGRAM, RunnerTestCase, identity, main, read, started, write)

# What stands at the Pellocir entry's path before the run.
NO_ENTRY, EMPTY_ENTRY, ENTRY_DIR, DANGLING_ENTRY = "none", "empty file", "directory", "dangling"


def flag(value):
    return f"[Pellocir]\nalready_setted_up = {value}\n".encode()


class StateTableTests(RunnerTestCase):
    def test_each_state_of_the_file(self):
        T, F = INSTALLED_STATE, FRESH_STATE
        # before: the state file's bytes (None: absent); entry; whether the
        # settings file names a user; the run's output; the bytes after
        # (None: unchanged and not rewritten); for a failed run, the line of
        # the file named in the diagnostic.
        cases = [
            dict(name="absent", before=None, stdout=CREATED, after=F),
            dict(name="absent with a user and an entry", before=None, entry=EMPTY_ENTRY,
                 user=True, stdout=CREATED, after=F),
            dict(name="absent with a user", before=None, user=True, stdout=CREATED, after=F),
            *[dict(name=f"flag {v!r}", before=flag(v), user=True, stdout="", after=None)
              for v in ("True", "true", "YES", "on", "1", "  tRUE \t")],
            dict(name="flag true through a reference",
                 before=b"[Pellocir]\nword = yes\nalready_setted_up = %(word)s\n", user=True,
                 stdout="", after=None),
            *[dict(name=f"flag {v!r} with an entry", before=flag(v), entry=EMPTY_ENTRY,
                   stdout=PRESENT, after=T) for v in ("False", "no", "OFF", "0")],
            dict(name="flag absent with an entry", before=b"[Pellocir]\nother = x\n",
                 entry=EMPTY_ENTRY, stdout=PRESENT,
                 after=b"[Pellocir]\nother = x\nalready_setted_up = True\n\n"),
            dict(name="a directory as the entry", before=F, entry=ENTRY_DIR, stdout=PRESENT,
                 after=T),
            dict(name="no entry, no user", before=F, stdout=NOT_FOUND, after=None),
            dict(name="dangling link as the entry, no user", before=F, entry=DANGLING_ENTRY,
                 stdout=NOT_FOUND, after=None),
            dict(name="no entry, a user", before=F, user=True, stdout=INSTALLING, after=T),
            dict(name="edited by hand", entry=EMPTY_ENTRY, stdout=PRESENT,
                 before=b"[General]\nTheme = dark\nCOUNT=3\n# a comment\n\n\n"
                        b"[Pellocir]\n; why\nAlready_Setted_Up=False\nExtra = %%kept\n",
                 after=b"[General]\ntheme = dark\ncount = 3\n\n"
                       b"[Pellocir]\nalready_setted_up = True\nextra = %%kept\n\n"),
            dict(name="CRLF line ends", before=b"[Pellocir]\r\nalready_setted_up = False\r\n",
                 entry=EMPTY_ENTRY, stdout=PRESENT, after=T),
            # A file without the section gets it at the end, so that the
            # flag is recorded and the session's entries still start.
            dict(name="section in lower case with an entry", before=flag("True").lower(),
                 entry=EMPTY_ENTRY, stdout=PRESENT,
                 after=b"[pellocir]\nalready_setted_up = true\n\n" + T),
            dict(name="section in lower case, no entry, no user", before=flag("True").lower(),
                 stdout=NOT_FOUND, after=None),
            dict(name="empty with an entry", before=b"", entry=EMPTY_ENTRY, stdout=PRESENT,
                 after=T),
            dict(name="empty, no entry, no user", before=b"", stdout=NOT_FOUND, after=None),
            dict(name="empty, a user", before=b"", user=True, stdout=INSTALLING, after=T),
            dict(name="other sections only, a user", before=b"[Other]\na = 1\n", user=True,
                 stdout=INSTALLING, after=b"[Other]\na = 1\n\n" + T),
            dict(name="flag 'maybe'", before=flag("maybe"), entry=EMPTY_ENTRY, user=True,
                 fails_at=2),
            dict(name="flag empty", before=flag(""), user=True, fails_at=2),
            dict(name="flag with a bad percent", before=flag("50%"), user=True, fails_at=2),
            dict(name="flag twice", before=flag("False") + b"already_setted_up = True\n",
                 user=True, fails_at=3),
            dict(name="option before a section",
                 before=b"already_setted_up = True\n[Pellocir]\n", user=True, fails_at=1),
            dict(name="not UTF-8", before=b"[Pellocir]\n# caf\xe9\nalready_setted_up = False\n",
                 user=True, fails_at=2),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                home = self.new_home(dirs=True)
                if case["before"] is not None:
                    write(home.state_file, case["before"])
                    before = identity(home.state_file)
                entry = case.get("entry", NO_ENTRY)
                if entry == EMPTY_ENTRY:
                    write(home.pellocir_entry, b"")
                elif entry == ENTRY_DIR:
                    os.mkdir(home.pellocir_entry)
                elif entry == DANGLING_ENTRY:
                    os.symlink(home.pellocir_entry + ".gone", home.pellocir_entry)
                if case.get("user"):
                    home.write_settings(LOGGED_IN)

                run = self.run_runner(home)

                if "fails_at" in case:
                    self.assertEqual((run.stdout, run.status), ("", 1))
                    self.assertRegex(run.stderr, "^" + re.escape(
                        f"{PROGRAM}: error\n  in main\n  in check_autostart_conf\n") +
                        r"  in .+\n\w+: " + re.escape(home.state_file) +
                        f", line {case['fails_at']}: .+\n$")
                else:
                    self.assert_run(run, case["stdout"])
                if case.get("after") is None:
                    self.assertEqual(identity(home.state_file), before, "rewritten")
                    self.assertEqual(read(home.state_file), case["before"])
                else:
                    self.assertEqual(read(home.state_file), case["after"])
                    if case["before"] is not None:
                        self.assertEqual(os.stat(home.state_file).st_ino, before[0],
                                         "replaced instead of rewritten in place")
                if entry == NO_ENTRY:
                    expected = PELLOCIR_ENTRY if case.get("stdout") == INSTALLING else None
                    self.assertEqual(read(home.pellocir_entry) if os.path.lexists(
                        home.pellocir_entry) else None, expected)
                elif entry == EMPTY_ENTRY:
                    self.assertEqual(read(home.pellocir_entry), b"")


class SequenceTests(RunnerTestCase):
    def test_first_second_and_installed_runs(self):
        home = self.new_home()
        steps = [
            ("first run", None, CREATED),
            ("second run, not logged in", None, NOT_FOUND),
            ("the user logs in", lambda: home.write_settings(LOGGED_IN), INSTALLING),
            ("installed", None, started(ENTRY_NAME)),
            ("the user deletes the entry", lambda: os.unlink(home.pellocir_entry), ""),
            ("still deleted", None, ""),
            ("the entry is back, the state file gone", lambda: (
                write(home.pellocir_entry, PELLOCIR_ENTRY), os.unlink(home.state_file)),
             CREATED + started(ENTRY_NAME)),
            ("recorded again", None, PRESENT + started(ENTRY_NAME)),
            ("installed again", None, started(ENTRY_NAME)),
        ]
        states = [FRESH_STATE, FRESH_STATE, INSTALLED_STATE, INSTALLED_STATE, INSTALLED_STATE,
                  INSTALLED_STATE, FRESH_STATE, INSTALLED_STATE, INSTALLED_STATE]
        for (name, change, stdout), state in zip(steps, states):
            with self.subTest(name):
                if change:
                    change()
                self.assert_run(self.run_runner(home), stdout)
                self.assertEqual(read(home.state_file), state)


class FileModeTests(RunnerTestCase):
    def test_new_files_get_read_and_write_less_the_umask(self):
        for umask, mode in [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)]:
            with self.subTest(umask=oct(umask)):
                home = self.new_home()
                self.assert_run(self.run_runner(home, umask=umask), CREATED)
                home.write_settings(LOGGED_IN)
                self.assert_run(self.run_runner(home, umask=umask), INSTALLING)
                self.assertEqual(read(home.pellocir_entry), PELLOCIR_ENTRY)
                for path in (home.state_file, home.pellocir_entry):
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, path)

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
