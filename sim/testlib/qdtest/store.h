// The configuration store's records in tests.
#pragma once

#include <map>
#include <string>

#include "nvram.h"

namespace qdtest {

// Every record of the store as it is now, key to value.
inline std::map<std::string, std::string> store_now()
{
    std::map<std::string, std::string> m;
    nvram_foreach(
        [](const char *k, const char *v, void *arg) {
            (*static_cast<std::map<std::string, std::string> *>(arg))[k] = v;
            return 0;
        },
        &m);
    return m;
}

}  // namespace qdtest
