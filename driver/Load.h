// Loads the module a command line names, with the loader's lines going to
// `messages` and, when it fails, the reason.
#pragma once

#include <string>

#include "driver/ConsoleStyle.h"
#include "driver/Messages.h"
#include "driver/RenderSetup.h"
#include "qav/qav.hpp"

// The option-less program's load, of whatever the path names: prints
// "Loading file '...'", loads the module (by its name's last three
// characters, or with `detect` by its content) and, on failure, says why.
// The module keeps sending its console lines to `messages`, which must
// outlive it.
qav::Module LoadModule(const std::string &path, bool detect, Messages &messages);

// The load with options: as LoadModule, but the loader is chosen as the
// library chooses it (the content's signature, else the name in any case;
// with `detect`, the content alone), the rules are those `setup` asks for,
// a path that names a device, a FIFO or a socket is refused by its type
// before anything reads it (a device such as /dev/zero never ends), and an
// empty file as empty.
qav::Module LoadModuleFile(const std::string &path, bool detect, const RenderSetup &setup, Messages &messages);

// As LoadModuleFile without a word unless it fails: no "Loading file" line
// and none of the loader's lines.
qav::Module LoadModuleQuietly(const std::string &path, bool detect, const RenderSetup &setup, Messages &messages);

// LoadModuleFile for the classic console. For the listener's: as
// LoadModuleQuietly, but the load's warnings are said (as errors) and,
// with `style.verbose`, the loader's other lines too.
qav::Module LoadForConsole(const std::string &path, bool detect, const RenderSetup &setup,
                           const ConsoleStyle &style, Messages &messages);

// Chooses the subsong --subsong names; false, after saying why, when the
// module has none of that number.
bool ChooseSubsong(qav::Module &song, const std::string &path, const RenderSetup &setup, Messages &messages);

// Gives a loaded module the settings and puts it where --start or
// --start-order asks. False, after saying why, when the song never plays
// that place.
bool PrepareSong(qav::Module &song, const std::string &path, const RenderSetup &setup, Messages &messages);

// "3:40.799": minutes, seconds and milliseconds.
std::string ClockText(double seconds);
