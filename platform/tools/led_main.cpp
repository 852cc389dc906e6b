// led: the front-panel LEDs from the shell.
//
//   led <id> on                         steady on
//   led <id> off                        off
//   led <id> blink_mode1 .. blink_mode5 start a blink pattern
//   led <id> blink_exit                 stop blinking; the LED goes off
//   led <id> state                      print the word that sets what the LED
//                                       shows now (on, off, blink_mode<n>)
//
// Exit status: 0 done, 1 the driver failed, 2 bad arguments.
#include <cstdio>
#include <cstring>

#include "led.h"

namespace {

int show_state(int id)
{
    static const char *const kWords[] = {"off", "on", "blink_mode1", "blink_mode2",
                                         "blink_mode3", "blink_mode4", "blink_mode5"};
    int state = led_state(id);
    if (state < 0 || state >= static_cast<int>(sizeof kWords / sizeof kWords[0]))
        return -1;
    printf("%s\n", kWords[state]);
    return 0;
}

struct Command {
    const char *name;
    int (*run)(int id);  // 0 or -1, as the library calls
    const char *usage;
};

const Command kCommands[] = {
    {"on", led_on, "<id> on"},
    {"off", led_off, "<id> off"},
    {"blink_mode1", led_blink_mode1, "<id> blink_mode1"},
    {"blink_mode2", led_blink_mode2, "<id> blink_mode2"},
    {"blink_mode3", led_blink_mode3, "<id> blink_mode3"},
    {"blink_mode4", led_blink_mode4, "<id> blink_mode4"},
    {"blink_mode5", led_blink_mode5, "<id> blink_mode5"},
    {"blink_exit", led_blink_exit, "<id> blink_exit"},
    {"state", show_state, "<id> state"},
};

int usage()
{
    fprintf(stderr, "usage (<id> is 0..%d):\n", LED_ID_MAX);
    for (const auto &c : kCommands)
        fprintf(stderr, "  led %s\n", c.usage);
    return 2;
}

// A decimal number 0..LED_ID_MAX, nothing else.
bool parse_id(const char *text, int &id)
{
    if (!*text)
        return false;
    id = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        id = id * 10 + (*c - '0');
        if (id > LED_ID_MAX)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const Command *cmd = nullptr;
    for (const auto &c : kCommands) {
        if (strcmp(argv[2], c.name) == 0)
            cmd = &c;
    }
    if (!cmd) {
        fprintf(stderr, "led: unknown command %s\n", argv[2]);
        return usage();
    }
    if (argc != 3) {
        fprintf(stderr, "usage: led %s\n", cmd->usage);
        return 2;
    }
    int id;
    if (!parse_id(argv[1], id)) {
        fprintf(stderr, "led: bad LED id %s (0..%d)\n", argv[1], LED_ID_MAX);
        return 2;
    }
    return cmd->run(id) == 0 ? 0 : 1;
}
