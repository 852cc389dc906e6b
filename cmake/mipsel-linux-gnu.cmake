# Cross build for the device: 32-bit little-endian MIPS with Debian's
# mipsel-linux-gnu toolchain (packages g++-mipsel-linux-gnu, qemu-user-static).
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake
# Tests built here run under qemu-mipsel through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(QD_CROSS_TRIPLE mipsel-linux-gnu)
set(CMAKE_C_COMPILER   ${QD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QD_CROSS_TRIPLE}-g++)
set(CMAKE_STRIP        ${QD_CROSS_TRIPLE}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-mipsel-static;-L;/usr/${QD_CROSS_TRIPLE})
