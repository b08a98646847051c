// Pins the exact output of the renderer: the SHA-256 of the PCM written and
// of the console text (less the two lines that depend on the clock) for a
// set of songs that between them use every effect code, both kinds of
// sample, many channel counts, volumes past full level, tempo changes,
// pitches above the mix rate, both output widths and the demo song. Any
// change to the mixer, the sequencer or a loader that moves one byte shows
// here; the digests were taken from the renderer before its mixer was
// rebuilt for speed (the 669, MTM and PLM songs with that mixer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/PitchTables.h"
#include "engine/QAV.h"
#include "tests/Console.h"
#include "tests/ScratchDir.h"
#include "tests/Sha256.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/SongGenerator.h"

namespace {

// Tests the hasher on its own, because the guard further down compares nothing but digests. If
// this test fails as well, mismatches there say nothing about the renderer.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256::Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256::Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the length no longer fits behind the padding byte.
  EXPECT_EQ(sha256::Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  sha256::Hasher pieces;  // fed in uneven pieces across block boundaries
  std::string million(1000000, 'a');
  // SHA-256 works on blocks of 64 bytes, and 999 leaves 39 over, so successive pieces begin at
  // shifting offsets within a block. There are 1001 full pieces and a last one of a single byte;
  // the min keeps that one inside the string.
  for (size_t at = 0; at < million.size(); at += 999)
    pieces.Update(million.data() + at, std::min<size_t>(999, million.size() - at));
  EXPECT_EQ(pieces.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Hex digests of one render. The two are kept apart so that a failure tells whether the samples
// moved, the printed text, or both.
struct Digests {
  std::string pcm, console;
};

// `prepare` loads or composes the song into a player that has had Init.
Digests Render(uint8_t bits, const std::function<void(ModulePlayer &)> &prepare) {
  // Declared before the player, so the string behind c_str() outlives it.
  const std::string out = qavtest::ScratchPath(".raw");
  auto player = std::make_unique<ModulePlayer>();
  player->Init(44100, bits, 1);
  player->outputPath = out.c_str();
  // Loading and playing both happen inside the capture, so the console digest covers what a loader
  // prints as well as the order lines of Play. A changed loader message therefore fails the guard
  // even when the samples are the same.
  const std::string console = qavtest::Captured([&] {
    prepare(*player);
    player->Play();
  });
  player->DeInit();
  // The digests were taken with the clock lines left out.
  Digests d{sha256::Of(qavtest::ReadFile(out)), sha256::Of(qavtest::WithoutClockLines(console, ""))};
  std::remove(out.c_str());
  return d;
}

// The shape is captured by value because the closure runs long after the locals of Cases() are
// gone; a reference would dangle. The song is composed afresh in each player that the closure is
// given.
std::function<void(ModulePlayer &)> Composed(const songgen::SongShape &shape) {
  return [shape](ModulePlayer &p) { songgen::Compose(shape, p); };
}

// The loaders choose by the last three characters of the path.
std::function<void(ModulePlayer &)> FromFile(const std::string &extension, std::vector<uint8_t> bytes) {
  // The extension and the bytes are copies for the same reason as in Composed. The scratch file
  // object goes out of scope when the closure returns, which is before Render calls Play, so
  // playing must not depend on the file.
  return [extension, bytes](ModulePlayer &p) {
    const qavtest::ScratchFile file("." + extension, bytes);
    p.Load(file.path().c_str());
  };
}

// The common starting point of the composed songs. Cases() overrides single fields for its special
// songs, so a changed default here alters every composed song that does not override it, and with
// it the digests.
songgen::SongShape Shape(unsigned channels, uint32_t seed) {
  songgen::SongShape shape;
  shape.channels = channels;
  shape.seed = seed;
  shape.effects = songgen::AllEffectCodes();
  shape.awkwardSamples = true;
  return shape;
}

// A MOD of random cells using every effect digit (the extended ones through
// their parameter's high digit) over looped and one-shot samples.
std::vector<uint8_t> RandomMod(const std::string &signature, unsigned channels, uint32_t seed,
                               bool fifteenSamples = false) {
  // Everything random in the song comes from this one generator. Adding, dropping or moving a
  // single draw shifts all the later ones, which gives another song and makes the stored digests
  // useless.
  songgen::Lcg rng(seed);
  modbuilder::ModBuilder mod;
  // With fifteen samples the signature argument is ignored, but `channels` still sets how many
  // cells each row gets.
  if (fifteenSamples)
    mod.FifteenSamples();
  else
    mod.Signature(signature, channels);
  const unsigned samples = fifteenSamples ? 15 : 31;
  // Only samples 1 to 8 get data, whatever the format holds. Lengths are drawn in words, 200 to
  // 3199, hence the doubling for the waveform's bytes. Volumes run to 69, past the format's full
  // level of 64, and the odd-numbered samples are the ones that loop.
  for (unsigned s = 1; s <= 8; s++) {
    const uint16_t words = uint16_t(200 + rng.Below(3000));
    mod.Sample(s).SignedData(songgen::Waveform(words * 2u, 8 + rng.Below(50), rng));
    mod.Sample(s).volume = uint8_t(rng.Below(70));
    mod.Sample(s).finetune = uint8_t(rng.Below(16));
    if (s % 2) mod.Sample(s).Loop(uint16_t(rng.Below(words / 2)), uint16_t(8 + rng.Below(words / 2)));
  }
  // Pattern 1 stands twice in the list, so it can be entered with the channel state left by
  // pattern 0 and again with that left by pattern 2.
  mod.Orders({0, 1, 2, 1});
  for (unsigned p = 0; p < 3; p++)
    for (unsigned row = 0; row < 64; row++)
      for (unsigned c = 0; c < channels; c++) {
        // Note and effect are drawn independently, so cells occur with both, with either alone and
        // with neither; what is not drawn stays zero.
        unsigned period = 0, sample = 0, effect = 0, param = 0;
        if (rng.Below(100) < 40) {
          period = PeriodTable[60 + rng.Below(36)];
          // Draws 1 to 9 or 1 to 10, so sample 9, and 10 where there are 31, is named without
          // having data.
          sample = 1 + rng.Below(samples == 15 ? 9 : 10);  // now and then a sample without data
        }
        if (rng.Below(100) < 30) {
          effect = rng.Below(16);
          param = rng.Below(256);
          // The second draw is made only for a break, since && stops at the first false operand.
          // Seven breaks in eight turn into effect 0 and keep their parameter. The format reads a
          // break's parameter as two decimal digits, so the limit of 69, hex 45, means row 45 and
          // the target stays within the 64 rows.
          if (effect == 0xD && rng.Below(8) != 0) effect = 0;  // rare breaks, so most rows play
          if (effect == 0xD) param = rng.Below(70);
        }
        mod.Cell(p, row, c, period, sample, effect, param);
      }
  return mod.Build();
}

// An S3M of random events using every command letter A..Z, looped and
// one-shot instruments, volume column values up to 80.
std::vector<uint8_t> RandomS3M(unsigned channels, uint32_t seed, uint8_t tempo = 125) {
  songgen::Lcg rng(seed);
  S3MBuilder s3m;
  s3m.channels = S3MBuilder::MakeChannels(channels);
  s3m.tempo = tempo;
  // In an S3M order list 254 is a marker that is passed over and 255 ends the song, so the
  // patterns listed to play are 0, 1, 2 and 1.
  s3m.orders = {0, 1, 2, 254, 1, 255};
  for (unsigned i = 0; i < 6; i++) {
    S3MBuilder::Instrument ins;
    std::vector<int8_t> wave = songgen::Waveform(300 + rng.Below(5000), 6 + rng.Below(60), rng);
    // The waveform is signed but the instrument data is stored unsigned, so the midpoint moves to
    // 128: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    for (int8_t v : wave) ins.data.push_back(uint8_t(v + 128));
    ins.volume = uint8_t(rng.Below(65));
    ins.c4Speed = 4000 + rng.Below(40000);
    // Every second instrument loops, marked by flag 1. The loop begins in the first half of the
    // data, so the size less loopBegin is never zero when it is used as a limit, and the added 4
    // keeps the loop from being empty.
    if (i % 2) {
      ins.flags = 1;
      ins.loopBegin = rng.Below(uint32_t(ins.data.size() / 2));
      ins.loopEnd = ins.loopBegin + 4 + rng.Below(uint32_t(ins.data.size()) - ins.loopBegin);
    }
    s3m.instruments.push_back(ins);
  }
  for (unsigned p = 0; p < 3; p++) {
    S3MBuilder::Pattern pattern;
    // The rows must exist before the loop below indexes them; a row that gets no event stays in
    // the pattern as an empty one.
    pattern.rows.resize(64);
    for (unsigned row = 0; row < 64; row++)
      for (unsigned c = 0; c < channels; c++) {
        S3MBuilder::Event e{uint8_t(c)};
        // Set once the event carries a note, a volume or a command. An event with none of them is
        // not stored, so a row lists only the channels that do something.
        bool any = false;
        if (rng.Below(100) < 35) {
          // One note in twenty is 254, the note cut. The others hold the octave, 2 to 7, in the
          // high four bits and the semitone, 0 to 11, in the low four: octave 4, semitone 9 is hex
          // 49.
          const uint8_t note = rng.Below(20) == 0 ? 254 : uint8_t((2 + rng.Below(6)) << 4 | rng.Below(12));
          // Instruments run from 1 to 7 while only six are built, so now and then a note names one
          // that does not exist.
          e = e.Note(note, uint8_t(1 + rng.Below(7)));
          any = true;
        }
        if (rng.Below(100) < 20) {
          e = e.Volume(uint8_t(rng.Below(81)));
          any = true;
        }
        if (rng.Below(100) < 25) {
          uint8_t command = uint8_t(1 + rng.Below(26));
          uint8_t parameter = uint8_t(rng.Next());
          // Command 3 is C, the pattern break; seven in eight become 4, the volume slide D. The
          // parameter stays below hex 70. Read as decimal digits, hex 6F would be row 75, so a
          // break can also name a row past the pattern's last.
          if (command == 3 && rng.Below(8) != 0) command = 4;  // rare breaks, so most rows play
          if (command == 3) parameter = uint8_t(rng.Below(0x70));
          e = e.Command(command, parameter);
          any = true;
        }
        if (any) pattern.rows[row].push_back(e);
      }
    s3m.patterns.push_back(pattern);
  }
  return s3m.Build().bytes;
}

// One row of the table: the song, the output width in bits and the two digests expected of it. The
// name also becomes part of the test's name.
struct GuardCase {
  const char *name;
  uint8_t bits;
  std::function<void(ModulePlayer &)> prepare;
  const char *pcm;
  const char *console;
};

// Builds the whole table when the tests are registered. The random MOD and S3M files are made
// right here, while composed songs and the demo module are only prepared once their own test runs.
std::vector<GuardCase> Cases() {
  songgen::SongShape loud = Shape(4, 11);
  // Volumes up to 255 push the average past full scale. By the reference mixer's sums, a sample of
  // 127 at volume 255 gives 32385 >> 6 = 506; with all four channels there the average is 506,
  // times 256 is 129536, clipped to 32767. At volume 64 the same sample gives 32512 and needs no
  // clipping.
  loud.maxVolume = 255;
  loud.notePercent = 60;
  songgen::SongShape high = Shape(4, 12);
  // A frequency above the mix rate moves the position by more than one sample per output word:
  // 100000 Hz at 44100 is 2 whole samples and a fraction. One advance can then jump well past a
  // loop's end or the end of the data.
  high.lowestNote = 100;
  high.highestNote = 132;
  high.c4Speed = 60000;  // with the top notes, frequencies far above the mix rate
  // This song and the one-shot one below use no effects, which leaves the two ways a sample can
  // end to be compared. Their console digests are equal; only the PCM tells them apart.
  songgen::SongShape looped = Shape(4, 13);
  looped.samples = songgen::Samples::kLooped;
  looped.effects = {kNoEffect};
  songgen::SongShape oneShot = Shape(4, 14);
  oneShot.samples = songgen::Samples::kOneShot;
  oneShot.effects = {kNoEffect};
  songgen::SongShape tempos = Shape(5, 15);
  tempos.effects = {kSetSpeedTempo, kVibrato, kS3MRetrig};  // tick lengths change often
  tempos.effectPercent = 10;
  songgen::SongShape fast = Shape(4, 16);
  // At speed 1 a row is tick 0 alone, so tick effects, which belong to ticks 1 to speed - 1, do
  // not run until an effect in the song sets a higher speed.
  fast.speed = 1;
  fast.tempo = 255;
  songgen::SongShape slow = Shape(3, 17);
  // The opposite extreme: 30 later ticks in every row, each tick very long. One order of 16 rows
  // keeps the render short, at 496 ticks if no effect changes the speed.
  slow.speed = 31;
  slow.tempo = 32;
  slow.orders = 1;
  slow.rows = 16;
  return {
      {"EveryEffect4Channels", 16, Composed(Shape(4, 1)),
       "068b37db8153a7e7f636b622541ef2ae0c8f8036971611f24aee0cc66a4f0765",
       "7b0746bf41993f95dca48b6aeeab7e6853e0c6e3570fb0daa58fbafa9d8b0910"},
      {"EveryEffect1Channel", 16, Composed(Shape(1, 2)),
       "96a88895149970582c56145e36950ff2a4002daa00ee311e228e5e70b09191f9",
       "40dc1b6b3d737591b8a84d8128968900a355eee12191252fe56af18ef60d37f6"},
      {"EveryEffect3Channels", 16, Composed(Shape(3, 3)),
       "0989a4b1d7b651c2f24055c856288f6a1ced75013d5e5f21edb59d1a6904688d",
       "abab73a06c87cd3db9afb162f11c1930c9c21207b2d342c84e122b3d7400bb9b"},
      {"EveryEffect5Channels", 16, Composed(Shape(5, 4)),
       "b972f9e8625d9b110000ee5549db22e69d48d9dd00b2148f3dfd61c9a0f4f33c",
       "c3a3b6849832555176c331470a1ed5baf1b7347a4da03f10482a2bd8df6e40aa"},
      {"EveryEffect6Channels", 16, Composed(Shape(6, 5)),
       "87e77cf7a6a2f64870b158a80aae96ae08ddd019436d8e8f91f6c6db3c2ff1f9",
       "eb807922337e847761ac2c91655ed83f8e673df6196e0f95cfc072e571ead29a"},
      {"EveryEffect8Channels", 16, Composed(Shape(8, 6)),
       "7efe3b02638aab4c03ae439eed8828cd1f9923d099094a1be2f9b59a86978982",
       "272b35804282ee561ccc640a2866e498439aa924f58b04f83a2c9f13b998e0a0"},
      {"EveryEffect32Channels", 16, Composed(Shape(32, 7)),
       "8dc27e2afd5c0ebdfd96e5b44a1bcc0696e07eaa406b16d144f3306414e7ba68",
       "f019f192d83e1ac9986eb7ca61009beda0e42c97f386fdbd5200d17517688a95"},
      {"LoudVolumesClip", 16, Composed(loud),
       "1110c9657456b784295321a74774792a8108aae248aa5686c773181c83378773",
       "03fc417339e38028321160337b0894b4f84b5a973526e9d494fc12e2cf1ff881"},
      {"PitchesAboveTheMixRate", 16, Composed(high),
       "472010efb9d6b1d55f6bf1beb0e64b7989674438482599c81af59a4be2410d54",
       "d0acd070b70edd5f6ea66a25b3ea68252130e46f7e8422df499ad4857cb5f6e2"},
      {"LoopedSamplesOnly", 16, Composed(looped),
       "4fa3c79ae94cb397241eb26d812ddf9cffeaa5eb653cb0816b4f66304f18c0a7",
       "eac695a641ba4ec8e0a17265d98e703bc7051a9079eb9348fbf02631aec37001"},
      {"OneShotSamplesOnly", 16, Composed(oneShot),
       "aaea975d4d5faa44928fe825374c2c85b86065e28c0c4a9c99251af708c42f2b",
       "eac695a641ba4ec8e0a17265d98e703bc7051a9079eb9348fbf02631aec37001"},
      {"TempoChanges", 16, Composed(tempos),
       "82ddad3b80cc169a5ef3af796fbe858bdc144429b6160e9bce91dd2959a45213",
       "c6fc1fef9eb0eeb91a414dd977f416e1c7aebdf95bbe50095931feb4ba3d4d82"},
      {"SpeedOneFastestTempo", 16, Composed(fast),
       "2b6476b0f0432a8b3d4a4f921fe4cb6c980384e79549c26b069e1a498ae5a448",
       "77ba144a4ad4be106de757dd8362819ee7b96ef75e589f6d02c4d4caf1eea9bf"},
      {"SlowestTempo", 16, Composed(slow),
       "050f5057ac9e599c2fae2f39bb1a88e72a9de92465ff4da215beee1b5e9a6426",
       "644885f302d237c6e5b6deba781b9263550fcb70783f0cb3bfb8d48c90d631c7"},
      {"EightBitEveryEffect", 8, Composed(Shape(4, 1)),
       "d34d170a55e899062dff3b9983daa1fbd94f31b5f57bed9500bd209e9bb8c6ea",
       "4562b77d7806cc5ef7bec4ae4900cfef7409f30ab11bff33530e9e1e8b7f432e"},
      {"EightBitLoud", 8, Composed(loud),
       "1959e8e7de45c7974e2f605178130f1cbce495bf2ed118682ba494d60d6152c9",
       "4dcef56004b64251a3f05721c5f26978ae9a44e7825f40b74952d28527e9a626"},
      {"EightBit32Channels", 8, Composed(Shape(32, 7)),
       "5332b456731dda7fbf7181782ecad9b8f06ec01012deeb0c5cdab7f5c5185673",
       "d8700ef7742dae8ea60be2d39b84d5e79c635503fe7b7d03ba3e039272c1642e"},
      {"Mod4Channels", 16, FromFile("MOD", RandomMod("M.K.", 4, 21)),
       "be24b156d8aa51cdf984d267079e1dea8726807d897be7bc51c7596faa857ba1",
       "eaf7f97e1b2f8b246d3b8e8ff6aa70e27a5378b4085b06e534fe2890966dbf49"},
      {"Mod6Channels", 16, FromFile("MOD", RandomMod("6CHN", 6, 22)),
       "de92a937345e01fd710eb78d91c0b9441324db913713efaf0e07eb4258a0df20",
       "cc31f4a6f988356e153987709a3b40aa8f904dac2a9e72075ea0c83c6347d561"},
      {"Mod8Channels", 16, FromFile("MOD", RandomMod("8CHN", 8, 23)),
       "5c47a2dac499a5bc83225a2fdb691304720c501e3d33cd7fbe608d35d6d05da7",
       "9a963403a5bd5233326978f905ca42b5c5affcf81c210680041e26d7ae253c13"},
      {"Mod15Samples", 16, FromFile("MOD", RandomMod("", 4, 24, true)),
       "e62a0b6961394764b81dad933975c2b41238570bebed70f83d53490dc37467c1",
       "8e2db294981ef698829b69db582e758924f64804c38715e9c2ba7ae68526ae87"},
      {"S3M4Channels", 16, FromFile("S3M", RandomS3M(4, 31)),
       "0fa8287eeab7c940da43fc250d087fb5da3a38bbce44fe1a5e82b162492100a4",
       "802d096551c8c03edd46605cd248124ced9ae45d65896ea94bc56aafc5ef5e85"},
      {"S3M5Channels", 16, FromFile("S3M", RandomS3M(5, 32, 200)),
       "ba6a045b0563365c94f23052e9e3dbd4f4ecce311ea077bd37bf71597ffbecdc",
       "c57e7f1459d22fab96ca476dcbb86cb42d5f362a505c3d94f811c360d5c80261"},
      {"S3M32Channels", 16, FromFile("S3M", RandomS3M(32, 33, 90)),
       "efd159ce42ff358fd90ee438549c6cfb1b180ea191c06c04b4ad76abf6d2e105",
       "d6e4c51dc79a8fc1cc2fd77ec3ad5fe131cb2c04d479e4d10c98fffbb6c3a04e"},
      {"Song669", 16, FromFile("669", examplesongs::Song669()),
       "3dd70928fade53a27e03e7ebc553fc36c0eac3409ae2222275b5c6eb5c578f8c",
       "a9bf5b0ab4374db68d992de76d24f0cd70d51a21074da8e2166b8268a3dd0db1"},
      {"MTM4Channels", 16, FromFile("MTM", examplesongs::MTMSong(4)),
       "c8a6349d2fee770d2e6f568da0e2e239b61830d1c3cb0802a35fe1d8f8c3d76f",
       "bd583297a60566aba45be0afd4a9ef829745a8346d061e260e11618a96271a71"},
      {"MTM33Channels", 16, FromFile("MTM", examplesongs::MTMSong(33)),
       "31ed4cd28904c1b2326d0115a4ec49d77001686e7028ebf6a518b2967e736606",
       "bd583297a60566aba45be0afd4a9ef829745a8346d061e260e11618a96271a71"},
      {"PLMSong", 16, FromFile("PLM", examplesongs::PLMSong()),
       "aca21aadbd210f5706da6daf986ea3bc06363cb3fcfc3fcce4216c2b4e6c8882",
       "a0e1b0413cdd190bc23c17c823f197583c3f6f56702d1fce0847d202c97a3de7"},
      {"DemoModule", 16, [](ModulePlayer &p) { p.Load(QAV_DEMO_MODULE); },
       "27a7ed7b7e38d44531b1139c97911b91568e449e799a7e3428d3fd34555b827e",
       "32757ca3b1f08359d324bee758718ed70276b434cc81d5314f1e9d892f6b085c"},
      {"DemoModuleEightBit", 8, [](ModulePlayer &p) { p.Load(QAV_DEMO_MODULE); },
       "5952373b462d0750504c03089838e0f36eb82c6cec7790cf8c110bdb07b7fd9d",
       "6c0348c9e7790717cfe7904a654d6f60b21569457f80c9035989732445c8bae9"},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GuardCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const GuardCase &c, std::ostream *os) { *os << c.name; }

class RenderGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(RenderGuard, OutputIsUnchanged) {
  const GuardCase &c = GetParam();
  // Both comparisons below are EXPECT, so a PCM mismatch does not hide a console mismatch and the
  // line with the new digests is still printed.
  Digests d = Render(c.bits, c.prepare);
  EXPECT_EQ(d.pcm, c.pcm) << "PCM of " << c.name;
  EXPECT_EQ(d.console, c.console) << "console of " << c.name;
  // Prints the digests just computed in the table's order, for copying when a change of output is
  // intended. The width and the song are not in the line and have to be kept from the existing
  // row.
  if (d.pcm != c.pcm || d.console != c.console)
    std::printf("{\"%s\", \"%s\", \"%s\"}\n", c.name, d.pcm.c_str(), d.console.c_str());
}

INSTANTIATE_TEST_SUITE_P(Songs, RenderGuard, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GuardCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants each name once, so a new case needs a unique name without
                           // spaces or dashes.
                           return std::string(info.param.name);
                         });

}  // namespace
