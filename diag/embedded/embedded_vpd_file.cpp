// The VPD data file: each line an address token (hexadecimal before a
// colon) and then the bytes to store from that address on; a token that
// begins with ';' ends the line.
#include <stdio.h>
#include <string.h>

#include "embedded_diag.h"

static const char fn[] = "cmdEmbeddedVpdUpdate";
static const char white[] = " \t\f\n\r\b";

// Lines are read in pieces of at most this many characters less one; each
// piece is parsed as a line of its own.
enum { VPD_LINE_BUF = 1024 };

typedef struct vpd_image {
    unsigned char *data;
    long long size;
    long long pos;      // where the next data byte goes; may lie outside
    bool outOfRange;    // the run of bytes being stored outside was reported
} vpd_image_t;

// The file may name any address; only bytes inside the image are stored,
// and a run of bytes outside it is reported once, by its first address.
static void storeByte(vpd_image_t *img, int value, int linenum)
{
    if (img->pos >= 0 && img->pos < img->size) {
        img->data[img->pos] = (unsigned char)value;
        img->outOfRange = false;
    } else if (!img->outOfRange) {
        printf("%s: address 0x%x out of range on line %d\n", fn, (unsigned int)img->pos, linenum);
        img->outOfRange = true;
    }
    ++img->pos;
}

static void applyPiece(vpd_image_t *img, char *buf, int linenum)
{
    bool addrflag = false;
    img->outOfRange = false;
    char *save = NULL;
    for (char *tok = strtok_r(buf, white, &save); tok != NULL;
         tok = strtok_r(NULL, white, &save)) {
        if (tok[0] == ';')
            return;
        if (addrflag) {
            storeByte(img, embeddedParseHex(tok), linenum);
        } else if (strchr(tok, ':') != NULL) {
            img->pos = embeddedParseHex(tok);
            addrflag = true;
        } else {
            printf("%s: parse error on line %d\n", fn, linenum);
        }
    }
}

int cmdEmbeddedVpdUpdate(unsigned char *rdata, unsigned int size, const char *tfile)
{
    FILE *fp = fopen(tfile, "r");
    if (fp == NULL) {
        printf("%s: Open file %s failed\n", fn, tfile);
        return 1;
    }
    vpd_image_t img = {rdata, size, 0, false};
    char buf[VPD_LINE_BUF];
    // A read error ends the file like its end does; what was applied stays.
    for (int linenum = 1; fgets(buf, sizeof buf, fp) != NULL; ++linenum)
        applyPiece(&img, buf, linenum);
    fclose(fp);
    return 0;
}
