// A first process that fails the guest's run on purpose, so that the
// checks of scripts/guest.sh see it refused (scripts/guest-checks.sh). Its
// word comes after "--" on the kernel's command line:
//   silent   prints nothing and never powers off
//   hang     prints as a good run would, then never powers off
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "hang") == 0) {
        printf("guest-init: up\nguest-init: 0 commands, 0 failed\n");
        fflush(stdout);
    }
    for (;;)
        pause();
}
