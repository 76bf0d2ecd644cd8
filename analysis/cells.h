// Every bit of every memory cell, without a run per cell. A stuck cell
// changes a run only through the reads that deliver its byte: until the
// first read that delivers it changed, the run is the healthy run, call
// for call. So cells whose bit reads differently in the same reads of the
// healthy run make the same run, wherever their byte lies; a run of the
// first and the last cell of such a group stands for all of them.
#ifndef ANALYSIS_CELLS_H
#define ANALYSIS_CELLS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/boardsim.h"

namespace analysis {

// A read of a device's bytes that a run made: image 0 is vpd.bin, 1 + i
// SEEPROM i.
struct ImageRead {
    int image;
    size_t offset;
    std::vector<uint8_t> bytes;  // as delivered, only those within the device
};

// Hooks that record the reads of an attached board's images, in order.
boardsim::TestHooks readRecorder(std::vector<ImageRead> &reads);

// Byte ranges of a device, each [first, last], in order.
using ByteRanges = std::vector<std::pair<uint32_t, uint32_t>>;
size_t rangeCount(const ByteRanges &r);             // bytes in all
uint32_t rangeAt(const ByteRanges &r, size_t k);    // the k-th byte
// The bytes of r from the k-th to the l-th, both included.
ByteRanges rangeSlice(const ByteRanges &r, size_t k, size_t l);
std::string rangeText(const ByteRanges &r, size_t most = 4);  // "0x000-0x06f, 0x0e0"
ByteRanges rangeUnion(const ByteRanges &a, const ByteRanges &b);
ByteRanges rangeIntersection(const ByteRanges &a, const ByteRanges &b);

// Cells of one device with one bit stuck at one value whose runs the
// healthy run's reads say are the same.
struct CellGroup {
    int image;
    int bit;
    int value;
    ByteRanges bytes;
    bool read = false;  // some read of the healthy run delivers these bytes
};

// All cells of the devices of a board of family f (of size sizes[image]),
// grouped by the reads of its healthy run.
std::vector<CellGroup> groupCells(const std::vector<size_t> &sizes,
                                  const std::vector<ImageRead> &reads);

}  // namespace analysis

#endif
