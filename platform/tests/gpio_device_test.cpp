// The device backend's GPIO requests where no GPIO driver answers: each
// call fails with a message, never with a made-up word.  The test makes
// its own mount namespace for a stand-in /dev/gpio that is a plain file.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "qd/hw.h"

namespace {

TEST(DeviceGpio, NoDriverNoWord)
{
    std::string err;
    uint32_t w = 0x1234;
    ASSERT_EQ(access("/dev/gpio", F_OK), -1) << "no GPIO driver in the sandbox";
    EXPECT_FALSE(qd::hw::gpio_set_input(11, err));
    EXPECT_EQ(err, "/dev/gpio: No such file or directory");
    err.clear();
    EXPECT_FALSE(qd::hw::gpio_read(w, err));
    EXPECT_EQ(err, "/dev/gpio: No such file or directory");
    EXPECT_EQ(w, 0x1234u);
    EXPECT_FALSE(qd::hw::gpio_set_input(32, err));
    EXPECT_EQ(err, "gpio: bad line 32");

    // Something at /dev/gpio that is no GPIO driver gives no word either
    // (request 2 on a plain file would be the block-size query: 4096).
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("dev", "/dev", "tmpfs", 0, "mode=0755"), 0);
    int fd = open("/dev/gpio", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(qd::hw::gpio_set_input(18, err));
    EXPECT_EQ(err, "/dev/gpio: not the GPIO driver's device");
    EXPECT_FALSE(qd::hw::gpio_read(w, err));
    EXPECT_EQ(err, "/dev/gpio: not the GPIO driver's device");
    EXPECT_EQ(w, 0x1234u);
}

}  // namespace
