// Composer 669's six commands. The high nibble of the cell's command byte
// names the command, the low nibble is its value. The slides and the
// "vibrato" keep acting on every tick, the row's first included, and go on
// into later rows until a new note, another command, a value of 0 or the
// pattern's end; the frequency adjust and the speed act once.
//
// UNIS 669 ("JN" files) adds two that run on the same way, as libopenmpt
// reads them (libxmp drops them): 61 moves the channel's balance right by
// 16 of 255 on each row's first tick (60, the move left, is a value of 0
// and so ends the running command instead), and 7x restarts the note on
// the ticks after the first that fall on a multiple of x, or once x such
// ticks have passed since it last started (counted on across rows).
#include <algorithm>

#include "tracker/composer669/Composer669Replayer.h"

namespace c669 {

namespace {
constexpr int kMaxHz = 1 << 20;  // far above any note: only keeps slides bounded
constexpr int kBalanceStep = 16;
int Value(uint8_t command) { return command & 0x0F; }
}  // namespace

void Replayer::RowCommand(int c, uint8_t command) {
  Channel &ch = s_.channels[size_t(c)];
  const int value = Value(command);
  ch.running = kNoCommand;
  switch (command >> 4) {
    case 0x0:                                       // slide up, 80 x value Hz a tick
    case 0x1:                                       // slide down
    case 0x2:                                       // slide to the note, 40 x value Hz a tick
    case 0x4: if (value) ch.running = command; return;  // +669 x value Hz every other tick
    case 0x3: ch.adjust = 80 * value; return;       // frequency adjust, until the next note
    case 0x5: if (value) s_.flow.speed = value; return;  // ticks per row
    case 0x6: if (song_.unis && value == 1) ch.running = command; return;  // balance right
    case 0x7: if (song_.unis && value) ch.running = command; return;       // retrigger
    default: return;  // 6 and 7 in Composer 669's own files, and the rest: nothing
  }
}

void Replayer::TickCommand(int c) {
  Channel &ch = s_.channels[size_t(c)];
  const int value = Value(ch.running);
  int vibrato = 0;
  switch (ch.running >> 4) {
    case 0x0: ch.hz = std::min(ch.hz + 80 * value, kMaxHz); break;
    case 0x1: ch.hz = std::max(ch.hz - 80 * value, 0); break;
    case 0x2: SlideTo(ch, 40 * value); break;
    case 0x4:
      if (ch.vibratoTick++ % 2) vibrato = 669 * value;
      break;
    case 0x6:
      if (s_.flow.tick == 0) {
        MixVoice &v = s_.voices[size_t(c)];
        v.pan = uint8_t(std::min(v.pan + kBalanceStep, 255));
      }
      break;
    case 0x7:
      if (s_.flow.tick > 0) {
        const bool onMultiple = s_.flow.tick % value == 0;
        if (onMultiple || unsigned(++ch.retrigTicks) >= unsigned(value)) Restart(c);
      }
      break;
    default: break;  // none running
  }
  ch.outHz = ch.hz + ch.adjust + vibrato;
}

void Replayer::SlideTo(Channel &ch, int stepHz) {
  if (ch.targetHz == 0) return;  // no note to slide to yet
  if (ch.hz < ch.targetHz)
    ch.hz = std::min(ch.hz + stepHz, ch.targetHz);
  else
    ch.hz = std::max(ch.hz - stepHz, ch.targetHz);
}

}  // namespace c669
