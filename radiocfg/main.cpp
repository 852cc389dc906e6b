// radiocfg: the Wi-Fi driver's profiles (cmdline.cpp).
#include "radiocfg.h"

int main(int argc, char **argv)
{
    return radiocfg::radiocfg_main(argc, argv);
}
