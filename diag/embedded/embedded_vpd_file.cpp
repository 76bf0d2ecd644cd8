// The VPD data file: each line an address token (hexadecimal before a
// colon) and then the bytes to store from that address on; a token that
// begins with ';' ends the line.
//
// A data file of a whole SEEPROM is some 2,000 lines, read while the board
// is held: the file is read in large blocks and its tokens are split and
// converted here, without a library call per character or per token.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <new>

#include "embedded_diag.h"

static const char fn[] = "cmdEmbeddedVpdUpdate";
static constexpr char white[] = " \t\f\n\r\b";

// Lines are read whole, up to this many characters; a longer line refuses
// the file, and a file of such lines (a device, say) ends there.
enum { VPD_LINE_MAX = 1024 * 1024 };
// No data file comes near this; a larger input (a device that never ends,
// say) is refused before it keeps the board held for good.
static const long long VPD_FILE_MAX = 64LL * 1024 * 1024;
enum { VPD_READ_BLOCK = 64 * 1024 };

// ---- characters and tokens ---------------------------------------------
// One table tells a character's class and, for a hexadecimal digit, its
// value: digits 0..15, then the other token characters, the delimiters and
// the end of the line's text, in this order.
enum : unsigned char { CH_OTHER = 16, CH_WHITE, CH_END };

struct char_table {
    unsigned char cls[256];
};

static constexpr char_table makeTable()
{
    char_table t{};
    for (int c = 0; c < 256; ++c)
        t.cls[c] = CH_OTHER;
    for (const char *w = white; *w != '\0'; ++w)
        t.cls[(unsigned char)*w] = CH_WHITE;
    t.cls[0] = CH_END;  // the line's text ends at a NUL, as a C string would
    for (int d = 0; d < 10; ++d)
        t.cls['0' + d] = (unsigned char)d;
    for (int d = 0; d < 6; ++d) {
        t.cls['a' + d] = (unsigned char)(10 + d);
        t.cls['A' + d] = (unsigned char)(10 + d);
    }
    return t;
}

static constexpr char_table chars = makeTable();

static inline unsigned classOf(const char *p)
{
    return chars.cls[(unsigned char)*p];
}

static int pinned(uint64_t value)
{
    return value > (uint64_t)INT32_MAX ? INT32_MAX : (int)value;
}

// The value strtol gives the token in base 16, pinned to the int range as
// the option values are: blanks (only a vertical tab survives the split),
// a sign, a 0x prefix, then digits up to the first other character.
int embeddedVpdTokenValue(const char *tok, size_t n)
{
    const char *p = tok, *end = tok + n;
    while (p < end && *p == '\v')
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // "0x" before a non-digit reads as the digit 0, as skipping it does.
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    // Past 2^32 the value is pinned whatever follows, so it stops growing.
    uint64_t mag = 0;
    for (; p < end; ++p) {
        unsigned d = classOf(p);
        if (d >= CH_OTHER)
            break;
        if (mag < (1ULL << 32))
            mag = mag * 16 + d;
    }
    if (negative)
        return mag > (uint64_t)INT32_MAX + 1 ? INT32_MIN : (int)(-(int64_t)mag);
    return pinned(mag);
}

// ---- the image -----------------------------------------------------------
typedef struct vpd_image {
    unsigned char *data;
    long long size;
    long long pos;      // where the next data byte goes; may lie outside
    bool outOfRange;    // the run of bytes being stored outside was reported
} vpd_image_t;

// Kept out of the byte's path, which runs for every byte of the file: with
// the report in it (a fortified printf), the path grew too large to be
// inlined into the line loop.
[[gnu::cold]] static void reportOutOfRange(vpd_image_t *img, int linenum)
{
    printf("%s: address 0x%x out of range on line %d\n", fn, (unsigned int)img->pos, linenum);
    img->outOfRange = true;
}

// The file may name any address; only bytes inside the image are stored,
// and a run of bytes outside it is reported once, by its first address.
static void storeByte(vpd_image_t *img, int value, int linenum)
{
    if (img->pos >= 0 && img->pos < img->size) {
        img->data[img->pos] = (unsigned char)value;
        img->outOfRange = false;
    } else if (!img->outOfRange) {
        reportOutOfRange(img, linenum);
    }
    ++img->pos;
}

// p holds the line's text, ended by a NUL.
static void applyLine(vpd_image_t *img, const char *p, int linenum)
{
    bool addrflag = false;
    img->outOfRange = false;
    for (;;) {
        unsigned c;
        while ((c = classOf(p)) == CH_WHITE)
            ++p;
        if (c == CH_END)
            return;
        const char *tok = p;
        uint64_t digits = 0;
        while ((c = classOf(p)) < CH_OTHER) {
            digits = digits * 16 + c;
            ++p;
        }
        // Nearly every token is a byte of plain digits: its value is read.
        if (addrflag && c >= CH_WHITE && p - tok <= 8) {
            storeByte(img, pinned(digits), linenum);
            continue;
        }
        while (classOf(p) < CH_WHITE)
            ++p;
        size_t len = (size_t)(p - tok);
        if (tok[0] == ';')
            return;
        if (addrflag) {
            storeByte(img, embeddedVpdTokenValue(tok, len), linenum);
        } else if (memchr(tok, ':', len) != NULL) {
            img->pos = embeddedVpdTokenValue(tok, len);
            addrflag = true;
        } else {
            printf("%s: parse error on line %d\n", fn, linenum);
        }
    }
}

// ---- reading the file ------------------------------------------------------
enum line_result { LINE_READ, LINE_END, LINE_TOO_LONG, LINE_NO_MEMORY, FILE_TOO_LARGE };

typedef struct file_reader {
    FILE *fp;
    std::unique_ptr<char[]> block;
    size_t len, at;          // block[at..len) is not yet taken
    long long total;         // bytes read so far
    // A line that crosses blocks is gathered here; it grows with the
    // longest such line, up to the limit.
    std::unique_ptr<char[]> line;
    size_t cap;
} file_reader_t;

static bool fillBlock(file_reader_t *r)
{
    r->len = fread(r->block.get(), 1, VPD_READ_BLOCK, r->fp);
    r->at = 0;
    r->total += (long long)r->len;
    return r->len > 0;
}

// Keeps room for the NUL after the line.
static bool gather(file_reader_t *r, size_t have, const char *p, size_t n)
{
    if (have + n + 1 > r->cap) {
        size_t cap = r->cap == 0 ? 1024 : r->cap;
        while (cap < have + n + 1)
            cap *= 2;
        if (cap > VPD_LINE_MAX + 1)
            cap = VPD_LINE_MAX + 1;
        std::unique_ptr<char[]> line(new (std::nothrow) char[cap]);
        if (!line)
            return false;
        if (have > 0)
            memcpy(line.get(), r->line.get(), have);
        r->line = std::move(line);
        r->cap = cap;
    }
    memcpy(r->line.get() + have, p, n);
    return true;
}

// The next line, a NUL in place of its line feed: where it lies in the
// block when it lies in one, else gathered.
static line_result nextLine(file_reader_t *r, char **text)
{
    size_t have = 0;
    for (;;) {
        if (r->at == r->len) {
            if (!fillBlock(r)) {
                if (have == 0)
                    return LINE_END;
                r->line[have] = '\0';
                *text = r->line.get();
                return LINE_READ;
            }
            if (r->total > VPD_FILE_MAX)
                return FILE_TOO_LARGE;
        }
        char *p = r->block.get() + r->at;
        size_t avail = r->len - r->at;
        char *nl = (char *)memchr(p, '\n', avail);
        size_t take = nl != NULL ? (size_t)(nl - p) : avail;
        if (take > VPD_LINE_MAX - have)
            return LINE_TOO_LONG;
        r->at += nl != NULL ? take + 1 : take;
        if (nl != NULL && have == 0) {
            *nl = '\0';
            *text = p;
            return LINE_READ;
        }
        if (!gather(r, have, p, take))
            return LINE_NO_MEMORY;
        have += take;
        if (nl != NULL) {
            r->line[have] = '\0';
            *text = r->line.get();
            return LINE_READ;
        }
    }
}

// A regular file's size is known before a byte of it is read.
static bool tooLargeToRead(FILE *fp)
{
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > VPD_FILE_MAX;
}

static int applyFile(file_reader_t *r, vpd_image_t *img, const char *tfile)
{
    if (tooLargeToRead(r->fp)) {
        printf("%s: file %s is larger than %lld bytes\n", fn, tfile, VPD_FILE_MAX);
        return 1;
    }
    for (int linenum = 1;; ++linenum) {
        char *text;
        switch (nextLine(r, &text)) {
        case LINE_READ:
            applyLine(img, text, linenum);
            break;
        case LINE_END:
            return 0;
        case LINE_TOO_LONG:
            printf("%s: line %d is longer than %d characters\n", fn, linenum, VPD_LINE_MAX);
            return 1;
        case LINE_NO_MEMORY:
            printf("%s: Malloc failed\n", fn);
            return 1;
        case FILE_TOO_LARGE:
            printf("%s: file %s is larger than %lld bytes\n", fn, tfile, VPD_FILE_MAX);
            return 1;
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
    file_reader_t r = {fp, std::unique_ptr<char[]>(new (std::nothrow) char[VPD_READ_BLOCK]),
                       0, 0, 0, nullptr, 0};
    vpd_image_t img = {rdata, size, 0, false};
    int rc;
    if (!r.block) {
        printf("%s: Malloc failed\n", fn);
        rc = 1;
    } else {
        rc = applyFile(&r, &img, tfile);
    }
    // A read error is no end of the file: what was read may be half of it.
    if (rc == 0 && ferror(fp)) {
        printf("%s: Read file %s failed\n", fn, tfile);
        rc = 1;
    }
    fclose(fp);
    return rc;
}
