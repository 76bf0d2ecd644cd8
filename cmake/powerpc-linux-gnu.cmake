# Cross build for the board's 32-bit big-endian PowerPC Linux with Debian's
# powerpc-linux-gnu toolchain; the programs run here under qemu-ppc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(PPC_TRIPLE powerpc-linux-gnu)
set(CMAKE_C_COMPILER ${PPC_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PPC_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PPC_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs need no target loader prefix, so qemu-ppc runs them the
# same way whether ctest starts them or a test spawns them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# An absolute path: the tests hand it to posix_spawn, which does not search PATH.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DIAG_QEMU_PPC NAMES qemu-ppc qemu-ppc-static)
  if(NOT DIAG_QEMU_PPC)
    message(FATAL_ERROR "qemu-ppc not found: install Debian's qemu-user (scripts/deps.sh --cross)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DIAG_QEMU_PPC})
endif()
