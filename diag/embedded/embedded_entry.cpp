#include "embedded_diag.h"

int main(int argc, char **argv)
{
    return embeddedMain(argc, argv);
}
