// The command line, GNU style. With no option at all the program keeps its
// original form (one module, rendered to QAVOUT.RAW; later arguments
// ignored); any option, or "--", switches to the reading below.
#pragma once

#include <string>
#include <vector>

#include "driver/output/OutputFormat.h"
#include "driver/RenderSetup.h"

struct Options {
  bool given = false;  // an option or "--" was on the command line
  std::vector<std::string> inputs;
  bool hasOutput = false;
  std::string output;  // -o: a file, "-" (standard output) or a folder
  bool hasFormat = false;
  OutputFormat format = OutputFormat::kWav;  // --format, for a folder
  unsigned jobs = 0;                          // -j; 0: one per core
  bool play = false, detect = false, quiet = false, help = false, version = false;
  bool verbose = false;  // -v: the loader's lines too, in the listener's console
  // --classic: the classic rules and their console; otherwise (the
  // default, or --tracker) the tracker rules and the listener's console.
  bool classic = false;
  bool info = false;  // --info: describe each module, render nothing
  // the rules (tracker unless --classic), --rate, --stereo, --interpolation, --precise, --gain,
  // --repeat, --start, --start-order, --max-seconds
  RenderSetup setup;
};

// Reads argv[1..argc-1]. False, with a one-line reason in `error`, for an
// unknown option, a missing value or a value out of range.
bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

// The checks that look at the options together. `outputIsFolder`: -o names
// a folder (it ends in '/' or is an existing directory). False, with a
// one-line reason in `error`, when they cannot be carried out.
bool CheckOptions(const Options &options, bool outputIsFolder, std::string &error);

// The line printed after every option error.
extern const char kUsageLine[];
// What --help prints.
std::string HelpText();
