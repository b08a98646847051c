#include "driver/output/EncodedSink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef QAV_WITH_SNDFILE
#include "driver/SndfileLibrary.h"

namespace {

using Sndfile = std::shared_ptr<const SndfileLibrary>;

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
bool Listed(const SndfileLibrary &sf, int countCommand, int itemCommand, int value) {
  int count = 0;
  sf.sf_command(nullptr, countCommand, &count, sizeof count);
  for (int i = 0; i < count; i++) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf.sf_command(nullptr, itemCommand, &info, sizeof info) == 0 && info.format == value) return true;
  }
  return false;
}

// Why an encoder call failed, in the program's words: the system's reason
// when the system gave one (`systemError`, the errno the call left), then
// libsndfile's own text for its error `code` where that adds something.
// Its "System error." only repeats the first; its table has no text for
// codes below 1 (and prints a complaint when asked for one).
std::string Explain(const SndfileLibrary &sf, int systemError, int code) {
  std::string text = code > 0 && code != SF_ERR_SYSTEM ? sf.sf_error_number(code) : "";
  const std::string prefix = "Error : ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (systemError == 0) return text.empty() ? "the encoder failed" : "the encoder failed (libsndfile: " + text + ")";
  const std::string why = std::strerror(systemError);
  return text.empty() ? why : why + " (libsndfile: " + text + ")";
}

class SndfileSink : public PcmSink {
 public:
  SndfileSink(Sndfile sf, SNDFILE *file, int fd) : sf_(std::move(sf)), file_(file), fd_(fd) {}
  ~SndfileSink() override {
    if (!file_) return;
    sf_->sf_close(file_);
    close(fd_);
  }
  SndfileSink(const SndfileSink &) = delete;
  SndfileSink &operator=(const SndfileSink &) = delete;

  // A write the system refused can leave the count whole (the MP3
  // encoder's), so the file's error is looked at as well.
  bool Write(int16_t *samples, size_t count) override {
    errno = 0;
    const sf_count_t written = sf_->sf_write_short(file_, samples, sf_count_t(count));
    const int systemError = errno;
    const int code = sf_->sf_error(file_);
    if (written == sf_count_t(count) && code == 0) return true;
    why_ = Explain(*sf_, systemError, code);
    return false;
  }
  bool Finish() override {
    SNDFILE *file = file_;
    file_ = nullptr;
    errno = 0;
    const int error = sf_->sf_close(file);  // the encoders flush their last frames here
    const int systemError = errno;
    const bool closed = close(fd_) == 0;
    if (error != 0) {
      why_ = Explain(*sf_, systemError, error);
      return false;
    }
    if (!closed) why_ = std::strerror(errno);
    return closed;
  }

 private:
  Sndfile sf_;  // kept for as long as the file is open
  SNDFILE *file_;
  int fd_;  // closed here, not by the library, so that a failed open closes it once
};

}  // namespace

std::string EncodingUnavailable(OutputFormat format) {
  const int code = SndfileFormat(format);
  if (code == 0) return std::string();
  std::string why;
  const Sndfile sf = LoadFunctions<SndfileLibrary>("libsndfile", why);
  if (!sf) return std::string(FormatTitle(format)) + " output needs libsndfile, which is not installed: " + why;
  if (Listed(*sf, SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR, code & SF_FORMAT_TYPEMASK) &&
      Listed(*sf, SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE, code & SF_FORMAT_SUBMASK))
    return std::string();
  return std::string("the libsndfile installed (") + sf->sf_version_string() + ") cannot write " +
         FormatTitle(format) + "; libsndfile 1.1 or later, as in Debian's libsndfile1, can";
}

std::string EncoderVersion() {
  std::string why;
  const Sndfile sf = LoadFunctions<SndfileLibrary>("libsndfile", why);
  return sf ? sf->sf_version_string() : "none: " + why;
}

std::unique_ptr<PcmSink> OpenEncoder(OutputFormat format, int fd, int rate, int channels, std::string &why) {
  Sndfile sf = LoadFunctions<SndfileLibrary>("libsndfile", why);
  if (!sf) {
    close(fd);
    return nullptr;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SndfileFormat(format);
  errno = 0;
  SNDFILE *file = sf->sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file) {
    // The error of a failed open is kept globally; its number, looked up
    // in the library's fixed table, is what another thread cannot change.
    const int systemError = errno;
    why = Explain(*sf, systemError, sf->sf_error(nullptr));
    close(fd);
    return nullptr;
  }
  return std::make_unique<SndfileSink>(std::move(sf), file, fd);
}

#else  // built without libsndfile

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
