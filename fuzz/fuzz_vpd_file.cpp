// The VPD data-file parser: the input is the file, applied to an image of
// each size a board hands the parser (each device's VPD size, and where a
// board's transfers stop short, how far they reach).
#include <string.h>

#include <algorithm>
#include <vector>

#include "embedded_vpd.h"
#include "fuzz_support.h"

namespace {

const unsigned char UNTOUCHED = 0xEE;

std::vector<unsigned int> imageSizes()
{
    std::vector<unsigned int> sizes;
    for (const board_function_t *ops : all_types) {
        if (ops == nullptr)
            continue;
        opt_handle = ops;  // the reach is the detected board's
        for (int size : ops->vpd_size) {
            if (size <= 0)
                continue;
            sizes.push_back((unsigned int)size);
            sizes.push_back((unsigned int)embeddedVpdReach(size));
        }
    }
    embeddedResetSettings();
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<unsigned int> sizes = imageSizes();
    fuzz::setDataFile(data, size);
    // Exactly sized heap blocks, so that a byte stored past the end is
    // caught; smallest first.
    std::vector<std::vector<unsigned char>> images;
    std::vector<int> results;
    for (unsigned int n : sizes) {
        images.emplace_back(n, UNTOUCHED);
        results.push_back(cmdEmbeddedVpdUpdate(images.back().data(), n, fuzz::dataFilePath()));
    }
    // The image size only limits what is stored: every image holds the
    // same bytes as the first bytes of a larger one, and the file is read
    // the same way whatever the size.
    for (size_t i = 1; i < images.size(); ++i) {
        if (results[i] != results[0])
            fuzz::fail("the result depends on the image size");
        if (memcmp(images[i - 1].data(), images[i].data(), images[i - 1].size()) != 0)
            fuzz::fail("a byte inside the image depends on the image size");
    }
    return 0;
}
