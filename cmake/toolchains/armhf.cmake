# 32-bit Arm, ARMv7 hard-float (Debian armhf), with Debian's multiarch libraries.
set(ASSET_ARM_TRIPLE arm-linux-gnueabihf)
set(ASSET_ARM_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(ASSET_ARM_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
