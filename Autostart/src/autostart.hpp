// The steps of one run of zandrel-shell-autostart, in the order `main`
// calls them. Each takes its paths from paths.hpp, reports on standard
// output (status.hpp) and lets every error it does not catch pass on.
#pragma once

namespace zandrel::autostart {

// The run: ensure_dirs, check_autostart_conf, run_autostart_apps.
void main();

// Creates the state file's directory, then AUTOSTART_DIR, with any missing
// parents.
void ensure_dirs();

// Keeps the state file and installs the Pellocir autostart entry once.
// True when the state file records the entry as installed.
bool check_autostart_conf();

// True when the Pellocir settings file names a logged-in user. Catches and
// reports the errors of reading that file.
bool check_pellocir_login();

// Writes the Pellocir autostart entry at PELLOCIR_DESKTOP.
void create_pellocir_autostart();

// Starts every enabled desktop entry of AUTOSTART_DIR through /bin/bash.
// Catches and reports the errors of each entry.
void run_autostart_apps();

} // namespace zandrel::autostart
