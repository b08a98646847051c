// What the JavaScript API needs beyond the C interface: the position and a
// channel's state as flat arrays of doubles, so that the script reads them
// without knowing the C structures' layout in memory. Every field is an
// integer or a double, which a double holds exactly.
#include <qav/qav.h>

extern "C" {

// order, pattern, row, tick, speed, tempo, pass, seconds
int qav_web_position(const qav_module *module, double *out) {
  qav_position at;
  const int error = qav_module_position(module, &at);
  if (error != QAV_OK) return error;
  const double fields[] = {double(at.order), double(at.pattern), double(at.row),  double(at.tick),
                           double(at.speed), double(at.tempo),   double(at.pass), at.seconds};
  for (unsigned i = 0; i < sizeof fields / sizeof fields[0]; i++) out[i] = fields[i];
  return QAV_OK;
}

// active, instrument, period, frequency, volume, pan
int qav_web_channel_state(const qav_module *module, int channel, double *out) {
  qav_channel_state state;
  const int error = qav_module_channel_state(module, channel, &state);
  if (error != QAV_OK) return error;
  const double fields[] = {double(state.active), double(state.instrument), double(state.period),
                           state.frequency,      double(state.volume),     double(state.pan)};
  for (unsigned i = 0; i < sizeof fields / sizeof fields[0]; i++) out[i] = fields[i];
  return QAV_OK;
}

}  // extern "C"

extern "C" {

// note, instrument, volume, effect, param
int qav_web_pattern_cell(const qav_module *module, int pattern, int row, int channel, double *out) {
  qav_cell cell;
  const int error = qav_module_pattern_cell(module, pattern, row, channel, &cell);
  if (error != QAV_OK) return error;
  const double fields[] = {double(cell.note), double(cell.instrument), double(cell.volume), double(cell.effect),
                           double(cell.param)};
  for (unsigned i = 0; i < sizeof fields / sizeof fields[0]; i++) out[i] = fields[i];
  return QAV_OK;
}

}  // extern "C"
