"""The login check: which settings files name a logged-in Pellocir user.

Every case is a second run (state file present, flag false, no Pellocir
entry), so the whole run's output shows the check's answer: a found user
installs the entry, anything else ends in "login not found"."""

import os
import re

from harness import (
    ENTRY_CREATED, ENTRY_NAME, FRESH_STATE, INSTALLED_STATE, NOT_FOUND, PELLOCIR_ENTRY,
    RunnerTestCase, found, identity, main, read, started, write)


def user(name):
    return ("user", name)


NONE = ("none",)


def warn(line):
    """A warning from the reader or a fetch, naming the file and the line."""
    return ("warn", line)


def content(text):
    return lambda path: write(path, text)


class SettingsTableTests(RunnerTestCase):
    def test_settings_files(self):
        cases = [
            ("plain", content("[Accounts]\nwebflow_user = alice\n"), user("alice")),
            ("among other options and sections", content(
                "[General]\nwebflow_user = not-here\n[Accounts]\nserver = x\n"
                "webflow_user = bob\n[Later]\nk = v\n"), user("bob")),
            ("prefix", content("[Accounts]\nmain_webflow_user = carol\n"), user("carol")),
            ("suffix", content("[Accounts]\nwebflow_user_2 = dave\n"), user("dave")),
            ("both sides", content("[Accounts]\nx.webflow_user.y = erin\n"), user("erin")),
            ("capitals", content("[Accounts]\nWEBFLOW_USER = Frank\n"), user("Frank")),
            ("mixed case", content("[Accounts]\nWebFlow_User = Gwen Smith\n"), user("Gwen Smith")),
            ("underscore missing", content("[Accounts]\nwebflowuser = h\n"), NONE),
            ("hyphen for underscore", content("[Accounts]\nwebflow-user = h\n"), NONE),
            ("part of the name only", content("[Accounts]\nwebflow = h\nflow_user = h\n"), NONE),
            ("blank values then a user", content(
                "[Accounts]\nempty =\nwebflow_user_1 =\nwebflow_user_2 = %(empty)s \t \n"
                "webflow_user_3 = %(empty)s %(empty)s\nwebflow_user_4 = ivan\n"), user("ivan")),
            ("only blank values", content("[Accounts]\nwebflow_user =\nwebflow_user_2 =  \n"),
             NONE),
            ("several users", content(
                "[Accounts]\nwebflow_user_b = first\nwebflow_user_a = second\n"), user("first")),
            ("doubled percent", content("[Accounts]\nwebflow_user = 100%%jo\n"), user("100%jo")),
            ("reference", content("[Accounts]\nname = kay\nwebflow_user = %(name)s\n"),
             user("kay")),
            ("bad percent in a matching option", content(
                "[Accounts]\nwebflow_user = 50% off\n"), warn(2)),
            ("bad percent in another option", content(
                "[Accounts]\nnote = 50% off\nwebflow_user = lee\n"), user("lee")),
            ("unresolvable after the user", content(
                "[Accounts]\nwebflow_user = max\nwebflow_user_2 = %(missing)s\n"), user("max")),
            ("unresolvable before the user", content(
                "[Accounts]\nwebflow_user_1 = %(missing)s\nwebflow_user_2 = max\n"), warn(2)),
            ("leading blank through a reference", content(
                "[Accounts]\nempty =\nwebflow_user = %(empty)s nora\n"), user(" nora")),
            ("option before a section", content(
                "webflow_user = x\n[Accounts]\nwebflow_user = y\n"), warn(1)),
            ("option twice", content("[Accounts]\nwebflow_user = a\nwebflow_user = b\n"),
             warn(3)),
            ("option twice in other letter case", content(
                "[Accounts]\nwebflow_user = a\nWebflow_User = b\n"), warn(3)),
            ("section twice", content(
                "[Accounts]\nwebflow_user = a\n[Other]\n[Accounts]\n"), warn(4)),
            ("malformed elsewhere", content(
                "[Accounts]\nwebflow_user = a\n[Other]\nnot an option\n"), warn(4)),
            ("not UTF-8", content(b"[Accounts]\nwebflow_user = caf\xe9\n"), warn(2)),
            ("empty file", content(""), NONE),
            ("no Accounts section", content("[Other]\nwebflow_user = x\n"), NONE),
            ("section name in lower case", content("[accounts]\nwebflow_user = x\n"), NONE),
            ("Accounts without options", content("[Accounts]\n"), NONE),
            ("no settings file", None, NONE),
            ("directory", lambda path: os.mkdir(path), NONE),
            ("dangling link", lambda path: os.symlink(path + ".gone", path), NONE),
            ("FIFO", lambda path: os.mkfifo(path), NONE),
            ("device", lambda path: os.symlink("/dev/zero", path), NONE),
        ]
        for name, make, result in cases:
            with self.subTest(name):
                home = self.second_run_home()
                os.makedirs(home.settings_dir)
                if make:
                    make(home.settings_file)
                before = identity(home.state_file)
                run = self.run_runner(home)
                self.assertEqual((run.status, run.stderr), (0, ""))
                if result[0] == "user":
                    self.assertEqual(run.stdout,
                                     found(result[1]) + ENTRY_CREATED + started(ENTRY_NAME))
                    self.assertEqual(read(home.state_file), INSTALLED_STATE)
                    self.assertEqual(read(home.pellocir_entry), PELLOCIR_ENTRY)
                    continue
                if result[0] == "warn":
                    warning = re.escape("[WARN] Pellocir config read error: "
                                        f"{home.settings_file}, line {result[1]}: ") + ".+\n"
                    self.assertRegex(run.stdout, "^" + warning + re.escape(NOT_FOUND) + "$")
                else:
                    self.assertEqual(run.stdout, NOT_FOUND)
                self.assertEqual((identity(home.state_file), read(home.state_file)),
                                 (before, FRESH_STATE))
                self.assertFalse(os.path.lexists(home.pellocir_entry))


if __name__ == "__main__":
    main()
