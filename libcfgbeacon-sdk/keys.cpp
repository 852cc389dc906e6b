// Session keys: one per client ID, handed out by discovery and looked up by
// a change of address, each living 1800 seconds.
//
// The table is bounded (CFGBEACON_KEY_MAX entries): a host naming ever new
// client IDs would otherwise grow the listener's memory and the time of
// every lookup.  When it is full the oldest entry makes room.  Keys come
// from the kernel's random source, so that clients asking in the same
// second, or a device booting with the same clock, get unrelated keys.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "beacon.h"

namespace {

CFGBEACON_KEY *g_head = nullptr;
size_t g_count = 0;
int g_random_fd = -1;

bool same_id(const CFGBEACON_KEY *e, const unsigned char *id) { return memcmp(e->client_id, id, 6) == 0; }

void unlink_entry(CFGBEACON_KEY **link)
{
    CFGBEACON_KEY *e = *link;
    *link = e->next;
    free(e);
    --g_count;
}

}  // namespace

namespace cfgbeacon {

long now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec);
}

uint32_t new_key()
{
    for (;;) {
        uint32_t key = 0;
        if (g_random_fd < 0)
            g_random_fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        ssize_t n = g_random_fd >= 0 ? read(g_random_fd, &key, sizeof key) : -1;
        if (n != static_cast<ssize_t>(sizeof key)) {
            if (n < 0 && errno == EINTR)
                continue;
            // No kernel source: a key that still differs per call and per
            // process, and says so.
            fprintf(stderr, "cfgbeacon: /dev/urandom cannot be read; keys are weak\n");
            key = static_cast<uint32_t>(random()) ^ (static_cast<uint32_t>(getpid()) << 16);
        }
        if (key != 0)
            return key;
    }
}

void clear_keys()
{
    while (g_head)
        unlink_entry(&g_head);
}

size_t key_count() { return g_count; }

}  // namespace cfgbeacon

extern "C" {

int CleanKey(long a_lNow)
{
    int removed = 0;
    for (CFGBEACON_KEY **link = &g_head; *link;) {
        long age = a_lNow - (*link)->created;
        if (age < 0 || age > CFGBEACON_KEY_LIFE - 1) {
            unlink_entry(link);
            ++removed;
        } else {
            link = &(*link)->next;
        }
    }
    return removed;
}

CFGBEACON_KEY *SearchKey(const unsigned char *a_pClientId)
{
    for (CFGBEACON_KEY *e = g_head; e; e = e->next)
        if (same_id(e, a_pClientId))
            return e;
    return nullptr;
}

int DeleteKey(const unsigned char *a_pClientId)
{
    for (CFGBEACON_KEY **link = &g_head; *link; link = &(*link)->next) {
        if (same_id(*link, a_pClientId)) {
            unlink_entry(link);
            return 0;
        }
    }
    return 1;
}

unsigned int GetKey(const unsigned char *a_pClientId)
{
    CleanKey(cfgbeacon::now_seconds());
    CFGBEACON_KEY *e = SearchKey(a_pClientId);
    return e ? e->key : 0;
}

unsigned int CreateKey(const unsigned char *a_pClientId)
{
    long now = cfgbeacon::now_seconds();
    CleanKey(now);
    if (CFGBEACON_KEY *e = SearchKey(a_pClientId))
        return e->key;
    if (g_count >= CFGBEACON_KEY_MAX) {
        // The oldest is the last: entries are added at the head.
        CFGBEACON_KEY **link = &g_head;
        while ((*link)->next)
            link = &(*link)->next;
        unlink_entry(link);
    }
    auto *e = static_cast<CFGBEACON_KEY *>(calloc(1, sizeof(CFGBEACON_KEY)));
    if (!e)
        return 0;
    memcpy(e->client_id, a_pClientId, 6);
    e->created = now;
    e->key = cfgbeacon::new_key();
    e->next = g_head;
    g_head = e;
    ++g_count;
    return e->key;
}

}  // extern "C"
