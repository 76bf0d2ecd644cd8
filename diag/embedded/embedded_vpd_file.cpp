// The VPD data file: each line an address token (hexadecimal before a
// colon) and then the bytes to store from that address on; a token that
// begins with ';' ends the line.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "embedded_diag.h"

static const char fn[] = "cmdEmbeddedVpdUpdate";
static const char white[] = " \t\f\n\r\b";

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

static void applyLine(vpd_image_t *img, char *buf, int linenum)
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

// Lines are read whole, up to this many characters; a longer line refuses
// the file, and a file of such lines (a device, say) ends there.
enum { VPD_LINE_MAX = 1024 * 1024 };

enum line_result { LINE_READ, LINE_END, LINE_TOO_LONG, LINE_NO_MEMORY };

// The line buffer grows with the longest line so far, up to the limit.
typedef struct line_buf {
    std::unique_ptr<char[]> data;
    size_t cap;
} line_buf_t;

static bool growLine(line_buf_t *b)
{
    size_t cap = b->cap == 0 ? 1024 : b->cap * 2;
    if (cap > VPD_LINE_MAX + 1)
        cap = VPD_LINE_MAX + 1;
    std::unique_ptr<char[]> data(new (std::nothrow) char[cap]);
    if (!data)
        return false;
    if (b->cap > 0)
        memcpy(data.get(), b->data.get(), b->cap);
    b->data = std::move(data);
    b->cap = cap;
    return true;
}

// One line without its line feed, NUL ended, into b.
static line_result readLine(FILE *fp, line_buf_t *b)
{
    size_t n = 0;
    int c;
    while ((c = getc(fp)) != EOF && c != '\n') {
        if (n == VPD_LINE_MAX)
            return LINE_TOO_LONG;
        if (n + 1 >= b->cap && !growLine(b))
            return LINE_NO_MEMORY;
        b->data[n++] = (char)c;
    }
    if (b->cap == 0 && !growLine(b))
        return LINE_NO_MEMORY;
    b->data[n] = '\0';
    return c == EOF && n == 0 ? LINE_END : LINE_READ;
}

int cmdEmbeddedVpdUpdate(unsigned char *rdata, unsigned int size, const char *tfile)
{
    FILE *fp = fopen(tfile, "r");
    if (fp == NULL) {
        printf("%s: Open file %s failed\n", fn, tfile);
        return 1;
    }
    line_buf_t buf = {nullptr, 0};
    vpd_image_t img = {rdata, size, 0, false};
    int rc = 0;
    for (int linenum = 1; rc == 0; ++linenum) {
        line_result got = readLine(fp, &buf);
        if (got == LINE_TOO_LONG) {
            printf("%s: line %d is longer than %d characters\n", fn, linenum, VPD_LINE_MAX);
            rc = 1;
        } else if (got == LINE_NO_MEMORY) {
            printf("%s: Malloc failed\n", fn);
            rc = 1;
        } else if (got == LINE_END) {
            break;
        } else {
            applyLine(&img, buf.data.get(), linenum);
        }
    }
    // A read error is no end of the file: what was read may be half of it.
    if (rc == 0 && ferror(fp)) {
        printf("%s: Read file %s failed\n", fn, tfile);
        rc = 1;
    }
    fclose(fp);
    return rc;
}
