// A stand-in for `corvale` in its desktop role: the same set-up, shell and
// command layer, started by the process tests with their own XDG folders.
#include "shell/gtk/desktop_shell.h"

int main() { return corvale::shell::run_desktop_role(); }
