// nvram: the configuration store from the shell.
//
//   nvram get <key>          print the value; nothing and status 1 when absent
//   nvram set <key>=<value>  set a value in memory
//   nvram unset <key>        remove a key
//   nvram commit             write the values to flash
//   nvram show               print every key=value, sorted by key, one line
//                            each (newline and backslash in values escaped)
#include <cstdio>
#include <cstring>

#include "nvram.h"

namespace {

int cmd_get(int argc, char **argv)
{
    if (argc != 1)
        return -1;
    const char *v = nvram_get(argv[0]);
    if (!v)
        return 1;
    printf("%s\n", v);
    return 0;
}

int cmd_set(int argc, char **argv)
{
    if (argc != 1)
        return -1;
    char *eq = strchr(argv[0], '=');
    if (!eq) {
        fprintf(stderr, "nvram: set needs <key>=<value>\n");
        return -1;
    }
    *eq = '\0';
    return nvram_set(argv[0], eq + 1) == 0 ? 0 : 1;
}

int cmd_unset(int argc, char **argv)
{
    if (argc != 1)
        return -1;
    return nvram_unset(argv[0]) == 0 ? 0 : 1;
}

int cmd_commit(int argc, char **)
{
    if (argc != 0)
        return -1;
    return nvram_commit() == 0 ? 0 : 1;
}

// One line per key: a newline in the value is written "\n" and a backslash
// "\\", so that no value reads as a line of its own.
int print_entry(const char *key, const char *value, void *)
{
    fputs(key, stdout);
    putchar('=');
    for (const char *p = value; *p; ++p) {
        if (*p == '\n')
            fputs("\\n", stdout);
        else if (*p == '\\')
            fputs("\\\\", stdout);
        else
            putchar(*p);
    }
    putchar('\n');
    return 0;
}

int cmd_show(int argc, char **)
{
    if (argc != 0)
        return -1;
    return nvram_foreach(print_entry, nullptr) == 0 ? 0 : 1;
}

struct Command {
    const char *name;
    int (*run)(int argc, char **argv);  // -1: wrong arguments
    const char *usage;
};

const Command kCommands[] = {
    {"get", cmd_get, "get <key>"},
    {"set", cmd_set, "set <key>=<value>"},
    {"unset", cmd_unset, "unset <key>"},
    {"commit", cmd_commit, "commit"},
    {"show", cmd_show, "show"},
};

int usage()
{
    fprintf(stderr, "usage:\n");
    for (const auto &c : kCommands)
        fprintf(stderr, "  nvram %s\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    for (const auto &c : kCommands) {
        if (strcmp(argv[1], c.name) != 0)
            continue;
        int r = c.run(argc - 2, argv + 2);
        if (r < 0) {
            fprintf(stderr, "usage: nvram %s\n", c.usage);
            return 2;
        }
        return r;
    }
    fprintf(stderr, "nvram: unknown command %s\n", argv[1]);
    return usage();
}
