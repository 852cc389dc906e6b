// The button daemon's worker threads run their chores on 16 KiB stacks.
// Each chore's deepest path runs here on a stack painted beforehand; what
// the paint shows untouched afterwards is the margin left.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

#include "panel_helpers.h"
#include "qdutils.h"

using namespace paneltest;

namespace {

constexpr unsigned char kPaint = 0xA5;

// The bytes of the stack `chore` used (glibc keeps its thread descriptor at
// the top of a stack it is given: that counts too).
size_t stack_used(int (*chore)())
{
    size_t size = 256 * 1024;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = static_cast<size_t>(PTHREAD_STACK_MIN);
    std::vector<unsigned char> stack(size, kPaint);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(pthread_attr_setstack(&attr, stack.data(), stack.size()), 0);
    pthread_t t;
    EXPECT_EQ(pthread_create(
                  &t, &attr,
                  [](void *c) -> void * {
                      reinterpret_cast<int (*)()>(c)();
                      return nullptr;
                  },
                  reinterpret_cast<void *>(chore)),
              0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kPaint)
        ++untouched;
    return stack.size() - untouched;
}

void put(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

TEST(WorkerStack, ChoresFitWithMargin)
{
    sh("mkdir -p /var/sim/hw/wifi/ra0 /var/sim/hw/wifi/rai0");
    // DetectWpsForWin7 storing what an external registrar configured on
    // both radios; SavewMACConfig with 32 stations, half of them known.
    clear_store();
    load_store({"WIFIOZMIActive=0", "WIFIWscConfStatus=1", "WscTrigger=0"});
    for (const char *radio : {"ra0", "rai0"}) {
        std::string dir = std::string("/var/sim/hw/wifi/") + radio + "/";
        put(dir + "wps_status", "34\n");
        put(dir + "wps_credential", "ssid=a network with a long name, 32\nauth=34\nencryption=8\nkey=" +
                                        std::string(64, 'k') + "\n");
    }
    std::string stations, history;
    for (int i = 0; i < 32; ++i) {
        char mac[18];
        snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i, 255 - i);
        stations += std::string(mac) + " 9\n";
        if (i % 2)
            history += std::string(mac) + " 0 T 3\n";
    }
    put("/var/sim/hw/wifi/ra0/stations", stations);
    put("/tmp/wMACtmp", history);

    struct Chore {
        const char *name;
        int (*fn)();
    } chores[] = {{"DetectWpsForWin7", DetectWpsForWin7}, {"DetectWpsForWin7_5g", DetectWpsForWin7_5g},
                  {"SavewMACConfig", SavewMACConfig}};
    for (const auto &c : chores) {
        size_t used = stack_used(c.fn);
        printf("%-20s %zu bytes of stack\n", c.name, used);
#if !defined(__SANITIZE_ADDRESS__)
        // 16 KiB on the device; a quarter of it left over.
        EXPECT_LE(used, 12u * 1024) << c.name;
#endif
    }
    EXPECT_EQ(key("WIFIWscConfStatus"), "2") << "the detector took its deepest path";
}

}  // namespace
