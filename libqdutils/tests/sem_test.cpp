// The three cross-process semaphores, in the sandbox's own IPC namespace.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"
#include "qdutils.h"

using qdutest::capture;

namespace {

// Each row holds a semaphore's key, its functions, and the text its lock writes to stderr on
// failure. The WAN service row uses wan_sem_init, because that init also sets up the service
// semaphore.
struct Sem {
    const char *name;
    int key;
    int (*init)();
    int (*lock)();
    int (*unlock)();
    const char *lock_failed;
};

const Sem kSems[] = {
    {"firewall", QD_FIREWALL_SEM_KEY, firewall_sem_init, firewall_sem_lock, firewall_sem_unlock,
     "firewall_sem_lock() failed\n"},
    {"WAN", QD_WAN_SEM_KEY, wan_sem_init, wan_sem_lock, wan_sem_unlock, "wan_sem_lock() failed\n"},
    {"WAN service", QD_WAN_SERVICE_SEM_KEY, wan_sem_init, wan_service_sem_lock, wan_service_sem_unlock,
     "wan_service_sem_lock() failed\n"},
};

// Without IPC_CREAT, semget fails when no set has this key, so -1 means no set exists; otherwise
// this is the value of semaphore 0.
int value(int key)
{
    int id = semget(key, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

// Deletes the set if one exists, so the next step starts with no semaphore at all.
void remove_set(int key)
{
    int id = semget(key, 1, 0);
    if (id >= 0)
        semctl(id, 0, IPC_RMID);
}

// A child that runs `fn` and then waits to be killed; returns once it has
// run `fn`.
pid_t child_holding(int (*fn)())
{
    // The pipe makes the parent block until the child reports fn's result; the child then pauses
    // forever, holding whatever fn took. The parent gets -1 if the pipe fails or fn returned 0.
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        char c = fn() ? '1' : '0';
        (void)!write(p[1], &c, 1);
        for (;;)
            pause();
    }
    close(p[1]);
    char c = 0;
    (void)!read(p[0], &c, 1);
    close(p[0]);
    return c == '1' ? pid : -1;
}

// Whether `pid` is still running after `ms` milliseconds.
bool still_running(pid_t pid, int ms)
{
    // The sleep comes first, so the answer describes the child after `ms` milliseconds.
    usleep(static_cast<useconds_t>(ms) * 1000);
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

int exit_code(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    // Blocks until the child ends. A signal death maps to 128 plus the signal, e.g. 137 for
    // SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Semaphores, LockBeforeInitWaitsForIt)
{
    for (const auto &s : kSems) {
        SCOPED_TRACE(s.name);
        // With no set present, the lock must create the semaphore already taken and block until
        // init gives it. The child exits 0 only if lock then returned 1.
        remove_set(s.key);
        pid_t pid = fork();
        if (pid == 0)
            _exit(s.lock() == 1 ? 0 : 1);
        // After 200 ms the child must still be blocked in lock.
        EXPECT_TRUE(still_running(pid, 200)) << "a semaphore made by a lock starts taken";
        EXPECT_EQ(s.init(), 1);
        EXPECT_EQ(exit_code(pid), 0);
    }
}

TEST(Semaphores, InitSetsOneAndLockUnlockTakeAndGiveIt)
{
    for (const auto &s : kSems) {
        SCOPED_TRACE(s.name);
        remove_set(s.key);
        // Init must print nothing on stdout and leave the value at 1.
        auto o = capture([&] { EXPECT_EQ(s.init(), 1); });
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(value(s.key), 1);
        EXPECT_EQ(s.lock(), 1);
        EXPECT_EQ(value(s.key), 0);
        EXPECT_EQ(s.unlock(), 1);
        EXPECT_EQ(value(s.key), 1);
    }
}

TEST(Semaphores, WanInitSetsUpBothWanSemaphores)
{
    // Only wan_sem_init is called, yet both WAN semaphores must exist at 1.
    remove_set(QD_WAN_SEM_KEY);
    remove_set(QD_WAN_SERVICE_SEM_KEY);
    EXPECT_EQ(wan_sem_init(), 1);
    EXPECT_EQ(value(QD_WAN_SEM_KEY), 1);
    EXPECT_EQ(value(QD_WAN_SERVICE_SEM_KEY), 1);
}

TEST(Semaphores, HolderKilledGivesItBack)
{
    for (const auto &s : kSems) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.init(), 1);
        pid_t holder = child_holding(s.lock);
        ASSERT_GT(holder, 0);
        EXPECT_EQ(value(s.key), 0);
        kill(holder, SIGKILL);
        // When the holder dies without unlocking, the value must return to 1, so a crashed holder
        // cannot leave the semaphore taken.
        EXPECT_EQ(exit_code(holder), 128 + SIGKILL);
        EXPECT_EQ(value(s.key), 1);
    }
}

TEST(Semaphores, ContendingProcessesAreSerialised)
{
    // Each child appends "<id>+" on entering and "<id>-" on leaving the locked part, and the 10 ms
    // sleep inside widens any overlap. With serialisation every 4-byte group is one child's pair,
    // e.g. "a+a-b+b-".
    const char *log = "/tmp/sem-order";
    for (const auto &s : kSems) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.init(), 1);
        unlink(log);
        pid_t pids[2];
        for (int who = 0; who < 2; ++who) {
            pids[who] = fork();
            if (pids[who] == 0) {
                // O_APPEND keeps both children's writes at the file's end instead of overwriting
                // each other.
                int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
                for (int round = 0; round < 5; ++round) {
                    if (s.lock() != 1)
                        _exit(1);
                    char in[2] = {static_cast<char>('a' + who), '+'};
                    char out[2] = {static_cast<char>('a' + who), '-'};
                    (void)!write(fd, in, 2);
                    usleep(10000);
                    (void)!write(fd, out, 2);
                    s.unlock();
                    // The short pause after unlock gives the other child a chance to take the
                    // lock.
                    usleep(1000);
                }
                _exit(0);
            }
        }
        EXPECT_EQ(exit_code(pids[0]), 0);
        EXPECT_EQ(exit_code(pids[1]), 0);
        std::string order = qdutest::read_file(log);
        // 2 children times 5 rounds times 4 bytes gives 40.
        ASSERT_EQ(order.size(), 40u);
        for (size_t i = 0; i < order.size(); i += 4)
            EXPECT_TRUE(order[i] == order[i + 2] && order[i + 1] == '+' && order[i + 3] == '-') << order;
        EXPECT_EQ(value(s.key), 1);
    }
}

TEST(Semaphores, FailedLockIsReportedAndTheCallerGoesOn)
{
    for (const auto &s : kSems) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.init(), 1);
        // The holder keeps the value at 0, so the waiter blocks inside lock.
        pid_t holder = child_holding(s.lock);
        ASSERT_GT(holder, 0);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t waiter = fork();
        if (waiter == 0) {
            close(p[0]);
            int rc = 99;
            // The waiter sends "<return value> <stderr>" through the pipe; a failed wait must make
            // lock return 0 and print its message.
            auto o = capture([&] { rc = s.lock(); });
            std::string report = std::to_string(rc) + " " + o.err;
            (void)!write(p[1], report.data(), report.size());
            _exit(0);
        }
        close(p[1]);
        // Checks the waiter is blocked before the set is pulled from under it.
        EXPECT_TRUE(still_running(waiter, 100));
        remove_set(s.key);  // the waiter's semop fails
        std::string report;
        char buf[256];
        ssize_t n;
        // Reads until EOF, which arrives when the waiter exits and its write end closes.
        while ((n = read(p[0], buf, sizeof buf)) > 0)
            report.append(buf, static_cast<size_t>(n));
        close(p[0]);
        EXPECT_EQ(exit_code(waiter), 0);
        EXPECT_EQ(report, std::string("0 ") + s.lock_failed);
        kill(holder, SIGKILL);
        exit_code(holder);
    }
}

}  // namespace
