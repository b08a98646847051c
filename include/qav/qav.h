/*
 * qav: renders tracker modules (MOD, S3M, 669, MTM, PLM; XM under the
 * tracker rules) to PCM.
 *
 * A module is loaded from bytes in memory (or from a file), then its audio
 * is pulled in pieces of whatever size the caller likes: signed 16-bit
 * samples at 44,100 Hz, mono, in the host's byte order unless settings say
 * otherwise. The song plays once, from its first order to its end, unless
 * a repeat count asks for more passes. Its length is known without
 * rendering it (qav_module_duration_seconds), and a read can start anywhere
 * (qav_module_seek_seconds, qav_module_seek_order_row).
 *
 * Rules: a player or a game wants QAV_PLAYBACK_TRACKER, given as
 * QAV_SETTING_PLAYBACK to qav_module_create (or ..._with_options): every
 * format, XM included, played as its tracker played it. The default,
 * QAV_PLAYBACK_CLASSIC, keeps the classic rules exactly as they were, for
 * those who need their output unchanged; they describe an XM but do not
 * play it.
 *
 *     int error;
 *     qav_module *m = qav_module_create_from_memory(bytes, size, "SONG.MOD",
 *                                                   NULL, NULL, &error);
 *     if (!m) { fprintf(stderr, "%s\n", qav_error_string(error)); return 1; }
 *     int16_t pcm[4096];
 *     size_t got;
 *     while ((got = qav_module_read(m, pcm, 4096)) > 0) consume(pcm, got);
 *     qav_module_destroy(m);
 *
 * Ownership: a module owns everything it holds; the caller's bytes may be
 * freed as soon as the creating call returns. Strings the library returns
 * belong to it: those of a module live until the module is destroyed,
 * those of qav_error_string and qav_version_string for ever.
 *
 * Threads: the library has no global state. Different modules may be used
 * from different threads at the same time; one module must be used by one
 * thread at a time (calls on it are not synchronised).
 *
 * Output: the library never writes to standard output or standard error.
 * What the renderer has to say (the loader's lines, the order lines, the
 * effects it cannot play) goes to the log function, one piece per line or
 * part of a line, in order; concatenated, the pieces are exactly what the
 * command-line program prints for the same file.
 *
 * Usable from C99 and C++. Link with -lqav (pkg-config: qav).
 */
#ifndef QAV_QAV_H
#define QAV_QAV_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(QAV_BUILDING_SHARED)
#define QAV_API __declspec(dllexport)
#elif defined(__GNUC__)
#define QAV_API __attribute__((visibility("default")))
#else
#define QAV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library: (major << 16) | (minor << 8) | patch. */
#define QAV_VERSION_MAJOR 1
#define QAV_VERSION_MINOR 2
#define QAV_VERSION_PATCH 0
QAV_API unsigned qav_version(void);
/* "1.2.0" */
QAV_API const char *qav_version_string(void);

/* Error codes. New codes may be added; treat unknown ones as failures. */
enum {
  QAV_OK = 0,
  QAV_ERROR_ARGUMENT = 1,     /* a null pointer, size 0, a value out of range */
  QAV_ERROR_FORMAT = 2,       /* no loader for this name, or for this content */
  QAV_ERROR_NOT_PLAYABLE = 3, /* under the classic rules an XM file (described,
                                 not played: QAV_PLAYBACK_TRACKER plays it); a song
                                 that cannot be rendered (initial tempo below 3);
                                 or under the tracker rules a file without a
                                 signature whose header is no 15-sample MOD's */
  QAV_ERROR_TOO_LARGE = 4,    /* over 1 GiB: no module is that large */
  QAV_ERROR_MEMORY = 5,       /* memory ran out */
  QAV_ERROR_READ = 6,         /* the file could not be opened or read */
  QAV_ERROR_STATE = 7,        /* too late: the setting must come before the first read */
  QAV_ERROR_UNSUPPORTED = 8   /* not under these rules: the classic rules have no tempo
                                 or pitch factor and no channel mute */
};
/* A short English description of an error code; never NULL. */
QAV_API const char *qav_error_string(int error);

typedef struct qav_module qav_module;

/* Receives the renderer's console text; `text` is valid during the call
 * only. Called from inside the create and read calls, on their thread. */
typedef void (*qav_log_func)(const char *text, void *user);

/*
 * Loads a module from `size` bytes at `data`.
 *
 * The content chooses the loader where it carries a signature, whatever
 * the name says; these are recognised by their signatures:
 *   MOD  "M.K.", "FLT4", "FLT8", "6CHN" or "8CHN" at byte 1080
 *        (15-sample modules have no signature and need a name);
 *   S3M  "SCRM" at byte 44;       MTM  "MTM" at byte 0;
 *   PLM  "PLM" 0x1A at byte 0;    XM   "Extended Module: " at byte 0;
 *   669  "if" or "JN" at byte 0, with at most 64 samples and 128 patterns.
 * Content without a signature (15-sample MODs) is chosen by `name`, by its
 * last three characters in any case: "669", ".XM", "PLM", "MOD", "MTM" or
 * "S3M" ("song.mod" and "SONG.MOD" alike). `name` may be NULL.
 *
 * `log` receives the console text of the load and, later, of the reads
 * (NULL: nothing is reported). `user` is passed to it unchanged.
 *
 * Returns the module, or NULL with the reason in `*error` (when `error` is
 * not NULL; QAV_OK on success). Under the classic rules an XM file is
 * described to `log` and then refused with QAV_ERROR_NOT_PLAYABLE; when the
 * rules were left at their default, the detail (qav_module_create_detailed)
 * adds that it plays under QAV_PLAYBACK_TRACKER.
 */
QAV_API qav_module *qav_module_create_from_memory(const void *data, size_t size, const char *name,
                                                  qav_log_func log, void *user, int *error);

/* A setting and its value, for qav_module_create. */
typedef struct qav_option {
  int setting; /* a qav_setting */
  int value;
} qav_option;

/*
 * As qav_module_create_from_memory, with `option_count` settings from
 * `options` applied before the module is read (`options` may be NULL when
 * the count is 0). An unknown setting or a value out of range gives
 * QAV_ERROR_ARGUMENT and no module. Settings that change how a file loads
 * (QAV_SETTING_PLAYBACK) can be given only here.
 */
QAV_API qav_module *qav_module_create(const void *data, size_t size, const char *name,
                                      const qav_option *options, size_t option_count, qav_log_func log,
                                      void *user, int *error);

/*
 * As qav_module_create; on failure, when `detail` is not NULL, up to
 * `detail_size` bytes of it (terminated) receive the reason in words that
 * name the module (its `name`, or "(module in memory)"), as
 * qav_module_create_from_file reports a file's. On success `detail` holds "".
 */
QAV_API qav_module *qav_module_create_detailed(const void *data, size_t size, const char *name,
                                               const qav_option *options, size_t option_count,
                                               qav_log_func log, void *user, int *error, char *detail,
                                               size_t detail_size);

/*
 * The format a module in memory is, by the rule the create calls choose a
 * loader by, without loading it: "MOD", "S3M", "669", "MTM", "PLM", "XM"
 * (XM content too, which the classic rules describe but do not play) or
 * "IT" (found by its content only; only the tracker rules play it), or
 * NULL when neither the content nor the name selects a loader.
 */
QAV_API const char *qav_probe(const void *data, size_t size, const char *name);

/*
 * Loads a module from the file at `path`, choosing the loader by the path's
 * last three characters, or by the content when `detect` is not 0. The file
 * is not read when its name selects no loader. Otherwise as above; a file
 * that cannot be read gives QAV_ERROR_READ (or QAV_ERROR_TOO_LARGE).
 *
 * On failure, when `detail` is not NULL, up to `detail_size` bytes of it
 * (terminated) receive the reason in words that name the file, as the
 * program reports it: "'SONG.XM' is an XM file, which is described but not
 * played" (without the hint about QAV_PLAYBACK_TRACKER that the other create
 * calls add), or for QAV_ERROR_READ the system's reason alone ("No such
 * file or directory"). On success `detail` holds "".
 */
QAV_API qav_module *qav_module_create_from_file(const char *path, int detect, qav_log_func log,
                                                void *user, int *error, char *detail,
                                                size_t detail_size);

/* How qav_module_create_from_file_with_options chooses a loader. */
typedef enum qav_detect {
  QAV_DETECT_NAME = 0,    /* the path's last three characters, in upper case */
  QAV_DETECT_CONTENT = 1, /* the content's signature alone */
  QAV_DETECT_ANY = 2      /* as the loads from memory: the content's signature,
                             else the name in any case */
} qav_detect;

/*
 * As qav_module_create_from_file, with `detect` a qav_detect and
 * `option_count` settings from `options` applied before the file is read
 * (as qav_module_create applies them; a bad one gives QAV_ERROR_ARGUMENT,
 * with the reason in `detail`).
 */
QAV_API qav_module *qav_module_create_from_file_with_options(const char *path, int detect,
                                                             const qav_option *options,
                                                             size_t option_count, qav_log_func log,
                                                             void *user, int *error, char *detail,
                                                             size_t detail_size);

/* Frees the module and everything it holds. NULL is allowed. */
QAV_API void qav_module_destroy(qav_module *module);

/*
 * Writes the next `frames` frames of the song to `out` and returns how many
 * it wrote: fewer only when the song has ended (or the render limit stopped
 * it), and 0 on every call after that. A frame is one sample in mono, two
 * (left, then right) in stereo. Whatever the sizes of the calls, the
 * samples come out the same. Returns 0 when `module` or `out` is NULL.
 */
QAV_API size_t qav_module_read(qav_module *module, int16_t *out, size_t frames);

/*
 * As qav_module_read, but stops at the end of the current tick (the
 * sequencer's unit of time: 1/50 s at the usual tempo): writes the rest of
 * that tick, or `frames` frames if fewer, and returns how many it wrote.
 * Rendered a tick at a time, nothing of a later tick is done, so the log
 * text of later rows comes only with later calls. A call writes at most one
 * second of frames (the sample rate's worth): a longer tick (a PLM's tempo
 * below 3 lasts up to 2.5 s) comes in pieces of a second, the position the
 * same for each, and its rest with the calls after. 0 once the song has
 * ended.
 */
QAV_API size_t qav_module_read_tick(qav_module *module, int16_t *out, size_t frames);

/* As qav_module_read, in floats: each 16-bit sample divided by 32768. */
QAV_API size_t qav_module_read_float(qav_module *module, float *out, size_t frames);

/* Settings. Those marked "live" may change at any time and take effect
 * from the first tick that starts after the call. The others must come
 * before the first read that returns frames (a read of 0 frames fixes
 * nothing) and before the first seek; later, qav_module_set gives
 * QAV_ERROR_STATE. More keys may be added in later versions; a key this
 * version does not know gives QAV_ERROR_ARGUMENT. */
typedef enum qav_setting {
  QAV_SETTING_SAMPLE_RATE = 1,        /* 8,000 to 192,000 Hz; default 44,100 */
  QAV_SETTING_CHANNELS = 2,           /* 1 (mono, default) or 2 (stereo) */
  QAV_SETTING_STEREO_SEPARATION = 3,  /* live: 0 to 100 percent; default 100 */
  QAV_SETTING_INTERPOLATION = 4,      /* live: a qav_interpolation; default nearest */
  QAV_SETTING_PRECISE = 5,            /* 1: keep the mix's fraction; default 0 */
  QAV_SETTING_PLAYBACK = 6,           /* a qav_playback; only at qav_module_create */
  QAV_SETTING_REPEAT_COUNT = 7,       /* passes after the first: 0 (default) plays once,
                                         n plays n + 1 times, -1 for ever */
  QAV_SETTING_GAIN = 8,               /* live: millibels (1/100 dB), -4,800 to +1,200;
                                         default 0; applied before the clip */
  /* The tracker rules only: under the classic rules a value other than
     the default gives QAV_ERROR_UNSUPPORTED (QAV_ERROR_ARGUMENT at create). */
  QAV_SETTING_TEMPO_FACTOR = 9,       /* live, per mille: 1000 (default) plays at the song's
                                         tempo, 2000 twice as fast (every tick half as long),
                                         250 to 4,000; the pitch stays */
  QAV_SETTING_PITCH_FACTOR = 10       /* live, cents: 0 (default), -2,400 to +2,400; +1,200
                                         doubles every voice's frequency; the tempo stays */
} qav_setting;

/* The rules a song plays by. The classic rules are the default. The
 * tracker rules play a song as its tracker played it, one family of rules
 * per tracker (qav_module_rules names it); a format no family plays yet is
 * refused with QAV_ERROR_NOT_PLAYABLE. Under tracker rules a repeat goes on
 * where the song's own loop jumps back to, and the log holds the loader's
 * lines and the order lines only. */
typedef enum qav_playback {
  QAV_PLAYBACK_CLASSIC = 0,
  QAV_PLAYBACK_TRACKER = 1
} qav_playback;

/* Sinc is an 8-tap windowed sinc (the low-pass of libopenmpt's default
 * filter: cutoff 0.97, Kaiser window), under the tracker rules only: the
 * classic rules refuse it, with QAV_ERROR_ARGUMENT at create and
 * QAV_ERROR_UNSUPPORTED from qav_module_set, and play on as they were. */
typedef enum qav_interpolation {
  QAV_INTERPOLATION_NEAREST = 0,
  QAV_INTERPOLATION_LINEAR = 1,
  QAV_INTERPOLATION_CUBIC = 2,
  QAV_INTERPOLATION_SINC = 3
} qav_interpolation;

/* Sets `setting` to `value`: QAV_OK, QAV_ERROR_ARGUMENT for an unknown key
 * or a value out of range, QAV_ERROR_STATE for a setting that is not live
 * once reading has begun (QAV_SETTING_PLAYBACK: always, whatever the value,
 * the one in force included, since the rules are chosen by the create call). */
QAV_API int qav_module_set(qav_module *module, int setting, int value);
/* The setting's value, or -1 for an unknown key or a NULL module. */
QAV_API int qav_module_get(const qav_module *module, int setting);

/*
 * Stops the song before the first tick that would take it past `seconds`
 * of music. The default, 65,535 seconds, is the most the program's
 * statistics can count. With a repeat count, each pass stops there, and
 * the pass after one it cut starts at the song's start, as the first did
 * (a cut pass never reached the place the tracker rules' repeat goes back
 * to), never where the cut was; with -1 the stream still never ends.
 * QAV_ERROR_ARGUMENT unless 0 < seconds <= 4e9; QAV_ERROR_STATE once
 * reading has begun.
 */
QAV_API int qav_module_set_max_seconds(qav_module *module, double seconds);
/* 1 once the render limit, not the song, has ended a pass; else 0. */
QAV_API int qav_module_limit_reached(const qav_module *module);
/* 1 once the stream has ended (a read returned fewer frames than asked, the
 * last pass played), or a seek went past the song's end; a later seek back
 * into the song makes it 0 again. */
QAV_API int qav_module_ended(const qav_module *module);

/* The song. Strings live as long as the module. */
QAV_API const char *qav_module_title(const qav_module *module);
/* The counts describe what the rules chosen play: every position and
 * channel state a read reports at the settings in force lies within them
 * (the orders and patterns of a file that names more than it states are
 * found by the length scan, when first asked). The channels are those the
 * rules keep (qav_module_channel_state takes 0 to this less one): an MTM's
 * 32 at most under the tracker rules. */
QAV_API int qav_module_channels(const qav_module *module);
/* The order list's length as the rules read it (PLM under the tracker
 * rules: its order items), or more where the song plays a place past it. */
QAV_API int qav_module_orders(const qav_module *module);
/* The patterns the song plays from: MOD and S3M, one more than the highest
 * the order list names; 669, MTM and XM, the count the file states; PLM, 1
 * (the song-long grid its order entries place patterns into), or under the
 * tracker rules, whose position names the pattern an item places, the count
 * the file states; in each, more where an order entry names a pattern past
 * them, played as an empty one. */
QAV_API int qav_module_patterns(const qav_module *module);
QAV_API int qav_module_samples(const qav_module *module);
/* "MOD", "S3M", "669", "MTM" or "PLM": the loader that read the module. */
QAV_API const char *qav_module_format(const qav_module *module);
/*
 * What the file says about itself, by `key`; the text lives as long as the
 * module, "" when the file does not tell, NULL for a key this version does
 * not know (or a NULL module or key). More keys may be added later.
 *   "title"      the song's name, as qav_module_title
 *   "message"    the song message, lines joined by '\n', trailing spaces
 *                and empty closing lines dropped: a 669's three 36-byte
 *                lines, an MTM's comment (40-byte lines), an IT's message
 *                (its carriage returns made '\n'); "" for the formats
 *                that keep none (MOD, S3M, XM, PLM)
 *   "artist"     "": none of these formats stores one
 *   "date"       "": none of these formats stores one
 *   "warnings"   what the loader found wrong but played past, one a line
 *                without the file's name (a file cut short: which
 *                patterns, samples or instruments, how many bytes
 *                missing); "" for a sound file. The same under both rules
 *   "format"     the format's long name: "ProTracker (MOD)",
 *                "Scream Tracker 3 (S3M)", "Composer 669 (669)",
 *                "MultiTracker (MTM)", "DisorderTracker 2 (PLM)",
 *                "FastTracker 2 (XM)", "Impulse Tracker (IT)"
 *   "tracker"    the tracker that saved the file, as its header says it or
 *                its signature shows it: an XM's tracker field
 *                ("FastTracker v2.00", "MilkyTracker 1.02.00"); an S3M's
 *                Cwt/v word ("Scream Tracker 3.21", "Impulse Tracker 2.14";
 *                "" for a word that names no tracker); an IT's Cwt/v
 *                ("Impulse Tracker 2.14", "Schism Tracker", "OpenMPT 1.28";
 *                "" likewise); an MTM's version
 *                ("MultiTracker 1.0"); a 669's marker ("Composer 669",
 *                "UNIS 669"); "DisorderTracker 2" for a PLM; a MOD's by its
 *                signature ("ProTracker" for M.K., "NoiseTracker",
 *                "StarTrekker", "FastTracker" for 6CHN and 8CHN, ...;
 *                "Soundtracker" for a 15-sample module)
 *   "signature"  a MOD's four bytes at offset 1080 where the module was read
 *                with 31 samples or they name a tracker ("M.K.", "8CHN",
 *                "N.T."), "MTN" or "IT10" for a SoundTracker 2.6 or Ice
 *                Tracker file; "" for a 15-sample module and other formats
 */
QAV_API const char *qav_module_metadata(const qav_module *module, const char *key);
/* The rules the module plays by, and the tracker family that plays it under
 * tracker rules: "classic", or for example "tracker (ProTracker 2.3)". */
QAV_API const char *qav_module_rules(const qav_module *module);
/* The name of sample `sample`, counted from 1, as stored (S3M: the 28-byte
 * sample name; XM: the samples of its instruments, in order); "" past the
 * last one. */
QAV_API const char *qav_module_sample_name(const qav_module *module, int sample);

/*
 * The length of one pass of the song, in seconds, found by stepping through
 * it without rendering: times the sample rate it is exactly the number of
 * frames one pass reads (the render limit included). Uses the settings as
 * they stand; does not begin reading, and keeps the place of a module being
 * read. -1 for a NULL module.
 */
QAV_API double qav_module_duration_seconds(qav_module *module);

/*
 * Puts the module at the first frame at or after `seconds` from the song's
 * start: the frames read after it are exactly those a read from the start
 * gives from that frame on. Allowed at any time; past the end, the next read
 * returns 0. A seek begins reading, as a read does (see the settings). The
 * pass count is kept. QAV_ERROR_ARGUMENT for a negative or non-number time.
 */
QAV_API int qav_module_seek_seconds(qav_module *module, double seconds);
/*
 * Puts the module at the first frame of `row` of `order` (an index in the
 * order list, markers counted), where the song first plays it.
 * QAV_ERROR_ARGUMENT when the song never plays that row.
 */
QAV_API int qav_module_seek_order_row(qav_module *module, int order, int row);

/* Where playback stands. */
typedef struct qav_position {
  int order;      /* index in the file's order list, markers (254, 255) counted;
                     -1 for a song that plays nothing (no entry of its order
                     list names a pattern) */
  int pattern;    /* the pattern that order plays */
  int row;        /* of the tick whose frames the last read returned last */
  int tick;       /* within the row, counting on through row delays:
                     0 to speed x (1 + delay) - 1 */
  int speed;      /* ticks per row */
  int tempo;      /* as the song's rules count it (BPM) */
  int pass;       /* 0 on the first pass, 1 after the first repeat, ... */
  double seconds; /* the time of that tick's first frame from the start of
                     the current pass (a seek sets it; a new pass starts at 0) */
} qav_position;
/*
 * The tick whose frames the last read (or seek) returned last; before any,
 * the song's first. A row that breaks to another reports itself until its
 * last tick has been read. QAV_OK, or QAV_ERROR_ARGUMENT for NULL pointers.
 */
QAV_API int qav_module_position(const qav_module *module, qav_position *out);

/* One channel of the song, as that tick left it. */
typedef struct qav_channel_state {
  int active;       /* 1 while a voice runs through its sample data, even at volume 0 */
  int instrument;   /* 1-based sample number (XM: instrument number), at most
                       qav_module_samples (XM: qav_module_instruments); 0 none,
                       or a number the pattern named past the last one */
  int period;       /* the pitch played, after vibrato, arpeggio and slides, in the
                       format's own units: MOD and MTM Amiga periods; S3M and PLM
                       Scream Tracker periods (4 x Amiga); 0 where the format counts
                       in Hz (669) */
  double frequency; /* Hz the sample is stepped at */
  int volume;       /* final volume 0..64 */
  int pan;          /* 0 left, 128 middle, 255 right, as stereo would place it */
} qav_channel_state;
/* `channel`: 0 to qav_module_channels(module) - 1; outside that, or with
 * NULL pointers, QAV_ERROR_ARGUMENT. */
QAV_API int qav_module_channel_state(const qav_module *module, int channel, qav_channel_state *out);

/* The order and row of qav_module_position. */
QAV_API int qav_module_current_order(const qav_module *module);
QAV_API int qav_module_current_row(const qav_module *module);
/* Seconds of music returned by qav_module_read so far. */
QAV_API double qav_module_seconds_rendered(const qav_module *module);

/*
 * Subsongs: songs that share one order list, each played from its first
 * order to where it ends. They are found as libopenmpt finds them: the
 * first from order 0, then one from each order no earlier subsong plays
 * (the first such in the list; markers and missing patterns start none),
 * each until it ends or goes on into an order an earlier one plays (where
 * a subsong then ends). The classic rules play the order list straight
 * through to its end marker: there a subsong starts only behind an end
 * marker (an S3M's "---"). Found by stepping through the song without output,
 * on the first call that needs them (well under a millisecond for most
 * songs). A PLM has one: its order items place patterns in one song-long
 * grid.
 *
 * qav_module_subsongs: how many, at least 1 (1 for a NULL module).
 * qav_module_select_subsong: chooses subsong `subsong` (0-based) and puts
 * the module at its first frame; from then on the duration, the seeks, the
 * repeats and the position speak of that subsong, as they did of the song.
 * Before reading has begun it only chooses (the settings stay open);
 * afterwards it starts the subsong as a fresh read would (the pass count
 * back at 0). QAV_OK, or QAV_ERROR_ARGUMENT out of range.
 * qav_module_current_subsong: the one chosen, 0 by default.
 */
QAV_API int qav_module_subsongs(const qav_module *module);
QAV_API int qav_module_select_subsong(qav_module *module, int subsong);
QAV_API int qav_module_current_subsong(const qav_module *module);

/*
 * The pattern view: what a tracker's pattern editor shows, as the file
 * stores it, the same under both rules. Orders are counted as
 * qav_module_orders counts them, channels as qav_module_channels, from 0.
 * A PLM's patterns and orders are those it stores: its order items, each
 * placing a pattern into the song's grid (where qav_module_orders and
 * qav_module_patterns count the grid, 1), and patterns that may be
 * narrower than the song, whose channels past their own width read as
 * empty cells.
 */

/* Returned by qav_module_order_pattern for an order outside the list. */
#define QAV_ORDER_OUTSIDE (-2)
/* The pattern that `order` plays; -1 for a marker (Scream Tracker's "+++"
 * and "---", Composer 669's end); QAV_ORDER_OUTSIDE outside the order list
 * (QAV_ERROR_ARGUMENT itself would read as pattern 1). */
QAV_API int qav_module_order_pattern(const qav_module *module, int order);
/* The rows of `pattern` (from 0); 0 for a pattern the file lacks. */
QAV_API int qav_module_pattern_rows(const qav_module *module, int pattern);

/* Note values of qav_cell. */
#define QAV_NOTE_NONE 0
#define QAV_NOTE_FADE 253
#define QAV_NOTE_CUT 254
#define QAV_NOTE_OFF 255

/* One cell as stored, in the format's own numbers. */
typedef struct qav_cell {
  int note;       /* 0 none; 1..120 = C-0..B-9 in the tracker's own octave naming:
                     MOD by ProTracker's periods (428 is C-2 = 25, the nearest note for a
                     period off the table), S3M and PLM as stored (C-4 = 49), XM its note
                     byte, 669 and MTM their pitch + 1 (pitch 24, where a MOD's C-2 plays,
                     is 25); QAV_NOTE_CUT, QAV_NOTE_OFF (XM's key-off), QAV_NOTE_FADE */
  int instrument; /* 0 none, else the 1-based instrument (or sample) number as stored */
  int volume;     /* the volume column as stored, -1 none (MOD and MTM have none; an XM's
                     0 is none, 0x10..0x50 a level, higher its commands; a 669's 0..15) */
  int effect;     /* the format's own command number, -1 none: MOD and MTM the command
                     digit (0 with parameter 0 is none), S3M 1 = A .. 26 = Z, XM 0..35
                     (digits, then A = 10), 669 the command nibble (0 = A), PLM the stored byte */
  int param;      /* its parameter as stored */
} qav_cell;
/* QAV_OK, or QAV_ERROR_ARGUMENT for a pattern, row or channel outside the
 * song or NULL pointers. */
QAV_API int qav_module_pattern_cell(const qav_module *module, int pattern, int row, int channel,
                                    qav_cell *out);
/* The cell as its tracker shows it ("C-4 01 40 A0F" in Scream Tracker 3,
 * "C-2 01 A0F" in ProTracker), NUL-terminated in `out`, cut to `size`
 * bytes (`out` may be NULL with `size` 0); returns the full length, 0
 * outside the song. */
QAV_API size_t qav_module_format_cell(const qav_module *module, int pattern, int row, int channel, char *out,
                                      size_t size);

/* Instruments, where the format has them apart from its samples (XM): their
 * count (0 for the other formats, whose cells name samples), and the name
 * of instrument `instrument`, counted from 1 ("" past the last one). An
 * XM's qav_module_samples counts the samples its instruments hold. */
QAV_API int qav_module_instruments(const qav_module *module);
QAV_API const char *qav_module_instrument_name(const qav_module *module, int instrument);

/*
 * A channel's level and mute, for VU meters and solo buttons, under the
 * tracker rules (the classic rules' mixer has neither).
 *
 * qav_module_channel_vu: 0..1, the loudest sample the channel's own output
 * reached (what it makes alone, every other channel muted, over 32768) in
 * the ticks whose frames the last read returned. Metering begins with the
 * first call, so that songs nobody meters are not slowed: that call returns
 * 0, the reads after it are metered (the module is changed only in that
 * it meters). 0 for a channel outside the song; -1 under the classic rules
 * or for a NULL module.
 *
 * qav_module_mute_channel: `mute` 1 silences the channel (0-based), 0 lets
 * it sound again, from the next tick; a muted channel goes on playing
 * unheard, so unmuting it brings it back where the song is. Mutes are kept
 * across seeks, repeats and subsong changes. QAV_OK, QAV_ERROR_ARGUMENT for
 * a channel outside the song, QAV_ERROR_UNSUPPORTED under the classic rules.
 */
QAV_API float qav_module_channel_vu(const qav_module *module, int channel);
QAV_API int qav_module_mute_channel(qav_module *module, int channel, int mute);

#ifdef __cplusplus
}
#endif

#endif /* QAV_QAV_H */
