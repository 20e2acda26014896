set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER ${ASSET_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ASSET_ARM_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ASSET_ARM_TRIPLE})
# 64-bit file offsets (disks past 2 GiB) and times (past 2038) on 32-bit Arm.
set(CMAKE_C_FLAGS_INIT "${ASSET_ARM_FLAGS} -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "${ASSET_ARM_FLAGS} -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
# Everything, tests included, is linked statically so that the emulator
# needs no Arm system libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ASSET_ARM_EMULATOR})
# The Arm libraries come from the sysroot that scripts/install-deps.sh
# --cross unpacks; header-only libraries come from the host.
set(ASSET_SYSROOT_BASE "/opt/asset-plugin-sysroot" CACHE PATH "Folder of the unpacked Arm libraries")
list(APPEND CMAKE_FIND_ROOT_PATH "${ASSET_SYSROOT_BASE}/${ASSET_ARM_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
