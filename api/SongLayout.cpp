#include "api/SongLayout.h"

#include <cstdio>
#include <cstdlib>

#include "tracker/protracker/ProTrackerTables.h"

namespace {

constexpr uint8_t kCut = 254, kOff = 255;
constexpr int kRows = 64;

// ---- Notes: each format's stored note in the tracker's own octaves ----

// A MOD period as ProTracker names it: 428 is C-2 (25). The tracker's table
// holds C-1 to B-3; octaves 0 and 4, which other trackers wrote, double and
// halve it. A period off the table takes the nearest note.
uint8_t NoteOfPeriod(uint16_t period) {
  if (period == 0) return 0;
  int best = 0, bestDistance = 1 << 30;
  for (int octave = 0; octave < 5; octave++)
    for (int semitone = 0; semitone < 12; semitone++) {
      const int base = pt23::PeriodAt(0, (octave == 0 ? 0 : octave == 4 ? 24 : (octave - 1) * 12) + semitone);
      const int p = octave == 0 ? base * 2 : octave == 4 ? base / 2 : base;
      const int distance = std::abs(p - int(period));
      if (distance < bestDistance) bestDistance = distance, best = octave * 12 + semitone + 1;
    }
  return uint8_t(best);
}

// Octave in the high nibble, semitone in the low (S3M).
uint8_t NoteOfNibbles(uint8_t byte) {
  if ((byte & 0x0F) > 11 || (byte >> 4) > 9) return 0;
  return uint8_t((byte >> 4) * 12 + (byte & 0x0F) + 1);
}

// A PLM note byte, as DisorderTracker reads it: 0 and 0x90 up are none, and
// a semitone past 11 runs on into the next octave.
uint8_t NoteOfPLMByte(uint8_t byte) {
  if (byte == 0 || byte >= 0x90) return 0;
  const int n = (byte >> 4) * 12 + (byte & 0x0F);
  return n > 107 ? 0 : uint8_t(n + 1);
}

// ---- One builder per format ----

LayoutPattern Blank(unsigned channels, int rows) {
  LayoutPattern p;
  p.rows = rows;
  p.channels = channels;
  p.cells.assign(size_t(rows) * channels, LayoutCell{});
  return p;
}

void AddMOD(const SourceSong &song, SongLayout &layout) {
  for (const std::vector<SourceCell> &stored : song.patterns) {
    LayoutPattern p = Blank(song.channels, int(song.rowsPerPattern));
    for (size_t i = 0; i < p.cells.size() && i < stored.size(); i++) {
      const SourceCell &c = stored[i];
      LayoutCell &out = p.cells[i];
      out.note = NoteOfPeriod(c.period);
      out.instrument = c.sample;
      if (c.effect != 0 || c.param != 0) out.effect = c.effect;
      out.param = c.param;
    }
    layout.patterns.push_back(std::move(p));
  }
}

// The song's channels are the file channels enabled for samples, in order.
void AddS3M(const SourceSong &song, SongLayout &layout) {
  std::vector<unsigned> fileChannel;
  for (unsigned i = 0; i < 32; i++)
    if (song.channelSettings[i] < 16) fileChannel.push_back(i);
  for (const std::vector<SourceCell> &stored : song.patterns) {
    LayoutPattern p = Blank(unsigned(fileChannel.size()), kRows);
    for (int row = 0; row < kRows; row++)
      for (size_t c = 0; c < fileChannel.size(); c++) {
        const size_t at = size_t(row) * song.channels + fileChannel[c];
        if (at >= stored.size()) continue;
        const SourceCell &s = stored[at];
        LayoutCell &out = p.cells[size_t(row) * fileChannel.size() + c];
        out.note = s.note == kCut ? kCut : s.note == 255 ? 0 : NoteOfNibbles(s.note);
        out.instrument = s.sample;
        out.volume = s.volume;
        if (s.effect != 0) out.effect = s.effect;
        out.param = s.param;
      }
    layout.patterns.push_back(std::move(p));
  }
}

// b0: note << 2 | sample high bits (0xFF empty, 0xFE volume only); b1:
// sample low bits << 4 | volume; b2: command << 4 | value, 0xFF none.
void Add669(const SourceSong &song, SongLayout &layout) {
  for (const auto &stored : song.c669.patterns) {
    LayoutPattern p = Blank(8, kRows);
    for (size_t i = 0; i < p.cells.size() && i < stored.size(); i++) {
      const std::array<uint8_t, 3> &b = stored[i];
      LayoutCell &out = p.cells[i];
      if (b[0] < 0xFE) {
        out.note = uint8_t((b[0] >> 2) + 1);
        out.instrument = uint8_t((((b[0] & 0x03) << 4) | (b[1] >> 4)) + 1);
      }
      if (b[0] != 0xFF) out.volume = b[1] & 0x0F;
      if (b[2] != 0xFF) out.effect = b[2] >> 4, out.param = b[2] & 0x0F;
    }
    layout.patterns.push_back(std::move(p));
  }
}

// A pitch counts from C-0; pitch 24 plays where a MOD's C-2 plays.
void AddMTM(const SourceSong &song, SongLayout &layout) {
  for (const auto &stored : song.mtm.patterns) {
    LayoutPattern p = Blank(song.channels, kRows);
    for (size_t i = 0; i < p.cells.size() && i < stored.size(); i++) {
      const std::array<uint8_t, 3> &b = stored[i];
      LayoutCell &out = p.cells[i];
      const int pitch = b[0] >> 2;
      out.note = pitch ? uint8_t(pitch + 1) : 0;
      out.instrument = uint8_t(((b[0] & 0x03) << 4) | (b[1] >> 4));
      if ((b[1] & 0x0F) != 0 || b[2] != 0) out.effect = b[1] & 0x0F;
      out.param = b[2];
    }
    layout.patterns.push_back(std::move(p));
  }
}

void AddXM(const xm::Song &song, SongLayout &layout) {
  for (unsigned i = 0; i < song.patternCount && i < song.patterns.size(); i++) {
    const int rows = i < song.rows.size() ? song.rows[i] : 0;
    LayoutPattern p = Blank(song.channels, rows);
    const std::vector<xm::Cell> &stored = song.patterns[i];
    for (size_t at = 0; at < p.cells.size() && at < stored.size(); at++) {
      const xm::Cell &c = stored[at];
      LayoutCell &out = p.cells[at];
      out.note = c.note == xm::kKeyOff ? kOff : c.note <= 96 ? c.note : 0;
      out.instrument = c.instrument;
      if (c.volume != 0) out.volume = c.volume;
      if (c.effect != 0 || c.param != 0) out.effect = c.effect;
      out.param = c.param;
    }
    layout.patterns.push_back(std::move(p));
  }
  for (const xm::Instrument &instrument : song.instruments) layout.instruments.push_back(instrument.name);
}

// IT: notes 0..119 are C-0 up, 254 cut, 255 off and the rest fade (shown
// as 253); a pattern's events fill its 64 channels.
void AddIT(const it::Song &song, SongLayout &layout) {
  for (unsigned i = 0; i < song.patternCount && i < song.patterns.size(); i++) {
    const it::Pattern &stored = song.patterns[i];
    LayoutPattern p = Blank(it::kChannels, stored.rows);
    for (int row = 0; row < p.rows; row++) {
      const it::Event *first, *last;
      stored.RowEvents(unsigned(row), first, last);
      for (const it::Event *e = first; e != last; e++) {
        LayoutCell &out = p.cells[size_t(row) * it::kChannels + e->channel];
        if (e->fields & it::kHasNote) out.note = e->note < 120 ? uint8_t(e->note + 1) : e->note >= kCut ? e->note : 253;
        if (e->fields & it::kHasInstrument) out.instrument = e->instrument;
        if (e->fields & it::kHasVolume) out.volume = e->volume;
        if ((e->fields & it::kHasCommand) && e->command != 0) out.effect = e->command, out.param = e->param;
      }
    }
    layout.patterns.push_back(std::move(p));
  }
  for (const it::Instrument &instrument : song.instruments) layout.instruments.push_back(instrument.name);
}

// The patterns as stored, each as wide as its own header says; the order
// items place them into the song's grid.
void AddPLM(const PLMSource &plm, SongLayout &layout) {
  for (unsigned i = 0; i < plm.patterns.size(); i++) {
    const PLMSourcePattern &stored = plm.patterns[i];
    LayoutPattern p = Blank(stored.channels, stored.present ? stored.rows : 0);
    for (int row = 0; row < p.rows; row++)
      for (unsigned c = 0; c < p.channels; c++) {
        const PLMSource::Cell b = plm.CellOf(i, unsigned(row), c);
        LayoutCell &out = p.cells[size_t(row) * p.channels + c];
        out.note = NoteOfPLMByte(b[0]);
        out.instrument = b[1];
        if (b[2] != 0xFF) out.volume = b[2];
        if (b[3] != 0) out.effect = b[3];
        out.param = b[4];
      }
    layout.patterns.push_back(std::move(p));
  }
}

void AddOrders(const SourceSong &song, int orders, SongLayout &layout) {
  // A PLM's one order is its grid; the view lists the items that fill it.
  if (song.format == SourceFormat::kPLM) orders = int(song.plm.items.size());
  for (int i = 0; i < orders; i++) {
    int pattern = -1;
    if (song.format == SourceFormat::kPLM) {
      if (size_t(i) < song.plm.items.size()) pattern = song.plm.items[size_t(i)].pattern;
    } else if (song.it) {
      // Impulse Tracker's "+++" and "---".
      if (i < 256) pattern = song.it->orders[size_t(i)];
      if (pattern >= 254) pattern = -1;
    } else if (song.xm) {
      if (i < 256) pattern = song.xm->orders[size_t(i)];
    } else if (size_t(i) < song.orders.size()) {
      pattern = song.orders[size_t(i)];
      // Scream Tracker's "+++" and "---", Composer 669's end.
      const bool marker = (song.format == SourceFormat::kS3M && pattern >= 254) ||
                          (song.format == SourceFormat::k669 && pattern == 255);
      if (marker) pattern = -1;
    }
    layout.orderPatterns.push_back(pattern);
  }
}

// ---- Notation ----

std::string NoteText(uint8_t note, const char *none) {
  static const char *const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note == kCut) return "^^^";
  if (note == kOff) return "===";
  if (note == 253) return "~~~";
  if (note == 0 || note > 120) return none;
  return kNames[(note - 1) % 12] + std::to_string((note - 1) / 12);
}

std::string Printed(const char *format, int a, int b = 0) {
  char text[16];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Letters after the ten digits, as FastTracker 2 numbers its commands.
char XMCommand(int effect) { return char(effect < 10 ? '0' + effect : 'A' + effect - 10); }

// FastTracker 2's volume column: a level 0x10-0x50, else a command letter
// in the high nibble and its value in the low.
std::string XMVolumeText(int volume) {
  if (volume < 0) return "..";
  if (volume >= 0x10 && volume <= 0x50) return Printed("%02X", volume - 0x10);
  static const char kCommands[] = "-+DUSVPLRM";
  if (volume >= 0x60) return std::string(1, kCommands[(volume >> 4) - 6]) + Printed("%X", volume & 0x0F);
  return Printed("%02X", volume);
}

}  // namespace

bool SongLayout::CellAt(int pattern, int row, int channel, LayoutCell &out) const {
  if (pattern < 0 || size_t(pattern) >= patterns.size()) return false;
  const LayoutPattern &p = patterns[size_t(pattern)];
  if (row < 0 || row >= p.rows || channel < 0) return false;
  out = unsigned(channel) < p.channels ? p.cells[size_t(row) * p.channels + unsigned(channel)] : LayoutCell{};
  return true;
}

SongLayout LayoutOf(const SourceSong &song, int orders, unsigned channels) {
  SongLayout layout;
  layout.format = song.format;
  layout.channels = channels;
  switch (song.format) {
    case SourceFormat::kMOD: AddMOD(song, layout); break;
    case SourceFormat::kS3M: AddS3M(song, layout); break;
    case SourceFormat::k669: Add669(song, layout); break;
    case SourceFormat::kMTM: AddMTM(song, layout); break;
    case SourceFormat::kXM:
      if (song.xm) AddXM(*song.xm, layout);
      break;
    case SourceFormat::kPLM: AddPLM(song.plm, layout); break;
    case SourceFormat::kIT:
      if (song.it) AddIT(*song.it, layout);
      break;
    case SourceFormat::kNone: break;
  }
  AddOrders(song, orders, layout);
  return layout;
}

std::string CellText(SourceFormat format, const LayoutCell &c) {
  switch (format) {
    case SourceFormat::kMOD:
    case SourceFormat::kMTM:  // ProTracker's columns: note, sample, command
      return NoteText(c.note, "---") + Printed(" %02X ", c.instrument) +
             (c.effect < 0 ? "000" : Printed("%X%02X", c.effect, c.param));
    case SourceFormat::kS3M:  // Scream Tracker 3: decimal instrument and volume, lettered commands
      return NoteText(c.note, "...") + (c.instrument ? Printed(" %02d", c.instrument) : " ..") +
             (c.volume >= 0 ? Printed(" %02d", c.volume) : " ..") +
             (c.effect < 0 ? " ..." : " " + std::string(1, c.effect <= 26 ? char('A' + c.effect - 1) : '?') +
                                           Printed("%02X", c.param));
    case SourceFormat::k669:  // Composer 669: a volume digit, lettered commands with one digit
      return NoteText(c.note, "...") + (c.instrument ? Printed(" %02d", c.instrument) : " ..") +
             (c.volume >= 0 ? Printed(" %X", c.volume) : " .") +
             (c.effect < 0 ? " .." : " " + std::string(1, char('A' + c.effect)) + Printed("%X", c.param));
    case SourceFormat::kXM:  // FastTracker 2: hexadecimal throughout
      return NoteText(c.note, "---") + (c.instrument ? Printed(" %02X", c.instrument) : " ..") + " " +
             XMVolumeText(c.volume) + " " +
             (c.effect < 0 ? "..." : std::string(1, XMCommand(c.effect)) + Printed("%02X", c.param));
    case SourceFormat::kPLM:  // the stored bytes: command number and value in hexadecimal
      return NoteText(c.note, "...") + (c.instrument ? Printed(" %02X", c.instrument) : " ..") +
             (c.volume >= 0 ? Printed(" %02X", c.volume) : " ..") +
             (c.effect < 0 ? " ...." : Printed(" %02X%02X", c.effect, c.param));
    case SourceFormat::kIT:  // Impulse Tracker: decimal instrument and volume byte, lettered commands
      return NoteText(c.note, "...") + (c.instrument ? Printed(" %02d", c.instrument) : " ..") +
             (c.volume >= 0 ? Printed(" %03d", c.volume) : " ...") +
             (c.effect < 0 ? " ..." : " " + std::string(1, c.effect <= 26 ? char('A' + c.effect - 1) : '?') +
                                           Printed("%02X", c.param));
    case SourceFormat::kNone: break;
  }
  return std::string();
}
