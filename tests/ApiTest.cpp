// The C interface against the program: the same bytes and the same log
// text however the song is read, modules that never touch each other, and
// every kind of bad input answered with its documented error.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "tests/ApiHarness.h"
#include "tests/CorpusIndex.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"

namespace {

using apitest::Bytes;
using apitest::Module;
using apitest::ReadAll;
using apitest::RunProgram;
using apitest::Words;

// Plays songs built in memory through the C interface and compares the samples, log text and error
// codes with the program's own output, with another module that was read differently, or with
// fixed values. Songs() supplies most of the material, RunProgram the reference PCM and log, and
// ReadAll drains a module so that its render can be compared whole. A module moves one way, from
// create through settings to reads, because the first read closes settings such as the sample
// rate. Modules are local to their test, so no playback state passes from one test to the next.
struct NamedSong {
  const char *name;
  Bytes bytes;
};

// A song of each played format, effects and unsupported ones included.
std::vector<NamedSong> Songs() {
  // The order matters: ContentChoosesTheLoaderTheNameWould pairs entry i with row i of its own
  // table, and TextIsTheProgramsConsoleStretch takes entry 0 as the MOD song. A song added here
  // needs a row in that table too, or cases[i] is read past its end.
  return {{"SONG.MOD", examplesongs::ModSong("M.K.", 4, false)},
          {"EIGHT.MOD", examplesongs::ModSong("8CHN", 8, false)},
          {"SONG.S3M", examplesongs::S3MSong(true)},
          {"SONG.669", examplesongs::Song669()},
          {"SONG.MTM", examplesongs::MTMSong(4)},
          {"SONG.PLM", examplesongs::PLMSong()}};
}

TEST(ApiRead, AnyReadSizesGiveTheProgramsBytes) {
  for (const NamedSong &song : Songs()) {
    SCOPED_TRACE(song.name);
    const apitest::ProgramResult program = RunProgram(song.name, song.bytes);
    ASSERT_EQ(program.status, 0);
    const std::vector<int16_t> expected = Words(program.pcm);
    // Guards the comparisons below, since two empty or very short renders would agree without
    // proving anything.
    ASSERT_GT(expected.size(), 10000u);

    // At tempo 125 a tick is 882 frames, so 441 and 882 end on tick borders while 3675 stops 147
    // frames into the fifth tick. The small sizes cut a tick into many pieces and 65536 spans
    // dozens of ticks in one call.
    for (size_t chunk : {1, 7, 441, 882, 3675, 4096, 65536}) {
      Module module(song.bytes, song.name);
      ASSERT_NE(module.m, nullptr);
      EXPECT_EQ(ReadAll(module.m, chunk), expected) << "reads of " << chunk;
      int16_t more[16];
      // The end has to be stable: a second read after it also gives 0 and does not start the song
      // again.
      EXPECT_EQ(qav_module_read(module.m, more, 16), 0u);
      EXPECT_EQ(qav_module_read(module.m, more, 16), 0u);
      EXPECT_TRUE(qav_module_ended(module.m));
    }
    Module random(song.bytes, song.name);
    // The fixed seed gives the same sizes on each run, so a failure can be repeated. Sizes run
    // from 0 to 4999.
    std::mt19937 rng(20261224);
    EXPECT_EQ(apitest::ReadInSizes(random.m, [&] { return size_t(rng() % 5000); }), expected) << "random sizes";
    Module whole(song.bytes, song.name);
    // Asks for 100 samples more than the song has, so the returned count is the song's real length
    // and not just the size requested. The unfilled tail is cut off before the comparison.
    std::vector<int16_t> all(expected.size() + 100);
    EXPECT_EQ(qav_module_read(whole.m, all.data(), all.size()), expected.size());
    all.resize(expected.size());
    EXPECT_EQ(all, expected) << "one read";
    // The default render is mono at 44,100 Hz, so here the number of samples is also the number of
    // frames.
    EXPECT_NEAR(qav_module_seconds_rendered(whole.m), double(expected.size()) / 44100, 1e-9);
  }
}

TEST(ApiRead, TickReadsStopAtTickEnds) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Module module(bytes, "SONG.MOD");
  const std::vector<int16_t> expected = Words(RunProgram("SONG.MOD", bytes).pcm);
  std::vector<int16_t> pcm, tick(44100);
  size_t got;
  // Tempo 125 gives ticks of 882 frames; a read of 500 leaves 382 of one.
  ASSERT_EQ(qav_module_read(module.m, tick.data(), 500), 500u);
  // The pieces are joined in the order they were read, so a frame lost or repeated where plain
  // reads and tick reads meet would shift the rest against the program's render.
  pcm.insert(pcm.end(), tick.begin(), tick.begin() + 500);
  // The buffer has room for 44,100 frames, so it is the tick's end that limits this read to 382,
  // not the space.
  EXPECT_EQ(qav_module_read_tick(module.m, tick.data(), tick.size()), 382u);
  pcm.insert(pcm.end(), tick.begin(), tick.begin() + 382);
  // A count of 0 means the song has ended; up to then a call gives at least one frame, so the loop
  // cannot stop early.
  while ((got = qav_module_read_tick(module.m, tick.data(), tick.size())) > 0)
    pcm.insert(pcm.end(), tick.begin(), tick.begin() + got);
  EXPECT_EQ(pcm, expected);
}

TEST(ApiLog, TextIsTheProgramsConsoleStretch) {
  std::vector<NamedSong> songs = Songs();
  // Songs() leaves XM out because it is described but not played. Its text is compared here all
  // the same, as the description is logged even though the load is refused.
  songs.push_back({"SONG.XM", examplesongs::XMSong()});
  for (const NamedSong &song : songs) {
    SCOPED_TRACE(song.name);
    const apitest::ProgramResult program = RunProgram(song.name, song.bytes);
    Module module(song.bytes, song.name);
    // The song is played out before the logs are compared, because unsupported effects are
    // reported when playback reaches them and not at load.
    ReadAll(module.m);
    EXPECT_EQ(module.log, program.log);
  }
  // The MOD song reaches an effect the player reports as unsupported.
  EXPECT_NE(RunProgram("SONG.MOD", songs[0].bytes).log.find("Unsupported"), std::string::npos);
}

TEST(ApiLog, WithoutALogNothingReachesStdoutOrStderr) {
  qavtest::ScratchDir dir;
  const std::string capture = dir.Path("fds.txt");
  // Text still waiting in the stdio buffers would otherwise be written after the redirection and
  // be counted as output of the library.
  std::fflush(stdout);
  std::fflush(stderr);
  // Duplicates keep the real stdout and stderr open, so that they can be put back once 1 and 2
  // point at the file.
  const int savedOut = dup(1), savedErr = dup(2);
  const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  // Redirecting the descriptors themselves also catches output that bypasses stdio. Both share one
  // open file and one offset, so neither stream overwrites the other.
  dup2(file, 1);
  dup2(file, 2);
  for (const NamedSong &song : Songs()) {
    Module module(song.bytes, song.name, false);
    ReadAll(module.m);
  }
  // A refused song takes another path than a played one: the XM has a description to print, once
  // with the loader chosen by name and once by content.
  Module xm(examplesongs::XMSong(), "SONG.XM", false);
  Module unknown(examplesongs::XMSong(), nullptr, false);
  // Flushed while 1 and 2 still point at the file; after the restore, buffered text would go to
  // the real console and escape the check.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(file);
  // The expectations wait until the descriptors are restored, since a failure message printed
  // earlier would vanish into the capture file.
  EXPECT_EQ(xm.error, QAV_ERROR_NOT_PLAYABLE);
  EXPECT_EQ(qavtest::ReadFile(capture), "");
}

TEST(ApiDetect, ContentChoosesTheLoaderTheNameWould) {
  const struct {
    const char *name, *format;
  } cases[] = {{"SONG.MOD", "MOD"}, {"EIGHT.MOD", "MOD"}, {"SONG.S3M", "S3M"},
               {"SONG.669", "669"}, {"SONG.MTM", "MTM"},  {"SONG.PLM", "PLM"}};
  const std::vector<NamedSong> songs = Songs();
  for (size_t i = 0; i < songs.size(); i++) {
    SCOPED_TRACE(songs[i].name);
    // The same bytes are loaded twice, once with a name to choose the loader and once with none,
    // so that only the content can decide.
    Module byName(songs[i].bytes, cases[i].name), byContent(songs[i].bytes, nullptr);
    ASSERT_NE(byContent.m, nullptr) << qav_error_string(byContent.error);
    EXPECT_STREQ(qav_module_format(byContent.m), cases[i].format);
    // Compared before either module is read, so this covers the text of loading alone; the renders
    // follow.
    EXPECT_EQ(byContent.log, byName.log);
    EXPECT_EQ(ReadAll(byContent.m), ReadAll(byName.m));
  }
  // A 15-sample MOD has no signature: only its name selects the loader.
  Module fifteen(examplesongs::ModSong("", 4, true), nullptr);
  EXPECT_EQ(fifteen.error, QAV_ERROR_FORMAT);
  Module xm(examplesongs::XMSong(), nullptr);
  // Unlike the MOD above, the XM is recognised by its content: it is described in the log first
  // and then refused as not playable, not as an unknown format.
  EXPECT_EQ(xm.error, QAV_ERROR_NOT_PLAYABLE);
  EXPECT_NE(xm.log.find("Module name: example"), std::string::npos);
}

TEST(ApiSong, DescribesTheSongAndWherePlaybackStands) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Module module(bytes, "SONG.MOD");
  EXPECT_STREQ(qav_module_title(module.m), "example");
  EXPECT_EQ(qav_module_channels(module.m), 4);
  EXPECT_EQ(qav_module_orders(module.m), 4);
  EXPECT_EQ(qav_module_samples(module.m), 31);
  // Nothing has been read yet, so the position is already valid before the first tick.
  EXPECT_EQ(qav_module_current_order(module.m), 0);
  // Row 0 sets speed 3, so rows last 3 ticks of 882 frames: the seventh
  // tick is the first of row 2.
  std::vector<int16_t> pcm(7 * 882);
  // 7 x 882 is 6,174 frames: six ticks for rows 0 and 1, then one tick of row 2. Time follows the
  // frames handed out, here 0.14 seconds.
  qav_module_read(module.m, pcm.data(), pcm.size());
  EXPECT_EQ(qav_module_current_order(module.m), 0);
  EXPECT_EQ(qav_module_current_row(module.m), 2);
  EXPECT_NEAR(qav_module_seconds_rendered(module.m), 7 * 882 / 44100.0, 1e-12);
}

TEST(ApiSettings, RenderLimitStopsBeforeTheTickThatPassesIt) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Module full(bytes, "SONG.MOD"), limited(bytes, "SONG.MOD");
  // Half a second is exactly 25 ticks, so the limit falls on a tick's end: the 25th tick is still
  // played, and the 26th would reach 22,932 frames.
  ASSERT_EQ(qav_module_set_max_seconds(limited.m, 0.5), QAV_OK);
  const std::vector<int16_t> all = ReadAll(full.m), cut = ReadAll(limited.m);
  // The flag tells a song cut by the limit from one that ended by itself, and it is asked only
  // after both have been read out.
  EXPECT_FALSE(qav_module_limit_reached(full.m));
  EXPECT_TRUE(qav_module_limit_reached(limited.m));
  EXPECT_EQ(cut.size(), 25u * 882);  // 22,050 frames hold 25 whole ticks
  // The limit only cuts: what comes before it is sample for sample the start of the full render.
  EXPECT_EQ(cut, std::vector<int16_t>(all.begin(), all.begin() + long(cut.size())));
}

TEST(ApiSettings, SampleRateScalesTheSong) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Module normal(bytes, "SONG.MOD"), half(bytes, "SONG.MOD");
  ASSERT_EQ(qav_module_set(half.m, QAV_SETTING_SAMPLE_RATE, 22050), QAV_OK);
  EXPECT_EQ(qav_module_get(half.m, QAV_SETTING_SAMPLE_RATE), 22050);
  // Only lengths are compared, because at another rate the samples themselves are taken at other
  // points. At tempo 125 both rates give whole frames per tick, so the factor of 2 is exact.
  const size_t a = ReadAll(normal.m).size(), b = ReadAll(half.m).size();
  EXPECT_EQ(a, 2 * b);  // 882 and 441 frames a tick
}

// In stereo a frame is two samples, left then right; at separation 0 both
// sides are the mono render.
TEST(ApiSettings, StereoFramesAreTwoSamplesAndSeparationZeroIsMono) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Module mono(bytes, "SONG.MOD"), middle(bytes, "SONG.MOD"), wide(bytes, "SONG.MOD");
  for (qav_module *m : {middle.m, wide.m}) ASSERT_EQ(qav_module_set(m, QAV_SETTING_CHANNELS, 2), QAV_OK);
  ASSERT_EQ(qav_module_set(middle.m, QAV_SETTING_STEREO_SEPARATION, 0), QAV_OK);
  // The stereo module is read 333 at a time, which stops inside its first tick of 882 frames, so
  // the frames must also stay whole when a tick is handed out in parts.
  const std::vector<int16_t> plain = ReadAll(mono.m), both = ReadAll(middle.m, 333), spread = ReadAll(wide.m);
  // An assertion, because the loop below takes samples in pairs and both[i + 1] needs an even
  // count.
  ASSERT_EQ(both.size(), 2 * plain.size());
  std::vector<int16_t> left, right;
  for (size_t i = 0; i < both.size(); i += 2) {
    left.push_back(both[i]);
    right.push_back(both[i + 1]);
  }
  EXPECT_EQ(left, plain);
  EXPECT_EQ(right, plain);
  EXPECT_EQ(spread.size(), both.size());
  EXPECT_NE(spread, both);  // the channels sit apart at 100%
  // Seconds count frames and not samples, so twice the samples still last the same time.
  EXPECT_NEAR(qav_module_seconds_rendered(middle.m), qav_module_seconds_rendered(mono.m), 1e-12);
}

// Each listening setting reaches the mixer: the render changes, and stays
// the same length.
TEST(ApiSettings, InterpolationAndPreciseChangeTheRenderNotItsLength) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Module plain(bytes, "SONG.MOD");
  const std::vector<int16_t> reference = ReadAll(plain.m);
  const struct {
    int setting, value;
  } cases[] = {{QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_LINEAR},
               {QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_CUBIC},
               {QAV_SETTING_PRECISE, 1}};
  for (auto c : cases) {
    // A new module for each case keeps the settings from adding up; a changed render then comes
    // from the one setting under test.
    Module module(bytes, "SONG.MOD");
    ASSERT_EQ(qav_module_set(module.m, c.setting, c.value), QAV_OK);
    EXPECT_EQ(qav_module_get(module.m, c.setting), c.value);
    const std::vector<int16_t> pcm = ReadAll(module.m);
    EXPECT_EQ(pcm.size(), reference.size()) << c.setting;
    EXPECT_NE(pcm, reference) << c.setting;
  }
}

TEST(ApiSettings, RefusedValuesAndLateChanges) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Module module(bytes, "SONG.MOD");
  const struct {
    int setting, value, error;
  } cases[] = {
      {QAV_SETTING_SAMPLE_RATE, 7999, QAV_ERROR_ARGUMENT}, {QAV_SETTING_SAMPLE_RATE, 192001, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_SAMPLE_RATE, 8000, QAV_OK},             {QAV_SETTING_SAMPLE_RATE, 192000, QAV_OK},
      {QAV_SETTING_STEREO_SEPARATION, 101, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_STEREO_SEPARATION, -1, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_INTERPOLATION, 4, QAV_ERROR_ARGUMENT},  {QAV_SETTING_INTERPOLATION, -1, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_PRECISE, 2, QAV_ERROR_ARGUMENT},        {QAV_SETTING_CHANNELS, 0, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_CHANNELS, 3, QAV_ERROR_ARGUMENT},       {0, 1, QAV_ERROR_ARGUMENT},
      {999, 1, QAV_ERROR_ARGUMENT},
  };
  // One module takes the whole table in order, so a refused value must leave it able to accept the
  // next good one.
  for (auto c : cases)
    EXPECT_EQ(qav_module_set(module.m, c.setting, c.value), c.error) << c.setting << " = " << c.value;
  EXPECT_EQ(qav_module_get(module.m, 999), -1);
  // NaN compares false with any number, so a test for seconds <= 0 alone would let it through.
  // Zero is refused as well and does not stand for an unlimited render.
  for (double seconds : {0.0, -1.0, 5e9, std::nan("")})
    EXPECT_EQ(qav_module_set_max_seconds(module.m, seconds), QAV_ERROR_ARGUMENT) << seconds;
  EXPECT_EQ(qav_module_set(nullptr, QAV_SETTING_SAMPLE_RATE, 44100), QAV_ERROR_ARGUMENT);

  // The table's last accepted rate was 192000. Setting it again shows that changes stay open until
  // the first read.
  ASSERT_EQ(qav_module_set(module.m, QAV_SETTING_SAMPLE_RATE, 44100), QAV_OK);
  int16_t one;
  // A single frame is enough to start playback. The values tried next are in range, so the answer
  // is QAV_ERROR_STATE and not QAV_ERROR_ARGUMENT.
  qav_module_read(module.m, &one, 1);
  EXPECT_EQ(qav_module_set(module.m, QAV_SETTING_SAMPLE_RATE, 48000), QAV_ERROR_STATE);
  EXPECT_EQ(qav_module_set_max_seconds(module.m, 10), QAV_ERROR_STATE);
}

TEST(ApiIndependence, TwoModulesReadAlternatelyMatchEachAlone) {
  const Bytes a = examplesongs::ModSong("8CHN", 8, false), b = examplesongs::S3MSong(true);
  Module aloneA(a, "A.MOD"), aloneB(b, "B.S3M");
  const std::vector<int16_t> expectA = ReadAll(aloneA.m), expectB = ReadAll(aloneB.m);
  Module ma(a, "A.MOD"), mb(b, "B.S3M");
  std::vector<int16_t> gotA, gotB, chunk(1000);
  bool endA = false, endB = false;
  // A count below the request marks the end. The song that ends first is still read in later
  // rounds and gives 0, so its flag stays true while the other finishes.
  while (!endA || !endB) {
    size_t n = qav_module_read(ma.m, chunk.data(), 777);
    gotA.insert(gotA.end(), chunk.begin(), chunk.begin() + long(n));
    endA = n < 777;
    n = qav_module_read(mb.m, chunk.data(), 1000);
    gotB.insert(gotB.end(), chunk.begin(), chunk.begin() + long(n));
    endB = n < 1000;
  }
  EXPECT_EQ(gotA, expectA);
  EXPECT_EQ(gotB, expectB);
  // The logs are compared too, so a message written to the other module's log would show even if
  // the samples agree.
  EXPECT_EQ(ma.log, aloneA.log);
  EXPECT_EQ(mb.log, aloneB.log);
}

TEST(ApiIndependence, ModulesInThreadsAtOnceMatchEachAlone) {
  const std::vector<NamedSong> songs = Songs();
  std::vector<std::vector<int16_t>> expected;
  std::vector<std::string> expectedLogs;
  for (const NamedSong &song : songs) {
    Module alone(song.bytes, song.name);
    expected.push_back(ReadAll(alone.m));
    expectedLogs.push_back(alone.log);
  }
  // Sized before the threads start, so that each thread writes only its own element and no vector
  // grows meanwhile; this is why no lock is needed.
  std::vector<std::vector<int16_t>> got(songs.size());
  std::vector<std::string> logs(songs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < songs.size(); i++) {
    // The index is captured by value because the loop goes on changing it; the vectors are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      // Loaded in the thread too: loading shares nothing either.
      Module module(songs[i].bytes, songs[i].name);
      // Read sizes differ by thread, from 300 for the first to 785 for the sixth, so the threads
      // do not move through their songs in step.
      got[i] = ReadAll(module.m, 300 + 97 * i);
      logs[i] = module.log;
    });
  }
  // The results may be read only after the joins, which also order the threads' writes before the
  // comparisons.
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < songs.size(); i++) {
    EXPECT_EQ(got[i], expected[i]) << songs[i].name;
    EXPECT_EQ(logs[i], expectedLogs[i]) << songs[i].name;
  }
}

TEST(ApiLifetime, TheCallersBytesMayGoRightAfterCreate) {
  const Bytes song = examplesongs::S3MSong(true);
  Module reference(song, "SONG.S3M");
  auto *copy = new Bytes(song);
  // The -1 is there to be overwritten: create has to store QAV_OK itself when it succeeds.
  int error = -1;
  qav_module *module = qav_module_create_from_memory(copy->data(), copy->size(), "SONG.S3M", nullptr, nullptr,
                                                     &error);
  delete copy;  // under AddressSanitizer, any later use of these bytes is reported
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(error, QAV_OK);
  EXPECT_EQ(ReadAll(module), ReadAll(reference.m));
  qav_module_destroy(module);
  // Destroying null is allowed, so a caller may clean up after a failed create without a check.
  qav_module_destroy(nullptr);
}

TEST(ApiErrors, BadInputGetsItsDocumentedError) {
  const Bytes mod = examplesongs::ModSong("M.K.", 4, false);
  const Bytes fifteen = examplesongs::ModSong("", 4, true);
  // An initial tempo of 2 makes no ticks: the program refuses such songs.
  Bytes s3m = examplesongs::S3MSong(true);
  s3m[0x32] = 2;  // initial tempo
  // At 2,000 bytes the block reaches past offset 1080, where a MOD carries its signature, so the
  // content can be examined there and still not match.
  const Bytes garbage(2000, 0x5A);
  const struct {
    const char *what;
    const void *data;
    size_t size;
    const char *name;
    int error;
  } cases[] = {
      {"null data", nullptr, 100, "SONG.MOD", QAV_ERROR_ARGUMENT},
      {"size 0", mod.data(), 0, "SONG.MOD", QAV_ERROR_ARGUMENT},
      // Without a signature only the name can choose the loader.
      {"unknown name", fifteen.data(), fifteen.size(), "SONG.TXT", QAV_ERROR_FORMAT},
      {"short name", fifteen.data(), fifteen.size(), "MO", QAV_ERROR_FORMAT},
      {"no name", fifteen.data(), fifteen.size(), nullptr, QAV_ERROR_FORMAT},
      {"unrecognised content", garbage.data(), garbage.size(), nullptr, QAV_ERROR_FORMAT},
      {"tempo below 3", s3m.data(), s3m.size(), "SLOW.S3M", QAV_ERROR_NOT_PLAYABLE},
      // Refused on its size alone, before a byte is read.
      {"over 1 GiB", mod.data(), (size_t(1) << 30) + 1, "HUGE.MOD", QAV_ERROR_TOO_LARGE},
  };
  for (auto c : cases) {
    int error = -1;
    qav_module *module = qav_module_create_from_memory(c.data, c.size, c.name, nullptr, nullptr, &error);
    EXPECT_EQ(module, nullptr) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // Expected to be null here; should a case load after all, the module is freed and only the
    // expectation fails.
    qav_module_destroy(module);
    // The error pointer is optional: without it the refusal must be the same.
    EXPECT_EQ(qav_module_create_from_memory(c.data, c.size, c.name, nullptr, nullptr, nullptr), nullptr);
  }
  int16_t pcm[4];
  EXPECT_EQ(qav_module_read(nullptr, pcm, 4), 0u);
  Module module(mod, "SONG.MOD");
  EXPECT_EQ(qav_module_read(module.m, nullptr, 4), 0u);
  // A code outside the documented ones must still give some text to print.
  EXPECT_STRNE(qav_error_string(12345), "");
}

TEST(ApiErrors, FileLoadsNameTheFileAndTheReason) {
  qavtest::ScratchDir dir;
  dir.Write("SONG.XM", examplesongs::XMSong());
  // The lower-case name is deliberate: extensions match in upper case only, so the same file is
  // refused when the name decides and loads when detection is on.
  dir.Write("song.mod", examplesongs::ModSong("M.K.", 4, false));
  const struct {
    std::string path;
    int detect;
    int error;
    std::string detail;
  } cases[] = {
      {dir.Path("NONE.MOD"), 0, QAV_ERROR_READ, "No such file or directory"},
      {dir.Path("SONG.XM"), 0, QAV_ERROR_NOT_PLAYABLE,
       "'" + dir.Path("SONG.XM") + "' is an XM file, which is described but not played"},
      {dir.Path("song.mod"), 0, QAV_ERROR_FORMAT,
       "'" + dir.Path("song.mod") +
           "' does not end in a supported extension (669, .XM, PLM, MOD, MTM, S3M; matched in upper case)"},
      {dir.Path("song.mod"), 1, QAV_OK, ""},
      {dir.dir(), 1, QAV_ERROR_READ, "Is a directory"},
  };
  for (const auto &c : cases) {
    int error = -1;
    // The filler shows whether detail is written: on success the expected text is empty, so the
    // call has to clear the buffer.
    char detail[512] = "untouched";
    qav_module *module = qav_module_create_from_file(c.path.c_str(), c.detect, nullptr, nullptr, &error, detail,
                                                     sizeof detail);
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(module != nullptr, c.error == QAV_OK) << c.path;
    EXPECT_EQ(detail, c.detail) << c.path;
    qav_module_destroy(module);
  }
  // A short buffer holds the start of the reason, terminated.
  char tiny[5];
  // The XM is refused, so no module comes back that would need destroying. Five bytes leave room
  // for four characters and the terminator: the quote and the first three of the path.
  qav_module_create_from_file(dir.Path("SONG.XM").c_str(), 0, nullptr, nullptr, nullptr, tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), ("'" + dir.Path("SONG.XM")).substr(0, 4));
}

TEST(ApiErrors, EveryPrefixOfASongLoadsOrIsRefusedAndPlaysToItsEnd) {
  for (const NamedSong &song : Songs()) {
    SCOPED_TRACE(song.name);
    // The step grows with the size: 1 to 8 are each tried, then 10, 12, 14, 16, 19 and so on.
    // Headers are cut finely and large songs still need few rounds.
    for (size_t size = 1; size < song.bytes.size(); size += 1 + size / 8) {
      const Bytes prefix(song.bytes.begin(), song.bytes.begin() + long(size));
      Module module(prefix, song.name, false);
      if (!module.m) {
        // The name has already chosen the loader, so a cut-off song may be refused only as not
        // playable, never as an unknown format.
        EXPECT_EQ(module.error, QAV_ERROR_NOT_PLAYABLE) << size << " bytes";
        continue;
      }
      // Cut data can still describe a very long song; the limit bounds the render so that the read
      // reaches an end.
      ASSERT_EQ(qav_module_set_max_seconds(module.m, 2), QAV_OK);
      // The added 1 keeps the read size from being 0 when size is a multiple of 5000.
      ReadAll(module.m, 1 + size % 5000);
      EXPECT_TRUE(qav_module_ended(module.m));
    }
  }
}

// The real files beside the project, the damaged and hostile ones among
// them, by content and by the name of the format their bytes are.
TEST(ApiErrors, RealFilesLoadOrAreRefusedAndPlayToTheirEnd) {
  const struct {
    const char *format, *name;
  } formats[] = {{"MOD", "F.MOD"}, {"S3M", "F.S3M"}, {"669", "F.669"}, {"MTM", "F.MTM"}, {"XM", "F.XM"},
                 {"FAR", "F.FAR"}, {"LIQ", "F.LIQ"}};
  size_t files = 0;
  for (const auto &format : formats) {
    for (const qavtest::CorpusEntry &entry : qavtest::CorpusFilesOfFormat(format.format)) {
      SCOPED_TRACE(entry.name);
      const std::string raw = qavtest::ReadFile(entry.Path());
      const Bytes bytes(raw.begin(), raw.end());
      // The cast gives both list elements the same type; a bare nullptr beside a const char *
      // would leave the list's type undeduced.
      for (const char *name : {static_cast<const char *>(nullptr), format.name}) {
        Module module(bytes, name, false);
        if (!module.m) {
          // Two errors are allowed because without a name the content may match no format, while a
          // recognised file can still be unplayable.
          EXPECT_TRUE(module.error == QAV_ERROR_FORMAT || module.error == QAV_ERROR_NOT_PLAYABLE)
              << qav_error_string(module.error);
          continue;
        }
        ASSERT_EQ(qav_module_set_max_seconds(module.m, 3), QAV_OK);
        ReadAll(module.m, 3001);
        EXPECT_TRUE(qav_module_ended(module.m));
      }
      // Counts files found, also those refused, since the continue above leaves only the current
      // name.
      files++;
    }
  }
  // Without files the loops check nothing, so the test reports itself as skipped and not as
  // passed.
  if (files == 0) GTEST_SKIP() << "no corpus at " << QAV_CORPUS_DIR;
}

}  // namespace
