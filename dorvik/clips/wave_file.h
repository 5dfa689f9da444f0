// The two RIFF/WAVE layouts of the tone clips, 8-bit mono PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clips {

enum class Layout {
    plain,     // "fmt " of 16 bytes, then "data"
    recorded,  // "fmt " of 18 bytes (extension size 0), "fact" (the sample count), "data"
};

// The whole file: header and `samples` (unsigned 8-bit, 128 is silence). The
// clips hold an even number of samples, so the data chunk needs no pad byte.
std::vector<uint8_t> wave_file(Layout layout, uint32_t samples_per_second,
                               const std::vector<uint8_t>& samples);

// Writes `bytes` to `path`; throws when it cannot.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace clips
