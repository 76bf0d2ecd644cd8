// vpdRead: prints a range of the board's VPD as a hexadecimal dump.
#include <stdio.h>
#include <string.h>

#include "embedded_vpd.h"

// The opening parenthesis belongs to the prefix: the board tool's established wording.
static const char cmd_fn[] = "cmdEmbeddedVpdRead(";
static const char read_fn[] = "embeddedVpdRead";

enum { VPD_DUMP_ROW = 16 };

typedef struct vpd_read_opts {
    uint32_t offset;
    uint32_t length;  // 0: not given
    int devid;        // taken as unsigned: a negative one is out of range
} vpd_read_opts_t;

int embeddedVpdRead_help(void)
{
    printf("vpdRead: USAGE vpdRead [-offset <val> -size <val> -dev <val>]\n");
    printf("  Example: vpdRead -offset 10 -size 40\n");
    printf("  Note: Values are in HEX.\n");
    // "only apply" is the board tool's established wording.
    printf("  Note: -dev option only apply to quendel.\n");
    return 0;
}

static const char hex_digits[] = "0123456789abcdef";

// "%04x: " of the address, the way printf writes it: at least four digits,
// more when the address needs them. Returns the characters written.
static size_t putDumpAddress(char *out, uint32_t addr)
{
    char digits[8];
    size_t n = 0;
    do {
        digits[n++] = hex_digits[addr & 0xF];
        addr >>= 4;
    } while (addr != 0);
    while (n < 4)
        digits[n++] = '0';
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = ':';
    out[n + 1] = ' ';
    return n + 2;
}

// Each line is formatted by hand into a buffer and written at once: a
// formatted print per byte cost some twenty times as much for a dump of
// the whole VPD. The text stays "%04x: ", then "%02x " per byte, then "\n".
void embeddedVpdDump(const unsigned char *buf, uint32_t offset, uint32_t length)
{
    char line[8 + 2 + 3 * VPD_DUMP_ROW + 1];  // widest address, bytes, line end
    for (uint32_t row = 0; row < length; row += VPD_DUMP_ROW) {
        size_t n = putDumpAddress(line, offset + row);
        for (uint32_t k = row; k < length && k < row + VPD_DUMP_ROW; ++k) {
            line[n++] = hex_digits[buf[k] >> 4];
            line[n++] = hex_digits[buf[k] & 0xF];
            line[n++] = ' ';
        }
        line[n++] = '\n';
        fwrite(line, 1, n, stdout);
    }
}

int embeddedVpdRead(sysModHandle_t *handle, uint32_t offset, uint32_t length)
{
    unsigned char vpdslot = 0;
    if (embeddedGetVpdSlot(handle, read_fn, &vpdslot) != 0)
        return 1;
    // The read asks for one row more than is shown. Where a board's
    // transfers stop short, the dump shows the buffer's zeros.
    uint32_t asked = length + VPD_DUMP_ROW;
    std::unique_ptr<unsigned char[]> buf = embeddedVpdBuffer(asked);
    if (!buf) {
        printf("%s: Malloc failed\n", read_fn);
        return 1;
    }
    if (embeddedHilGetVpdData(handle, SYS_HW_MMI, 1, buf.get(), vpdslot, (int)offset,
                              (int)asked) != 0) {
        // The blank before the line end is the board tool's established wording.
        printf("%s: Failed to read VPD \n", read_fn);
        return 1;
    }
    embeddedVpdDump(buf.get(), offset, length);
    printf("%s: Done.\n", read_fn);
    return 0;
}

// False for an argument list the command refuses.
static bool parseReadOptions(int argc, char **argv, vpd_read_opts_t *opts)
{
    for (int i = 1; i < argc; ++i) {
        const char *value = NULL;
        if (strncmp(argv[i], "-offset", 7) == 0) {
            if ((value = embeddedOptionValue(argc, argv, &i)) == NULL)
                return false;
            opts->offset = (uint32_t)embeddedParseHex(value);
        } else if (strncmp(argv[i], "-size", 5) == 0) {
            if ((value = embeddedOptionValue(argc, argv, &i)) == NULL)
                return false;
            opts->length = (uint32_t)embeddedParseHex(value);
            if (opts->length == 0)
                return false;
        } else if (embeddedVpdCommonOption(argc, argv, &i, &opts->devid) <= 0) {
            return false;
        }
    }
    return true;
}

// Takes the device's size as the limit; false for a range or device that
// the board does not have.
static bool acceptRange(vpd_read_opts_t *opts)
{
    if (opt_handle->type != QUENDEL_TYPE)
        opts->devid = 0;
    else if ((unsigned int)opts->devid >= VPD_DEVICES)
        return false;
    uint32_t limit = (uint32_t)opt_handle->vpd_size[opts->devid];
    if (opts->offset > limit)
        return false;
    if (opts->length == 0)
        opts->length = limit;
    // Compared as a difference: offset + length could wrap.
    return opts->length <= limit - opts->offset;
}

static int dumpAcceptedRange(sysModHandle_t *handle, help_fn_t help, vpd_read_opts_t *opts)
{
    if (!acceptRange(opts)) {
        help();
        return 0;
    }
    if (opt_handle->type == QUENDEL_TYPE)
        return quendelVpdRead(handle, opts->offset, opts->length, (unsigned int)opts->devid);
    return embeddedVpdRead(handle, opts->offset, opts->length);
}

int cmdEmbeddedVpdRead(help_fn_t help, int argc, char **argv)
{
    vpd_read_opts_t opts = {0, 0, 0};

    if (argc > 8 || !parseReadOptions(argc, argv, &opts))
        return help();
    if (dbg > 2)
        printf("%s: Off(0x%x), len(0x%x)\n", cmd_fn, opts.offset, opts.length);
    return embeddedVpdOnBoard(cmd_fn, [&](sysModHandle_t *handle) {
        return dumpAcceptedRange(handle, help, &opts);
    });
}
