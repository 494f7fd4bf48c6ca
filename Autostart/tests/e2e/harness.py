"""Shared fixture of the end-to-end tests of zandrel-shell-autostart.

Each test gets throwaway homes under its own temporary directory and runs
the built runner against them with a minimal environment, capturing the
exit status, standard output and standard error. Helpers lay out the files
the runner reads and wait for the marker files that started entries create.

A module is run as `python3 -B test_x.py /path/to/zandrel-shell-autostart`.

The tables of cases are dataclasses, a row an instance. An expected text in
a row may name paths that exist only at run time as {fields} of the row's
Home ({state_file}, {autostart}, ...) or as the other values its table
names; `fill` puts them in. Every skipped test or subtest prints a line
"SKIPPED <test>: <reason>", so that a passing run still tells what it did
not check.
"""

import ctypes
import dataclasses
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = "zandrel-shell-autostart"
RUNNER = None  # the binary under test, from the command line
PATH = "/usr/bin:/bin"
TIMEOUT = 30  # seconds a run may take before it counts as hung
WAIT = 10  # seconds a started entry has to show its marker
SETTLE = 1.0  # seconds a skipped entry is given to show that it started after all

NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]

ENTRY_NAME = "com.morvexworks.talvora.pellocir_integration.pellocir.desktop"
PELLOCIR_ENTRY = (
    b"[Desktop Entry]\n"
    b"Name=Pellocir\n"
    b"GenericName=File Synchronizer\n"
    b'Exec="/usr/bin/com.morvexworks.talvora.pellocir_integration" --background\n'
    b"Terminal=false\n"
    b"Icon=com.morvexworks.talvora.pellocir_integration\n"
    b"Categories=Network\n"
    b"Type=Application\n"
    b"StartupNotify=false\n"
    b"X-GNOME-Autostart-enabled=true\n"
    b"X-GNOME-Autostart-Delay=10\n"
)
FRESH_STATE = b"[Pellocir]\nalready_setted_up = False\n\n"
INSTALLED_STATE = b"[Pellocir]\nalready_setted_up = True\n\n"
LOGGED_IN = b"[Accounts]\nwebflow_user = alice\n"

CREATED = "[INFO] Created Zandrel.autostart.conf with defaults.\n"
PRESENT = "[INFO] Pellocir autostart already present.\n"
NOT_FOUND = "[INFO] Pellocir login not found.\n"
ENTRY_CREATED = "[INFO] Pellocir autostart entry created.\n"


def found(user):
    return f"[INFO] Found Pellocir user: {user}\n"


def started(name):
    return f"[INFO] Started: {name}\n"


def installing(user):
    """What a logged-in user's second run prints: the entry is written, then
    started with the rest of the directory."""
    return found(user) + ENTRY_CREATED + started(ENTRY_NAME)


INSTALLING = installing("alice")


@dataclasses.dataclass(frozen=True)
class Umask:
    umask: int
    dirs: int  # the mode of a directory the runner makes
    files: int  # the mode of a file the runner makes


UMASKS = [Umask(0o022, dirs=0o755, files=0o644), Umask(0o077, dirs=0o700, files=0o600),
          Umask(0o002, dirs=0o775, files=0o664)]


def fill(expected, home=None, **values):
    """A row's expected text (or list of them) with the paths of `home` and
    `values` put in for their {names}."""
    if isinstance(expected, list):
        return [fill(e, home, **values) for e in expected]
    if home is not None:
        values = {**vars(home), **values}
    return expected.format(**values)


def output_lines(text):
    """`text` cut after each line end, and only there."""
    return re.findall(r"[^\n]*\n|[^\n]+\Z", text)


def diagnostic(*chain):
    """The diagnostic of an error that ended the run: the steps outermost
    first, then the last element, "Kind: message"."""
    *steps, error = chain
    return f"{PROGRAM}: error\n" + "".join(f"  in {s}\n" for s in steps) + error + "\n"


def q(path):
    return f'"{path}"'


def write(path, content, mode=None):
    if isinstance(content, str):
        content = content.encode()
    with open(path, "wb") as f:
        f.write(content)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def bytes_at(path):
    """The file's bytes, or None when nothing is there."""
    return read(path) if os.path.lexists(path) else None


def desktop_entry(exec_line=None, enabled=None, group="Desktop Entry", extra=""):
    """A small desktop entry; None leaves a key out."""
    text = f"[{group}]\nType=Application\nName=Test\n"
    if enabled is not None:
        text += f"X-GNOME-Autostart-enabled={enabled}\n"
    if exec_line is not None:
        text += f"Exec={exec_line}\n"
    return text + extra


def identity(path):
    """What a rewrite in place or a replacement would change."""
    st = os.lstat(path)
    return (st.st_ino, stat.S_IMODE(st.st_mode), st.st_uid, st.st_mtime_ns, st.st_ctime_ns)


def what_is_at(path):
    """What stands at `path`: None, a file's bytes, ("link", target), "dir"
    or "other"."""
    if not os.path.lexists(path):
        return None
    st = os.lstat(path)
    if stat.S_ISREG(st.st_mode):
        return read(path)
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    return "dir" if stat.S_ISDIR(st.st_mode) else "other"


def tree(root):
    """Every path below `root` with what stands there."""
    found_paths = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            found_paths[os.path.relpath(path, root)] = what_is_at(path)
    return found_paths


class Home:
    """The paths of one throwaway home; nothing is created until asked."""

    def __init__(self, root):
        self.root = root
        self.config = os.path.join(root, ".config")
        self.autostart = os.path.join(self.config, "autostart")
        self.state_dir = os.path.join(self.config, "Morvex")
        self.state_file = os.path.join(self.state_dir, "Zandrel.autostart.conf")
        self.settings_dir = os.path.join(self.config, "Pellocir")
        self.settings_file = os.path.join(self.settings_dir, "Pellocir.cfg")
        self.pellocir_entry = os.path.join(self.autostart, ENTRY_NAME)

    def make_dirs(self):
        os.makedirs(self.state_dir, exist_ok=True)
        os.makedirs(self.autostart, exist_ok=True)
        return self

    def write_state(self, content):
        self.make_dirs()
        write(self.state_file, content)

    def write_settings(self, content):
        os.makedirs(self.settings_dir, exist_ok=True)
        write(self.settings_file, content)

    def write_entry(self, name, content):
        os.makedirs(self.autostart, exist_ok=True)
        path = os.path.join(self.autostart, name)
        write(path, content)
        return path

    def entry_path(self, name):
        return os.path.join(self.autostart, name)


class Run:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return f"Run(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def _decode(data):
    return data.decode("utf-8", "surrogateescape")


_namespace_probe = None


def _probe_mount_namespace(scratch):
    """None when a private mount namespace with a tmpfs can be made, else why not."""
    global _namespace_probe
    if _namespace_probe is None:
        point = tempfile.mkdtemp(dir=scratch)
        try:
            proc = subprocess.run(
                ["unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                 f"mount -t tmpfs -o size=16k tmpfs {shlex.quote(point)}"],
                capture_output=True, timeout=TIMEOUT)
            _namespace_probe = "" if proc.returncode == 0 else (
                "cannot mount in a private mount namespace: " + _decode(proc.stderr).strip())
        except (OSError, subprocess.TimeoutExpired) as e:
            _namespace_probe = f"cannot make a mount namespace: {e}"
    return _namespace_probe or None


_shared_runner = None


def runner_for_anyone():
    """The runner copied to a place every user may reach: the build folder
    may lie under a directory that an unprivileged user cannot enter."""
    global _shared_runner
    if _shared_runner is None:
        folder = tempfile.mkdtemp(prefix="zandrel-e2e-bin-")
        os.chmod(folder, 0o755)
        _shared_runner = os.path.join(folder, PROGRAM)
        shutil.copy2(RUNNER, _shared_runner)
        os.chmod(_shared_runner, 0o755)
    return _shared_runner


def reap_orphans():
    """Collects the shells the runner left behind; this process is their
    subreaper, so they would stay zombies otherwise."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def remove_tree(path):
    """Removes `path`, again if a command that started late wrote into it
    meanwhile."""
    for _ in range(5):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.lexists(path):
            return
        time.sleep(0.1)


class RunnerTestCase(unittest.TestCase):
    """Gives each test a scratch directory, homes in it, a marker folder
    and ways to run the runner."""

    def run(self, result=None):
        # A passing run names none of its skips: a line each, a subtest's
        # with its name, for tools/dev to pick out of the CTest log.
        done = len(result.skipped) if result is not None else 0
        result = super().run(result)
        module = os.path.splitext(os.path.basename(sys.modules["__main__"].__file__))[0]
        lines = [f"SKIPPED {test.id().replace('__main__', module, 1)}: {' '.join(why.split())}"
                 for test, why in result.skipped[done:]]
        if lines:
            print("", *lines, sep="\n", file=sys.stderr, flush=True)
        return result

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="zandrel-e2e-")
        # An unprivileged run must reach the homes below it.
        os.chmod(self.scratch, 0o755)
        self.addCleanup(remove_tree, self.scratch)
        self.markers = os.path.join(self.scratch, "markers")
        os.mkdir(self.markers)
        os.chmod(self.markers, 0o777)
        self._homes = 0
        self.addCleanup(reap_orphans)

    def new_home(self, dirs=False):
        self._homes += 1
        home = Home(os.path.join(self.scratch, f"home{self._homes}"))
        os.mkdir(home.root)
        return home.make_dirs() if dirs else home

    def second_run_home(self, state=FRESH_STATE):
        """A home after its first run: both directories and the state file."""
        home = self.new_home(dirs=True)
        write(home.state_file, state)
        return home

    # Markers: an entry's command creates one, so the test sees what started.

    def marker(self, name):
        return os.path.join(self.markers, name)

    def touch(self, name):
        return "touch " + shlex.quote(self.marker(name))

    def assert_started(self, names):
        deadline = time.monotonic() + WAIT
        missing = set(names)
        while missing and time.monotonic() < deadline:
            missing = {n for n in missing if not os.path.exists(self.marker(n))}
            if missing:
                time.sleep(0.02)
        self.assertEqual(missing, set(), "commands that never ran")

    def assert_not_started(self, names):
        time.sleep(SETTLE)
        ran = {n for n in names if os.path.exists(self.marker(n))}
        self.assertEqual(ran, set(), "commands that ran but should not have")

    def wait_for_file(self, path):
        deadline = time.monotonic() + WAIT
        while not os.path.exists(path):
            if time.monotonic() >= deadline:
                self.fail(f"{path} never appeared")
            time.sleep(0.02)
        return read(path)

    # Running the runner.

    def require_root(self, why):
        if os.geteuid() != 0:
            self.skipTest(f"{why} needs root to switch users or mount")

    def require_nobody(self):
        self.require_root("a run as an unprivileged user")
        if shutil.which("setpriv", path=PATH) is None:
            self.skipTest("setpriv is not installed")

    def require_plain_build(self, why):
        if os.environ.get("ZANDREL_SANITIZED") == "1":
            self.skipTest(f"{why} needs a runner without the sanitizers, which end the run "
                          "at an allocation they cannot serve")

    def require_mount_namespace(self):
        self.require_root("a private mount namespace")
        if shutil.which("unshare", path=PATH) is None:
            self.skipTest("unshare is not installed")
        why = _probe_mount_namespace(self.scratch)
        if why:
            self.skipTest(why)

    def run_runner(self, home=None, args=(), env=None, umask=0o022, stdout=subprocess.PIPE,
                   close_stdout=False, stdin=subprocess.DEVNULL, cwd=None, prefix=(),
                   program=None, before_exec=None):
        """Runs the runner once and returns its Run. `env` replaces the
        default environment (HOME of `home` and a minimal PATH); `prefix`
        goes before the program (e.g. AS_NOBODY)."""
        if env is None:
            env = {"HOME": home.root, "PATH": PATH}
        argv = [*prefix, program or RUNNER, *args]

        def child_setup():
            os.umask(umask)
            if before_exec:
                before_exec()
            if close_stdout:
                os.close(1)

        return self._communicate(argv, env, stdin=stdin, stdout=stdout, cwd=cwd,
                                 preexec_fn=child_setup)

    def run_as_nobody(self, home, **kwargs):
        self.require_nobody()
        return self.run_runner(home, prefix=AS_NOBODY, program=runner_for_anyone(), **kwargs)

    def run_in_namespace(self, setup, home=None, env=None, prefix=(), after="", umask=0o022):
        """Runs the runner inside a private mount namespace after the shell
        commands `setup` (mounts, filling a file system), then `after`
        (while the mounts still stand, e.g. to copy what they hold out).
        The runner's output goes through files, so that `after` may print."""
        self.require_mount_namespace()
        if env is None:
            env = {"HOME": home.root, "PATH": PATH}
        out = os.path.join(self.scratch, "ns.out")
        err = os.path.join(self.scratch, "ns.err")
        status = os.path.join(self.scratch, "ns.status")
        for path in (out, err, status):
            if os.path.exists(path):
                os.unlink(path)
        command = shlex.join([*prefix, RUNNER])
        script = (f"set -e\n{setup}\nset +e\n"
                  f"{command} >{shlex.quote(out)} 2>{shlex.quote(err)} </dev/null\n"
                  f"echo $? >{shlex.quote(status)}\nset -e\n{after}\n")
        proc = self._communicate(
            ["unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script], env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            preexec_fn=lambda: os.umask(umask))
        if not os.path.exists(status):
            self.fail(f"the namespace set-up failed: {proc}")
        self.assertEqual(proc.status, 0, f"the commands after the run failed: {proc}")
        return Run(int(read(status)), _decode(read(out)), _decode(read(err)))

    def _communicate(self, argv, env, **kwargs):
        proc = subprocess.Popen(argv, env=env, stderr=subprocess.PIPE, start_new_session=True,
                                close_fds=True, **kwargs)
        try:
            out, err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            self.fail(f"{argv} did not end within {TIMEOUT} s")
        return Run(proc.returncode, _decode(out or b""), _decode(err))

    # Checks that most tests make.

    def assert_run(self, run, stdout, stderr="", status=None):
        """Exact standard output and standard error; the status follows from
        the diagnostic unless given. `stdout` may be a list of its lines."""
        if status is None:
            status = 1 if stderr else 0
        out = run.stdout if isinstance(stdout, str) else output_lines(run.stdout)
        self.assertEqual((out, run.stderr, run.status), (stdout, stderr, status))


def main():
    global RUNNER
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} /path/to/{PROGRAM} [unittest options]")
    RUNNER = os.path.abspath(sys.argv.pop(1))
    # Orphaned shells of the runner become this process's children, so that
    # tearDown can reap them instead of leaving them to a slow init.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print(f"warning: not a subreaper: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
    try:
        unittest.main()
    finally:
        if _shared_runner is not None:
            shutil.rmtree(os.path.dirname(_shared_runner), ignore_errors=True)
