// Inside the POSIX platform files only: the signal dispositions the process was started with.
#pragma once

// True when the signal was ignored (SIG_IGN) when the process started, before any handler of ours or
// of a library was installed: nohup ignores SIGHUP, a shell's background job SIGINT and SIGQUIT.
bool posix_ignored_at_start(int sig);
