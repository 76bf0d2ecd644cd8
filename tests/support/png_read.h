// A PNG file's pixels, for tests that look at what a renderer drew: 8-bit
// RGB or RGBA, not interlaced, as a browser's screenshot is; the deflate
// stream read here so that the tests need no image library.
#ifndef TESTS_SUPPORT_PNG_READ_H
#define TESTS_SUPPORT_PNG_READ_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace diagtest {

// Image holds pixels without alpha, and readPng fills it in three stages. It walks the PNG chunks
// to gather the header and the compressed data, inflates that data into filtered rows, then undoes
// each row's filter using the row above. The inflater pulls bits through one shared Bits reader,
// whose position and bad flag carry across blocks, and decodes symbols with Huffman tables built
// from code lengths. Failure is reported as false up the chain, and the image may then be partly
// filled.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top first
    // No range check: x and y must lie inside the image. With width 10, pixel (2, 3) starts at
    // byte (3 * 10 + 2) * 3 = 96.
    const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * (size_t)width + (size_t)x) * 3]; }
};

namespace png_detail {

// Keeps a reference to the input, so the vector must outlive the reader. Running out of input sets
// bad, which stays set, so callers may test it after several reads.
struct Bits {
    const std::vector<uint8_t> &in;
    size_t pos = 0;
    uint32_t buf = 0;
    int have = 0;
    bool bad = false;
    // Bits are taken lowest first. With 3 bits held and 5 needed, one byte is added above those 3,
    // making 11, and 6 stay in buf for the next call. A need of 0 reads nothing and gives 0, which
    // the length and distance codes without extra bits rely on.
    int take(int need)
    {
        uint32_t v = buf;
        while (have < need) {
            if (pos >= in.size()) {
                bad = true;
                return 0;
            }
            v |= (uint32_t)in[pos++] << have;
            have += 8;
        }
        buf = need == 32 ? 0 : v >> need;
        have -= need;
        return (int)(v & ((1u << need) - 1));
    }
};

// A canonical Huffman code: how many codes of each length, and the symbols
// in the order of their codes.
struct Code {
    std::vector<int> count = std::vector<int>(16, 0);
    std::vector<int> symbol;
};

// Symbols are sorted by code length and, within one length, by symbol number, which is the order
// canonical codes are assigned in. Length 0 means the symbol is unused; it is counted in count[0],
// which decode never looks at.
inline Code codeOf(const std::vector<int> &lengths)
{
    Code c;
    c.symbol.assign(lengths.size(), 0);
    for (int l : lengths)
        ++c.count[(size_t)l];
    std::vector<int> offset(16, 0);
    for (size_t l = 1; l < 15; ++l)
        offset[l + 1] = offset[l] + c.count[l];
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0)
            c.symbol[(size_t)offset[(size_t)lengths[s]]++] = (int)s;
    return c;
}

// Codes arrive highest bit first, so they are read one bit at a time. first is the lowest code of
// the current length and index is where that length's symbols begin. With lengths 1, 2, 2 the
// codes are 0, 10 and 11: after bits 1, 1 code is 3, first 2 and index 1, giving symbol[2].
inline int decode(Bits &b, const Code &c)
{
    int code = 0, first = 0, index = 0;
    for (size_t len = 1; len <= 15; ++len) {
        code |= b.take(1);
        int count = c.count[len];
        if (code - count < first)
            return c.symbol[(size_t)(index + code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    b.bad = true;
    return -1;
}

inline bool codes(Bits &b, std::vector<uint8_t> &out, const Code &lit, const Code &dist)
{
    static const int lbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lext[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int dbase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int dext[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
        int s = decode(b, lit);
        if (b.bad || s < 0 || s > 285)
            return false;
        if (s < 256) {
            out.push_back((uint8_t)s);
            continue;
        }
        if (s == 256)
            return true;
        s -= 257;
        // Base plus extra bits: symbol 265 becomes index 8, so the length is 11 plus one bit, 11
        // or 12. Input ending here is caught by the bad test after the distance is decoded.
        size_t len = (size_t)(lbase[s] + b.take(lext[s]));
        int d = decode(b, dist);
        if (b.bad || d < 0 || d > 29)
            return false;
        size_t back = (size_t)(dbase[d] + b.take(dext[d]));
        // A distance reaching before the start of the output would index outside it.
        if (back > out.size())
            return false;
        // Copied byte by byte because the source may overlap what is being written: with back 1
        // and len 5 the last byte is repeated five times.
        for (size_t k = 0; k < len; ++k)
            out.push_back(out[out.size() - back]);
    }
}

inline bool dynamicCodes(Bits &b, Code &lit, Code &dist)
{
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int nlen = b.take(5) + 257, ndist = b.take(5) + 1, ncode = b.take(4) + 4;
    std::vector<int> lengths(19, 0);
    // Lengths come in this fixed order, and those not sent stay 0.
    for (int i = 0; i < ncode; ++i)
        lengths[(size_t)order[i]] = b.take(3);
    Code lencode = codeOf(lengths);
    // Both tables' lengths form one run, since a repeat may cross from the literal lengths into
    // the distance lengths.
    lengths.assign((size_t)(nlen + ndist), 0);
    for (size_t i = 0; i < lengths.size() && !b.bad;) {
        int s = decode(b, lencode);
        if (s < 0)
            return false;
        if (s < 16) {
            lengths[i++] = s;
            continue;
        }
        int value = 0, times = 0;
        if (s == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (i == 0)
                return false;
            value = lengths[i - 1];
            times = 3 + b.take(2);
        } else {
            times = s == 17 ? 3 + b.take(3) : 11 + b.take(7);
        }
        for (; times > 0 && i < lengths.size(); --times)
            lengths[i++] = value;
    }
    lit = codeOf({lengths.begin(), lengths.begin() + nlen});
    dist = codeOf({lengths.begin() + nlen, lengths.end()});
    return !b.bad;
}

// A zlib stream's bytes (its check sum is not checked).
inline bool inflate(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    if (in.size() < 2)
        return false;
    Bits b{in, 2};
    int last = 0;
    while (!last) {
        last = b.take(1);
        int type = b.take(2);
        if (type == 0) {
            // A stored block starts on a byte boundary. take loads a byte only when needed, so
            // dropping the leftover bits leaves pos at that boundary.
            b.buf = 0;
            b.have = 0;
            if (b.pos + 4 > in.size())
                return false;
            size_t len = in[b.pos] | (size_t)in[b.pos + 1] << 8;
            // Skips the length and its complement, which is not compared.
            b.pos += 4;
            if (b.pos + len > in.size())
                return false;
            out.insert(out.end(), in.begin() + (long)b.pos, in.begin() + (long)(b.pos + len));
            b.pos += len;
        } else if (type == 1) {
            // The fixed code covers 288 literal symbols although codes refuses 286 and 287,
            // because they take part in assigning the codes.
            std::vector<int> l(288, 8), d(30, 5);
            std::fill(l.begin() + 144, l.begin() + 256, 9);
            std::fill(l.begin() + 256, l.begin() + 280, 7);
            if (!codes(b, out, codeOf(l), codeOf(d)))
                return false;
        } else if (type == 2) {
            Code lit, dist;
            if (!dynamicCodes(b, lit, dist) || !codes(b, out, lit, dist))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

inline uint32_t be32(const std::string &s, size_t at)
{
    // Each char goes through uint8_t first, otherwise a byte of 0x80 or more could sign-extend and
    // spoil the higher bytes.
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
           (uint32_t)(uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
}

}  // namespace png_detail

// The file's bytes as an image; false for what this reader does not take.
inline bool readPng(const std::string &file, Image &img)
{
    using namespace png_detail;
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return false;
    std::vector<uint8_t> z;
    int channels = 0;
    // 12 is a chunk's length, type and check sum, the least a chunk can take; the check sum is not
    // verified.
    for (size_t at = 8; at + 12 <= file.size();) {
        size_t len = be32(file, at);
        std::string type = file.substr(at + 4, 4);
        if (at + 12 + len > file.size())
            return false;
        size_t data = at + 8;
        if (type == "IHDR") {
            img.width = (int)be32(file, data);
            img.height = (int)be32(file, data + 4);
            int color = (uint8_t)file[data + 9];
            if ((uint8_t)file[data + 8] != 8 || (color != 2 && color != 6) || file[data + 12] != 0)
                return false;
            channels = color == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // The chunks are joined before inflating because one compressed stream may be split
            // between them at any byte.
            z.insert(z.end(), file.begin() + (long)data, file.begin() + (long)(data + len));
        }
        at += 12 + len;
    }
    std::vector<uint8_t> raw;
    if (channels == 0 || !inflate(z, raw))
        return false;
    size_t stride = (size_t)img.width * (size_t)channels;
    // Each row has a filter byte before its pixels: 2 RGB pixels give a stride of 6 and 7 bytes in
    // raw.
    if (raw.size() < (stride + 1) * (size_t)img.height)
        return false;
    // The row above the first counts as zeros.
    std::vector<uint8_t> prev(stride, 0), row(stride);
    img.rgb.clear();
    for (int y = 0; y < img.height; ++y) {
        const uint8_t *in = &raw[(size_t)y * (stride + 1)];
        int filter = in[0];
        for (size_t i = 0; i < stride; ++i) {
            // Neighbours are whole pixels away and already unfiltered: a left, b above, c above
            // left. The first pixel has zeros on its left.
            int a = i >= (size_t)channels ? row[i - (size_t)channels] : 0;
            int b = prev[i];
            int c = i >= (size_t)channels ? prev[i - (size_t)channels] : 0;
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Filter 4 picks the neighbour closest to a + b - c, with ties going to a, then b. An
            // unknown filter number is treated as no filter.
            int pred = filter == 1   ? a
                       : filter == 2 ? b
                       : filter == 3 ? (a + b) / 2
                       : filter == 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)
                                     : 0;
            // The sum wraps at 256: 200 plus a prediction of 100 gives 44.
            row[i] = (uint8_t)(in[1 + i] + pred);
        }
        // Copies three bytes of each pixel, leaving out alpha.
        for (int x = 0; x < img.width; ++x)
            img.rgb.insert(img.rgb.end(), row.begin() + (long)x * channels,
                           row.begin() + (long)x * channels + 3);
        prev = row;
    }
    return true;
}

}  // namespace diagtest

#endif
