// The playback engine: one player object that loads a song and renders it
// tick by tick into signed 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "engine/Panning.h"
#include "engine/PitchTables.h"
#include "engine/RenderSettings.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"

struct ChannelState {
  uint8_t sample = 0;  // from 1; 0: silent
  uint8_t volume = 0;
  uint16_t noteIndex = 0;
  uint16_t period = 0;
  uint16_t portaTarget = 0;
  uint8_t portaSpeed = 0;
  uint16_t delayPeriod = 0;
  int8_t vibratoPos = 0;
  uint8_t vibratoSpeed = 0;
  uint8_t vibratoDepth = 0;
  uint8_t volSlideMemory = 0;
  uint8_t portaMemory = 0;
  uint8_t effect = 0;
  uint8_t data = 0;
  uint32_t frequency = 0;
  uint32_t position = 0;
  uint16_t positionFrac = 0;
  uint32_t stepInt = 0;
  uint16_t stepFrac = 0;

  // Stereo placement (engine/Panning.h): the song's pan for the channel,
  // moved by the panning effects; only stereo rendering reads it.
  uint8_t pan = kPanCentre;
};

// What Load found, so that Play can say why nothing was rendered.
// kDescribed: the file was walked and described (XM) but nothing converted.
enum class LoadOutcome : uint8_t { kNothing, kConverted, kDescribed, kUnknownExtension, kUnreadable };

// What a tick does with its voices. kMix renders them; kMove renders
// nothing but moves every voice exactly as mixing would (for seeking);
// kNone leaves them where they are (for measuring the song's length, which
// no voice position decides).
enum class MixMode : uint8_t { kMix, kMove, kNone };

class ClassicRules;

class ModulePlayer {
 public:
  _QAVSong song;
  _QAVTransfer transfer;
  ClassicLoaders loaders;
  uint32_t mixRate = 0;
  uint8_t bits = 0;
  uint8_t outChannels = 0;
  int32_t startClock = 0;
  int32_t endClock = 0;
  uint32_t speed = 0;
  uint32_t tickRate = 0;
  uint32_t tick = 0;
  uint32_t channel = 0;
  _QAVNote cell;
  std::vector<ChannelState> channels;
  uint32_t order = 0;
  uint32_t row = 0;
  uint8_t breakPending = 0;
  uint8_t songEnd = 0;
  uint8_t effectX = 0;
  uint8_t effectY = 0;
  std::vector<int32_t> mixBuffer;
  std::vector<int16_t> outBuffer;
  int32_t clipValue = 0;
  FILE *outFile = nullptr;
  // The player's console lines; SendConsoleTo redirects the loaders' too.
  Console console;

  // Where the rendered song goes; embedders and tests may point it elsewhere.
  // Null: PlayerInit opens no file, and each tick is only left in
  // lastTick for the caller of RenderTick to take.
  const char *outputPath = "QAVOUT.RAW";
  // The PCM of the tick rendered last (in the output buffer): until the
  // next RenderTick, or a change of tempo, moves it.
  const void *lastTickData = nullptr;
  size_t lastTickBytes = 0;
  LoadOutcome loadOutcome = LoadOutcome::kNothing;
  std::string loadedPath;
  bool writeFailed = false;
  // Rendering stops before the first tick that would take the output past
  // this many bytes. Init sets it to the most the statistics can count
  // (65,535 seconds at the chosen settings); tests and fuzz targets may set
  // it lower after Init.
  uint64_t renderLimitBytes = 0;
  uint64_t renderedBytes = 0;
  bool renderStopped = false;

  // The order and row of the row the sequencer started last, as they were
  // before its row effects (a pattern break moves `order` and `row` at once).
  uint32_t rowStartOrder = 0;
  uint32_t rowStartRow = 0;
  MixMode mixMode = MixMode::kMix;

  bool Init(uint32_t rate, uint8_t bits, uint8_t channels);
  // The output settings alone, as Init sets them (the render limit back at
  // 65,535 seconds); the loaded song is kept.
  void SetOutput(uint32_t rate, uint8_t bits, uint8_t channels);
  // Chooses a loader by the path's last three characters. False when the
  // file could not be read. Only the tests, the benchmark and the fuzz
  // targets reach it (loaders/LoadFromPath.cpp): the program loads through
  // the C interface.
  bool Load(const char *path);
  // The loader the last three characters of `name` select, or null.
  LoaderBase *LoaderFor(const char *name);
  // Decodes a module already read with one of this player's loaders.
  void Decode(LoaderBase &loader, ByteReader &file);
  // Why Play would render nothing, in words that name the module (without
  // the "Nothing rendered: " the program puts first); empty when it would
  // render.
  std::string WhyNothingToRender();
  // Renders the whole song; false when nothing was rendered or the output
  // could not be written (the reason has been printed). Only the tests, the
  // benchmark and the fuzz targets reach it (engine/PlayToFile.cpp): the
  // program and the library step the song through playback/ a tick at a
  // time, which the render guard holds to the same bytes.
  bool Play();
  bool DeInit();
  // Sends the console lines of the player and of every loader to `sink`
  // (null: nowhere) instead of standard output.
  void SendConsoleTo(Console::Sink sink, void *user);

  void PlayerInit();
  void RowEffect();
  void TickEffect();
  void MixChannels();

  void DoPorta();
  void DoVibrato();
  void DoVolSlide();
  void DoS3MVolSlide();
  void DoS3MPortaDown();
  void DoS3MPortaUp();
  void DoS3MRetrig();

  // Renders the song's next tick (after the order line, cells and row
  // effects that come before it) and hands it to WriteTick; false, with
  // nothing rendered, once the song has ended or rendering has stopped.
  // PlayerInit starts the song over.
  bool RenderTick();
  // The start of a row of the sequencer: cells, then row effects.
  void StartRow(const _QAVPattern &pattern);
  // Whole seconds of music rendered so far, as the statistics count them.
  uint16_t SecondsRendered() const;
  void ProcessCell(const _QAVNote &note);
  // Frames of the tick being mixed: mixRate / tickRate once the tick
  // buffers are sized, then for each tick the sequencer renders, what keeps
  // the song as long as at 44,100 Hz (NextTickLength).
  uint32_t SamplesPerTick() const { return tickFrames; }
  // Sets the next tick's length. A tick lasts 44100 / tickRate frames at
  // 44,100 Hz; at another rate it lasts that long in time, and the fraction
  // of a frame it cannot hold is carried to the next tick. At 44,100 Hz
  // every tick is mixRate / tickRate frames, nothing carried.
  void NextTickLength();
  // Bytes one tick adds to the output: frames of 16-bit words or 8-bit points.
  uint64_t BytesPerTick() const { return uint64_t(SamplesPerTick()) * OutputChannels() * (bits == 16 ? 2 : 1); }
  // Output bytes per second of music, as the statistics count them.
  uint32_t BytesPerSecond() const { return uint32_t(bits / 8) * mixRate * outChannels; }
  // Bytes per second for the render limit: settings whose points are
  // narrower than a byte still write one byte per point.
  uint64_t BytesPerLimitSecond() const { return BytesPerSecond() ? BytesPerSecond() : mixRate; }
  void ResizeTickBuffers();
  uint32_t tickFrames = 0;
  uint32_t tickCarry = 0;  // the frame fraction carried, in 1/44100ths

  // ---- Rendering beyond the plain default (engine/QualityMixer.cpp) ----
  // Interpolation, precision and stereo separation; the defaults are the
  // plain render. Stereo itself is two channels given to Init.
  RenderSettings render;
  // Two channels are rendered as stereo at 16 bits; 8-bit output stays mono.
  bool StereoOutput() const { return outChannels == 2 && bits == 16; }
  unsigned OutputChannels() const { return StereoOutput() ? 2 : 1; }
  // Whether ticks go through the quality mixer instead of the plain one.
  bool QualityMixing() const {
    return render.interpolation != Interpolation::kNearest || render.precise || StereoOutput() ||
           render.gainMillibels != 0;
  }
  // Sizes the quality mixer's per-tick buffers for `n` frames (none when
  // the plain mixer runs).
  void ResizeQualityBuffers(uint32_t n);
  void MixQuality();
  // The voices' movement through one tick without its output, for kMove.
  void MoveVoices();
  void MoveQualityVoices();
  // The channel's sample when it sounds this tick, its step set from its
  // frequency; a sample too short to be heard silences the channel.
  const _QAVSample *SoundingSample(ChannelState &ch);
  // WriteTick for the quality mixer, which is not a member.
  void WriteQualityTick(const void *data, size_t bytes);
  std::vector<int64_t> wideMix;     // per-side accumulators of the precise average
  std::vector<int32_t> plainMix;    // the same for the plain average
  std::vector<int16_t> sideWords;   // per-side words before interleaving
  // ---- end of the quality rendering block ----

 private:
  // The play-state shell saves and restores the sequencer's place.
  friend class ClassicRules;

  ChannelState &Current() { return channels[channel]; }
  // The channel's sample record, or null for a silent channel.
  const _QAVSample *SampleOf(const ChannelState &ch) const;
  // Cells may name samples 1..UsableSamples().
  size_t UsableSamples() const;
  void RecomputeFrequency(ChannelState &ch);
  bool ExplainNothingToRender();
  void NoteLoaded(const LoaderBase &loader);
  std::string AcceptedExtensions();
  void PrintStatistics();
  // Counts the next tick against the render limit; false, and rendering
  // stops, when it does not fit.
  bool RoomForTick();
  bool Rendering() const { return !writeFailed && !renderStopped; }
  void AbortOutput();
  void WriteTick(const void *data, size_t bytes);

  // Where RenderTick stands in the order, row and tick loops.
  enum class Step : uint8_t { kOrder, kRow, kTick, kNextRow, kEnded };
  Step step_ = Step::kOrder;
  const _QAVPattern *pattern_ = nullptr;  // the pattern of the current order
  std::vector<char> outFileBuffer;        // the output file's stdio buffer

  // Row effects, one per code that acts at row start.
  void SetPortaSpeed();
  void SetVibrato();
  void SetSampleOffset();
  void SetVolume();
  void PatternBreak();
  void ExtendedRowEffect();
  void SetSpeedTempo();
  void ReportUnsupported();

  // Tick effects that are not shared routines.
  void Arpeggio();
  void SlidePeriod(int delta);
  void NoteDelay();
  void Retrigger();
  void S3MPortamento(int direction);
};

double CubicSpline(double y0, double y1, double y2, double y3, double t);

// Volume arithmetic at full width: a slide up stops at 64, a slide down at 0.
inline uint8_t SlideUp(uint8_t volume, int amount) {
  int v = volume + amount;
  return uint8_t(v > 64 ? 64 : v);
}
inline uint8_t SlideDown(uint8_t volume, int amount) {
  int v = volume - amount;
  return uint8_t(v < 0 ? 0 : v);
}
