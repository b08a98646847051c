// The libsndfile functions the encoders call, found at run time.
#pragma once

#include <sndfile.h>

#include "driver/SharedLibrary.h"

#define QAV_SNDFILE_FUNCTIONS(X) \
  X(sf_open_fd) X(sf_write_short) X(sf_close) X(sf_strerror) X(sf_error) X(sf_error_number) X(sf_command) \
  X(sf_version_string)

struct SndfileLibrary {
  SharedLibrary library{"libsndfile.so.1", "libsndfile1"};
  QAV_SNDFILE_FUNCTIONS(QAV_LIBRARY_MEMBER)

  bool FindAll() { return true QAV_SNDFILE_FUNCTIONS(QAV_LIBRARY_FIND); }
};
