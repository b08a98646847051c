// WAV, FLAC, Ogg Vorbis and MP3 through libsndfile, which has tested
// encoders for all four; the program writes none of its own.
#pragma once

#include <memory>
#include <string>

#include "driver/output/OutputFormat.h"
#include "driver/output/PcmSink.h"

// Empty when this build, and the libsndfile it runs with, can write
// `format`; otherwise why not, naming the package to install.
std::string EncodingUnavailable(OutputFormat format);

// "libsndfile-1.2.0", or why this build has none.
std::string EncoderVersion();

// A libsndfile encoder for one of the encoded formats, writing to `fd`
// (which it then owns). Null, with the reason in `why`, when it cannot
// start. `rate` and `channels` describe the samples it will be given.
std::unique_ptr<PcmSink> OpenEncoder(OutputFormat format, int fd, int rate, int channels, std::string &why);
