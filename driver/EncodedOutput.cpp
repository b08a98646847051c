/*
 * Encodes 16-bit samples through libsndfile, or, in a build without it, explains why it cannot.
 * EncodingUnavailable tells whether a format can be written before anything is opened; OpenEncoder
 * then wraps the descriptor in a sink that takes samples through Write and is completed by Finish.
 * The descriptor passes to OpenEncoder in either build, whether it succeeds or not, so the caller
 * must not close it afterwards.
 */
#include "driver/EncodedOutput.h"

#include <unistd.h>

#ifdef QAV_WITH_SNDFILE
#include <sndfile.h>

namespace {

int SndfileFormat(OutputFormat format) {
  switch (format) {
    case OutputFormat::kWav: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case OutputFormat::kFlac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case OutputFormat::kOgg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case OutputFormat::kMp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    default: return 0;
  }
}

// Whether the library lists `value` among the formats of the kind that
// `countCommand` and `itemCommand` enumerate: a libsndfile built without
// an encoder leaves it out.
bool Listed(int countCommand, int itemCommand, int value) {
  int count = 0;
  sf_command(nullptr, countCommand, &count, sizeof count);
  for (int i = 0; i < count; i++) {
    SF_FORMAT_INFO info{};
    // The field works both ways: it takes the index in and comes back holding the format code at
    // that index.
    info.format = i;
    if (sf_command(nullptr, itemCommand, &info, sizeof info) == 0 && info.format == value) return true;
  }
  return false;
}

class SndfileSink : public PcmSink {
 public:
  explicit SndfileSink(SNDFILE *file) : file_(file) {}
  ~SndfileSink() override {
    if (file_) sf_close(file_);
  }
  SndfileSink(const SndfileSink &) = delete;
  SndfileSink &operator=(const SndfileSink &) = delete;

  bool Write(int16_t *samples, size_t count) override {
    // The count is of single samples, not frames, so a stereo frame counts as two. A short write
    // is a failure.
    if (sf_write_short(file_, samples, sf_count_t(count)) == sf_count_t(count)) return true;
    why_ = sf_strerror(file_);
    return false;
  }
  bool Finish() override {
    SNDFILE *file = file_;
    // Cleared before the close, so the destructor cannot close the file again, even when this
    // close reports an error. No Write may follow.
    file_ = nullptr;
    const int error = sf_close(file);  // the encoders flush their last frames here
    if (error == 0) return true;
    why_ = sf_error_number(error);
    return false;
  }

 private:
  SNDFILE *file_;
};

}  // namespace

std::string EncodingUnavailable(OutputFormat format) {
  const int code = SndfileFormat(format);
  if (code == 0) return std::string();
  // Container and encoding are listed separately and both are needed: FLAC output asks for
  // SF_FORMAT_FLAC and for SF_FORMAT_PCM_16.
  if (Listed(SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR, code & SF_FORMAT_TYPEMASK) &&
      Listed(SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE, code & SF_FORMAT_SUBMASK))
    return std::string();
  return std::string("the libsndfile installed (") + sf_version_string() + ") cannot write " +
         FormatTitle(format) + "; libsndfile 1.1 or later, as in Debian's libsndfile1, can";
}

std::string EncoderVersion() { return sf_version_string(); }

std::unique_ptr<PcmSink> OpenEncoder(OutputFormat format, int fd, int rate, int channels, std::string &why) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SndfileFormat(format);
  // SF_TRUE makes sf_close close the descriptor too, so the sink has only the one handle to
  // release.
  SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file) {
    // The error of a failed open is kept globally; its number, looked up
    // in the library's fixed table, is what another thread cannot change.
    why = sf_error_number(sf_error(nullptr));
    close(fd);
    return nullptr;
  }
  return std::make_unique<SndfileSink>(file);
}

#else  // built without libsndfile

// Worded to follow both "output needs" and "none:" in the messages below.
const char kNoSndfile[] =
    "libsndfile, which this build was made without (on Debian: apt-get install libsndfile1-dev, then build "
    "again)";

std::string EncodingUnavailable(OutputFormat format) {
  if (format == OutputFormat::kRaw) return std::string();
  return std::string(FormatTitle(format)) + " output needs " + kNoSndfile;
}

std::string EncoderVersion() { return std::string("none: ") + kNoSndfile; }

std::unique_ptr<PcmSink> OpenEncoder(OutputFormat, int fd, int, int, std::string &why) {
  why = "built without libsndfile";
  close(fd);
  return nullptr;
}

#endif
