// vpdWrite: rewrites the board's VPD from a data file, or fills it with
// the initialisation byte.
#include <stdio.h>
#include <string.h>

#include <string>

#include "embedded_vpd.h"

static const char cmd_fn[] = "cmdEmbeddedVpdWrite";
static const char write_fn[] = "embeddedVpdWrite";

typedef struct vpd_write_opts {
    std::string tfile;
    int initvpd;
    int devid;
} vpd_write_opts_t;

int embeddedVpdWrite_help(void)
{
    printf("vpdWrite: USAGE vpdWrite [-initvpd -tfile <initFile> -dev <val>]\n");
    printf("  Example: vpdWrite -tfile /lumen/share/vpddata.txt\n");
    // "only apply" is the board tool's established wording.
    printf("  Note: -dev option only apply to quendel.\n");
    return 0;
}

static int initVpd(sysModHandle_t *handle, unsigned char vpdslot, unsigned char *image,
                   uint32_t vpdsize)
{
    memset(image, vpdInitChar, vpdsize);
    if (embeddedHilSetVpdData(handle, SYS_HW_MMI, 1, image, vpdslot, 0, (int)vpdsize) != 0) {
        // "restore" for the initialising write: the board tool's established wording.
        printf("%s: Failed to restore VPD data\n", write_fn);
        return 1;
    }
    // "initialzed" is the board tool's established wording.
    printf("%s: VPD initialzed with 0x%2x.\n", write_fn, vpdInitChar);
    printf("%s: Done.\n", write_fn);
    return 0;
}

// Only the bytes the file names change: the rest is written back as read.
static int updateVpd(sysModHandle_t *handle, unsigned char vpdslot, unsigned char *image,
                     uint32_t vpdsize, const char *tfile)
{
    if (embeddedHilGetVpdData(handle, SYS_HW_MMI, 1, image, vpdslot, 0, (int)vpdsize) != 0) {
        // Here and below, the blank before the line end is the board tool's established wording.
        printf("%s: Failed to read VPD \n", write_fn);
        return 1;
    }
    // Where the board's transfers stop short of the image, a byte the file
    // names past their reach would never get to the board.
    if (cmdEmbeddedVpdUpdate(image, (unsigned int)embeddedVpdReach((int)vpdsize), tfile) != 0) {
        printf("%s: Failed to update VPD \n", write_fn);
        return 1;
    }
    if (embeddedHilSetVpdData(handle, SYS_HW_MMI, 1, image, vpdslot, 0, (int)vpdsize) != 0) {
        printf("%s: Failed to write VPD \n", write_fn);
        return 1;
    }
    return 0;
}

int embeddedVpdWrite(sysModHandle_t *handle, const char *tfile, uint32_t vpdsize, int initvpd)
{
    unsigned char vpdslot = 0;
    if (embeddedGetVpdSlot(handle, write_fn, &vpdslot) != 0)
        return 1;
    std::unique_ptr<unsigned char[]> image = embeddedVpdBuffer(vpdsize);
    if (!image) {
        printf("%s: Malloc failed\n", write_fn);
        return 1;
    }
    if (initvpd)
        return initVpd(handle, vpdslot, image.get(), vpdsize);
    return updateVpd(handle, vpdslot, image.get(), vpdsize, tfile);
}

// False for an argument list the command refuses.
static bool parseWriteOptions(int argc, char **argv, vpd_write_opts_t *opts)
{
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "-tfile", 6) == 0) {
            const char *value = embeddedOptionValue(argc, argv, &i);
            if (value == NULL)
                return false;
            opts->tfile = value;
        } else if (strncmp(argv[i], "-initvpd", 8) == 0) {
            opts->initvpd = 1;
        } else if (embeddedVpdCommonOption(argc, argv, &i, &opts->devid) <= 0) {
            return false;
        }
    }
    return true;
}

static int writeDevice(sysModHandle_t *handle, help_fn_t help, vpd_write_opts_t *opts)
{
    if (opt_handle->type != QUENDEL_TYPE)
        opts->devid = 0;
    else if (opts->devid < 0 || opts->devid >= VPD_DEVICES)
        return help();
    if (opt_handle->type == QUENDEL2_TYPE)
        vpdInitChar = 0;  // Quendel2 VPD is blank when it holds zero bytes
    uint32_t vpdsize = (uint32_t)opt_handle->vpd_size[opts->devid];
    int retn = 0;
    if (opt_handle->type == QUENDEL_TYPE)
        retn = quendelVpdWrite(handle, opts->tfile.c_str(), vpdsize, opts->initvpd, opts->devid);
    else
        retn = embeddedVpdWrite(handle, opts->tfile.c_str(), vpdsize, opts->initvpd);
    if (retn == 0)
        printf("%s: Successfully Done.\n", cmd_fn);
    return retn;
}

int cmdEmbeddedVpdWrite(help_fn_t help, int argc, char **argv)
{
    vpd_write_opts_t opts = {std::string(), 0, 0};

    if (!parseWriteOptions(argc, argv, &opts))
        return help();
    if (dbg > 2)
        printf("%s: Input file name(%s)\n", cmd_fn, opts.tfile.c_str());
    return embeddedVpdOnBoard(cmd_fn, [&](sysModHandle_t *handle) {
        return writeDevice(handle, help, &opts);
    });
}
