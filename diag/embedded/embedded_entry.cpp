#include "embedded_diag.h"

int main(int argc, char **argv)
{
    return embeddedFinishOutput(argc > 0 ? argv[0] : NULL, embeddedMain(argc, argv));
}
