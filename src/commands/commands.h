// The command layer: the dispatcher, the desktop state and the command
// handlers, one file per command family. Each family's header says what it
// offers; this header only names the module.
#pragma once
