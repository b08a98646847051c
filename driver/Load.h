// Loads the module a command line names, with the loader's lines going to
// `messages` and, when it fails, the reason.
#pragma once

#include <string>

#include "driver/Messages.h"
#include "qav/qav.hpp"

// The option-less program's load, of whatever the path names: prints
// "Loading file '...'", loads the module (by its name's last three
// characters, or with `detect` by its content) and, on failure, says why.
// The module keeps sending its console lines to `messages`, which must
// outlive it.
qav::Module LoadModule(const std::string &path, bool detect, Messages &messages);

// The load with options: as LoadModule, but a path that names a device, a
// FIFO or a socket is refused by its type before anything reads it (a
// device such as /dev/zero never ends), and an empty file as empty.
qav::Module LoadModuleFile(const std::string &path, bool detect, Messages &messages);
