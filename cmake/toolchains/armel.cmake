# 32-bit Arm, ARMv5TE and up with the soft-float ABI (Debian armel); tests
# run on an ARMv6 processor model, as on the smallest boards.
set(ASSET_ARM_TRIPLE arm-linux-gnueabi)
set(ASSET_ARM_FLAGS "-march=armv5te -mfloat-abi=soft")
set(ASSET_ARM_EMULATOR qemu-arm-static -cpu arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
