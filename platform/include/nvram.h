/*
 * Configuration store.
 *
 * A key/value store of text values shared by every process of the device.
 * A set is visible to all processes at once; only nvram_commit() (and the
 * whole-store operations factory_default() and load_config()) write the
 * values to flash, so uncommitted values are lost at reboot.
 *
 * Keys: 1 to 64 bytes of printable ASCII without '=' or white space.
 * Values: up to 8191 bytes, any text without NUL.
 * The whole store holds up to 131040 bytes of "key=value" records
 * (each record counts its key, its value and two bytes).
 *
 * Errors are reported on standard error with the prefix "nvram: ".
 */
#ifndef QD_NVRAM_H
#define QD_NVRAM_H

#ifdef __cplusplus
extern "C" {
#endif

#define NVRAM_API __attribute__((visibility("default")))

/* The value of `key`, or NULL when the key does not exist.  The pointer
 * stays valid at least until the next store operation of this process
 * (and, for a value nobody changed, until it is changed); never free it. */
NVRAM_API const char *nvram_get(const char *key);

/* Call `fn` with the value of `key` while this process holds the store, so
 * that `fn` can copy it even while other threads of the process use the
 * store (a pointer from nvram_get may be freed by their calls).  0, or -1
 * when the key does not exist (`fn` is then not called).  `fn` must not use
 * the store. */
NVRAM_API int nvram_get_with(const char *key, void (*fn)(const char *value, void *arg), void *arg);

/* Set `key` to `value` in memory.  0 on success, -1 on bad input or a full
 * store (the store is then unchanged). */
NVRAM_API int nvram_set(const char *key, const char *value);

/* Remove `key`.  0 when it was removed or did not exist, -1 on bad input. */
NVRAM_API int nvram_unset(const char *key);

/* Write all values to flash, atomically: after a power cut at any instant the
 * flash holds either the previous or the new settings.  0 or -1. */
NVRAM_API int nvram_commit(void);

/* Call `fn` for every key in key order; stops early when `fn` returns
 * non-zero and returns that value, otherwise 0 (-1 when the store cannot be
 * opened). */
NVRAM_API int nvram_foreach(int (*fn)(const char *key, const char *value, void *arg), void *arg);

/* Write the whole store to the settings file `path` (refused, with nothing
 * written, when the file would be larger than `max_size` bytes).  0 or -1. */
NVRAM_API int nvram_save_config_to_ram(const char *path, int max_size);
NVRAM_API int save_config(const char *path, int max_size);

/* Replace the whole store with a settings file written by save_config() and
 * commit it.  A file that is larger than `max_size`, truncated, damaged or
 * not a settings file is refused and the store is left as it was.  0 or -1. */
NVRAM_API int load_config(const char *path, int max_size);

/* Return the whole store to the factory settings and commit them.  0 or -1
 * (when the factory settings cannot be read the store is left as it was). */
NVRAM_API int factory_default(void);

/* Write a firmware image to flash.  0 on success, non-zero on failure. */
NVRAM_API int nvram_upgrade(const void *image, unsigned int length);

#ifdef __cplusplus
}
#endif

#endif /* QD_NVRAM_H */
