// The containers the program writes, chosen by an output's extension or by
// --format for a folder.
#pragma once

#include <string>

enum class OutputFormat { kRaw, kWav, kFlac, kOgg, kMp3 };

// The format PATH's extension selects, case-insensitively; raw PCM for any
// other extension or none.
OutputFormat FormatOfPath(const std::string &path);
// The extension of PATH when it names an audio format this program does
// not write (".aiff", ".m4a", ".opus", ".wma", ...), as written; empty
// otherwise.
std::string UnwrittenAudioExtension(const std::string &path);
// The format that --format NAME names ("raw", "wav", "flac", "ogg", "mp3");
// false for any other name.
bool FormatNamed(const std::string &name, OutputFormat &format);
// The extension an output in this format gets in a folder: "wav".
const char *FormatExtension(OutputFormat format);
// How the format is described to the user: "WAV (16-bit PCM)".
const char *FormatTitle(OutputFormat format);
