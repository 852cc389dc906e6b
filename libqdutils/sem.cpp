// The three cross-process semaphores that serialise service changes.
//
// Each is a SysV set of one semaphore, value 1 when free.  Every operation
// looks the set up again (semget with IPC_CREAT), so a set removed by hand is
// made anew; SEM_UNDO gives a semaphore back when its holder dies.
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <sys/ipc.h>
#include <sys/sem.h>

#include "qdutils.h"

namespace {

union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

int sem_set(int key)
{
    return semget(key, 1, IPC_CREAT | 0666);
}

bool set_free(int key)
{
    int id = sem_set(key);
    if (id < 0)
        return false;
    semun arg;
    arg.val = 1;
    return semctl(id, 0, SETVAL, arg) == 0;
}

// Take (-1) or give back (+1); a wait cut short by a signal goes on waiting.
int change(int key, short delta, const char *failure)
{
    int id = sem_set(key);
    if (id >= 0) {
        sembuf op{0, delta, SEM_UNDO};
        int rc;
        do
            rc = semop(id, &op, 1);
        while (rc != 0 && errno == EINTR);
        if (rc == 0)
            return 1;
    }
    fputs(failure, stderr);
    return 0;
}

int init(std::initializer_list<int> keys)
{
    for (int key : keys) {
        if (!set_free(key)) {
            printf("Fail to set_semvalue()!\n");
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int firewall_sem_init(void)
{
    return init({QD_FIREWALL_SEM_KEY});
}

int firewall_sem_lock(void)
{
    return change(QD_FIREWALL_SEM_KEY, -1, "firewall_sem_lock() failed\n");
}

int firewall_sem_unlock(void)
{
    return change(QD_FIREWALL_SEM_KEY, 1, "firewall_sem_unlock() failed\n");
}

int wan_sem_init(void)
{
    return init({QD_WAN_SEM_KEY, QD_WAN_SERVICE_SEM_KEY});
}

int wan_sem_lock(void)
{
    return change(QD_WAN_SEM_KEY, -1, "wan_sem_lock() failed\n");
}

int wan_sem_unlock(void)
{
    return change(QD_WAN_SEM_KEY, 1, "wan_sem_unlock() failed\n");
}

int wan_service_sem_lock(void)
{
    return change(QD_WAN_SERVICE_SEM_KEY, -1, "wan_service_sem_lock() failed\n");
}

int wan_service_sem_unlock(void)
{
    return change(QD_WAN_SERVICE_SEM_KEY, 1, "wan_service_sem_unlock() failed\n");
}

}  // extern "C"
