// State shared with the library's callers.
#include "qdutils.h"

extern "C" {

char WanIf[16];
char szWANIP[32];
int pppoenow;
int nFwLogLevel;
FILE *fpSPIsh;
char AT_Start[512];
int year, day, hour, min, sec, week_day, rhour, rweek_day, time_flag;

}  // extern "C"
