/*
 * Event messages to the system log, with one process-wide verbosity
 * threshold.
 *
 * Levels: 1 error, 2 information, 3 and above debug.  A message is written
 * only when 0 < level <= nLogLevel; nLogLevel starts at 0, so nothing is
 * written until setLogLevel() has been called.
 */
#ifndef QD_QDLOG_H
#define QD_QDLOG_H

#ifdef __cplusplus
extern "C" {
#endif

#define QDLOG_API __attribute__((visibility("default")))

/* The verbosity threshold. */
QDLOG_API extern int nLogLevel;

/* Set the threshold and open the system log (facility user) with `ident` as
 * the tag.  The tag is copied: the caller's string need not outlive the
 * call.  A null `ident` keeps the tag in use (at first, the program
 * name). */
QDLOG_API void setLogLevel(int level, const char *ident);

/* Write one message with printf-style `format` when 0 < level <= nLogLevel:
 * level 1 with priority LOG_ERR, 2 with LOG_INFO, higher with LOG_DEBUG. */
QDLOG_API void addLog(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Empty the log files /tmp/CPE_log and /tmp/CPE_log.0 through the shell;
 * the shell's wait status, as system() returns it. */
QDLOG_API int clearLog(void);

#ifdef __cplusplus
}
#endif

#endif /* QD_QDLOG_H */
