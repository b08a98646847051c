/*
 * Defines MPlay, one ModulePlayer object with static storage and external linkage.
 */
#include "driver/Driver.h"

ModulePlayer MPlay;
