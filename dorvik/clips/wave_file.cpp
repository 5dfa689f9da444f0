/*
 * Builds a clip's file image in memory, then puts it on disk as a separate step. wave_file works
 * out the chunk sizes before the first byte goes out, because Writer only appends and cannot go
 * back to patch a length. The header fields and samples must therefore be written in file order.
 */
#include "wave_file.h"

#include <fstream>
#include <stdexcept>

namespace clips {
namespace {

class Writer {
  public:
    // The array bound of 5 admits four-character literals and lets the terminating NUL be dropped.
    void tag(const char (&text)[5]) { bytes_.insert(bytes_.end(), text, text + 4); }
    void u16(uint16_t value) {
        // Low byte first, as RIFF requires, whatever the host's byte order.
        for (int shift = 0; shift < 16; shift += 8)
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    void u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    void raw(const std::vector<uint8_t>& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

constexpr uint16_t kFormatPcm = 1;

}  // namespace

std::vector<uint8_t> wave_file(Layout layout, uint32_t samples_per_second,
                               const std::vector<uint8_t>& samples) {
    const bool recorded = layout == Layout::recorded;
    const uint32_t format_size = recorded ? 18 : 16;
    const uint32_t fact_chunk = recorded ? 8 + 4 : 0;
    const auto data_size = static_cast<uint32_t>(samples.size());

    Writer out;
    out.tag("RIFF");
    // Counts what follows this field. For 1000 samples, plain gives 4 + 24 + 0 + 1008 = 1036,
    // recorded 4 + 26 + 12 + 1008 = 1050.
    out.u32(4 + (8 + format_size) + fact_chunk + (8 + data_size));
    out.tag("WAVE");
    out.tag("fmt ");
    out.u32(format_size);
    out.u16(kFormatPcm);
    out.u16(1);  // channels
    out.u32(samples_per_second);
    out.u32(samples_per_second);  // bytes per second: one byte per sample
    out.u16(1);                   // block alignment
    out.u16(8);                   // bits per sample
    if (recorded) {
        out.u16(0);  // extension size
        out.tag("fact");
        out.u32(4);
        out.u32(data_size);
    }
    out.tag("data");
    out.u32(data_size);
    out.raw(samples);
    return out.take();
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closed before the check so that a failed final flush is seen too; the destructor would
    // swallow it. A failed open also ends in the throw.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace clips
