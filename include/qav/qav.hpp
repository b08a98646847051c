// qav for C++: an owning, move-only handle over the C interface in qav.h,
// with the same rules (read that header first). Header-only: it works with
// the shared and the static library alike.
//
//   qav::Module song = qav::Module::FromFile("SONG.MOD");
//   if (!song) { std::cerr << song.Detail() << "\n"; return 1; }
//   std::vector<int16_t> pcm(4096);
//   while (size_t got = song.Read(pcm.data(), pcm.size() / song.FrameSamples())) use(pcm, got);
//
// Threads: one Module is used by one thread at a time; different Modules
// may be used in different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qav/qav.h"

namespace qav {

class Module {
 public:
  // Receives each piece of the console text; must not throw.
  using Log = std::function<void(const char *text)>;

  // An empty handle: false, error QAV_ERROR_ARGUMENT.
  Module() = default;

  // As qav_module_create_from_memory. `name` null: chosen by content.
  static Module FromMemory(const void *data, size_t size, const char *name = nullptr, Log log = nullptr) {
    Module m(std::move(log));
    m.module_.reset(qav_module_create_from_memory(data, size, name, m.Callback(), m.state_.get(),
                                                  &m.state_->error));
    return m;
  }

  // As qav_module_create_detailed: settings applied before the load;
  // Detail() says why a load failed.
  static Module Create(const void *data, size_t size, const char *name,
                       const std::vector<qav_option> &options, Log log = nullptr) {
    Module m(std::move(log));
    char detail[1024];
    m.module_.reset(qav_module_create_detailed(data, size, name, options.data(), options.size(), m.Callback(),
                                               m.state_.get(), &m.state_->error, detail, sizeof detail));
    m.state_->detail = detail;
    return m;
  }

  // As qav_probe: "MOD", "S3M", "669", "MTM", "PLM", "XM", or "" for none.
  static std::string Probe(const void *data, size_t size, const char *name = nullptr) {
    const char *format = qav_probe(data, size, name);
    return format ? format : "";
  }

  // As qav_module_create_from_file; Detail() says why a load failed.
  static Module FromFile(const std::string &path, bool detect = false, Log log = nullptr) {
    Module m(std::move(log));
    char detail[1024];
    m.module_.reset(qav_module_create_from_file(path.c_str(), detect ? 1 : 0, m.Callback(), m.state_.get(),
                                                &m.state_->error, detail, sizeof detail));
    m.state_->detail = detail;
    return m;
  }

  // As qav_module_create_from_file_with_options; `detect` is a qav_detect.
  static Module Open(const std::string &path, int detect, const std::vector<qav_option> &options,
                     Log log = nullptr) {
    Module m(std::move(log));
    char detail[1024];
    m.module_.reset(qav_module_create_from_file_with_options(path.c_str(), detect, options.data(), options.size(),
                                                             m.Callback(), m.state_.get(), &m.state_->error, detail,
                                                             sizeof detail));
    m.state_->detail = detail;
    return m;
  }

  // True when a module is loaded.
  explicit operator bool() const { return module_ != nullptr; }
  // QAV_OK, or why the load failed (see qav_error_string).
  int Error() const { return state_ ? state_->error : QAV_ERROR_ARGUMENT; }
  // The reason a file load failed, naming the file; empty otherwise.
  std::string Detail() const { return state_ ? state_->detail : std::string(); }

  // As qav_module_read: frames written, fewer only at the end.
  size_t Read(int16_t *out, size_t frames) { return qav_module_read(module_.get(), out, frames); }
  // As qav_module_read_tick: up to the end of the current tick.
  size_t ReadTick(int16_t *out, size_t frames) { return qav_module_read_tick(module_.get(), out, frames); }
  // Appends up to `frames` frames to `out`; returns how many.
  size_t Read(std::vector<int16_t> &out, size_t frames) {
    const size_t at = out.size(), samples = size_t(FrameSamples() > 0 ? FrameSamples() : 1);
    out.resize(at + frames * samples);
    const size_t got = Read(out.data() + at, frames);
    out.resize(at + got * samples);
    return got;
  }
  // As qav_module_read_float.
  size_t ReadFloat(float *out, size_t frames) { return qav_module_read_float(module_.get(), out, frames); }
  // Samples per frame: 1 in mono, 2 in stereo.
  int FrameSamples() const { return Get(QAV_SETTING_CHANNELS); }

  // Settings (see qav.h for which are live): QAV_OK or the error code.
  int Set(qav_setting setting, int value) { return qav_module_set(module_.get(), setting, value); }
  int Get(qav_setting setting) const { return qav_module_get(module_.get(), setting); }
  int SetMaxSeconds(double seconds) { return qav_module_set_max_seconds(module_.get(), seconds); }

  bool Ended() const { return qav_module_ended(module_.get()) != 0; }
  bool LimitReached() const { return qav_module_limit_reached(module_.get()) != 0; }
  std::string Title() const { return qav_module_title(module_.get()); }
  std::string Format() const { return qav_module_format(module_.get()); }
  int Channels() const { return qav_module_channels(module_.get()); }
  int Orders() const { return qav_module_orders(module_.get()); }
  int Patterns() const { return qav_module_patterns(module_.get()); }
  int Samples() const { return qav_module_samples(module_.get()); }
  std::string Rules() const { return qav_module_rules(module_.get()); }
  // As qav_module_metadata ("format", "tracker", "signature"); "" for a key
  // this version does not know, as for one the file does not tell.
  std::string Metadata(const char *key) const {
    const char *text = qav_module_metadata(module_.get(), key);
    return text ? text : "";
  }
  std::string SampleName(int sample) const { return qav_module_sample_name(module_.get(), sample); }
  // One pass in seconds, by a scan (qav_module_duration_seconds); -1 on error.
  double Duration() { return qav_module_duration_seconds(module_.get()); }
  // As qav_module_seek_seconds and qav_module_seek_order_row.
  int Seek(double seconds) { return qav_module_seek_seconds(module_.get(), seconds); }
  int Seek(int order, int row) { return qav_module_seek_order_row(module_.get(), order, row); }
  // The tick whose frames were read last; all zero for an empty handle.
  qav_position Position() const {
    qav_position p{};
    qav_module_position(module_.get(), &p);
    return p;
  }
  // Channel `channel` as that tick left it; all zero outside the song.
  qav_channel_state Channel(int channel) const {
    qav_channel_state c{};
    qav_module_channel_state(module_.get(), channel, &c);
    return c;
  }
  int CurrentOrder() const { return qav_module_current_order(module_.get()); }
  int CurrentRow() const { return qav_module_current_row(module_.get()); }
  double SecondsRendered() const { return qav_module_seconds_rendered(module_.get()); }

  // Subsongs (qav_module_subsongs ...): at least 1; Select gives QAV_OK or
  // QAV_ERROR_ARGUMENT.
  int Subsongs() const { return qav_module_subsongs(module_.get()); }
  int SelectSubsong(int subsong) { return qav_module_select_subsong(module_.get(), subsong); }
  int CurrentSubsong() const { return qav_module_current_subsong(module_.get()); }

  // The pattern view (qav_module_order_pattern ...): the pattern an order
  // plays (-1 a marker, QAV_ORDER_OUTSIDE outside), a pattern's rows, a
  // cell in the format's numbers (note 0, volume and effect -1 outside the
  // song) and as its tracker shows it ("" outside).
  int OrderPattern(int order) const { return qav_module_order_pattern(module_.get(), order); }
  int PatternRows(int pattern) const { return qav_module_pattern_rows(module_.get(), pattern); }
  qav_cell Cell(int pattern, int row, int channel) const {
    qav_cell c{0, 0, -1, -1, 0};
    qav_module_pattern_cell(module_.get(), pattern, row, channel, &c);
    return c;
  }
  std::string CellText(int pattern, int row, int channel) const {
    char text[64];
    qav_module_format_cell(module_.get(), pattern, row, channel, text, sizeof text);
    return text;
  }
  // Instruments apart from samples (XM); 0 where the format has none.
  int Instruments() const { return qav_module_instruments(module_.get()); }
  std::string InstrumentName(int instrument) const { return qav_module_instrument_name(module_.get(), instrument); }
  // As qav_module_channel_vu (0..1; -1 under the classic rules) and
  // qav_module_mute_channel (QAV_OK or the error code).
  float ChannelVu(int channel) const { return qav_module_channel_vu(module_.get(), channel); }
  int MuteChannel(int channel, bool mute) { return qav_module_mute_channel(module_.get(), channel, mute ? 1 : 0); }

  // The C handle, still owned by this object.
  qav_module *get() const { return module_.get(); }

 private:
  // The log and the outcome live apart from the handle, at an address that
  // stays put when the Module is moved: the C side keeps a pointer to it.
  struct State {
    Log log;
    int error = QAV_OK;
    std::string detail;
  };
  struct Destroy {
    void operator()(qav_module *m) const { qav_module_destroy(m); }
  };

  explicit Module(Log log) : state_(new State) { state_->log = std::move(log); }
  qav_log_func Callback() const { return state_->log ? &Module::Forward : nullptr; }
  static void Forward(const char *text, void *user) { static_cast<State *>(user)->log(text); }

  std::unique_ptr<State> state_;  // declared first: destroyed after the handle
  std::unique_ptr<qav_module, Destroy> module_;
};

}  // namespace qav
