/*
 * Turns the argument list into an Options record, then judges whether the choices fit together.
 * ParseCommandLine walks the arguments and hands each option to ParseLong or ParseShort, which
 * look it up in kOptions, find its value and call the row's setter. A setter checks its own value
 * alone and leaves a one-line reason in `error` when it refuses. Conflicts between options are
 * left to CheckOptions, meant for after a successful parse, since options may come in any order.
 * The limits of the listening options come from the settings table, both for the checks and for
 * the numbers quoted in messages.
 */
#include "driver/Options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "api/SettingsTable.h"

// The extern declaration in the header is what gives this constant external linkage; a
// namespace-scope const would otherwise be visible in this source file alone.
const char kUsageLine[] = "Usage: redevurur [OPTION]... MODULE...  (redevurur --help lists the options)\n";

namespace {

// --max-seconds stops below the most the statistics can count.
constexpr double kMostSeconds = kDefaultMaxSeconds;
// Zero is left out of the accepted range because a jobs count of 0 already means one per core.
constexpr unsigned long kMostJobs = 4096;
// The listening options take the values the library's settings table allows.
const SettingRow &kRate = *FindSetting(QAV_SETTING_SAMPLE_RATE);
// These references are bound before main runs and dereference the result at once, so each setting
// named here must have a row in the table.
const SettingRow &kSeparation = *FindSetting(QAV_SETTING_STEREO_SEPARATION);
const SettingRow &kRepeat = *FindSetting(QAV_SETTING_REPEAT_COUNT);
const SettingRow &kGain = *FindSetting(QAV_SETTING_GAIN);
// The gain is set in millibels and asked for in decibels.
constexpr int kMillibelsPerDecibel = 100;
// Order and row numbers: far beyond any song, small enough for an int.
constexpr long kMostPlace = 1L << 24;

// Used by the error messages and by HelpText, so the limits a user reads are the ones the setters
// enforce.
std::string Range(const SettingRow &row) {
  return std::to_string(row.lowest) + " to " + std::to_string(row.highest);
}

using Apply = bool (*)(Options &options, const std::string &value, std::string &error);

// kOptional: a value only as "--name=value"; "--name" alone gives "".
enum class Value { kNone, kRequired, kOptional };

// One row of kOptions. The parsers decide from `value` whether and where to look for an argument,
// and `apply` alone knows what the text means.
struct OptionEntry {
  char shortName;  // 0: long form only
  const char *longName;
  Value value;
  // Gets "" when the option was given without a value. On false it must have filled `error`, which
  // the parsers pass up unchanged.
  Apply apply;
  // The value may be a negative number written apart ("--gain -6"),
  // which would otherwise be taken for an option.
  bool negative = false;
};

// A whole number from `low` to `high`, the whole of `text`.
bool WholeNumber(const std::string &text, long low, long high, long &number) {
  char *end = nullptr;
  // strtol reports overflow only through errno and never clears it, so a value left by an earlier
  // call would make a good number look out of range.
  errno = 0;
  number = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test: strtol then leaves `end` at the terminator and returns 0, which
  // would pass wherever 0 is allowed. With "12x" `end` stops at the x and the number is refused.
  return !text.empty() && *end == '\0' && errno == 0 && number >= low && number <= high;
}

// An empty path can get this far, from "--output=" or from a quoted empty argument, since the
// parsers refuse an empty value only for options whose value is optional. A second -o replaces the
// first.
bool SetOutput(Options &o, const std::string &value, std::string &error) {
  if (value.empty()) {
    error = "option '--output' needs a path, not an empty one";
    return false;
  }
  o.hasOutput = true;
  o.output = value;
  return true;
}

bool SetFormat(Options &o, const std::string &value, std::string &error) {
  if (!FormatNamed(value, o.format)) {
    error = "unknown --format '" + value + "' (raw, wav, flac, ogg or mp3)";
    return false;
  }
  // The format has a default, so its value cannot show whether --format was given; CheckOptions
  // needs this flag to refuse it without a folder.
  o.hasFormat = true;
  return true;
}

bool SetJobs(Options &o, const std::string &value, std::string &error) {
  long jobs;
  if (!WholeNumber(value, 1, long(kMostJobs), jobs)) {
    error = "--jobs wants a whole number from 1 to " + std::to_string(kMostJobs) + ", not '" + value + "'";
    return false;
  }
  o.jobs = unsigned(jobs);
  return true;
}

bool SetRate(Options &o, const std::string &value, std::string &error) {
  long rate;
  if (!WholeNumber(value, kRate.lowest, kRate.highest, rate)) {
    error = "--rate wants a whole number of Hz from " + Range(kRate) + ", not '" + value + "'";
    return false;
  }
  o.setup.rate = int(rate);
  return true;
}

// ParseLong refuses "--stereo=", so an empty value here can only mean a bare "--stereo".
bool SetStereo(Options &o, const std::string &value, std::string &error) {
  long separation = kSeparation.fallback;  // "--stereo" alone: the rules' own
  if (!value.empty() && !WholeNumber(value, kSeparation.lowest, kSeparation.highest, separation)) {
    error = "--stereo wants a separation in percent from " + Range(kSeparation) + ", not '" + value + "'";
    return false;
  }
  o.setup.stereoSeparation = int(separation);
  // Keeps a bare "--stereo" apart from "--stereo=N" even when N equals the fallback. A later bare
  // "--stereo" clears it again.
  o.setup.separationGiven = !value.empty();
  return true;
}

// Names must match exactly, in lower case. That sinc does not go with --classic is checked in
// CheckOptions, because --classic may still follow.
bool SetInterpolation(Options &o, const std::string &value, std::string &error) {
  const struct {
    const char *name;
    int mode;
  } kModes[] = {{"nearest", QAV_INTERPOLATION_NEAREST},
                {"linear", QAV_INTERPOLATION_LINEAR},
                {"cubic", QAV_INTERPOLATION_CUBIC},
                {"sinc", QAV_INTERPOLATION_SINC}};
  for (const auto &mode : kModes)
    if (value == mode.name) {
      o.setup.interpolation = mode.mode;
      return true;
    }
  error = "unknown --interpolation '" + value + "' (nearest, linear, cubic or sinc)";
  return false;
}

// SetFlag cannot serve here: it takes a pointer to a bool of Options, and this one lies in the
// nested RenderSetup.
bool SetPrecise(Options &o, const std::string &, std::string &) {
  o.setup.precise = true;
  return true;
}

bool SetMaxSeconds(Options &o, const std::string &value, std::string &error) {
  char *end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  // strtod also reads "inf" and "nan". A NaN makes both comparisons false and would slip through
  // them, hence the isfinite test.
  if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > kMostSeconds) {
    error = "--max-seconds wants seconds above 0 and up to " + std::to_string(int(kMostSeconds)) + ", not '" + value +
            "'";
    return false;
  }
  o.setup.maxSeconds = seconds;
  return true;
}

// Reads decibels, fractions included, but checks and stores millibels: "-6.5" becomes -650. The
// limits are compared before rounding, so a value just beyond one is refused and not rounded back
// into range.
bool SetGain(Options &o, const std::string &value, std::string &error) {
  char *end = nullptr;
  const double decibels = std::strtod(value.c_str(), &end);
  const double millibels = decibels * kMillibelsPerDecibel;
  if (value.empty() || *end != '\0' || !std::isfinite(decibels) || millibels < kGain.lowest ||
      millibels > kGain.highest) {
    error = "--gain wants decibels from " + std::to_string(kGain.lowest / kMillibelsPerDecibel) + " to " +
            std::to_string(kGain.highest / kMillibelsPerDecibel) + ", not '" + value + "'";
    return false;
  }
  // Rounds because the product may fall just short of a whole number: 0.29 * 100 gives 28.999...,
  // which a plain cast would turn into 28 instead of 29.
  o.setup.gainMillibels = int(std::lround(millibels));
  return true;
}

bool SetRepeat(Options &o, const std::string &value, std::string &error) {
  long repeat;
  if (!WholeNumber(value, kRepeat.lowest, kRepeat.highest, repeat)) {
    error = "--repeat wants the passes after the first, a whole number from 0 (-1: for ever), not '" + value + "'";
    return false;
  }
  // Tells "--repeat 0" from no --repeat at all; CheckOptions looks at the count only when this is
  // set.
  o.setup.hasRepeat = true;
  o.setup.repeat = int(repeat);
  return true;
}

// Seconds ("95", "95.5") or minutes and seconds ("1:35", "1:35.500").
bool ParseTime(const std::string &text, double &seconds) {
  // "1:35.500" splits into minutes 1 and "35.500", giving 1 * 60 + 35.5 = 95.5. Without a colon
  // the minutes stay 0 and the whole text is the seconds.
  const size_t colon = text.find(':');
  std::string secondsPart = text;
  long minutes = 0;
  if (colon != std::string::npos) {
    if (!WholeNumber(text.substr(0, colon), 0, kMostPlace, minutes)) return false;
    secondsPart = text.substr(colon + 1);
    // "1:5" would be a slip for "1:05" or "1:50": two digits, as a clock shows them.
    if (secondsPart.size() < 2 || !std::isdigit(static_cast<unsigned char>(secondsPart[0])) ||
        !std::isdigit(static_cast<unsigned char>(secondsPart[1])) || (secondsPart.size() > 2 && secondsPart[2] != '.'))
      return false;
  }
  // Looking at the first character keeps out what strtod would accept by itself: a sign, leading
  // blanks, "inf" and "nan".
  if (secondsPart.empty() || !(std::isdigit(static_cast<unsigned char>(secondsPart[0])) || secondsPart[0] == '.'))
    return false;
  char *end = nullptr;
  const double part = std::strtod(secondsPart.c_str(), &end);
  // Seconds of 60 or more are refused only after a colon, so "75" is a time and "1:75" is not. A
  // lone "." fails here too, as strtod converts nothing and leaves `end` on it.
  if (*end != '\0' || !std::isfinite(part) || part < 0 || (colon != std::string::npos && part >= 60)) return false;
  // Written only on success, so a refused time leaves the caller's value as it was.
  seconds = double(minutes) * 60 + part;
  return true;
}

// CheckOptions takes a start of 0 or more as a sign that --start was given, so "--start 0" still
// conflicts with --start-order.
bool SetStart(Options &o, const std::string &value, std::string &error) {
  if (!ParseTime(value, o.setup.startSeconds)) {
    error = "--start wants a time in seconds or as M:SS[.mmm], not '" + value + "'";
    return false;
  }
  return true;
}

bool SetStartOrder(Options &o, const std::string &value, std::string &error) {
  // Without a colon substr(0, npos) yields the whole value and the row stays 0: "12" is order 12,
  // row 0. "12:" is refused, because the empty row is not a number.
  const size_t colon = value.find(':');
  long order, row = 0;
  if (!WholeNumber(value.substr(0, colon), 0, kMostPlace, order) ||
      (colon != std::string::npos && !WholeNumber(value.substr(colon + 1), 0, kMostPlace, row))) {
    error = "--start-order wants ORDER or ORDER:ROW, whole numbers counted from 0, not '" + value + "'";
    return false;
  }
  o.setup.startOrder = int(order);
  o.setup.startRow = int(row);
  return true;
}

// N counted from 1, as --info lists them, or "all".
bool SetSubsong(Options &o, const std::string &value, std::string &error) {
  // Both branches that succeed set both fields, so the last --subsong wins whichever form came
  // before. "3" is stored as 2, counted from 0, and "all" as -1 with the flag set.
  long number = 0;
  if (value == "all") {
    o.setup.allSubsongs = true;
    o.setup.subsong = -1;
  } else if (WholeNumber(value, 1, kMostPlace, number)) {
    o.setup.subsong = int(number - 1);
    o.setup.allSubsongs = false;
  } else {
    error = "--subsong wants N, a subsong counted from 1, or all, not '" + value + "'";
    return false;
  }
  return true;
}

// The last of --tracker and --classic given chooses the rules, so that an
// alias holding one can be overridden on its command line.
bool SetTracker(Options &o, const std::string &, std::string &) {
  o.classic = false;
  return true;
}

// Touches only `classic`; ParseCommandLine derives the setup's rules from it once the last
// argument has been read.
bool SetClassic(Options &o, const std::string &, std::string &) {
  o.classic = true;
  return true;
}

// The member pointer is a template argument, so each flag gets a plain function of its own that
// fits the Apply type without a capture.
template <bool Options::*Flag>
bool SetFlag(Options &o, const std::string &, std::string &) {
  o.*Flag = true;
  return true;
}

// The lookups return the first match, so long names and nonzero short names must stay unique. A
// trailing `true` lets the value start with a minus sign. Do not give a kOptional row a short name
// without extending ParseShort, which reads a value only for kRequired. HelpText is written
// separately and needs its own lines for a new option.
const OptionEntry kOptions[] = {
    {'o', "output", Value::kRequired, SetOutput},
    {0, "format", Value::kRequired, SetFormat},
    {'j', "jobs", Value::kRequired, SetJobs},
    {0, "play", Value::kNone, SetFlag<&Options::play>},
    {0, "detect", Value::kNone, SetFlag<&Options::detect>},
    {0, "max-seconds", Value::kRequired, SetMaxSeconds},
    {0, "rate", Value::kRequired, SetRate},
    {0, "stereo", Value::kOptional, SetStereo},
    {0, "interpolation", Value::kRequired, SetInterpolation},
    {0, "precise", Value::kNone, SetPrecise},
    {0, "gain", Value::kRequired, SetGain, true},
    {0, "tracker", Value::kNone, SetTracker},
    {0, "classic", Value::kNone, SetClassic},
    {0, "repeat", Value::kRequired, SetRepeat, true},
    {0, "start", Value::kRequired, SetStart},
    {0, "start-order", Value::kRequired, SetStartOrder},
    {0, "subsong", Value::kRequired, SetSubsong},
    {0, "info", Value::kNone, SetFlag<&Options::info>},
    {'q', "quiet", Value::kNone, SetFlag<&Options::quiet>},
    {'v', "verbose", Value::kNone, SetFlag<&Options::verbose>},
    {'h', "help", Value::kNone, SetFlag<&Options::help>},
    {0, "version", Value::kNone, SetFlag<&Options::version>},
};

// The whole name must match; unlike getopt_long, no unambiguous abbreviation is accepted.
const OptionEntry *FindLong(const std::string &name) {
  for (const OptionEntry &entry : kOptions)
    if (name == entry.longName) return &entry;
  return nullptr;
}

const OptionEntry *FindShort(char name) {
  for (const OptionEntry &entry : kOptions)
    if (entry.shortName != 0 && entry.shortName == name) return &entry;
  return nullptr;
}

// The value of an option written apart from it: the next argument, unless
// that is itself an option ("-" alone, standard output, is a value).
bool NextValue(int argc, const char *const *argv, int &i, const OptionEntry &entry, const std::string &option,
               std::string &value, std::string &error) {
  // For --gain and --repeat, "-6" and "-.5" count as values while "-q" remains an option. Reading
  // the second character is in bounds because the first is known to be '-', so at least the
  // terminator follows.
  const bool negativeNumber = entry.negative && i + 1 < argc && argv[i + 1][0] == '-' &&
                              (std::isdigit(static_cast<unsigned char>(argv[i + 1][1])) || argv[i + 1][1] == '.');
  if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != '\0' && !negativeNumber)) {
    error = "option '" + option + "' needs a value";
    return false;
  }
  // Moves the caller's index onto the value, so that the loop in ParseCommandLine does not read it
  // again as a module.
  value = argv[++i];
  return true;
}

// Whether the argument after an option whose value is optional looks like
// the value given apart ("--stereo 50"), which would otherwise be taken for
// a module: a number, and no file of that name.
bool ValueWrittenApart(const char *arg) {
  if (!std::isdigit(static_cast<unsigned char>(arg[0]))) return false;
  for (const char *c = arg; *c; c++)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  struct stat st;
  // When stat succeeds something of that name exists, and in "--stereo 50" the 50 is then left to
  // be read as a module.
  return stat(arg, &st) != 0;
}

// "--name", "--name=value" or "--name value".
bool ParseLong(int argc, const char *const *argv, int &i, Options &options, std::string &error) {
  const std::string arg = argv[i];
  const size_t equals = arg.find('=');
  // In "--rate=48000" the '=' is at index 6, so the name is the 4 characters from index 2. The
  // first '=' splits, which leaves "--output=a=b" with the value "a=b".
  const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const OptionEntry *entry = FindLong(name);
  if (!entry) {
    error = "unknown option '--" + name + "'";
    return false;
  }
  std::string value;
  if (equals != std::string::npos) {
    if (entry->value == Value::kNone) {
      error = "option '--" + name + "' takes no value";
      return false;
    }
    value = arg.substr(equals + 1);
    // Refused here because SetStereo takes an empty value for the bare option. For a required
    // value the empty text goes on to the setter, which gives its own reason.
    if (value.empty() && entry->value == Value::kOptional) {
      error = "option '--" + name + "=' needs a value after the '='";
      return false;
    }
  } else if (entry->value == Value::kRequired && !NextValue(argc, argv, i, *entry, "--" + name, value, error)) {
    return false;
  } else if (entry->value == Value::kOptional && i + 1 < argc && ValueWrittenApart(argv[i + 1])) {
    // Nothing is consumed or guessed: the user is shown the joined form, as in '--stereo=50'.
    error = "option '--" + name + "' takes its value as '--" + name + "=" + argv[i + 1] + "'";
    return false;
  }
  return entry->apply(options, value, error);
}

// "-q", "-qj4", "-j 4", "-oPATH", "-o PATH".
bool ParseShort(int argc, const char *const *argv, int &i, Options &options, std::string &error) {
  const std::string arg = argv[i];
  // Walks a cluster letter by letter. In "-qj4" the q is applied first, then j takes the remaining
  // "4" as its value. An '=' is not a separator here, so "-j=4" hands "=4" to SetJobs, which
  // refuses it.
  for (size_t k = 1; k < arg.size(); k++) {
    const OptionEntry *entry = FindShort(arg[k]);
    if (!entry) {
      error = std::string("unknown option '-") + arg[k] + "'";
      return false;
    }
    std::string value;
    if (entry->value == Value::kRequired) {
      if (k + 1 < arg.size())
        value = arg.substr(k + 1);
      else if (!NextValue(argc, argv, i, *entry, std::string("-") + arg[k], value, error))
        return false;
      // Returns at once because the value used up the rest of the cluster or the next argument.
      return entry->apply(options, value, error);
    }
    if (!entry->apply(options, value, error)) return false;
  }
  return true;
}

}  // namespace

// Modules and options may be mixed freely, and options take effect from left to right. The parsers
// get `i` by reference so that they can consume a separate value. After a failure `options` holds
// whatever was set before the faulty argument.
bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    // After "--" everything is a module, even a name that starts with '-'. An empty argument also
    // lands here, since its first character is the terminator.
    if (optionsEnded || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    options.given = true;
    // Reached only by a "-" standing by itself; the one in "-o -" has already been consumed by
    // NextValue.
    if (std::strcmp(arg, "-") == 0) {
      error = "'-' is not a module: modules are read from files, not from standard input";
      return false;
    }
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const bool parsed = arg[1] == '-' ? ParseLong(argc, argv, i, options, error)
                                      : ParseShort(argc, argv, i, options, error);
    if (!parsed) return false;
  }
  // Derived once, after the loop, so the result does not depend on where --tracker or --classic
  // stood, and the default is the tracker rules.
  options.setup.tracker = !options.classic;
  return true;
}

bool CheckOptions(const Options &options, bool outputIsFolder, std::string &error) {
  // Help and version win over every conflict, so "--help" works without a module and beside
  // options that contradict each other.
  if (options.help || options.version) return true;
  const RenderSetup &setup = options.setup;
  // The first conflict found is the only one reported. An endless repeat passes if something
  // bounds it or nothing is written: --play, --info, or a --max-seconds above 0. The extension is
  // examined only for a single output, since with a folder --format decides.
  if (options.inputs.empty())
    error = "no module given";
  else if (options.play && options.hasOutput)
    error = "--play and --output cannot be used together";
  else if (options.info && (options.play || options.hasOutput))
    error = "--info only prints what each module is: it goes with neither --play nor --output";
  else if (options.inputs.size() > 1 && !outputIsFolder && !options.play && !options.info)
    error = std::to_string(options.inputs.size()) +
            " modules given: several modules need -o DIR/ (or --play, a playlist, or --info)";
  else if (setup.hasRepeat && setup.repeat < 0 && !options.play && setup.maxSeconds <= 0 && !options.info)
    error = "--repeat -1 goes with --play, or with --max-seconds to bound what is written";
  else if (options.quiet && options.verbose)
    error = "--quiet and --verbose cannot be used together";
  else if (setup.startSeconds >= 0 && setup.startOrder >= 0)
    error = "--start and --start-order cannot be used together";
  else if (options.hasOutput && !outputIsFolder && !UnwrittenAudioExtension(options.output).empty())
    error = "cannot write '" + options.output + "': ." + UnwrittenAudioExtension(options.output) +
            " is an audio format this program does not write (it writes .wav, .flac, .ogg and .mp3, "
            "and raw PCM under .raw, .pcm or any other name)";
  else if (options.classic && setup.interpolation == QAV_INTERPOLATION_SINC)
    error = "--interpolation sinc goes with the tracker rules, not --classic";
  else if (setup.allSubsongs && !outputIsFolder)
    error = "--subsong all goes with -o DIR/, which writes each subsong to a file of its own";
  else if (options.hasFormat && !outputIsFolder)
    error = "--format goes with -o DIR/; a single output's extension chooses its format";
  // The text itself is the verdict, so `error` must be empty on entry: a message left over from
  // before would turn a good command line into a refusal.
  return error.empty();
}

// Builds the text and leaves printing to the caller. The limits for seconds, rate and gain are
// computed from the constants and rows used by the setters; the other figures, such as the 44,100
// Hz and 100 percent defaults, are plain text and have to be changed by hand. Starting from a
// std::string is what lets the literals be joined with '+'.
std::string HelpText() {
  return std::string("Usage: redevurur [OPTION]... MODULE...\n") +
         "Renders tracker modules (MOD, S3M, XM, 669, MTM, PLM) to signed 16-bit audio, by default\n"
         "mono at 44,100 Hz, as the tracker that made each one played it.\n"
         "With no option at all, renders the first MODULE by the classic rules (no XM) to\n"
         "QAVOUT.RAW in the current directory, printing the classic console.\n"
         "\n"
         "  -o, --output PATH    write to PATH, in the format its extension names: .wav,\n"
         "                       .flac, .ogg, .mp3, or raw PCM for .raw, .pcm or a name\n"
         "                       without an audio extension (.aiff, .m4a, .opus, ... are\n"
         "                       refused); '-o -' writes raw PCM to standard output and the\n"
         "                       console lines to standard error\n"
         "  -o, --output DIR/    convert every MODULE to DIR/NAME.FORMAT (a path ending in\n"
         "                       '/' or an existing directory)\n"
         "      --format FORMAT  the format for DIR/: raw, wav (the default), flac, ogg, mp3\n"
         "  -j, --jobs N         convert N modules at once (default: one per processor)\n"
         "      --play           play through the default audio device instead of writing\n"
         "                       (several MODULEs: a playlist; on a terminal, keys: space\n"
         "                       pause, left/right 10 s, up/down 1 min, n next, p previous,\n"
         "                       q quit, h the keys)\n"
         "      --info           print what each MODULE is (format, tracker, title, channels,\n"
         "                       orders, sample names, duration) and render nothing\n"
         "      --detect         choose the loader by the file's content alone (by default,\n"
         "                       with options: the content, else the name in any case)\n"
         "      --tracker        the tracker rules, the default with options: each format\n"
         "                       as its tracker played it (MOD: ProTracker 2.3, S3M: Scream\n"
         "                       Tracker 3.21, XM: FastTracker 2, 669: Composer 669, MTM:\n"
         "                       MultiTracker, PLM: DisorderTracker 2)\n"
         "      --classic        the classic rules (MOD, S3M, 669, MTM, PLM; an XM is only\n"
         "                       described), with the classic console: banner, loader and\n"
         "                       order lines, statistics\n"
         "      --max-seconds S  stop each song after S seconds of music (at most " +
         std::to_string(int(kMostSeconds)) + ")\n"
         "      --repeat N       N more passes of the song; -1 for ever (with --play, or\n"
         "                       with --max-seconds, which then bounds the whole output)\n"
         "      --start TIME     start at TIME: seconds, or M:SS[.mmm]\n"
         "      --start-order ORDER[:ROW]  start at that order and row, counted from 0\n"
         "      --subsong N      play subsong N (from 1, as --info lists them) of a file\n"
         "                       that holds several songs; with -o DIR/, --subsong all\n"
         "                       writes each to DIR/NAME.FORMAT, DIR/NAME.2.FORMAT, ...\n"
         "\n"
         "Listening settings (the default is the plain mono render at 44,100 Hz):\n"
         "      --rate HZ        render at HZ samples a second, " + Range(kRate) + "\n"
         "      --stereo[=PERCENT]  stereo, the channels placed as each format places\n"
         "                       them, PERCENT apart (0: both sides the mono render;\n"
         "                       default 100)\n"
         "      --interpolation MODE  nearest (the default), linear, cubic or sinc (8 taps;\n"
         "                       not with --classic)\n"
         "      --precise        keep the mix's fraction instead of 8-bit steps\n"
         "      --gain DB        louder or quieter by DB decibels, " +
         std::to_string(kGain.lowest / kMillibelsPerDecibel) + " to +" +
         std::to_string(kGain.highest / kMillibelsPerDecibel) + "\n"
         "\n"
         "  -q, --quiet          print only errors and the final summary\n"
         "  -v, --verbose        print the loader's lines too\n"
         "  -h, --help           print this help and exit\n"
         "      --version        print the version and exit\n"
         "\n"
         "Raw PCM is headerless and little-endian, e.g.\n"
         "  sox -t raw -r 44100 -e signed -b 16 -c 1 -L QAVOUT.RAW out.wav\n"
         "Exit status: 0 done, 1 something could not be rendered or written, 2 a wrong command line.\n";
}
