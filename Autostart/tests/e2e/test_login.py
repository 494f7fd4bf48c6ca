"""The login check: which settings files name a logged-in Pellocir user.

Every case is a second run (state file present, flag false, no Pellocir
entry), so the whole run's output shows the check's answer: a found user
installs the entry, anything else ends in "login not found"."""

import dataclasses
import os
from collections.abc import Callable

from harness import (
    FRESH_STATE, INSTALLED_STATE, NOT_FOUND, PELLOCIR_ENTRY, RunnerTestCase, fill,
    identity, installing, main, read, write)


def content(text):
    return lambda path: write(path, text)


def read_error(message):
    """The run's output when the check catches an error of the file."""
    return [f"[WARN] Pellocir config read error: {message}\n", NOT_FOUND]


@dataclasses.dataclass(frozen=True)
class Settings:
    name: str
    make: Callable | None  # make(path) lays out the settings file (None: no file)
    # The whole run's output: a text, or a list of lines.
    stdout: str | list = NOT_FOUND
    installs: bool = False  # whether the entry is written and recorded


class SettingsTableTests(RunnerTestCase):
    def test_settings_files(self):
        cases = [
            Settings("plain", content("[Accounts]\nwebflow_user = alice\n"),
                     installing("alice"), installs=True),
            Settings("among other options and sections", content(
                "[General]\nwebflow_user = not-here\n[Accounts]\nserver = x\n"
                "webflow_user = bob\n[Later]\nk = v\n"), installing("bob"), installs=True),
            Settings("prefix", content("[Accounts]\nmain_webflow_user = carol\n"),
                     installing("carol"), installs=True),
            Settings("suffix", content("[Accounts]\nwebflow_user_2 = dave\n"),
                     installing("dave"), installs=True),
            Settings("both sides", content("[Accounts]\nx.webflow_user.y = erin\n"),
                     installing("erin"), installs=True),
            Settings("capitals", content("[Accounts]\nWEBFLOW_USER = Frank\n"),
                     installing("Frank"), installs=True),
            Settings("mixed case", content("[Accounts]\nWebFlow_User = Gwen Smith\n"),
                     installing("Gwen Smith"), installs=True),
            Settings("underscore missing", content("[Accounts]\nwebflowuser = h\n")),
            Settings("hyphen for underscore", content("[Accounts]\nwebflow-user = h\n")),
            Settings("part of the name only",
                     content("[Accounts]\nwebflow = h\nflow_user = h\n")),
            Settings("blank values then a user", content(
                "[Accounts]\nempty =\nwebflow_user_1 =\nwebflow_user_2 = %(empty)s \t \n"
                "webflow_user_3 = %(empty)s %(empty)s\nwebflow_user_4 = ivan\n"),
                installing("ivan"), installs=True),
            Settings("only blank values",
                     content("[Accounts]\nwebflow_user =\nwebflow_user_2 =  \n")),
            Settings("several users", content(
                "[Accounts]\nwebflow_user_b = first\nwebflow_user_a = second\n"),
                installing("first"), installs=True),
            Settings("doubled percent", content("[Accounts]\nwebflow_user = 100%%jo\n"),
                     installing("100%jo"), installs=True),
            Settings("reference", content("[Accounts]\nname = kay\nwebflow_user = %(name)s\n"),
                     installing("kay"), installs=True),
            Settings("bad percent in a matching option",
                     content("[Accounts]\nwebflow_user = 50% off\n"),
                     read_error('line 2: option "webflow_user" in section "Accounts": '
                                '"%" must be followed by "%" or "(name)s"')),
            Settings("bad percent in another option", content(
                "[Accounts]\nnote = 50% off\nwebflow_user = lee\n"), installing("lee"),
                installs=True),
            Settings("unresolvable after the user", content(
                "[Accounts]\nwebflow_user = max\nwebflow_user_2 = %(missing)s\n"),
                installing("max"), installs=True),
            Settings("unresolvable before the user", content(
                "[Accounts]\nwebflow_user_1 = %(missing)s\nwebflow_user_2 = max\n"),
                read_error('line 2: option "webflow_user_1" in section "Accounts": '
                           '"%(missing)s" refers to no option of the section')),
            Settings("leading blank through a reference", content(
                "[Accounts]\nempty =\nwebflow_user = %(empty)s nora\n"), installing(" nora"),
                installs=True),
            Settings("option before a section", content(
                "webflow_user = x\n[Accounts]\nwebflow_user = y\n"),
                read_error('line 1: option "webflow_user" before the first section')),
            Settings("option twice", content("[Accounts]\nwebflow_user = a\nwebflow_user = b\n"),
                     read_error('line 3: option "webflow_user" given twice in section "Accounts"')),
            Settings("option twice in other letter case", content(
                "[Accounts]\nwebflow_user = a\nWebflow_User = b\n"),
                read_error('line 3: option "webflow_user" given twice in section "Accounts"')),
            Settings("section twice", content(
                "[Accounts]\nwebflow_user = a\n[Other]\n[Accounts]\n"),
                read_error('line 4: section "Accounts" given twice')),
            Settings("malformed elsewhere", content(
                "[Accounts]\nwebflow_user = a\n[Other]\nnot an option\n"),
                read_error('line 4: neither a section header nor an option')),
            Settings("not UTF-8", content(b"[Accounts]\nwebflow_user = caf\xe9\n"),
                     read_error('line 2: bytes that are not valid UTF-8')),
            Settings("empty file", content("")),
            Settings("no Accounts section", content("[Other]\nwebflow_user = x\n")),
            Settings("section name in lower case", content("[accounts]\nwebflow_user = x\n")),
            Settings("Accounts without options", content("[Accounts]\n")),
            Settings("no settings file", None),
            Settings("directory", lambda path: os.mkdir(path)),
            Settings("dangling link", lambda path: os.symlink(path + ".gone", path)),
            Settings("FIFO", lambda path: os.mkfifo(path)),
            Settings("device", lambda path: os.symlink("/dev/zero", path)),
        ]
        for case in cases:
            with self.subTest(case.name):
                home = self.second_run_home()
                os.makedirs(home.settings_dir)
                if case.make:
                    case.make(home.settings_file)
                before = identity(home.state_file)
                self.assert_run(self.run_runner(home), fill(case.stdout, home))
                if case.installs:
                    self.assertEqual(read(home.state_file), INSTALLED_STATE)
                    self.assertEqual(read(home.pellocir_entry), PELLOCIR_ENTRY)
                else:
                    self.assertEqual((identity(home.state_file), read(home.state_file)),
                                     (before, FRESH_STATE))
                    self.assertFalse(os.path.lexists(home.pellocir_entry))


if __name__ == "__main__":
    main()
