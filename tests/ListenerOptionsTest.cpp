// The options a listener uses beside the outputs: --info, --tracker, where
// to start, repeats, the gain, and loading a collection whose names are in
// lower case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qav/qav.hpp"
#include "tests/CommandLineHarness.h"
#include "tests/builders/TrackedModBuilder.h"

namespace {

using commandline::Bytes;
using commandline::ExampleSong;
using qavtest::ProgramRun;

class ListenerOptionsTest : public commandline::CommandLineTest {
 protected:
  // What the library itself renders of the file at `name` with `options`
  // (from `start` seconds on), as raw bytes in the host's (little-endian)
  // order.
  std::string LibraryRender(const std::string &name, const std::vector<qav_option> &options,
                            double start = 0) const {
    qav::Module song = qav::Module::Open(Path(name), QAV_DETECT_ANY, options);
    EXPECT_TRUE(song) << name << ": " << song.Detail();
    if (start > 0) {
      EXPECT_EQ(song.Seek(start), QAV_OK);
    }
    std::vector<int16_t> pcm;
    while (song.Read(pcm, 65536) > 0) {
    }
    return std::string(reinterpret_cast<const char *>(pcm.data()), pcm.size() * sizeof pcm[0]);
  }
  // "M:SS.mmm" of raw mono 16-bit bytes at 44,100 Hz.
  static std::string ClockOf(size_t rawBytes) {
    const long long ms = std::llround(double(rawBytes / 2) / 44100 * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
  }
  // The bundled demo song: 4 orders of 7.68 s.
  static Bytes Demo() {
    const std::string demo = qavtest::ReadFile(QAV_DEMO_MODULE);
    return Bytes(demo.begin(), demo.end());
  }
  void WriteDemo() const { Write("DEMO.MOD", Demo()); }
};

// An S3M whose sample record holds a DOS file name and a full 28-byte name:
// --info shows the name.
Bytes S3MWithLongSampleName(const std::string &name) {
  Bytes song = ExampleSong("S3M");
  const std::string marker = "SCRS";
  auto at = std::search(song.begin(), song.end(), marker.begin(), marker.end());
  EXPECT_NE(at, song.end());
  const size_t record = size_t(at - song.begin()) - 76;
  const std::string dosName = "SAW.SMP";
  std::copy(dosName.begin(), dosName.end(), song.begin() + long(record) + 1);
  std::copy(name.begin(), name.end(), song.begin() + long(record) + 48);
  return song;
}

TEST_F(ListenerOptionsTest, InfoDescribesEachFormatAndRendersNothing) {
  const std::string longName = "twenty-eight characters long";
  ASSERT_EQ(longName.size(), 28u);
  const struct {
    std::string name;  // lower case: option runs load by content, else the name in any case
    Bytes song;
    std::string format, tracker;
  } cases[] = {
      {"pro.mod", examplesongs::ModSong("M.K.", 4, false), "MOD, signature M.K.", "ProTracker"},
      {"eight.mod", examplesongs::ModSong("8CHN", 8, false), "MOD, signature 8CHN", "FastTracker"},
      {"star.mod", examplesongs::ModSong("FLT4", 4, false), "MOD, signature FLT4", "StarTrekker"},
      {"old.mod", examplesongs::ModSong("", 4, true), "MOD, 15 samples, no signature", "Soundtracker"},
      // A signature the classic loader does not know: read as 15 samples, and said so.
      {"kin.mod", examplesongs::ModSong("M!K!", 4, false), "MOD, signature M!K!, read as 15 samples",
       "ProTracker"},
      {"scream.s3m", S3MWithLongSampleName(longName), "S3M", "Scream Tracker 3"},
      {"comp.669", ExampleSong("669"), "669", "Composer 669"},
      {"multi.mtm", ExampleSong("MTM"), "MTM", "MultiTracker"},
      {"disorder.plm", ExampleSong("PLM"), "PLM", "DisorderTracker 2"},
  };
  std::string args = "--info --classic";
  for (const auto &c : cases) {
    Write(c.name, c.song);
    args += " " + c.name;
  }
  const auto before = Listing();
  const ProgramRun run = Program(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Listing(), before) << "--info wrote something";
  for (const auto &c : cases) {
    const size_t at = run.out.find("File: " + c.name + "\n");
    ASSERT_NE(at, std::string::npos) << c.name << " in\n" << run.out;
    const std::string block = run.out.substr(at, run.out.find("\n\n", at) - at + 1);
    EXPECT_NE(block.find("\nFormat: " + c.format + "\n"), std::string::npos) << block;
    EXPECT_NE(block.find("\nTracker: " + c.tracker + "\n"), std::string::npos) << block;
    EXPECT_NE(block.find("\nRules: classic\n"), std::string::npos) << block;
    // One pass as the plain render plays it, to the millisecond.
    std::string upper = c.name;
    upper.replace(upper.size() - 3, 3, c.format.substr(0, 3));
    const std::string raw = ClassicRender(upper, c.song);
    EXPECT_NE(block.find("\nDuration: " + ClockOf(raw.size()) + "\n"), std::string::npos) << block;
  }
  // One block in full: the S3M's samples by their stored 28-byte names, not
  // their DOS file names.
  const size_t s3m = run.out.find("File: scream.s3m\n");
  EXPECT_EQ(run.out.substr(s3m, run.out.find("\n\n", s3m) - s3m + 1),
            "File: scream.s3m\nFormat: S3M\nTracker: Scream Tracker 3\nTitle: example\nChannels: 4\nOrders: 6\nPatterns: 2\n"
            "Samples: 2\n  1 " + longName + "\n  2 square\nRules: classic\nDuration: " +
                ClockOf(ClassicRender("S.S3M", S3MWithLongSampleName(longName)).size()) + "\n");

  // Under the tracker rules, the family that plays and the length it plays.
  const struct {
    const char *name, *rules;
  } families[] = {
      {"pro.mod", "tracker (ProTracker 2.3)"},
      {"comp.669", "tracker (Composer 669)"},
      {"multi.mtm", "tracker (MultiTracker)"},
      {"scream.s3m", "tracker (Scream Tracker 3.21)"},
  };
  for (const auto &f : families) {
    const ProgramRun tracker = Program(std::string("--info --tracker ") + f.name);
    EXPECT_EQ(tracker.status, 0) << tracker.err;
    const size_t length = LibraryRender(f.name, {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}}).size();
    EXPECT_NE(tracker.out.find(std::string("\nRules: ") + f.rules + "\nDuration: " + ClockOf(length) + "\n"),
              std::string::npos)
        << tracker.out;
  }

  // SoundTracker 2.6 and Ice Tracker files: read from their tracks under the
  // tracker rules, as 15-sample songs by the classic ones.
  const struct {
    const char *name, *magic, *format, *tracker;
  } tracked[] = {
      {"ice.mod", "IT10", "MOD, signature IT10", "Ice Tracker"},
      {"st26.mod", "MTN", "MOD, signature MTN", "SoundTracker 2.6"},
  };
  for (const auto &t : tracked) {
    modbuilder::TrackedModBuilder mod;
    mod.Magic(t.magic);  // "MTN" padded with its zero
    mod.Position({0, 0, 0, 0}).Track(0, 0, 428, 1, 0xF, 0x03);
    mod.Sample(1).Data(std::vector<uint8_t>(64, 40));
    Write(t.name, mod.Build());
    const ProgramRun tracker = Program(std::string("--info --tracker ") + t.name);
    EXPECT_EQ(tracker.status, 0) << tracker.err;
    EXPECT_NE(tracker.out.find(std::string("\nFormat: ") + t.format + "\nTracker: " + t.tracker + "\n"),
              std::string::npos)
        << tracker.out;
    EXPECT_NE(tracker.out.find("\nOrders: 1\nPatterns: 1\nSamples: 31\n"), std::string::npos) << tracker.out;
    const ProgramRun classic = Program(std::string("--info --classic ") + t.name);
    EXPECT_NE(classic.out.find("\nFormat: MOD, 15 samples, no signature\nTracker: Soundtracker\n"), std::string::npos)
        << classic.out;
  }
}

TEST_F(ListenerOptionsTest, InfoReportsTheModulesItCannotDescribe) {
  Write("GOOD.MOD", ExampleSong("MOD"));
  Write("noise.bin", Bytes(2000, 0x55));
  Write("song.xm", ExampleSong("XM"));
  Write("SONG.PLM", ExampleSong("PLM"));
  const ProgramRun run = Program("--info --classic GOOD.MOD missing.mod noise.bin song.xm");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("File: GOOD.MOD\n", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("File: ", 1), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "Error: cannot read module 'missing.mod': No such file or directory\n"
            "Nothing rendered: 'noise.bin' is not a module this program reads: no signature of one, and a name "
            "that does not end in 669, .XM, PLM, MOD, MTM or S3M\n"
            "Nothing rendered: 'song.xm' is an XM file, which is described but not played\n");

  // The tracker rules, the default, describe the XM and the PLM too.
  for (const char *args : {"--info song.xm SONG.PLM", "--info --tracker song.xm SONG.PLM"}) {
    const ProgramRun tracker = Program(args);
    EXPECT_EQ(tracker.status, 0) << tracker.err;
    EXPECT_EQ(tracker.out.rfind("File: song.xm\n", 0), 0u) << tracker.out;
    EXPECT_NE(tracker.out.find("\n\nFile: SONG.PLM\n"), std::string::npos) << tracker.out;
    EXPECT_EQ(tracker.err, "");
  }
}

// With options the tracker rules are the default, and --tracker names
// them: both reach the library at the load, and the closing lines name
// the rules after what was written. --classic keeps the classic lines.
TEST_F(ListenerOptionsTest, TrackerRulesPlayAndNameThemselves) {
  Write("song.mod", ExampleSong("MOD"));
  Write("SONG.PLM", ExampleSong("PLM"));
  const std::string rules = "Rules: tracker (ProTracker 2.3)\n";
  const std::string tracker = LibraryRender("song.mod", {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}});
  const std::string length = ClockOf(tracker.size());
  const auto endsWith = [](const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };

  for (const char *args : {"-o t.raw song.mod", "--tracker -o t.raw song.mod"}) {
    const ProgramRun file = Program(args);
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(Read("t.raw"), tracker) << args;
    EXPECT_TRUE(endsWith(file.out, "44100 Hz, mono, " + length + "\n" + rules)) << file.out;
  }
  EXPECT_NE(tracker, ClassicRender("SONG.MOD", ExampleSong("MOD")));

  const ProgramRun staged = Program("--rate 44100 song.mod");  // QAVOUT.RAW, said as any file is
  ASSERT_EQ(staged.status, 0) << staged.err;
  EXPECT_TRUE(endsWith(staged.out, "Wrote 'QAVOUT.RAW': raw PCM (signed 16-bit little-endian), 44100 Hz, mono, " +
                                       length + "\n" + rules))
      << staged.out;
  EXPECT_EQ(Read("QAVOUT.RAW"), tracker);

  ASSERT_EQ(symlink("song.mod", Path("other.mod").c_str()), 0);
  const ProgramRun folder = Program("--format raw -o out/ song.mod other.mod");
  ASSERT_EQ(folder.status, 0) << folder.err;
  EXPECT_NE(folder.out.find("Wrote 'out/song.raw': raw PCM (signed 16-bit little-endian), 44100 Hz, mono, " + length +
                            "\n" + rules + "File: other.mod\n"),
            std::string::npos)
      << folder.out;
  EXPECT_TRUE(endsWith(folder.out, rules + "2 converted, 0 failed\n")) << folder.out;

  const ProgramRun classic = Program("--classic -o c.raw song.mod");
  ASSERT_EQ(classic.status, 0) << classic.err;
  EXPECT_EQ(classic.out.find("Rules:"), std::string::npos) << classic.out;
  EXPECT_TRUE(endsWith(classic.out, "44100 Hz, mono\n")) << classic.out;

  const ProgramRun plm = Program("-o s.raw SONG.PLM");
  ASSERT_EQ(plm.status, 0) << plm.err;
  EXPECT_TRUE(endsWith(plm.out, "Rules: tracker (DisorderTracker 2)\n")) << plm.out;
  EXPECT_EQ(Read("s.raw"), LibraryRender("SONG.PLM", {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}}));
}

// With any option the loader is the library's choice: a lower-case
// collection converts. --detect still means the content alone.
TEST_F(ListenerOptionsTest, OptionRunsLoadLowerCaseNames) {
  const struct {
    std::string name, upper;
    Bytes song;
  } songs[] = {
      {"a.mod", "A.MOD", ExampleSong("MOD")},
      {"old.mod", "OLD.MOD", examplesongs::ModSong("", 4, true)},  // no signature: by its name
      {"b.s3m", "B.S3M", ExampleSong("S3M")},
      {"c.mtm", "C.MTM", ExampleSong("MTM")},
  };
  std::string args = "--classic -q --format raw -o out/";
  for (const auto &s : songs) {
    Write(s.name, s.song);
    args += " " + s.name;
  }
  const ProgramRun run = Program(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "4 converted, 0 failed\n");
  for (const auto &s : songs) {
    const std::string stem = s.name.substr(0, s.name.find('.'));
    EXPECT_EQ(Read("out/" + stem + ".raw"), ClassicRender(s.upper, s.song)) << s.name;
  }

  const ProgramRun detect = Program("--classic --detect -o x.raw old.mod");
  EXPECT_EQ(detect.status, 1);
  EXPECT_EQ(detect.err, "Nothing rendered: the content of 'old.mod' is not a module format this program recognises\n");
  EXPECT_FALSE(Exists("x.raw"));
}

// Where the render starts, how many passes it plays and how loud: each the
// plain render's samples where the option puts them.
TEST_F(ListenerOptionsTest, StartRepeatAndGainShapeTheRender) {
  WriteDemo();
  const std::string plain = ClassicRender("DEMO.MOD", Demo());
  ASSERT_EQ(plain.size(), size_t(30.72 * 44100) * 2);
  const auto from = [&](double seconds) { return plain.substr(size_t(std::llround(seconds * 44100)) * 2); };
  const struct {
    std::string args;
    std::string expected;
  } cases[] = {
      {"--start 15.36", from(15.36)},
      {"--start 0:15.360", from(15.36)},
      {"--start-order 2", from(15.36)},             // order 2 begins at 15.36 s
      {"--start-order 2:32", from(15.36 + 3.84)},  // 32 rows of 6 ticks of 1/50 s later
      {"--repeat 1 --max-seconds 1000", plain + plain},
      {"--repeat 1", plain + plain},  // finite: no bound needed
      // For ever, bounded by the limit: 70 s of one pass after another.
      {"--repeat -1 --max-seconds 70", (plain + plain + plain).substr(0, 70 * 44100 * 2)},
      {"--gain 0", plain},
      {"--gain -6.02", LibraryRender("DEMO.MOD", {{QAV_SETTING_GAIN, -602}})},
      {"--gain=+3", LibraryRender("DEMO.MOD", {{QAV_SETTING_GAIN, 300}})},
      {"--gain 12 --start 10", LibraryRender("DEMO.MOD", {{QAV_SETTING_GAIN, 1200}}, 10)},
  };
  for (const auto &c : cases) {
    const ProgramRun run = Program("--classic " + c.args + " -o x.raw DEMO.MOD");
    ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_TRUE(Read("x.raw") == c.expected) << c.args << ": " << Read("x.raw").size() << " bytes, not "
                                             << c.expected.size();
  }
  const ProgramRun forever = Program("--classic --repeat -1 --max-seconds 70 -o x.raw DEMO.MOD");
  EXPECT_NE(forever.out.find("Stopped at 70 seconds, as --max-seconds asked\n"), std::string::npos) << forever.out;
  EXPECT_NE(forever.out.find("Generated 70 seconds of music\n"), std::string::npos) << forever.out;
}

TEST_F(ListenerOptionsTest, AStartTheSongNeverReachesIsRefusedNamingIt) {
  WriteDemo();
  const struct {
    const char *args, *error;
  } cases[] = {
      {"--start 0:31", "Nothing rendered: --start 0:31.000 is past the end of 'DEMO.MOD', which lasts 0:30.720\n"},
      {"--start 30.72", "Nothing rendered: --start 0:30.720 is past the end of 'DEMO.MOD', which lasts 0:30.720\n"},
      {"--start-order 4", "Nothing rendered: 'DEMO.MOD' never plays order 4, row 0 (its orders are 0 to 3)\n"},
      {"--start-order 1:64", "Nothing rendered: 'DEMO.MOD' never plays order 1, row 64\n"},
  };
  for (const auto &c : cases) {
    for (const std::string output : {"-o x.raw", ""}) {  // a file, and QAVOUT.RAW
      const ProgramRun run = Program(std::string("--classic ") + c.args + " " + output + " DEMO.MOD");
      EXPECT_EQ(run.status, 1) << c.args;
      EXPECT_EQ(run.err, c.error) << c.args;
      EXPECT_FALSE(Exists("x.raw")) << c.args;
      EXPECT_FALSE(Exists("QAVOUT.RAW")) << c.args;
    }
  }
}

}  // namespace
